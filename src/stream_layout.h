// Where the frames lie in a stream: a header once, then records of a prefix
// and a frame's bytes. Raw video has neither header nor prefix; y4m has a
// header line and a FRAME line before every frame.
#pragma once

#include <sys/types.h>

struct StreamLayout {
    off_t headerBytes = 0;
    off_t prefixBytes = 0;
    off_t frameBytes = 0;

    off_t recordBytes() const {
        return prefixBytes + frameBytes;
    }
    // The length left when everything after the last whole record is cut
    // away; a header cut short goes too.
    off_t wholeLength(off_t length) const;
};

// Records moved by one step of the in-kernel copy: about 256 MiB, since
// each call into the kernel costs a share of the copy, and where it can be,
// a whole number of the output's blocks, since file systems that share
// blocks between files (XFS, btrfs) do so only for block-aligned ranges.
off_t kernelStepRecords(off_t recordBytes, blksize_t outBlockSize);
