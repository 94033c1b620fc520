// --copy-method=RUNS[,FRAMES] forces how a run moves its bytes whatever the
// file systems are: whole runs of records where input and output lay them
// out alike, and single frames (a conversion's, or a record the runs leave)
// apart. strace shows which calls moved them.
#include "clips.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string size = "--size=176x144";

// Frames `first` to `first + count - 1` of clip `clip`, raw.
std::string raw(int clip, int first, int count) {
    std::string bytes;
    for (int i = first; i < first + count; ++i)
        bytes += stampedFrame(clip, i, qcifFrameSize);
    return bytes;
}

const std::string rawA = clipBytes(1, 5, 100, qcifFrameSize);
const std::string y4mB = qcifHeader + y4mRecords(2, 0, 4);

struct ForcedCase {
    const char *title;
    std::string option;
    std::vector<std::string> names; // the output, then the inputs
    std::string expected;
    int frames;
    std::string shown; // the methods the calls show
};

void PrintTo(const ForcedCase &c, std::ostream *os) {
    *os << c.title;
}

class ForcedCopyMethodTest : public testing::TestWithParam<ForcedCase> {};

TEST_P(ForcedCopyMethodTest, MovesTheBytesByTheMethodItNames) {
    const ForcedCase &c = GetParam();
    if (!canTrace())
        GTEST_SKIP() << "strace is not installed or cannot trace: which calls moved the bytes "
                        "cannot be seen";
    TempDir dir;
    writeFile(dir.path("a.yuv"), rawA);
    writeFile(dir.path("b.y4m"), y4mB);
    RunOptions options(dir.root);
    options.traceLog = "trace";
    std::vector<std::string> args = {size, "--copy-method=" + c.option};
    args.insert(args.end(), c.names.begin(), c.names.end());

    const RunResult run = runTool(args, options);

    EXPECT_EQ(run.out, banner + doneText(c.frames));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path(c.names[0])), c.expected, qcifFrameSize), "");
    EXPECT_EQ(copyMethodsShownBy(kernelMovesIn(dir.path("trace"))), c.shown);
}

// A raw input joined into raw, and a y4m one into y4m, moves in runs; each
// converted, it moves a frame at a time.
INSTANTIATE_TEST_SUITE_P(
    Forced, ForcedCopyMethodTest,
    testing::Values(ForcedCase{"KernelForBoth",
                               "kernel",
                               {"out.yuv", "a.yuv", "b.y4m"},
                               raw(1, 0, 5) + raw(2, 0, 4),
                               9,
                               "kernel"},
                    ForcedCase{"PipeForBoth",
                               "pipe",
                               {"out.y4m", "a.yuv", "b.y4m"},
                               qcifHeader + y4mRecords(1, 0, 5) + y4mRecords(2, 0, 4),
                               9,
                               "pipe"},
                    ForcedCase{"BufferForBoth",
                               "buffer",
                               {"out.yuv", "a.yuv", "b.y4m"},
                               raw(1, 0, 5) + raw(2, 0, 4),
                               9,
                               "buffer"},
                    ForcedCase{"PipeRunsOnly",
                               "pipe,buffer",
                               {"out.yuv", "a.yuv", "a.yuv:1-4"},
                               raw(1, 0, 5) + raw(1, 1, 4),
                               9,
                               "pipe"},
                    ForcedCase{"KernelRunsOnly",
                               "kernel,buffer",
                               {"out.y4m", "b.y4m", "b.y4m:1-3"},
                               qcifHeader + y4mRecords(2, 0, 4) + y4mRecords(2, 1, 3),
                               7,
                               "kernel"},
                    ForcedCase{"KernelFramesOnly",
                               "buffer,kernel",
                               {"out.y4m", "a.yuv", "a.yuv:1-4"},
                               qcifHeader + y4mRecords(1, 0, 5) + y4mRecords(1, 1, 4),
                               9,
                               "kernel"},
                    ForcedCase{"PipeFramesOnly",
                               "buffer,pipe",
                               {"out.yuv", "b.y4m", "b.y4m:1-"},
                               raw(2, 0, 4) + raw(2, 1, 3),
                               7,
                               "pipe"}),
    [](const testing::TestParamInfo<ForcedCase> &info) { return std::string(info.param.title); });

} // namespace
