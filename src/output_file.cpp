#include "output_file.h"

#include "file_open.h"
#include "input_argument.h"
#include "signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

// Everything a stop signal's step reads, made before the step may read it
// and left alone after: descriptors, and names whose characters are in
// place.
struct OutputPlacement {
    int file = -1;   // the new file
    int folder = -1; // the output's folder
    std::string name;
    // "/proc/self/fd/N" of an unnamed new file, which linkat gives a name
    // through; "" for a hidden one.
    std::string unnamedPath;
    std::string hiddenName; // the hidden new file's name
    NamingMethod naming = NamingMethod::link;
    bool outputExisted = false; // kept as it was unless the join is complete
    int64_t reservedBytes = 0;  // room reserved for the join; 0 for none
    // The join has begun to write into the new file: before, a stop (in a
    // dry run, say) leaves no new output.
    std::atomic<bool> written{false};
};

namespace {

// --- Putting the new file in place: async-signal-safe, for a stop too --------

// A new output's hidden file takes the name only while no file has it, so
// that a file another program made under it during the join is not lost.
bool nameHiddenFile(const OutputPlacement &placement) {
    const int folder = placement.folder;
    const char *name = placement.name.c_str();
    const char *hidden = placement.hiddenName.c_str();
    switch (placement.naming) {
    case NamingMethod::renameNoReplace:
        return renameat2(folder, hidden, folder, name, RENAME_NOREPLACE) == 0;
    case NamingMethod::link:
        if (linkat(folder, hidden, folder, name, 0) != 0)
            return false;
        (void)unlinkat(folder, hidden, 0);
        return true;
    case NamingMethod::renameIfFree: {
        // The file system can do no better: a file made in between the
        // look and the rename would be replaced.
        struct stat there;
        if (fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return false;
        return renameat(folder, hidden, folder, name) == 0;
    }
    }
    return false;
}

// A new output takes its name; an unnamed file through a link, which never
// replaces.
bool nameNewOutput(const OutputPlacement &placement) {
    if (placement.unnamedPath.empty())
        return nameHiddenFile(placement);
    return linkat(AT_FDCWD, placement.unnamedPath.c_str(), placement.folder, placement.name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// Room reserved and not written is given back before the file is put in
// place. Only then: a cut, even to the same length, makes ext4 write the
// whole file back when it is closed.
void giveBackReservedRoom(const OutputPlacement &placement) {
    struct stat written;
    if (placement.reservedBytes > 0 && fstat(placement.file, &written) == 0 &&
        written.st_size < placement.reservedBytes)
        (void)ftruncate(placement.file, written.st_size);
}

// An unnamed file goes with its last descriptor; a hidden one by its name.
void removeNewFile(const OutputPlacement &placement) {
    if (placement.unnamedPath.empty())
        (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
}

// A new output with the whole frames written takes its name; where it
// cannot, it goes, so that no file is left beside the output.
void nameNewOutputOrRemove(const OutputPlacement &placement) {
    giveBackReservedRoom(placement);
    if (!nameNewOutput(placement))
        removeNewFile(placement);
}

// What a stop leaves: an existing output as it was, a new one with the
// whole frames written (the writer's step has cut it back to them).
void settleOnStop(const void *context) {
    const auto &placement = *static_cast<const OutputPlacement *>(context);
    if (placement.outputExisted || !placement.written.load())
        removeNewFile(placement);
    else
        nameNewOutputOrRemove(placement);
}

// --- Making the new file ------------------------------------------------------

// A name no other file in the folder has, starting with a dot so that
// listings pass over it: the output's name in it where that fits.
std::string hiddenNameFor(const std::string &name, int attempt) {
    std::string suffix = ".framesplice-" + std::to_string(getpid());
    if (attempt > 0)
        suffix += "-" + std::to_string(attempt);
    const std::string withName = "." + name + suffix;
    return withName.size() <= NAME_MAX ? withName : suffix;
}

constexpr int hiddenNameAttempts = 100;

// An unnamed file in the folder, which nothing but this run sees until it
// is linked, and which goes with the run however it ends. Not open where
// the file system makes none, or where /proc, the way to link it, is not
// there.
OwnedFile makeUnnamedFile(int folder, std::string &unnamedPath) {
    OwnedFile file(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666), "");
    struct stat opened, linked;
    if (!file.isOpen() || fstat(file.fd(), &opened) != 0)
        return OwnedFile();
    unnamedPath = "/proc/self/fd/" + std::to_string(file.fd());
    if (stat(unnamedPath.c_str(), &linked) != 0 || linked.st_ino != opened.st_ino ||
        linked.st_dev != opened.st_dev)
        return OwnedFile();
    return file;
}

// A hidden name already taken (left by a run killed with the same process
// number) is passed over for the next.
OwnedFile makeHiddenFile(int folder, const std::string &name, std::string &hiddenName) {
    for (int attempt = 0; attempt < hiddenNameAttempts; ++attempt) {
        hiddenName = hiddenNameFor(name, attempt);
        OwnedFile file(
            openat(folder, hiddenName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), "");
        if (file.isOpen() || errno != EEXIST)
            return file;
    }
    return OwnedFile();
}

// An unnamed file takes a free hidden name, from which a rename puts it
// over the existing output: a link cannot replace a name.
bool linkUnnamedHidden(OutputPlacement &placement) {
    for (int attempt = 0; attempt < hiddenNameAttempts; ++attempt) {
        placement.hiddenName = hiddenNameFor(placement.name, attempt);
        if (linkat(AT_FDCWD, placement.unnamedPath.c_str(), placement.folder,
                   placement.hiddenName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

// The finished join over the existing output.
bool replaceOutput(OutputPlacement &placement) {
    const bool unnamed = !placement.unnamedPath.empty();
    if (unnamed && !linkUnnamedHidden(placement))
        return false;
    if (renameat(placement.folder, placement.hiddenName.c_str(), placement.folder,
                 placement.name.c_str()) == 0)
        return true;
    (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
    return false;
}

// A hold on the output's name whether or not a file has it yet: an
// abstract unix socket address made of the folder's identity and a hash of
// the name. One socket at a time can bind an address, and the kernel frees
// it when the process ends, however it ends, leaving nothing on disk.
// Abstract addresses belong to a network namespace: runs in two of them do
// not see each other's holds. Not open when sockets cannot be had: then
// the name is used without a hold, as a file system without locks is.
OwnedFile holdName(const struct stat &folder, const std::string &name, bool &heldElsewhere) {
    heldElsewhere = false;
    uint64_t hash = 14695981039346656037u; // FNV-1a
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211u;
    const std::string key = std::string(1, '\0') +
                            "framesplice-output:" + std::to_string(folder.st_dev) + ":" +
                            std::to_string(folder.st_ino) + ":" + std::to_string(hash);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A zero, the prefix, three numbers of up to 20 digits and two colons.
    static_assert(sizeof address.sun_path >= 1 + 19 + 3 * 20 + 2, "every key fits");
    memcpy(address.sun_path, key.data(), key.size());
    OwnedFile socketFile(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0), "");
    const auto length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + key.size());
    if (socketFile.isOpen() &&
        bind(socketFile.fd(), reinterpret_cast<struct sockaddr *>(&address), length) != 0) {
        heldElsewhere = errno == EADDRINUSE;
        return OwnedFile();
    }
    return socketFile;
}

// The new file as the old one was: its owner and group where the run may
// give them (root, or a member of the group), then its mode (a change of
// owner clears set-user-ID bits). Only what differs is changed, so that a
// file system that keeps one owner and mode for all (exFAT) is not asked.
// What could not be given, or "".
std::string carryAttributes(int file, const struct stat &old) {
    struct stat now;
    if (fstat(file, &now) != 0)
        return "mode";
    const bool otherOwner = now.st_uid != old.st_uid;
    const bool otherGroup = now.st_gid != old.st_gid;
    if ((otherOwner || otherGroup) && fchown(file, otherOwner ? old.st_uid : static_cast<uid_t>(-1),
                                             otherGroup ? old.st_gid : static_cast<gid_t>(-1)) != 0)
        return otherOwner ? "owner" : "group";
    if (fstat(file, &now) != 0)
        return "mode";
    if ((now.st_mode & 07777) != (old.st_mode & 07777) && fchmod(file, old.st_mode & 07777) != 0)
        return "mode";
    return "";
}

bool refusesFlags(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Where reserving the join's room up front pays: ext4, where the copy then
// goes into blocks already found. 1 GB of 1080p frames moved by splice,
// fastest and median of 10 runs in turn with cat: 0.29 and 0.47 s
// reserved, 0.42 and 0.49 s not, cat 0.53 and 0.60 s. On tmpfs it was a
// tie (15 runs: 0.40 and 0.51 s reserved, 0.34 and 0.51 s not, cat 0.40
// and 0.52 s), and would take the join's memory at once. XFS and btrfs
// share the inputs' blocks instead of taking room; others were not
// measured.
bool reservingPays(uint32_t fileSystem) {
    return fileSystem == EXT4_SUPER_MAGIC;
}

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
    if (written_)
        (void)settle(false);
    else if (placement_ != nullptr)
        dropNewFile();
}

NewFileTrial OutputFile::tryNewFile(const OutputSite &site) {
    NewFileTrial trial;
    trial.tried = true;
    folder_ = OwnedFile(open(site.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), site.folder);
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
        auto placement = std::make_unique<OutputPlacement>();
        placement->outputExisted = site.target == OutputTarget::regular;
        if (!makeNewFile(site, *placement)) {
            trial.error = errno;
            return trial;
        }
        placement_ = std::move(placement);
        (void)addStopStep(settleOnStop, placement_.get());
    }
    trial.unnamed = !placement_->unnamedPath.empty();
    if (site.target == OutputTarget::regular)
        trial.existingError = holdExisting(site, trial);
    else
        learnNaming(trial);
    return trial;
}

// Unnamed where the file system makes such files, else hidden.
bool OutputFile::makeNewFile(const OutputSite &site, OutputPlacement &placement) {
    placement.folder = folder_.fd();
    placement.name = site.name;
    file_ = makeUnnamedFile(folder_.fd(), placement.unnamedPath);
    if (!file_.isOpen()) {
        placement.unnamedPath.clear();
        file_ = makeHiddenFile(folder_.fd(), site.name, placement.hiddenName);
    }
    if (!file_.isOpen())
        return false;
    placement.file = file_.fd();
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

// How a hidden new file can take a name no file has: by a rename that
// refuses to replace, else by a link, else by a rename once the name is
// seen to be free. Each is tried on the hidden file itself.
void OutputFile::learnNaming(NewFileTrial &trial) {
    if (trial.unnamed) {
        trial.naming = NamingMethod::link;
        return;
    }
    OutputPlacement &placement = *placement_;
    const int folder = folder_.fd();
    for (int attempt = 1; attempt < hiddenNameAttempts; ++attempt) {
        const std::string next = hiddenNameFor(placement.name, attempt);
        if (next == placement.hiddenName)
            continue;
        {
            // The stop step reads the hidden name: it changes with signals held.
            SignalsBlocked blocked;
            if (renameat2(folder, placement.hiddenName.c_str(), folder, next.c_str(),
                          RENAME_NOREPLACE) == 0) {
                placement.hiddenName = next;
                trial.naming = placement.naming = NamingMethod::renameNoReplace;
                return;
            }
        }
        if (errno == EEXIST)
            continue;
        if (!refusesFlags(errno))
            break;
        if (linkat(folder, placement.hiddenName.c_str(), folder, next.c_str(), 0) == 0) {
            (void)unlinkat(folder, next.c_str(), 0);
            trial.naming = placement.naming = NamingMethod::link;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    trial.naming = placement.naming = NamingMethod::renameIfFree;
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

int OutputFile::reserve(int64_t bytes) {
    struct statfs system;
    if (placement_ == nullptr || bytes <= 0 || fstatfs(file_.fd(), &system) != 0 ||
        !reservingPays(static_cast<uint32_t>(system.f_type)))
        return 0;
    // The size stays: the writer and the stop step cut back to whole
    // records from the end of what is written.
    if (fallocate(file_.fd(), FALLOC_FL_KEEP_SIZE, 0, bytes) == 0) {
        placement_->reservedBytes = bytes;
        return 0;
    }
    // A file-size limit is met by the write that crosses it, as before.
    const int error = errno;
    if (error != ENOSPC && error != EDQUOT)
        return 0;
    // What a failed reservation took goes with the file.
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
        removeStopStep(settleOnStop, placement_.get());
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
        removeStopStep(settleOnStop, placement_.get());
        giveBackReservedRoom(*placement_);
        if (complete && placement_->outputExisted)
            placed = replaceOutput(*placement_);
        else if (!placement_->outputExisted && !nameNewOutput(*placement_)) {
            removeNewFile(*placement_);
            placed = false;
        } else if (placement_->outputExisted)
            removeNewFile(*placement_);
    }
    placement_.reset();
    return placed;
}

bool OutputFile::syncFolder() const {
    if (!folder_.isOpen())
        return true;
    OwnedFile folder(openat(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "");
    return folder.isOpen() && fsync(folder.fd()) == 0;
}
