/*
 * Reads a file's status through statx, falling back to fstatat where statx is missing, and keeps a
 * birth time where one is reported. FileIdentity records the look's device, inode, size, change
 * and birth times, and since compares a later status against them. timesMayHideAWrite and
 * readMovedChangeTime say when change times cannot be trusted, and startDigestOf hashes a file's
 * first bytes.
 */
#include "file_identity.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// Fills a struct stat from statx so the rest of the code reads one shape; the birth time counts
// only when the mask reports STATX_BTIME.
void takeStatx(const struct statx &made, FileStatus &status) {
    struct stat &info = status.info;
    info = {};
    info.st_dev = makedev(made.stx_dev_major, made.stx_dev_minor);
    info.st_ino = made.stx_ino;
    info.st_mode = made.stx_mode;
    info.st_nlink = made.stx_nlink;
    info.st_uid = made.stx_uid;
    info.st_gid = made.stx_gid;
    info.st_rdev = makedev(made.stx_rdev_major, made.stx_rdev_minor);
    info.st_size = static_cast<off_t>(made.stx_size);
    info.st_blksize = static_cast<blksize_t>(made.stx_blksize);
    info.st_blocks = static_cast<blkcnt_t>(made.stx_blocks);
    info.st_atim = {made.stx_atime.tv_sec, made.stx_atime.tv_nsec};
    info.st_mtim = {made.stx_mtime.tv_sec, made.stx_mtime.tv_nsec};
    info.st_ctim = {made.stx_ctime.tv_sec, made.stx_ctime.tv_nsec};
    status.bornKnown = (made.stx_mask & STATX_BTIME) != 0;
    status.born = {made.stx_btime.tv_sec, made.stx_btime.tv_nsec};
}

// A kernel, or a sandbox's filter, without statx.
bool statxMissing() {
    return errno == ENOSYS || errno == EPERM;
}

} // namespace

namespace {

// statx in fstatat's place: `flags` as fstatat takes them, and those of
// statx's own (AT_STATX_FORCE_SYNC).
bool statusAt(int folder, const char *path, int flags, FileStatus &status) {
    struct statx made;
    // Any statx failure other than a missing or refused call returns false; the fallback drops
    // statx's sync bits, which fstatat does not take, and leaves no birth time.
    if (statx(folder, path, flags, STATX_BASIC_STATS | STATX_BTIME, &made) != 0) {
        status.bornKnown = false;
        return statxMissing() &&
               fstatat(folder, path, &status.info, flags & ~AT_STATX_SYNC_TYPE) == 0;
    }
    takeStatx(made, status);
    return true;
}

} // namespace

bool statusOf(int fd, FileStatus &status) {
    // An empty path with AT_EMPTY_PATH stats the descriptor itself.
    return statusAt(fd, "", AT_EMPTY_PATH, status);
}

bool statusOfName(const char *path, FileStatus &status) {
    return statusAt(AT_FDCWD, path, 0, status);
}

namespace {

int64_t nanoseconds(const struct timespec &time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileIdentity FileIdentity::of(const FileStatus &status) {
    const struct stat &info = status.info;
    return {info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_ctim),
            status.bornKnown ? nanoseconds(status.born) : unknownBirth};
}

bool FileIdentity::isSameFileAs(const struct stat &info) const {
    // A file that is not regular is never the same, even on the same inode.
    return S_ISREG(info.st_mode) && device == info.st_dev && inode == info.st_ino;
}

FileIdentity::Since FileIdentity::since(const FileStatus &now) const {
    if (!isSameFileAs(now.info))
        return Since::changed;
    if (now.info.st_size == size && changedNs == movingChange)
        return Since::sameSize;
    if (now.info.st_size == size && changedNs == nanoseconds(now.info.st_ctim))
        return Since::unchanged;
    // A file empty at the look took no frames; one with no birth time
    // cannot be told from a new file under the same inode number.
    const bool sameBirth =
        bornNs != unknownBirth && now.bornKnown && bornNs == nanoseconds(now.born);
    // Looked at 100 bytes and now 150, born alike: grown; looked at 0 bytes, or now 100 bytes or
    // fewer: changed.
    return sameBirth && size > 0 && now.info.st_size > size ? Since::grown : Since::changed;
}

bool FileIdentity::timesMayHideAWrite(uint32_t fileSystem) const {
    constexpr int64_t millisecond = 1000000;
    // movingChange is no real time, so it alone never counts as coarse; a change time of exactly
    // 5000000000 ns does, being whole milliseconds.
    return fileSystem == FUSE_SUPER_MAGIC || fileSystem == MSDOS_SUPER_MAGIC ||
           fileSystem == EXFAT_SUPER_MAGIC ||
           (changedNs != movingChange && changedNs % millisecond == 0);
}

bool readMovedChangeTime(int fd, const FileStatus &before) {
    FileStatus after;
    // The forced-sync statx asks the file system anew; a moved change time counts only on the same
    // inode with the same size.
    if (!statusAt(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, after) ||
        after.info.st_ino != before.info.st_ino || after.info.st_size != before.info.st_size ||
        nanoseconds(after.info.st_ctim) == nanoseconds(before.info.st_ctim))
        return false;
    struct statfs system;
    return fstatfs(fd, &system) == 0 && system.f_type == FUSE_SUPER_MAGIC;
}

namespace {

uint64_t mixed(uint64_t lane, uint64_t word) {
    lane ^= word * 0x9E3779B97F4A7C15u;
    lane = (lane << 31) | (lane >> 33);
    return lane * 0xC2B2AE3D27D4EB4Fu;
}

} // namespace

uint64_t startDigestOf(const char *bytes, size_t count) {
    // Four lanes of eight bytes at a time, so that the look at every input
    // of a join of many costs no more than reading its start.
    uint64_t lanes[4] = {count, 0x165667B19E3779F9u, 0x27D4EB2F165667C5u, 0x85EBCA77C2B2AE63u};
    size_t at = 0;
    // For 70 bytes: two 32-byte blocks feed the lanes, then the lanes are folded and the 6 bytes
    // left are mixed in one at a time.
    for (; at + 32 <= count; at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + at + 8 * lane, 8);
            lanes[lane] = mixed(lanes[lane], word);
        }
    }
    uint64_t digest = lanes[0];
    for (int lane = 1; lane < 4; ++lane)
        digest = mixed(digest, lanes[lane]);
    for (; at < count; ++at)
        digest = mixed(digest, static_cast<unsigned char>(bytes[at]));
    // Folds the high half into the low, so that both halves reach the low bits.
    return digest ^ (digest >> 32);
}
