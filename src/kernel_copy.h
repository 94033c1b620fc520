// Moving bytes from one file to another inside the kernel, without a pass
// through the process's memory.
#pragma once

#include <sys/types.h>

// Moves `length` bytes from inPos in one file to outPos in the other;
// returns how many it moved before the input ended, a call failed or a
// signal came. copy_file_range goes first, as on XFS and btrfs it shares
// the blocks; between two file systems, which it refuses, sendfile copies
// from page cache to page cache.
off_t copyInKernel(int inFd, off_t inPos, int outFd, off_t outPos, off_t length);
