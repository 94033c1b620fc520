// Where an in-kernel move splits so that file systems that share blocks
// can share the rest of it.
#include "kernel_copy.h"

#include <gtest/gtest.h>

namespace {

// One in-kernel move: its start in the input and in the output, the bytes it covers, the file
// system's block size, and head, the bytes the first call should move.
struct BoundaryCase {
    const char *title;
    off_t inPos;
    off_t outPos;
    off_t length;
    off_t blockBytes;
    off_t head;
};

// Both positions must sit at the same offset within a block. For example, 58 and 4096+58 with
// 4096-byte blocks leave 4096 - 58 = 4038. The head is capped by the length, and it is 0 when the
// offsets differ or the block size is 0.
TEST(KernelCopy, MovesUpToACommonBlockBoundaryFirst) {
    const BoundaryCase cases[] = {
        {"behind the same 58-byte header", 58, 58, 1 << 20, 4096, 4038},
        {"the same place in different blocks", 4096 + 58, 3 * 4096 + 58, 1 << 20, 4096, 4038},
        {"one byte before a boundary", 4095, 4095, 100, 4096, 1},
        {"a run shorter than the way to the boundary", 58, 58, 100, 4096, 100},
        {"both on a boundary already", 8192, 4096, 1 << 20, 4096, 0},
        {"at different places within a block", 0, 58, 1 << 20, 4096, 0},
        {"block size not known", 58, 58, 1 << 20, 0, 0},
        {"64 KiB blocks", 58, 65536 + 58, 1 << 20, 65536, 65478},
        {"past 4 GiB", (off_t{5} << 30) + 10, 10, 1 << 20, 4096, 4086},
    };
    for (const BoundaryCase &c : cases) {
        EXPECT_EQ(bytesToCommonBlockBoundary(c.inPos, c.outPos, c.length, c.blockBytes), c.head)
            << c.title;
    }
}

} // namespace
