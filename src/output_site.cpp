#include "output_site.h"

#include "file_open.h"
#include "input_argument.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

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

// Another user's file in a sticky folder (/tmp) is theirs to replace, not
// ours, unless the folder is ours or we are root.
bool isOthersInSticky(const struct stat &file, const struct stat &folder) {
    const uid_t user = geteuid();
    return (folder.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
           folder.st_uid != user;
}

OutputTarget targetOf(const struct stat &file) {
    if (S_ISREG(file.st_mode))
        return OutputTarget::regular;
    if (S_ISFIFO(file.st_mode))
        return OutputTarget::fifo;
    if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode))
        return OutputTarget::device;
    return OutputTarget::unusable;
}

void markUnusable(OutputSite &site, int error) {
    site.target = OutputTarget::unusable;
    site.error = error;
}

// Where the name leads once the symlinks at its end are followed, and what
// is there.
void followName(const std::string &outputName, OutputSite &site) {
    std::string path = outputName;
    for (int followed = 0;; ++followed) {
        site.folder = folderOf(path);
        site.name = baseOf(path);
        if (lstat(path.c_str(), &site.file) != 0) {
            if (errno == ENOENT)
                site.target = OutputTarget::nothing;
            else
                markUnusable(site, errno);
            return;
        }
        if (!S_ISLNK(site.file.st_mode)) {
            site.exists = true;
            site.target = targetOf(site.file);
            if (site.target == OutputTarget::unusable)
                site.error = S_ISDIR(site.file.st_mode) ? EISDIR : ENXIO;
            return;
        }
        if (isInProc(site.folder)) {
            site.target = OutputTarget::descriptorName;
            site.symlinkTarget.clear();
            return;
        }
        const std::string target = readSymlink(path);
        if (target.empty() || followed == symlinksFollowed) {
            markUnusable(site, ELOOP);
            return;
        }
        path = target[0] == '/' || site.folder == "." ? target : site.folder + "/" + target;
        site.symlinkTarget = path;
    }
}

void measureRoom(OutputSite &site) {
    struct statfs system;
    if (statfs(site.folder.c_str(), &system) == 0)
        site.fileSystem = static_cast<uint32_t>(system.f_type);
    site.freeBytes = freeRoomIn(site.folder).bytes;
}

// A new file beside an existing output that cannot be made for want of
// leave (the folder is not ours to write, or is read-only) leaves the
// output to be written in place; for want of anything else (an inode, a
// descriptor), the output is not cut to write it in place.
bool isRefusedLeave(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

OutputWay wayForRegular(const OutputSite &site) {
    if (site.file.st_nlink > 1)
        return OutputWay::hardLinks;
    if (site.mountedOn)
        return OutputWay::mountPoint;
    if (site.othersInSticky)
        return OutputWay::othersInSticky;
    const NewFileTrial &trial = site.trial;
    if (!trial.tried)
        return OutputWay::replace;
    // The output itself may not be written, or another run holds it.
    if (trial.existingError != 0)
        return OutputWay::refused;
    if (trial.error != 0)
        return isRefusedLeave(trial.error) ? OutputWay::folderTakesNoFiles : OutputWay::refused;
    if (!trial.attributeNotKept.empty())
        return OutputWay::attributesNotKept;
    return OutputWay::replace;
}

} // namespace

OutputSite lookAtOutput(const std::string &outputName) {
    OutputSite site;
    if (outputName == standardStream) {
        site.target = OutputTarget::standardOutput;
        site.exists = fstat(STDOUT_FILENO, &site.file) == 0;
        return site;
    }
    followName(outputName, site);
    if (site.target == OutputTarget::descriptorName) {
        site.exists = stat(outputName.c_str(), &site.file) == 0;
        return site;
    }
    if (site.target == OutputTarget::unusable || site.name.empty()) {
        markUnusable(site, site.error != 0 ? site.error : EISDIR);
        return site;
    }
    struct stat folder;
    if (stat(site.folder.c_str(), &folder) != 0) {
        markUnusable(site, errno);
        return site;
    }
    if (!S_ISDIR(folder.st_mode)) {
        markUnusable(site, ENOTDIR);
        return site;
    }
    measureRoom(site);
    if (site.target == OutputTarget::regular) {
        site.mountedOn = isMountedOn(site.folder + "/" + site.name, site.file, folder);
        site.othersInSticky = isOthersInSticky(site.file, folder);
    }
    return site;
}

OutputWay chooseOutputWay(const OutputSite &site) {
    switch (site.target) {
    case OutputTarget::standardOutput:
        return OutputWay::standardOutput;
    case OutputTarget::descriptorName:
        return OutputWay::descriptorName;
    case OutputTarget::fifo:
        return OutputWay::fifo;
    case OutputTarget::device:
        return OutputWay::device;
    case OutputTarget::unusable:
        return OutputWay::refused;
    case OutputTarget::nothing:
        return site.trial.error == 0 ? OutputWay::create : OutputWay::refused;
    case OutputTarget::regular:
        return wayForRegular(site);
    }
    return OutputWay::refused;
}

FreeRoom freeRoomIn(const std::string &folder) {
    FreeRoom room;
    struct stat info;
    if (stat(folder.c_str(), &info) == 0)
        room.device = info.st_dev;
    // Some FUSE file systems answer with no blocks at all: they do not say.
    struct statvfs system;
    if (statvfs(folder.c_str(), &system) != 0 || system.f_blocks == 0 || system.f_frsize == 0)
        return room;
    // What a user without privilege may take: root may take more on ext4,
    // but not all statvfs counts in f_bfree (ext4 keeps some back from
    // root too, and says how much only in /sys).
    room.blockBytes = static_cast<int64_t>(system.f_frsize);
    room.bytes = static_cast<int64_t>(system.f_bavail) * room.blockBytes;
    return room;
}

int64_t inWholeBlocks(int64_t bytes, int64_t blockBytes) {
    if (bytes <= 0 || blockBytes <= 1)
        return bytes;
    return (bytes + blockBytes - 1) / blockBytes * blockBytes;
}

bool takesRoom(OutputWay way) {
    switch (way) {
    case OutputWay::standardOutput:
    case OutputWay::descriptorName:
    case OutputWay::fifo:
    case OutputWay::device:
    case OutputWay::refused:
        return false;
    default:
        return true;
    }
}

bool sharesBlocks(uint32_t fileSystem) {
    return fileSystem == XFS_SUPER_MAGIC || fileSystem == BTRFS_SUPER_MAGIC;
}

int refusalError(const OutputSite &site) {
    if (site.error != 0)
        return site.error;
    return site.trial.existingError != 0 ? site.trial.existingError : site.trial.error;
}
