#include "output_file.h"

#include "file_open.h"
#include "input_argument.h"
#include "signals.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

// Everything a stop signal's handler reads, made before the handler may
// read it and left alone after: descriptors, and names whose characters
// are in place.
struct OutputPlacement {
    int file = -1;   // the new file
    int folder = -1; // the output's folder
    std::string name;
    // "/proc/self/fd/N" of an unnamed new file, which linkat gives a name
    // through; "" for a hidden one.
    std::string unnamedPath;
    // The hidden new file's name; for an unnamed one, the name it is linked
    // under before a rename puts it over an existing file.
    std::string hiddenName;
    bool outputExisted = false; // kept as it was unless the join is complete
    int64_t reservedBytes = 0;  // room reserved for the join; 0 for none
};

namespace {

// As many as the kernel follows in one path.
constexpr int symlinksFollowed = 40;

std::string baseOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readSymlink(const std::string &path) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size())
        return "";
    target.resize(static_cast<size_t>(length));
    return target;
}

// A symlink in a folder of /proc (/proc/self/fd/1, and /dev/stdout and
// /dev/fd/N, which lead there) stands for a file a process opened, not for
// a path to replace.
bool isInProc(const std::string &folder) {
    struct statfs system;
    return statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// A file mounted on its name, from another file system or from a file of
// the same one (a bind mount, as containers are given files).
bool isMountedOn(const std::string &path, const struct stat &file, const struct stat &folder) {
    struct statx info;
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &info) == 0 &&
        (info.stx_attributes & info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return true;
    return file.st_dev != folder.st_dev;
}

// How an existing regular file is written.
OutputWay wayForFile(const struct stat &file, const struct stat &folder, const OutputSite &site) {
    if (file.st_nlink > 1)
        return OutputWay::hardLinks;
    if (isMountedOn(site.folder + "/" + site.name, file, folder))
        return OutputWay::mountPoint;
    const uid_t user = geteuid();
    if ((folder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
        folder.st_uid != user)
        return OutputWay::othersInSticky;
    return faccessat(AT_FDCWD, site.folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0
               ? OutputWay::replace
               : OutputWay::folderTakesNoFiles;
}

OutputWay wayFor(const struct stat &file, const struct stat &folder, const OutputSite &site) {
    if (S_ISFIFO(file.st_mode))
        return OutputWay::fifo;
    if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode))
        return OutputWay::device;
    if (!S_ISREG(file.st_mode))
        return OutputWay::unusable;
    return wayForFile(file, folder, site);
}

// Where the name leads once the symlinks at its end are followed, and what
// is there.
void followName(const std::string &outputName, OutputSite &site, struct stat &file, bool &exists) {
    std::string path = outputName;
    exists = false;
    for (int followed = 0;; ++followed) {
        site.folder = folderOf(path);
        site.name = baseOf(path);
        if (lstat(path.c_str(), &file) != 0) {
            site.way = errno == ENOENT ? OutputWay::create : OutputWay::unusable;
            return;
        }
        if (!S_ISLNK(file.st_mode)) {
            exists = true;
            return;
        }
        if (isInProc(site.folder)) {
            site.way = OutputWay::descriptorName;
            site.symlinkTarget.clear();
            return;
        }
        const std::string target = readSymlink(path);
        if (target.empty() || followed == symlinksFollowed) {
            site.way = OutputWay::unusable;
            return;
        }
        path = target[0] == '/' || site.folder == "." ? target : site.folder + "/" + target;
        site.symlinkTarget = path;
    }
}

void measureRoom(OutputSite &site) {
    struct statfs system;
    if (statfs(site.folder.c_str(), &system) != 0)
        return;
    site.fileSystem = static_cast<uint32_t>(system.f_type);
    site.freeBytes = static_cast<int64_t>(system.f_bavail) * static_cast<int64_t>(system.f_bsize);
}

// --- Putting the new file in place: async-signal-safe, for the handler too --

// The hidden file takes the output's name: over the output it replaces, or,
// for a new output, only while no file has the name, so that a file another
// program made under it during the join is not lost. Where the file system
// cannot rename without replacing, a link does the same.
bool renameHidden(const OutputPlacement &placement) {
    const int folder = placement.folder;
    const char *name = placement.name.c_str();
    const char *hidden = placement.hiddenName.c_str();
    if (placement.outputExisted)
        return renameat(folder, hidden, folder, name) == 0;
    if (renameat2(folder, hidden, folder, name, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL || linkat(folder, hidden, folder, name, 0) != 0)
        return false;
    (void)unlinkat(folder, hidden, 0);
    return true;
}

// Gives the new file the output's name. A link cannot replace a name, so
// an unnamed file takes the hidden name first where a file is there.
bool putInPlace(const OutputPlacement &placement) {
    const int folder = placement.folder;
    const char *name = placement.name.c_str();
    const char *hidden = placement.hiddenName.c_str();
    if (placement.unnamedPath.empty())
        return renameHidden(placement);
    const char *unnamed = placement.unnamedPath.c_str();
    if (!placement.outputExisted) {
        if (linkat(AT_FDCWD, unnamed, folder, name, AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno == EEXIST)
            return false;
    }
    if (linkat(AT_FDCWD, unnamed, folder, hidden, AT_SYMLINK_FOLLOW) != 0)
        return false;
    if (renameHidden(placement))
        return true;
    (void)unlinkat(folder, hidden, 0);
    return false;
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

// The new file with the whole frames written takes the output's name; where
// it cannot, it goes, so that no file is left beside the output.
bool putInPlaceOrRemove(const OutputPlacement &placement) {
    giveBackReservedRoom(placement);
    if (putInPlace(placement))
        return true;
    removeNewFile(placement);
    return false;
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

OwnedFile makeHiddenFile(int folder, const std::string &name, std::string &hiddenName) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        hiddenName = hiddenNameFor(name, attempt);
        OwnedFile file(
            openat(folder, hiddenName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), "");
        if (file.isOpen() || errno != EEXIST)
            return file;
    }
    return OwnedFile();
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

// The new file as the old one was: as root its owner and group, then its
// mode (a change of owner clears set-user-ID bits).
bool carryModeAndOwner(int file, const struct stat &old) {
    if (geteuid() == 0 && fchown(file, old.st_uid, old.st_gid) != 0)
        return false;
    return fchmod(file, old.st_mode & 07777) == 0;
}

// No signal is taken while the output changes hands: a few calls.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsBlocked() {
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    SignalsBlocked(const SignalsBlocked &) = delete;
    SignalsBlocked &operator=(const SignalsBlocked &) = delete;

  private:
    sigset_t before_;
};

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

} // namespace

OutputSite lookAtOutput(const std::string &outputName) {
    OutputSite site;
    if (outputName == standardStream) {
        site.way = OutputWay::standardOutput;
        return site;
    }
    struct stat file, folder;
    bool exists = false;
    followName(outputName, site, file, exists);
    if (site.way == OutputWay::descriptorName || site.name.empty())
        return site;
    if (stat(site.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        site.way = OutputWay::unusable;
        return site;
    }
    measureRoom(site);
    if (!exists) {
        // A new file is made in place where the folder takes none beside.
        if (site.way == OutputWay::create &&
            faccessat(AT_FDCWD, site.folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            site.way = OutputWay::unusable;
        return site;
    }
    site.way = wayFor(file, folder, site);
    site.links = file.st_nlink;
    if (S_ISREG(file.st_mode) && !site.writtenBeside())
        site.heldBytes = static_cast<int64_t>(file.st_blocks) * 512;
    return site;
}

bool sharesBlocks(uint32_t fileSystem) {
    return fileSystem == XFS_SUPER_MAGIC || fileSystem == BTRFS_SUPER_MAGIC;
}

void settleAfterStop(const OutputPlacement &placement) {
    if (placement.outputExisted)
        removeNewFile(placement);
    else
        (void)putInPlaceOrRemove(placement);
}

OutputFile::OutputFile(const OutputSite &site, const std::string &outputName) {
    if (site.writtenBeside()) {
        const Opening opening = openBeside(site);
        if (opening == Opening::beside || opening == Opening::refused)
            return;
    }
    file_ = openOutput(outputName);
    if (!file_.isOpen())
        openError_ = errno;
}

OutputFile::~OutputFile() {
    (void)settle(false);
}

OwnedFile OutputFile::forWriting() const {
    return OwnedFile(fcntl(file_.fd(), F_DUPFD_CLOEXEC, 3), file_.name());
}

bool OutputFile::reserve(int64_t bytes) {
    struct statfs system;
    if (placement_ == nullptr || bytes <= 0 || fstatfs(file_.fd(), &system) != 0 ||
        !reservingPays(static_cast<uint32_t>(system.f_type)))
        return true;
    // The size stays: the writer and the signal handling cut back to whole
    // records from the end of what is written.
    if (fallocate(file_.fd(), FALLOC_FL_KEEP_SIZE, 0, bytes) == 0) {
        placement_->reservedBytes = bytes;
        return true;
    }
    // A file-size limit is met by the write that crosses it, as before.
    return errno != ENOSPC && errno != EDQUOT;
}

// The folder held, the name held against other runs, a new file made and
// the existing output held: the output is the run's. Written in place
// where the folder takes no new file; refused where another run holds it.
OutputFile::Opening OutputFile::openBeside(const OutputSite &site) {
    // Where the new file cannot be had, an existing output is not cut to
    // write it in place: a join that then failed would lose it.
    const Opening noNewFile = site.way == OutputWay::replace ? Opening::refused : Opening::inPlace;
    folder_ = OwnedFile(open(site.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), site.folder);
    struct stat folder;
    if (!folder_.isOpen() || fstat(folder_.fd(), &folder) != 0) {
        openError_ = errno;
        return noNewFile;
    }
    bool heldElsewhere = false;
    nameHold_ = holdName(folder, site.name, heldElsewhere);
    if (heldElsewhere) {
        openError_ = EADDRINUSE;
        return Opening::refused;
    }
    {
        // A hidden file made is in the handler's care from the first.
        SignalsBlocked blocked;
        auto placement = std::make_unique<OutputPlacement>();
        if (!makeNewFile(site, *placement)) {
            openError_ = errno;
            return noNewFile;
        }
        placement_ = std::move(placement);
        guardPlacement(placement_.get());
    }
    const Opening held = site.way == OutputWay::replace ? holdExisting(site) : Opening::beside;
    if (held != Opening::beside)
        dropNewFile();
    return held;
}

// Unnamed where the file system makes such files, else hidden; and as
// good as the existing output to the run: opened for writing, held.
bool OutputFile::makeNewFile(const OutputSite &site, OutputPlacement &placement) {
    placement.folder = folder_.fd();
    placement.name = site.name;
    placement.outputExisted = site.way == OutputWay::replace;
    file_ = makeUnnamedFile(folder_.fd(), placement.unnamedPath);
    if (file_.isOpen()) {
        placement.hiddenName = hiddenNameFor(site.name, 0);
    } else {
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
// as that run locks it. Its mode and owner go over to the new file.
OutputFile::Opening OutputFile::holdExisting(const OutputSite &site) {
    existing_ = OwnedFile(
        openat(folder_.fd(), site.name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC),
        site.name);
    struct stat old;
    if (!existing_.isOpen() || fstat(existing_.fd(), &old) != 0 || !S_ISREG(old.st_mode) ||
        old.st_nlink != 1)
        return Opening::inPlace;
    if (flock(existing_.fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        openError_ = EWOULDBLOCK;
        return Opening::refused;
    }
    return carryModeAndOwner(file_.fd(), old) ? Opening::beside : Opening::inPlace;
}

// The new file goes, and with it every hold, so that the output can be
// opened in place or left to the run that holds it.
void OutputFile::dropNewFile() {
    {
        SignalsBlocked blocked;
        guardPlacement(nullptr);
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
        // The writer is done: its descriptor is closed.
        stopGuardingOutput();
        if (complete || !placement_->outputExisted)
            placed = putInPlaceOrRemove(*placement_);
        else
            removeNewFile(*placement_);
        guardPlacement(nullptr);
    }
    placement_.reset();
    return placed;
}
