// Which regular file an input is, and how it stood when it was looked at,
// so that the join can tell it is still that file: its status, its
// identity, and a digest of its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

// What fstat says of an open file, and when the file was made, where its
// file system keeps that (ext4, XFS, btrfs and tmpfs do).
struct FileStatus {
    struct stat info = {};
    struct timespec born = {};
    bool bornKnown = false;
};
// One call, in fstat's place. False when it fails.
bool statusOf(int fd, FileStatus &status);
// The same of the file a name leads to now, in stat's place.
bool statusOfName(const char *path, FileStatus &status);

// Which regular file, and how it stood when it was looked at. An inode
// number alone can be handed to a new file once the old one is removed;
// the birth time tells that new file apart. Where the file system keeps no
// birth time, the size and the change time must still be as they were.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    // In nanoseconds since the epoch: a few words an input. movingChange
    // where the look's own read of the file moved it (readMovedChangeTime):
    // then it tells nothing of a write.
    int64_t changedNs = 0;
    static constexpr int64_t movingChange = INT64_MIN;
    // unknownBirth where the file system keeps no birth time.
    int64_t bornNs = unknownBirth;
    static constexpr int64_t unknownBirth = INT64_MIN;

    static FileIdentity of(const FileStatus &status);
    // The same inode, whatever has happened to it since.
    bool isSameFileAs(const struct stat &info) const;
    // How the file stands now against the look.
    enum class Since {
        unchanged,
        // The same file, born when it was, longer than it was and not empty
        // then: a capture still being written, unless its start shows that
        // it was written anew (startsAsLookedAt).
        grown,
        // The same file, as long as it was, whose change time the look
        // found moving with reads: as it was, unless its start shows that
        // it was written anew.
        sameSize,
        changed, // replaced, cut, edited, or written where no birth time tells
    };
    Since since(const FileStatus &now) const;
    // Whether the file's times may keep a write from showing: where its
    // file system (`fileSystem`, an f_type) keeps them no finer than a
    // millisecond (FAT's 2 s, exFAT's 10 ms, whole seconds), or they are
    // a FUSE daemon's word (exfat-fuse keeps whole seconds), a write in the
    // same tick as the last one leaves them as they were.
    bool timesMayHideAWrite(uint32_t fileSystem) const;
};

// Whether the look's own read of the file `fd`, whose status before the read
// was `before`, moved its change time, the file as long as it was: on a FUSE
// file system, where the daemon's word is all there is (rclone's write
// cache gives a file not yet uploaded the time of the read that opens it,
// and the old time back once it is closed). Asked of the daemon, not of
// the kernel's cache. False on any other file system: there a change time
// that moved is a write.
bool readMovedChangeTime(int fd, const FileStatus &before);

// A digest of a file's first bytes, of 64 bits: enough to tell a file
// written anew from one written on at its end, which is not an attack.
uint64_t startDigestOf(const char *bytes, size_t count);
