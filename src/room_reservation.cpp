#include "room_reservation.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace {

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

int reserveRoom(int fd, int64_t bytes, int64_t &reserved) {
    reserved = 0;
    struct statfs system;
    if (bytes <= 0 || fstatfs(fd, &system) != 0 ||
        !reservingPays(static_cast<uint32_t>(system.f_type)))
        return 0;
    // The size stays: the writer and the stop step cut back to whole
    // records from the end of what is written.
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, bytes) == 0) {
        reserved = bytes;
        return 0;
    }
    // A file-size limit is met by the write that crosses it, as before.
    const int error = errno;
    if (error != ENOSPC && error != EDQUOT)
        return 0;
    return error;
}
