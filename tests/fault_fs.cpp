// framesplice_fault_fs BACKING MOUNTPOINT [--refuse=links,chown,chmod,rename-flags,tmpfile,statfs]
//                      [--fail-rename-to=PATH] [--fail-close-of=TEXT] [FUSE options]
//
// A FUSE file system that passes every call through to the folder BACKING
// and refuses, as some real file systems do, what it is told to: hard
// links (EPERM), a change of owner or group (EPERM), a change of mode
// (EPERM), a rename with flags (EINVAL), a count of its room (statfs
// answers with no blocks). An unnamed (O_TMPFILE) file fails with
// EOPNOTSUPP on it anyway, refused or not. It also fails with EIO, as a
// share or a failing disk does, a rename onto PATH (below the mount, as
// "/s.md5") and the close of a file whose path holds TEXT. The tests mount
// it to meet those refusals and faults on demand. It stays in the foreground, lets every user in
// and leaves permission checks to the kernel; files are made as the caller.
#define FUSE_USE_VERSION 31

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

struct Refusals {
    bool links = false, chown = false, chmod = false, renameFlags = false, tmpfile = false;
    bool statfs = false;
};

// What every call needs, reached through the FUSE context.
struct FaultFs {
    int backing = -1;
    Refusals refused;
    std::string failRenameTo;
    std::string failCloseOf;
};

const FaultFs &state() {
    return *static_cast<const FaultFs *>(fuse_get_context()->private_data);
}

int backing() {
    return state().backing;
}

// The path below BACKING, for the *at calls.
const char *relative(const char *path) {
    return path[1] == '\0' ? "." : path + 1;
}

int result(int returned) {
    return returned < 0 ? -errno : 0;
}

// A new entry belongs to the caller, as on a local file system: its group
// the caller's, or the folder's where the folder is set-group-ID (as the
// backing made it already).
int giveToCaller(const char *path) {
    const std::string name = relative(path);
    const size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
    struct stat folderInfo;
    if (fstatat(backing(), folder.c_str(), &folderInfo, 0) != 0)
        return -errno;
    const fuse_context *caller = fuse_get_context();
    const gid_t group = (folderInfo.st_mode & S_ISGID) ? static_cast<gid_t>(-1) : caller->gid;
    return result(fchownat(backing(), name.c_str(), caller->uid, group, AT_SYMLINK_NOFOLLOW));
}

void *initialize(fuse_conn_info *, fuse_config *config) {
    // The backing's inode numbers, so that a file keeps its identity; an
    // unlinked open file really removed, not renamed to a hidden name; no
    // cached attributes, so that every stat is the backing's.
    config->use_ino = 1;
    config->readdir_ino = 1;
    config->hard_remove = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

int getAttributes(const char *path, struct stat *info, fuse_file_info *file) {
    if (file != nullptr)
        return result(fstat(static_cast<int>(file->fh), info));
    return result(fstatat(backing(), relative(path), info, AT_SYMLINK_NOFOLLOW));
}

int access(const char *path, int mask) {
    return result(faccessat(backing(), relative(path), mask, 0));
}

int readLink(const char *path, char *buffer, size_t size) {
    const ssize_t length = readlinkat(backing(), relative(path), buffer, size - 1);
    if (length < 0)
        return -errno;
    buffer[length] = '\0';
    return 0;
}

int readFolder(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, fuse_file_info *,
               fuse_readdir_flags) {
    const int fd = openat(backing(), relative(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    DIR *folder = fdopendir(fd);
    if (folder == nullptr) {
        const int error = errno;
        close(fd);
        return -error;
    }
    for (dirent *entry; (entry = readdir(folder)) != nullptr;) {
        struct stat info {};
        info.st_ino = entry->d_ino;
        info.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &info, 0, static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    closedir(folder);
    return 0;
}

int makeNode(const char *path, mode_t mode, dev_t device) {
    if (mknodat(backing(), relative(path), mode, device) != 0)
        return -errno;
    return giveToCaller(path);
}

int makeFolder(const char *path, mode_t mode) {
    if (mkdirat(backing(), relative(path), mode) != 0)
        return -errno;
    return giveToCaller(path);
}

int removeFile(const char *path) {
    return result(unlinkat(backing(), relative(path), 0));
}

int removeFolder(const char *path) {
    return result(unlinkat(backing(), relative(path), AT_REMOVEDIR));
}

int makeSymlink(const char *target, const char *path) {
    if (symlinkat(target, backing(), relative(path)) != 0)
        return -errno;
    return giveToCaller(path);
}

int rename(const char *from, const char *to, unsigned int flags) {
    if (flags != 0 && state().refused.renameFlags)
        return -EINVAL;
    if (!state().failRenameTo.empty() && state().failRenameTo == to)
        return -EIO;
    return result(renameat2(backing(), relative(from), backing(), relative(to), flags));
}

int makeLink(const char *from, const char *to) {
    if (state().refused.links)
        return -EPERM;
    return result(linkat(backing(), relative(from), backing(), relative(to), 0));
}

int changeMode(const char *path, mode_t mode, fuse_file_info *file) {
    if (state().refused.chmod)
        return -EPERM;
    if (file != nullptr)
        return result(fchmod(static_cast<int>(file->fh), mode));
    return result(fchmodat(backing(), relative(path), mode, 0));
}

// Refused only where it would change something: chown to the owner and
// group a file has already succeeds, as on a file system that cannot set
// them.
int changeOwner(const char *path, uid_t owner, gid_t group, fuse_file_info *) {
    struct stat info;
    if (fstatat(backing(), relative(path), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return -errno;
    const bool changes = (owner != static_cast<uid_t>(-1) && owner != info.st_uid) ||
                         (group != static_cast<gid_t>(-1) && group != info.st_gid);
    if (changes && state().refused.chown)
        return -EPERM;
    return result(fchownat(backing(), relative(path), owner, group, AT_SYMLINK_NOFOLLOW));
}

int truncate(const char *path, off_t size, fuse_file_info *file) {
    if (file != nullptr)
        return result(ftruncate(static_cast<int>(file->fh), size));
    const int fd = openat(backing(), relative(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int truncated = result(ftruncate(fd, size));
    close(fd);
    return truncated;
}

int setTimes(const char *path, const timespec times[2], fuse_file_info *file) {
    if (file != nullptr)
        return result(futimens(static_cast<int>(file->fh), times));
    return result(utimensat(backing(), relative(path), times, AT_SYMLINK_NOFOLLOW));
}

int create(const char *path, mode_t mode, fuse_file_info *file) {
    const int fd = openat(backing(), relative(path), file->flags | O_CLOEXEC, mode);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return giveToCaller(path);
}

int open(const char *path, fuse_file_info *file) {
    const int fd = openat(backing(), relative(path), file->flags | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    file->fh = static_cast<uint64_t>(fd);
    return 0;
}

int read(const char *, char *buffer, size_t size, off_t offset, fuse_file_info *file) {
    const ssize_t count = pread(static_cast<int>(file->fh), buffer, size, offset);
    return count < 0 ? -errno : static_cast<int>(count);
}

int write(const char *, const char *buffer, size_t size, off_t offset, fuse_file_info *file) {
    const ssize_t count = pwrite(static_cast<int>(file->fh), buffer, size, offset);
    return count < 0 ? -errno : static_cast<int>(count);
}

int allocate(const char *, int mode, off_t offset, off_t length, fuse_file_info *file) {
    if (file == nullptr)
        return -EOPNOTSUPP;
    return result(fallocate(static_cast<int>(file->fh), mode, offset, length));
}

// Refused, it says nothing of its room: no blocks at all, as some FUSE
// file systems answer.
int fileSystemStatus(const char *, struct statvfs *status) {
    if (state().refused.statfs) {
        *status = {};
        status->f_namemax = 255;
        return 0;
    }
    return result(fstatvfs(backing(), status));
}

int flush(const char *path, fuse_file_info *) {
    const std::string &failing = state().failCloseOf;
    // No path for a file removed while open.
    return !failing.empty() && path != nullptr && std::strstr(path, failing.c_str()) != nullptr
               ? -EIO
               : 0;
}

int release(const char *, fuse_file_info *file) {
    close(static_cast<int>(file->fh));
    return 0;
}

int sync(const char *, int dataOnly, fuse_file_info *file) {
    const int fd = static_cast<int>(file->fh);
    return result(dataOnly ? fdatasync(fd) : fsync(fd));
}

fuse_operations passThrough() {
    fuse_operations operations{};
    operations.init = initialize;
    operations.getattr = getAttributes;
    operations.access = access;
    operations.readlink = readLink;
    operations.readdir = readFolder;
    operations.mknod = makeNode;
    operations.mkdir = makeFolder;
    operations.unlink = removeFile;
    operations.rmdir = removeFolder;
    operations.symlink = makeSymlink;
    operations.rename = rename;
    operations.link = makeLink;
    operations.chmod = changeMode;
    operations.chown = changeOwner;
    operations.truncate = truncate;
    operations.utimens = setTimes;
    operations.create = create;
    operations.open = open;
    operations.read = read;
    operations.write = write;
    operations.fallocate = allocate;
    operations.statfs = fileSystemStatus;
    operations.flush = flush;
    operations.release = release;
    operations.fsync = sync;
    return operations;
}

// "links,chown" into `refused`; false for a name it does not know.
bool readRefusals(const std::string &list, Refusals &refused) {
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, end - start);
        if (name == "links")
            refused.links = true;
        else if (name == "chown")
            refused.chown = true;
        else if (name == "chmod")
            refused.chmod = true;
        else if (name == "rename-flags")
            refused.renameFlags = true;
        else if (name == "tmpfile")
            refused.tmpfile = true;
        else if (name == "statfs")
            refused.statfs = true;
        else
            return false;
        start = end + 1;
    }
    return true;
}

const char usage[] = "usage: framesplice_fault_fs BACKING MOUNTPOINT "
                     "[--refuse=links,chown,chmod,rename-flags,tmpfile,statfs] "
                     "[--fail-rename-to=PATH] [--fail-close-of=TEXT] [FUSE options]\n";

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    FaultFs fs;
    const std::string refuse = "--refuse=";
    const std::string failRename = "--fail-rename-to=";
    const std::string failClose = "--fail-close-of=";
    std::string options = "allow_other,default_permissions,subtype=framesplice_fault_fs,fsname=";
    options += argv[1];
    std::vector<char *> fuseArguments = {argv[0], const_cast<char *>("-f"),
                                         const_cast<char *>("-o"), options.data(), argv[2]};
    for (int index = 3; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument.compare(0, failRename.size(), failRename) == 0)
            fs.failRenameTo = argument.substr(failRename.size());
        else if (argument.compare(0, failClose.size(), failClose) == 0)
            fs.failCloseOf = argument.substr(failClose.size());
        else if (argument.compare(0, refuse.size(), refuse) != 0)
            fuseArguments.push_back(argv[index]);
        else if (!readRefusals(argument.substr(refuse.size()), fs.refused)) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    fs.backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fs.backing < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // Modes exactly as the caller asked: the kernel has applied its umask.
    umask(0);
    const fuse_operations operations = passThrough();
    const int status =
        fuse_main(static_cast<int>(fuseArguments.size()), fuseArguments.data(), &operations, &fs);
    close(fs.backing);
    return status;
}
