#include "kernel_copy.h"

#include <cerrno>
#include <sys/sendfile.h>
#include <unistd.h>

namespace {

// sendfile writes at the output's file offset, so that is set first.
ssize_t sendBetweenFileSystems(int inFd, off_t &inPos, int outFd, off_t &outPos, size_t length) {
    if (lseek(outFd, outPos, SEEK_SET) != outPos)
        return -1;
    ssize_t n = sendfile(outFd, inFd, &inPos, length);
    if (n > 0)
        outPos += n;
    return n;
}

} // namespace

off_t copyInKernel(int inFd, off_t inPos, int outFd, off_t outPos, off_t length) {
    off_t moved = 0;
    bool acrossFileSystems = false;
    while (moved < length) {
        const size_t rest = static_cast<size_t>(length - moved);
        ssize_t n = acrossFileSystems ? sendBetweenFileSystems(inFd, inPos, outFd, outPos, rest)
                                      : copy_file_range(inFd, &inPos, outFd, &outPos, rest, 0);
        if (n < 0 && errno == EXDEV && !acrossFileSystems) {
            acrossFileSystems = true;
            continue;
        }
        if (n <= 0)
            break;
        moved += n;
    }
    return moved;
}
