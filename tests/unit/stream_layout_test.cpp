// The arithmetic of where records lie: how far a stream may be cut back,
// and how many records one in-kernel step moves.
#include "stream_layout.h"

#include <gtest/gtest.h>

namespace {

struct CutCase {
    StreamLayout layout;
    off_t length;
    off_t whole;
};

TEST(StreamLayout, CutsBackToTheLastWholeRecord) {
    const StreamLayout raw{0, 0, 100};
    const StreamLayout y4m{50, 6, 100};
    const CutCase cases[] = {
        {raw, 0, 0},
        {raw, 99, 0},
        {raw, 100, 100},
        {raw, 250, 200},
        {y4m, 0, 0},
        {y4m, 49, 0},
        {y4m, 50, 50},
        {y4m, 55, 50},
        {y4m, 155, 50},
        {y4m, 156, 156},
        {y4m, 300, 262},
        {y4m, 261, 156},
        {raw, (off_t{1} << 40) + 5, 1099511627700}, // past 4 GiB nothing wraps
    };
    for (const CutCase &c : cases) {
        EXPECT_EQ(c.layout.wholeLength(c.length), c.whole)
            << "header " << c.layout.headerBytes << ", prefix " << c.layout.prefixBytes
            << ", length " << c.length;
    }
}

struct StepCase {
    const char *title;
    off_t recordBytes;
    blksize_t blockSize;
    off_t records;
};

TEST(KernelStep, IsAboutAQuarterGiBOfWholeBlocks) {
    const StepCase cases[] = {
        // 80 frames are 243 MB, and 8 frames end on a 4 KiB block.
        {"1080p frames", 3110400, 4096, 80},
        {"1080p frames on 64 KiB blocks", 3110400, 65536, 128},
        // A FRAME line makes records end on a block only every 2048: too
        // far apart, so the step is the budget alone.
        {"1080p y4m records", 3110406, 4096, 86},
        {"QCIF frames", 38016, 4096, 7040},
        {"odd size, ends on a block every 4096", 37697, 4096, 4096},
        {"no block size known", 3110400, 0, 80},
        {"a frame larger than the budget", off_t{300} << 20, 4096, 1},
        {"a frame of one byte", 1, 4096, off_t{256} << 20},
    };
    for (const StepCase &c : cases) {
        off_t step = kernelStepRecords(c.recordBytes, c.blockSize);
        EXPECT_EQ(step, c.records) << c.title;
        EXPECT_GE(step, 1) << c.title;
        EXPECT_LE(step * c.recordBytes, std::max<off_t>(c.recordBytes, off_t{1} << 30)) << c.title;
    }
}

// Steps of whole blocks keep an aligned join aligned, step after step.
TEST(KernelStep, EndsOnABlockWheneverBlocksAreNearEnough) {
    for (off_t frame : {3110400, 38016, 1382400, 4147200}) {
        for (blksize_t block : {4096, 65536}) {
            off_t step = kernelStepRecords(frame, block);
            EXPECT_EQ(step * frame % block, 0) << frame << " on " << block;
        }
    }
}

} // namespace
