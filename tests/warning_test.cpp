// What a run says on standard error of an input whose frames may not be
// what the join takes them for, as its dry run shows it under the input;
// and --quiet, which keeps failures and the summary only.
#include "clips.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

namespace {

const std::string defaultSize =
    std::to_string(TEST_FRAME_WIDTH) + "x" + std::to_string(TEST_FRAME_HEIGHT);

struct WarningCase {
    const char *title;
    std::vector<std::string> args; // out.yuv is the output; a.yuv and b.yuv are there
    std::string err;               // the run's standard error
    std::string dryHints;          // the lines the dry run shows under a.yuv
};

void PrintTo(const WarningCase &c, std::ostream *os) {
    *os << c.title;
}

class WarningTest : public testing::TestWithParam<WarningCase> {};

// a.yuv has 3 frames and 100 bytes, b.yuv 2 whole frames.
TEST_P(WarningTest, RunWarnsOfWhatItsDryRunShows) {
    const WarningCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 3, 100));
    writeFile(dir.path("b.yuv"), clipBytes(2, 2));
    std::vector<std::string> dryArgs = {"--dry-run"};
    dryArgs.insert(dryArgs.end(), c.args.begin(), c.args.end());

    RunResult dry = runTool(dryArgs, {dir.root});
    RunResult run = runTool(c.args, {dir.root});

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, banner + doneText(5));
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), clipBytes(1, 3) + clipBytes(2, 2)),
              "");
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, "");
    const std::string aLine = "Input \"" + c.args[c.args.size() - 2] + "\": raw, 3 whole frames";
    const size_t at = dry.out.find(aLine);
    ASSERT_NE(at, std::string::npos) << dry.out;
    const size_t lineEnd = dry.out.find('\n', at);
    const size_t next = dry.out.find("Input \"b.yuv\"", lineEnd);
    EXPECT_EQ(dry.out.substr(lineEnd + 1, next - lineEnd - 1), c.dryHints);
}

INSTANTIATE_TEST_SUITE_P(
    Warnings, WarningTest,
    testing::Values(
        // The default size, not chosen by anything: the bytes left over are
        // the commonest sign that it is wrong.
        WarningCase{"BytesLeftOverAtTheDefaultSize",
                    {"out.yuv", "a.yuv", "b.yuv"},
                    "Input file \"a.yuv\": 100 bytes after frame 2 were left out; its frame size "
                    "is the default " +
                        defaultSize + "\n",
                    "  100 bytes after frame 2 were left out; its frame size is the default " +
                        defaultSize + "\n"},
        // A size that was asked for is not second-guessed.
        WarningCase{"BytesLeftOverAtASizeAskedFor",
                    {"--size=" + defaultSize, "out.yuv", "a.yuv", "b.yuv"},
                    "",
                    ""},
        // A range that ends before the last frame leaves the rest by choice.
        WarningCase{"BytesAfterARangeThatStopsEarlier", {"out.yuv", "a.yuv:0-2", "b.yuv"}, "", ""}),
    [](const testing::TestParamInfo<WarningCase> &info) { return std::string(info.param.title); });

// Samples past 255 in every other byte, as 10-bit frames hold them: an
// 8-bit join of them is warned of as its dry run hints, from the bytes the
// look read, and refused by neither.
TEST(TenBitSamples, AreWarnedOfInTheRunAsTheDryRunHints) {
    TempDir dir;
    std::string tenBit;
    for (int i = 0; i < 64 * 64 * 3; ++i) {
        const int sample = (i * 397) % 1024;
        tenBit += static_cast<char>(sample & 0xff);
        tenBit += static_cast<char>(sample >> 8);
    }
    writeFile(dir.path("ten.yuv"), tenBit);
    const std::vector<std::string> args = {"--size=64x64", "out.yuv", "ten.yuv"};
    const std::string hint = "its samples look like 10-bit: try --pixel-format=yuv420p10le\n";

    RunResult dry = runTool({"--dry-run", "--size=64x64", "out.yuv", "ten.yuv"}, {dir.root});
    RunResult run = runTool(args, {dir.root});

    EXPECT_NE(dry.out.find("takes 0-3\n  " + hint), std::string::npos) << dry.out;
    EXPECT_EQ(run.out, banner + doneText(4));
    EXPECT_EQ(run.err, "Input file \"ten.yuv\": " + hint);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir.path("out.yuv")), tenBit);
}

// --quiet drops the banner, progress and warnings; failures and the summary
// stay, on the console they always go to.
TEST(Quiet, KeepsFailuresAndTheSummaryOnly) {
    struct Case {
        const char *title;
        std::vector<std::string> args;
        std::string out;
        int status;
    } cases[] = {
        {"a join with progress",
         {"--quiet", "out.yuv", "b.yuv", "b.yuv", "b.yuv", "b.yuv", "b.yuv"},
         doneText(10),
         0},
        {"a join with a warning", {"--quiet", "out.yuv", "a.yuv"}, doneText(3), 0},
        {"a failure",
         {"--quiet", "out.yuv", "a.yuv", "missing.yuv"},
         "Input file \"missing.yuv\" not found, aborting\n",
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 3, 100));
        writeFile(dir.path("b.yuv"), clipBytes(2, 2));
        RunResult run = runTool(c.args, {dir.root});
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, c.status);
    }
}

} // namespace
