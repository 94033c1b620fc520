// The output replaced only by a finished join: written beside itself and
// renamed into place, so that a join that fails or is interrupted leaves an
// existing output exactly as it was; written in place where a rename cannot
// serve; and standard output refused as an input when it is the same file.
#include "clips.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string sixteen = "--size=16x16";
const size_t frame16 = yuv420pFrameSize(16, 16);

std::string frames16(int clip, int count, size_t tailBytes = 0) {
    return clipBytes(clip, count, tailBytes, frame16);
}

std::string notFound(const std::string &name) {
    return "Input file \"" + name + "\" not found, aborting\n";
}

// --- Standard output as an input ---------------------------------------------

struct StandardOutputCase {
    const char *title;
    std::vector<std::string> args; // f2.yuv is standard output, appended to
    std::string refused;           // the input refused, or "" for a join
};

void PrintTo(const StandardOutputCase &c, std::ostream *os) {
    *os << c.title;
}

class StandardOutputAsInput : public testing::TestWithParam<StandardOutputCase> {};

// Appending to a file the join reads would read back the frames it
// appends; it is refused before anything is written, as every other name
// of the output is.
TEST_P(StandardOutputAsInput, IsRefusedWithTheFileUnchanged) {
    const StandardOutputCase &c = GetParam();
    TempDir dir;
    const std::string f2 = frames16(2, 3);
    writeFile(dir.path("f2.yuv"), f2);
    writeFile(dir.path("a.yuv"), frames16(1, 2));
    RunOptions options{dir.root};
    options.stdoutFile = "f2.yuv";
    options.append = true;

    RunResult run = runTool(c.args, options);

    if (c.refused.empty()) {
        EXPECT_EQ(run.err, banner + doneText(2));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(firstDifference(readFile(dir.path("f2.yuv")), f2 + frames16(1, 2), frame16), "");
        return;
    }
    EXPECT_EQ(run.err, banner + notFound(c.refused));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("f2.yuv")), f2, frame16), "");
}

INSTANTIATE_TEST_SUITE_P(
    Appends, StandardOutputAsInput,
    testing::Values(StandardOutputCase{"Alone", {sixteen, "-", "f2.yuv"}, "f2.yuv"},
                    StandardOutputCase{
                        "AfterAnotherInput", {sixteen, "-", "a.yuv", "f2.yuv"}, "f2.yuv"},
                    StandardOutputCase{
                        "ThroughItsDescriptorName", {sixteen, "/dev/stdout", "f2.yuv"}, "f2.yuv"},
                    // The control: another file is appended as cat would append it.
                    StandardOutputCase{"AnotherFileIsAppended", {sixteen, "-", "a.yuv"}, ""}),
    [](const testing::TestParamInfo<StandardOutputCase> &info) {
        return std::string(info.param.title);
    });

} // namespace
