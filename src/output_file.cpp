#include "output_file.h"

#include "file_attributes.h"
#include "file_open.h"
#include "name_hold.h"
#include "new_file.h"
#include "room_reservation.h"
#include "signals.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isInPlaceFile(OutputWay way) {
    switch (way) {
    case OutputWay::hardLinks:
    case OutputWay::mountPoint:
    case OutputWay::othersInSticky:
    case OutputWay::folderTakesNoFiles:
    case OutputWay::attributesNotKept:
        return true;
    default:
        return false;
    }
}

// Closed when the run started, and held since by a placeholder opened by
// path only.
bool isClosedDescriptor(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags < 0 || (flags & O_PATH) != 0;
}

} // namespace

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    letReplacedGo();
    if (written_)
        (void)settle(false);
    else if (placement_ != nullptr)
        dropNewFile();
}

NewFileTrial OutputFile::tryNewFile(const OutputSite &site) {
    NewFileTrial trial;
    trial.tried = true;
    folder_ = OwnedFile(open(site.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), site.folder);
    folderPath_ =
        site.folder.empty() || site.folder.back() == '/' ? site.folder : site.folder + "/";
    struct stat folder;
    if (!folder_.isOpen() || fstat(folder_.fd(), &folder) != 0) {
        trial.error = errno;
        return trial;
    }
    bool heldElsewhere = false;
    nameHold_ = holdName(folder, site.name, heldElsewhere);
    if (heldElsewhere) {
        trial.error = trial.existingError = EADDRINUSE;
        return trial;
    }
    {
        // A hidden file made is in the stop step's care from the first.
        SignalsBlocked blocked;
        auto placement = std::make_unique<NewFilePlacement>();
        placement->outputExisted = site.target == OutputTarget::regular;
        if (!makeNewFile(site, *placement)) {
            trial.error = errno;
            return trial;
        }
        placement_ = std::move(placement);
        (void)addStopStep(settleNewFileOnStop, placement_.get());
    }
    trial.unnamed = !placement_->unnamedPath.empty();
    if (site.target == OutputTarget::regular)
        trial.existingError = holdExisting(site, trial);
    else
        trial.naming = learnNaming(*placement_);
    return trial;
}

// Unnamed where the file system makes such files, else hidden.
bool OutputFile::makeNewFile(const OutputSite &site, NewFilePlacement &placement) {
    file_ = ::makeNewFile(folder_.fd(), site.name, placement);
    if (!file_.isOpen())
        return false;
    // Only this run has the file: a lock on it keeps a second run off the
    // output from the moment the file has the output's name.
    (void)flock(file_.fd(), LOCK_EX | LOCK_NB);
    return true;
}

// The output being replaced, opened for writing as a run in place opens
// it, so that one the run may not write is refused as before, and locked
// as that run locks it; its owner, group and mode tried on the new file.
int OutputFile::holdExisting(const OutputSite &site, NewFileTrial &trial) {
    existing_ = OwnedFile(
        openat(folder_.fd(), site.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC),
        site.name);
    struct stat old;
    if (!existing_.isOpen() || fstat(existing_.fd(), &old) != 0)
        return errno;
    if (flock(existing_.fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return EWOULDBLOCK;
    trial.attributeNotKept = carryAttributes(file_.fd(), old);
    return 0;
}

int OutputFile::takeAsChosen(const OutputSite &site, const std::string &outputName) {
    way_ = site.way;
    if (site.writtenBeside())
        return 0;
    if (placement_ != nullptr)
        dropNewFile();
    nameHold_ = OwnedFile();
    if (isInPlaceFile(way_))
        return openInPlace(site, outputName);
    switch (way_) {
    case OutputWay::standardOutput:
        return isClosedDescriptor(STDOUT_FILENO) ? EBADF : 0;
    case OutputWay::descriptorName:
    case OutputWay::fifo:
    case OutputWay::device:
        // Opened only by the join: a FIFO's opening waits for its reader.
        return access(outputName.c_str(), W_OK) == 0 ? 0 : errno;
    default:
        return refusalError(site);
    }
}

// An existing file written in place, opened and held now, cut only when
// the join begins.
int OutputFile::openInPlace(const OutputSite &site, const std::string &outputName) {
    (void)site;
    file_ = OwnedFile(open(outputName.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), outputName);
    if (!file_.isOpen())
        return errno;
    // A second run on the same output is refused before it can cut what
    // this one writes. A file system without locks is used unlocked.
    if (flock(file_.fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return EWOULDBLOCK;
    const int flags = fcntl(file_.fd(), F_GETFL);
    if (flags < 0 || fcntl(file_.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    return 0;
}

int OutputFile::reserve(int64_t bytes, int64_t &reserved) {
    reserved = 0;
    if (placement_ == nullptr)
        return 0;
    const int error = reserveRoom(file_.fd(), bytes, placement_->reservedBytes);
    reserved = placement_->reservedBytes;
    // What a failed reservation took goes with the file.
    if (error != 0)
        dropNewFile();
    return error;
}

OwnedFile OutputFile::openForJoin(const std::string &outputName, int &error) {
    error = 0;
    written_ = true;
    if (placement_ != nullptr)
        placement_->written.store(true);
    if (way_ == OutputWay::standardOutput || way_ == OutputWay::descriptorName ||
        way_ == OutputWay::fifo || way_ == OutputWay::device) {
        OwnedFile stream = openOutput(outputName);
        error = stream.isOpen() ? 0 : errno;
        return stream;
    }
    // An empty file is left uncut: on ext4 a cut makes the final close write
    // back the whole output.
    struct stat info;
    if (isInPlaceFile(way_) &&
        (fstat(file_.fd(), &info) != 0 || (info.st_size > 0 && ftruncate(file_.fd(), 0) != 0))) {
        error = errno;
        return OwnedFile();
    }
    OwnedFile writing(fcntl(file_.fd(), F_DUPFD_CLOEXEC, 3), outputName);
    error = writing.isOpen() ? 0 : errno;
    return writing;
}

bool OutputFile::syncData() {
    return !file_.isOpen() || fdatasync(file_.fd()) == 0;
}

// The new file goes, and with it every hold.
void OutputFile::dropNewFile() {
    {
        SignalsBlocked blocked;
        removeStopStep(settleNewFileOnStop, placement_.get());
        removeNewFile(*placement_);
    }
    placement_.reset();
    file_ = OwnedFile();
    existing_ = OwnedFile();
}

bool OutputFile::settle(bool complete) {
    if (placement_ == nullptr)
        return true;
    bool placed = true;
    {
        SignalsBlocked blocked;
        removeStopStep(settleNewFileOnStop, placement_.get());
        giveBackReservedRoom(*placement_);
        if (complete && placement_->outputExisted) {
            placed = swapInNewFile(*placement_, swapped_);
        } else if (!placement_->outputExisted && !nameNewFile(*placement_)) {
            placed = false;
            struct stat there;
            nameTaken_ = fstatat(placement_->folder, placement_->name.c_str(), &there,
                                 AT_SYMLINK_NOFOLLOW) == 0;
            // A file another program made under the name meanwhile stays;
            // the finished join is kept beside it where it can be.
            if (nameTaken_ && keepUnderHiddenName(*placement_))
                keptAs_ = folderPath_ + placement_->hiddenName;
            else
                removeNewFile(*placement_);
        } else if (placement_->outputExisted) {
            removeNewFile(*placement_);
        }
    }
    if (!swapped_)
        placement_.reset();
    return placed;
}

void OutputFile::dropUnwritten() {
    written_ = false;
    if (placement_ != nullptr)
        dropNewFile();
}

bool OutputFile::takeBack() {
    if (!swapped_)
        return false;
    bool back = false;
    {
        SignalsBlocked blocked;
        back = swapBack(*placement_);
    }
    swapped_ = false;
    placement_.reset();
    return back;
}

void OutputFile::letReplacedGo() {
    if (!swapped_)
        return;
    removeReplaced(*placement_);
    swapped_ = false;
    placement_.reset();
}

bool OutputFile::syncFolder() const {
    if (!folder_.isOpen())
        return true;
    OwnedFile folder(openat(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "");
    return folder.isOpen() && fsync(folder.fd()) == 0;
}
