// Moving bytes from one file to another inside the kernel, without a pass
// through the process's memory.
#pragma once

#include "copy_method.h"
#include "owned_file.h"

#include <sys/types.h>

// Moves `length` bytes from inPos in one file to outPos in the other by
// copy_file_range, which on XFS and btrfs shares the blocks; returns how
// many it moved before the input ended, a call failed or a signal came.
// `acrossFileSystems` says that it stopped because the two files lie on
// file systems it cannot copy between. `blockBytes` is the output's block size
// (0 when unknown): those file systems share only ranges that start on a
// block boundary in both files, so where the two positions lie at the same
// place within a block, but not at its start, the bytes up to the next
// boundary move first and the rest can then be shared. Neither file's
// offset moves.
off_t copyInKernel(int inFd, off_t inPos, int outFd, off_t outPos, off_t length, off_t blockBytes,
                   bool &acrossFileSystems);

// How many of `length` bytes to move first so that both positions then
// stand on a block boundary: 0 where they already do, where they never can
// (not at the same place within a block), or where the block is unknown.
off_t bytesToCommonBlockBoundary(off_t inPos, off_t outPos, off_t length, off_t blockBytes);

// Between two file systems, which copy_file_range refuses: sendfile from
// inPos, which copies from page cache to page cache and writes at the
// output's file offset. REQUIRES: the caller, the output's writer, has
// placed that offset where the bytes go.
off_t sendAtFileOffset(int inFd, off_t inPos, int outFd, off_t length);

// Moves bytes inside the kernel by either way it knows: copyInKernel, or
// splice into a pipe of its own and out of it into the output, which takes
// the input's pages into the pipe by reference and copies them once. The
// pipe is made at the first move through it.
class KernelCopy {
  public:
    // As copyInKernel, by `method` (kernel or pipe), both at the offsets
    // given.
    off_t move(CopyMethod method, int inFd, off_t inPos, int outFd, off_t outPos, off_t length,
               off_t blockBytes, bool &acrossFileSystems);

  private:
    off_t moveThroughPipe(int inFd, off_t inPos, int outFd, off_t outPos, off_t length);
    bool makePipe();

    OwnedFile pipeReadEnd_;
    OwnedFile pipeWriteEnd_;
    size_t pipeBytes_ = 0;
};
