#include "checksum_file.h"

#include "file_attributes.h"
#include "framemd5.h"
#include "new_file.h"
#include "signals.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

struct ChecksumPlacement {
    NewFilePlacement file;
    bool replacing = false; // a file had the name when the run began
    std::atomic<bool> keptAsItWas{true};
};

namespace {

// From a stop signal's handler, async-signal-safe: the lines written so far
// are those of the output's whole records, as each line is written with its
// record while stop signals wait.
void placeOnStop(const void *context) {
    const auto &placement = *static_cast<const ChecksumPlacement *>(context);
    if (placement.keptAsItWas.load()) {
        removeNewFile(placement.file);
        return;
    }
    const bool placed = placement.replacing ? replaceWithNewFileOnStop(placement.file)
                                            : nameNewFile(placement.file);
    if (!placed)
        removeNewFile(placement.file);
}

} // namespace

ChecksumFile::ChecksumFile() = default;

ChecksumFile::~ChecksumFile() {
    if (placement_ != nullptr)
        dropNewFile();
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
        const int error = openBeside(site);
        if (error != 0 || attributeNotKept_.empty())
            return error;
        return openInPlace(name);
    }
    }
    if (fd < 0)
        return errno;
    file_ = OwnedFile(fd, name);
    return 0;
}

// A new file in the name's folder, made and named as the output's is, with
// the owner, group and mode of the file it replaces; one that cannot take
// them goes again, and attributeNotKept_ says what it could not take.
int ChecksumFile::openBeside(const OutputSite &site) {
    folder_ = OwnedFile(::open(site.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), site.folder);
    if (!folder_.isOpen())
        return errno;
    auto placement = std::make_unique<ChecksumPlacement>();
    placement->replacing = site.target == OutputTarget::regular;
    {
        // A hidden file made is in the stop step's care from the first.
        SignalsBlocked blocked;
        file_ = makeNewFile(folder_.fd(), site.name, placement->file);
        if (!file_.isOpen())
            return errno;
        placement_ = std::move(placement);
    }
    regular_ = true;
    if (placement_->replacing)
        attributeNotKept_ = carryAttributes(file_.fd(), site.file);
    if (!attributeNotKept_.empty()) {
        dropNewFile();
        return 0;
    }
    if (placement_->replacing)
        chooseHiddenName(placement_->file);
    else
        (void)learnNaming(placement_->file);
    return 0;
}

// The file the name leads to, written where it stands as `cat >` writes it,
// keeping its owner, group and mode: held now, cut when the list begins.
int ChecksumFile::openInPlace(const std::string &name) {
    file_ = OwnedFile(::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY), name);
    if (!file_.isOpen())
        return errno;
    const int flags = fcntl(file_.fd(), F_GETFL);
    if (flags < 0 || fcntl(file_.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    regular_ = true;
    cutPending_ = true;
    return 0;
}

bool ChecksumFile::write(const std::string &text) {
    if (!regular_)
        return file_.writeFull(text.data(), text.size());
    if (cutPending_) {
        if (ftruncate(file_.fd(), 0) != 0)
            return false;
        cutPending_ = false;
    }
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
    if (placement_ == nullptr)
        return;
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

// The new file goes, and its stop step with it.
void ChecksumFile::dropNewFile() {
    {
        SignalsBlocked blocked;
        stopGuarding();
        removeNewFile(placement_->file);
    }
    placement_.reset();
    file_ = OwnedFile();
    folder_ = OwnedFile();
}

bool ChecksumFile::finish(bool sync) {
    if (!file_.isOpen() || name_ == "-")
        return true;
    if (sync && fdatasync(file_.fd()) != 0)
        return false;
    if (placement_ != nullptr) {
        // The stop step reads the placement: it changes with signals held.
        SignalsBlocked blocked;
        if (!keepUnderHiddenName(placement_->file))
            return false;
    }
    finished_ = file_.close();
    return finished_;
}

bool ChecksumFile::settle(bool keptAsItWas) {
    bool settled = true;
    if (placement_ != nullptr) {
        keptAsItWas = keptAsItWas || !listed_ || !finished_;
        {
            SignalsBlocked blocked;
            stopGuarding();
            if (keptAsItWas) {
                removeNewFile(placement_->file);
            } else {
                settled = placement_->replacing ? replaceWithNewFile(placement_->file)
                                                : nameNewFile(placement_->file);
                if (!settled)
                    removeNewFile(placement_->file);
            }
        }
        placement_.reset();
        folder_ = OwnedFile();
    }
    if (file_.isOpen() && name_ != "-")
        settled = file_.close() && settled;
    return settled;
}
