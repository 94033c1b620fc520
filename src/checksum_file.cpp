#include "checksum_file.h"

#include "file_open.h"
#include "framemd5.h"
#include "output_site.h"
#include "signals.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct ChecksumPlacement {
    std::string beside;
    std::string name;
    std::atomic<bool> keptAsItWas{false};
};

namespace {

// From a stop signal's handler, async-signal-safe: the lines written so far
// are those of the output's whole records, as each line is written with its
// record while stop signals wait.
void placeOnStop(const void *context) {
    const auto &placement = *static_cast<const ChecksumPlacement *>(context);
    if (placement.keptAsItWas.load())
        (void)unlink(placement.beside.c_str());
    else
        (void)rename(placement.beside.c_str(), placement.name.c_str());
}

// A new file in the folder, hidden, with the mode a new file gets.
OwnedFile makeFileBeside(std::string folder, const std::string &base, std::string &beside,
                         int &error) {
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string pattern = folder + "." + base + ".XXXXXX";
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    const int fd = mkostemp(text.data(), O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return {};
    }
    beside.assign(text.data());
    const mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    return OwnedFile(fd, beside);
}

} // namespace

ChecksumFile::ChecksumFile() = default;

ChecksumFile::~ChecksumFile() {
    stopGuarding();
    if (!beside_.empty())
        (void)unlink(beside_.c_str());
}

// Where the name leads is looked at as the output's is: a name of an open
// file (/dev/stdout) or a FIFO or device is written in place, as a shell's
// ">" would; a regular file, or none, beside the file its symlinks lead to.
int ChecksumFile::open(const std::string &name, const OutputSite &site) {
    name_ = name;
    int fd = -1;
    switch (site.target) {
    case OutputTarget::standardOutput:
        fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        break;
    case OutputTarget::descriptorName:
    case OutputTarget::fifo:
    case OutputTarget::device:
        fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        break;
    case OutputTarget::unusable:
        return site.error;
    case OutputTarget::nothing:
    case OutputTarget::regular: {
        int error = 0;
        file_ = makeFileBeside(site.folder, site.name, beside_, error);
        placed_ =
            (site.folder.empty() || site.folder.back() == '/' ? site.folder : site.folder + "/") +
            site.name;
        regular_ = file_.isOpen();
        return error;
    }
    }
    if (fd < 0)
        return errno;
    file_ = OwnedFile(fd, name);
    return 0;
}

bool ChecksumFile::write(const std::string &text) {
    if (!regular_)
        return file_.writeFull(text.data(), text.size());
    if (!file_.writeFullAt(text.data(), text.size(), end_)) {
        // What part of the text got there goes: the list ends on a whole
        // line. The write's error is what the run reports.
        const int error = errno;
        (void)ftruncate(file_.fd(), end_);
        errno = error;
        return false;
    }
    end_ += static_cast<off_t>(text.size());
    return true;
}

bool ChecksumFile::writeFrame(const FrameDigest &digest) {
    if (!write(framemd5Line(nextIndex_, frameBytes_, digest)))
        return false;
    ++nextIndex_;
    return true;
}

void ChecksumFile::guardOnSignals() {
    if (beside_.empty())
        return;
    placement_ = std::make_unique<ChecksumPlacement>();
    placement_->beside = beside_;
    placement_->name = placed_;
    placement_->keptAsItWas.store(true);
    guarded_ = addStopStep(placeOnStop, placement_.get());
}

void ChecksumFile::listHasBegun(bool keptAsItWas) {
    listed_ = true;
    if (placement_ != nullptr)
        placement_->keptAsItWas.store(keptAsItWas);
}

void ChecksumFile::stopGuarding() {
    if (guarded_)
        removeStopStep(placeOnStop, placement_.get());
    guarded_ = false;
}

bool ChecksumFile::settle(bool keptAsItWas, bool sync) {
    keptAsItWas = keptAsItWas || !listed_;
    bool settled = true;
    if (!beside_.empty()) {
        if (keptAsItWas) {
            (void)unlink(beside_.c_str());
        } else {
            settled = (!sync || fdatasync(file_.fd()) == 0) && file_.close();
            // A name that changes hands and its stop step with it.
            SignalsBlocked blocked;
            settled = settled && rename(beside_.c_str(), placed_.c_str()) == 0;
            if (!settled)
                (void)unlink(beside_.c_str());
            stopGuarding();
            beside_.clear();
            return settled;
        }
        SignalsBlocked blocked;
        stopGuarding();
        beside_.clear();
    }
    if (file_.isOpen() && name_ != "-")
        settled = file_.close();
    return settled;
}
