// End-to-end joins: console text, exit status and output bytes, case by case.
#include "clips.h"
#include "tool_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Printed after the banner, with exit status 1, when the run gets fewer than two file names, as
// the NoArguments and OutputAlone rows show.
const std::string usage = "Concatenates two or more .yuv files given\n"
                          "Parameter 1: output filename with .yuv extension\n"
                          "Parameters 2 through n: names of files to combine\n";
// The largest tail that still makes no frame: an input of only this many bytes writes 0 frames and
// is warned of as testFrameSize - 1 left-over bytes.
const size_t almostFrame = testFrameSize - 1;

// An input written into the run's directory before it starts; its bytes are clipBytes(id, frames,
// tailBytes), so tailBytes extra bytes follow the whole frames.
struct Clip {
    std::string name;
    int id;
    int frames;
    size_t tailBytes;
};

// `count` whole frames of clip `clip` expected in out.yuv; expectedOutput builds them as
// clipBytes(clip, count), with no tail.
struct Frames {
    int clip;
    int count;
};

// One table row, filled by position: the fields after status have defaults, so a row that sets err
// must also spell out output, outputExists, outputExistedBefore and outputKeptAsItWas before it.
struct JoinCase {
    const char *title;
    std::vector<Clip> clips;
    std::vector<std::string> args;
    std::string text; // what follows the banner
    int status;
    std::vector<Frames> output; // the whole frames expected in out.yuv, in order
    // When false, expectedOutput gives the "<missing>" marker, so the run must not create out.yuv.
    bool outputExists = true;
    // Writes outputBefore to out.yuv before the run, so a refused run can be seen to have left it
    // alone.
    bool outputExistedBefore = false;
    // expectedOutput checks this after outputExists and before output, so a row that sets it
    // ignores its output list.
    bool outputKeptAsItWas = false; // refused before the output was touched
    std::string err = "";           // the warnings on standard error
    // The copy method the args force, which a traced run must show.
    std::string copyMethod = "";
};

// gtest prints a failing parameter through this; only the title is printed, not the clips and
// expected text.
void PrintTo(const JoinCase &c, std::ostream *os) {
    *os << c.title;
}

// Clip id 9 is used by no row's inputs, so bytes a run wrote from its inputs cannot match this by
// chance.
const std::string outputBefore = clipBytes(9, 2, 5);

// Example: FramesOfSeveralInputsAddUp expects {{1, 4}, {3, 7}}, giving clipBytes(1, 4) +
// clipBytes(3, 7). Its empty b.yuv adds nothing, so out.yuv holds the 11 frames of "Done writing
// 11 frames."
std::string expectedOutput(const JoinCase &c) {
    if (!c.outputExists)
        return "<missing>";
    if (c.outputKeptAsItWas)
        return outputBefore;
    std::string bytes;
    for (const Frames &part : c.output)
        bytes += clipBytes(part.clip, part.count);
    return bytes;
}

class JoinTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinTest, PrintsExitsAndWritesAsExpected) {
    const JoinCase &c = GetParam();
    TempDir dir;
    for (const Clip &clip : c.clips)
        writeFile(dir.path(clip.name), clipBytes(clip.id, clip.frames, clip.tailBytes));
    if (c.outputExistedBefore)
        writeFile(dir.path("out.yuv"), outputBefore);

    RunOptions options(dir.root);
    // Tracing happens only for rows that force a copy method and only where canTrace allows; other
    // rows run untraced.
    const bool traced = !c.copyMethod.empty() && canTrace();
    if (traced)
        options.traceLog = "trace";

    RunResult run = runTool(c.args, options);

    EXPECT_EQ(run.out, banner + c.text);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    // With no tail in expectedOutput, this also checks that each input's partial tail was dropped.
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), expectedOutput(c)), "");
    if (traced) {
        // The methods seen in the trace log must be exactly the one --copy-method forced.
        EXPECT_EQ(copyMethodsShownBy(kernelMovesIn(dir.path("trace"))), c.copyMethod);
    } else if (!c.copyMethod.empty()) {
        // The skip comes after the output checks, so they still count; the row is marked skipped
        // rather than passing with the copy method unseen.
        GTEST_SKIP() << "strace is not installed or cannot trace: the run was forced to "
                     << c.copyMethod << ", but what it called is not seen";
    }
}

// In these rows the last argument of leftOverWarning is one less than the input's whole frames.
// For example, a.yuv with 2 frames gives 1, c.yuv with 5 gives 4, and an input with none gives -1.
const JoinCase joinCases[] = {
    {"FramesOfSeveralInputsAddUp",
     {{"a.yuv", 1, 4, 0}, {"b.yuv", 2, 0, 0}, {"c.yuv", 3, 7, 0}},
     {"out.yuv", "a.yuv", "b.yuv", "c.yuv"},
     "frame 10    \rDone writing 11 frames.\n",
     0,
     {{1, 4}, {3, 7}}},
    {"TenFramesShowTenTwice",
     {{"a.yuv", 1, 10, 0}},
     {"out.yuv", "a.yuv"},
     "frame 10    \rframe 10    \rDone writing 10 frames.\n",
     0,
     {{1, 10}}},
    {"TwentyFiveFramesShowEachTenOnce",
     {{"a.yuv", 1, 25, 0}},
     {"out.yuv", "a.yuv"},
     "frame 10    \rframe 20    \rDone writing 25 frames.\n",
     0,
     {{1, 25}}},
    {"EmptyInputShowsZero",
     {{"a.yuv", 1, 0, 0}},
     {"out.yuv", "a.yuv"},
     "frame 0    \rDone writing 0 frames.\n",
     0,
     {}},
    {"InputOneByteShortOfAFrameWritesNothing",
     {{"a.yuv", 1, 0, almostFrame}},
     {"out.yuv", "a.yuv"},
     "frame 0    \rDone writing 0 frames.\n",
     0,
     {},
     true,
     false,
     false,
     leftOverWarning("a.yuv", testFrameSize - 1, -1)},
    {"PartialTailsAreDroppedFromEveryInput",
     {{"a.yuv", 1, 2, 100}, {"b.yuv", 2, 3, almostFrame}, {"c.yuv", 3, 5, 1}},
     {"out.yuv", "a.yuv", "b.yuv", "c.yuv"},
     "frame 10    \rframe 10    \rDone writing 10 frames.\n",
     0,
     {{1, 2}, {2, 3}, {3, 5}},
     true,
     false,
     false,
     leftOverWarning("a.yuv", 100, 1) + leftOverWarning("b.yuv", testFrameSize - 1, 2) +
         leftOverWarning("c.yuv", 1, 4)},
    // Between regular files the kernel moves frames in steps counted from
    // each input's start, by either method; here they end between progress
    // lines.
    {"KernelStepsEndingBetweenProgressLines",
     {{"a.yuv", 1, 5, 9}, {"b.yuv", 2, 100, 0}},
     {"--copy-method=kernel", "out.yuv", "a.yuv", "b.yuv"},
     "frame 10    \rframe 20    \rframe 30    \rframe 40    \rframe 50    \rframe 60    \r"
     "frame 70    \rframe 80    \rframe 90    \rframe 100    \rDone writing 105 frames.\n",
     0,
     {{1, 5}, {2, 100}},
     true,
     false,
     false,
     leftOverWarning("a.yuv", 9, 4),
     "kernel"},
    {"PipeStepsEndingBetweenProgressLines",
     {{"a.yuv", 1, 5, 9}, {"b.yuv", 2, 100, 0}},
     {"--copy-method=pipe", "out.yuv", "a.yuv", "b.yuv"},
     "frame 10    \rframe 20    \rframe 30    \rframe 40    \rframe 50    \rframe 60    \r"
     "frame 70    \rframe 80    \rframe 90    \rframe 100    \rDone writing 105 frames.\n",
     0,
     {{1, 5}, {2, 100}},
     true,
     false,
     false,
     leftOverWarning("a.yuv", 9, 4),
     "pipe"},
    {"SameInputTwiceIsJoinedTwice",
     {{"a.yuv", 1, 3, 0}, {"b.yuv", 2, 2, 0}},
     {"out.yuv", "a.yuv", "b.yuv", "a.yuv"},
     "Done writing 8 frames.\n",
     0,
     {{1, 3}, {2, 2}, {1, 3}}},
    {"NamesNeedNoExtension",
     {{"clip one", 1, 2, 7}},
     {"out.yuv", "clip one"},
     "Done writing 2 frames.\n",
     0,
     {{1, 2}},
     true,
     false,
     false,
     leftOverWarning("clip one", 7, 1)},
    // A missing input, wherever it stands, is found before the output is
    // touched: an existing output stays as it was, a new one is not made.
    {"MissingFirstLeavesTheOutputAsItWas",
     {{"a.yuv", 1, 3, 0}},
     {"out.yuv", "missing.yuv", "a.yuv"},
     "Input file \"missing.yuv\" not found, aborting\n",
     2,
     {},
     true,
     true,
     true},
    {"MissingSecondOfThreeLeavesTheOutputAsItWas",
     {{"a.yuv", 1, 3, 0}, {"c.yuv", 3, 2, 0}},
     {"out.yuv", "a.yuv", "missing.yuv", "c.yuv"},
     "Input file \"missing.yuv\" not found, aborting\n",
     2,
     {},
     true,
     true,
     true},
    {"MissingLastLeavesTheOutputAsItWas",
     {{"a.yuv", 1, 3, 0}},
     {"out.yuv", "a.yuv", "a.yuv", "missing.yuv"},
     "Input file \"missing.yuv\" not found, aborting\n",
     2,
     {},
     true,
     true,
     true},
    {"DirectoryAsInputMakesNoOutput",
     {{"a.yuv", 1, 3, 0}},
     {"out.yuv", "a.yuv", "/", "a.yuv"},
     "Input file \"/\" not found, aborting\n",
     2,
     {},
     false,
     false,
     false,
     "\"/\": it is a directory\n"},
    {"UnparsableRangeLeavesTheOutputAsItWas",
     {{"a.yuv", 1, 3, 0}},
     {"out.yuv", "a.yuv", "a.yuv:-5"},
     "Input file \"a.yuv:-5\" not found, aborting\n",
     2,
     {},
     true,
     true,
     true},
    {"UnknownOptionAfterTheOutputLeavesItAsItWas",
     {{"a.yuv", 1, 3, 0}},
     {"out.yuv", "-z", "a.yuv"},
     "Option \"-z\" is not known\n",
     1,
     {},
     true,
     true,
     true},
    {"NameIsNeverAFormat",
     {},
     {"out.yuv", "%s%n%d.yuv"},
     "Input file \"%s%n%d.yuv\" not found, aborting\n",
     2,
     {},
     false},
    {"NoArgumentsShowUsage", {}, {}, usage, 1, {}, false},
    {"OutputAloneShowsUsageAndCreatesNothing", {}, {"out.yuv"}, usage, 1, {}, false},
    {"OutputInMissingDirectory",
     {{"a.yuv", 1, 3, 0}},
     {"nowhere/out.yuv", "a.yuv"},
     "Output file \"nowhere/out.yuv\" cannot be opened for writing\n",
     2,
     {},
     false},
    {"OutputThatIsADirectory",
     {{"a.yuv", 1, 3, 0}},
     {".", "a.yuv"},
     "Output file \".\" cannot be opened for writing\n",
     2,
     {},
     false,
     false,
     false,
     "\".\": it is a directory\n"},
};

// Each test is named by its row's title, so titles must stay unique and hold only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Joins, JoinTest, testing::ValuesIn(joinCases),
                         [](const testing::TestParamInfo<JoinCase> &info) {
                             return std::string(info.param.title);
                         });

} // namespace

namespace {

// copy_file_range refuses to copy between two file systems; the join must
// come out the same by whichever method the table picks for the pairing.
TEST(FileSystems, InputsOnTmpfsJoinIntoAnotherFileSystem) {
    // The test runs only when /dev/shm and the temporary directory have different st_dev, that is,
    // when they are on two file systems.
    struct stat shm, tmp;
    TempDir dir;
    if (stat("/dev/shm", &shm) != 0 || stat(dir.root.c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";
    // The inputs live on /dev/shm while out.yuv is made in dir, so every copy crosses file
    // systems.
    TempDir inputs("/dev/shm");
    writeFile(inputs.path("a.yuv"), clipBytes(1, 5, 9));
    // The almostFrame tail of b.yuv is dropped, so 5 + 17 = 22 frames are written, with progress
    // shown at 10 and 20.
    writeFile(inputs.path("b.yuv"), clipBytes(2, 17, almostFrame));

    // Absolute paths are used because the run works in dir.root, not in the directory that holds
    // the inputs.
    RunResult run = runTool({"out.yuv", inputs.path("a.yuv"), inputs.path("b.yuv")}, {dir.root});

    EXPECT_EQ(run.out, banner + "frame 10    \rframe 20    \rDone writing 22 frames.\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), clipBytes(1, 5) + clipBytes(2, 17)),
              "");
}

// A file of /proc says its size is 0 and holds more: it is read to its end,
// and its whole frames joined, however small it is, as a regular file's are.
TEST(ProcFiles, AreReadToTheirEnd) {
    const std::string listed = readFile("/proc/filesystems");
    // At 4x4 gray a frame is 16 bytes, so a shorter file would give no frame to compare.
    if (listed.size() < 16)
        GTEST_SKIP() << "/proc/filesystems is not there to read";
    TempDir dir;
    writeFile(dir.path("a.yuv"), std::string(16, 'a'));

    RunResult run = runTool(
        {"--quiet", "--size=4x4", "--pixel-format=gray", "out.yuv", "/proc/filesystems", "a.yuv"},
        {dir.root});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Only whole 16-byte frames are kept. For example, 437 listed bytes give 27 frames (432
    // bytes), followed by a.yuv's one frame.
    EXPECT_EQ(readFile(dir.path("out.yuv")),
              listed.substr(0, listed.size() / 16 * 16) + std::string(16, 'a'));
}

// Sizes and offsets past 4 GiB must not wrap; a sparse input costs no disk.
TEST(LargeInput, PastFourGiBIsCountedWhole) {
    TempDir dir;
    // 2^32 plus two frames plus 5 bytes: the size and the offsets a copy reaches exceed 32 bits,
    // and the 5 tail bytes are dropped.
    const off_t size = (off_t{1} << 32) + static_cast<off_t>(2 * testFrameSize) + 5;
    writeFile(dir.path("big.yuv"), "");
    // Truncating the empty file up to size extends it with a hole, so the file needs almost no
    // disk blocks.
    ASSERT_EQ(truncate(dir.path("big.yuv").c_str(), size), 0);
    // The frame count is found by off_t division, as a count that does not wrap must be.
    const std::string summary =
        "Done writing " + std::to_string(size / static_cast<off_t>(testFrameSize)) + " frames.\n";

    // The output is /dev/null, so no 4 GiB output is written; only the summary is checked.
    RunResult run = runTool({"/dev/null", "big.yuv"}, {dir.root});

    EXPECT_EQ(run.status, 0);
    // The summary must fit inside run.out before substr takes its end, or substr would throw.
    ASSERT_GE(run.out.size(), summary.size());
    // Progress lines come before the summary, so only the end of run.out is compared.
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
}

} // namespace
