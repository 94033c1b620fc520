/*
 * Moves byte ranges from one descriptor to another inside the kernel, by three routes.
 * copy_file_range works at explicit offsets, sendfile writes at the output's own file offset, and
 * KernelCopy splices through a pipe it keeps from one move to the next. Each route loops until the
 * length is moved or a call returns zero or an error. It returns the count moved so far, so the
 * caller can resume or turn to another route.
 */
#include "kernel_copy.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

off_t bytesToCommonBlockBoundary(off_t inPos, off_t outPos, off_t length, off_t blockBytes) {
    // Example with 4096-byte blocks: inPos 5000 and outPos 9096 both sit 904 bytes into a block,
    // so min(length, 3192) bytes move first. Offsets 5000 and 9000 sit at different places within
    // a block, so they give 0.
    if (blockBytes <= 0 || inPos % blockBytes != outPos % blockBytes || outPos % blockBytes == 0)
        return 0;
    return std::min(length, blockBytes - outPos % blockBytes);
}

off_t copyInKernel(int inFd, off_t inPos, int outFd, off_t outPos, off_t length, off_t blockBytes,
                   bool &acrossFileSystems) {
    off_t moved = 0;
    acrossFileSystems = false;
    const off_t head = bytesToCommonBlockBoundary(inPos, outPos, length, blockBytes);
    while (moved < length) {
        // Calls are capped at head until it is moved, so the aligned remainder starts in a call of
        // its own; after that each call asks for all that is left.
        const size_t rest = static_cast<size_t>((moved < head ? head : length) - moved);
        const ssize_t n = copy_file_range(inFd, &inPos, outFd, &outPos, rest, 0);
        // This is set on every call, so it describes only the call that ended the loop. A zero
        // return means the input ended and leaves it false.
        acrossFileSystems = n < 0 && errno == EXDEV;
        if (n <= 0)
            break;
        moved += n;
    }
    return moved;
}

off_t sendAtFileOffset(int inFd, off_t inPos, int outFd, off_t length) {
    off_t moved = 0;
    while (moved < length) {
        const ssize_t n = sendfile(outFd, inFd, &inPos, static_cast<size_t>(length - moved));
        if (n <= 0)
            break;
        moved += n;
    }
    return moved;
}

// The pipe route never sets acrossFileSystems and does not use blockBytes.
off_t KernelCopy::move(CopyMethod method, int inFd, off_t inPos, int outFd, off_t outPos,
                       off_t length, off_t blockBytes, bool &acrossFileSystems) {
    acrossFileSystems = false;
    if (method == CopyMethod::pipe)
        return moveThroughPipe(inFd, inPos, outFd, outPos, length);
    return copyInKernel(inFd, inPos, outFd, outPos, length, blockBytes, acrossFileSystems);
}

// 1 MiB, the most an unprivileged process may ask for: fewer round trips
// than the default 64 KiB. A pipe that cannot grow keeps its size.
bool KernelCopy::makePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    pipeReadEnd_ = OwnedFile(ends[0], "pipe");
    pipeWriteEnd_ = OwnedFile(ends[1], "pipe");
    (void)fcntl(pipeWriteEnd_.fd(), F_SETPIPE_SZ, 1 << 20);
    const int size = fcntl(pipeWriteEnd_.fd(), F_GETPIPE_SZ);
    pipeBytes_ = size > 0 ? static_cast<size_t>(size) : 4096;
    return true;
}

off_t KernelCopy::moveThroughPipe(int inFd, off_t inPos, int outFd, off_t outPos, off_t length) {
    if (!pipeWriteEnd_.isOpen() && !makePipe())
        return 0;
    loff_t in = inPos;
    loff_t out = outPos;
    off_t moved = 0;
    while (moved < length) {
        // The step is capped at the pipe's size so one fill fits the pipe, which the inner loop
        // empties before the next fill.
        const size_t step = std::min(pipeBytes_, static_cast<size_t>(length - moved));
        const ssize_t filled = splice(inFd, &in, pipeWriteEnd_.fd(), nullptr, step, SPLICE_F_MOVE);
        if (filled <= 0)
            break;
        ssize_t left = filled;
        while (left > 0) {
            const ssize_t drained = splice(pipeReadEnd_.fd(), nullptr, outFd, &out,
                                           static_cast<size_t>(left), SPLICE_F_MOVE);
            if (drained <= 0)
                break;
            left -= drained;
            // moved counts only bytes that reached the output, not bytes still held in the pipe.
            moved += drained;
        }
        if (left > 0) {
            // Bytes the output did not take must not reach the next move:
            // the pipe goes with them, and a new one is made for that move.
            pipeReadEnd_ = OwnedFile();
            pipeWriteEnd_ = OwnedFile();
            break;
        }
    }
    return moved;
}
