// Failures and unsafe requests: what the run reports and what it leaves in
// the output.
#include "clips.h"
#include "tool_runner.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// --- An input that is the output file itself -------------------------------

enum class Alias { sameName, hardLink, symLink };

struct OutputAsInputCase {
    const char *title;
    std::string inputName;
    Alias alias;
};

void PrintTo(const OutputAsInputCase &c, std::ostream *os) {
    *os << c.title;
}

class ExistingOutputAsInput : public testing::TestWithParam<OutputAsInputCase> {};

// The output must not be cut when that would destroy an input.
TEST_P(ExistingOutputAsInput, StopsBeforeTheOutputIsTouched) {
    const OutputAsInputCase &c = GetParam();
    TempDir dir;
    const std::string precious = clipBytes(7, 3, 11);
    writeFile(dir.path("out.yuv"), precious);
    writeFile(dir.path("a.yuv"), clipBytes(1, 2));
    if (c.alias == Alias::hardLink) {
        ASSERT_EQ(link(dir.path("out.yuv").c_str(), dir.path(c.inputName).c_str()), 0);
    }
    if (c.alias == Alias::symLink) {
        ASSERT_EQ(symlink("out.yuv", dir.path(c.inputName).c_str()), 0);
    }

    RunResult run = runTool({"out.yuv", "a.yuv", c.inputName}, {dir.root});

    EXPECT_EQ(run.out, banner + notFound(c.inputName));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), precious), "");
}

INSTANTIATE_TEST_SUITE_P(Aliases, ExistingOutputAsInput,
                         testing::Values(OutputAsInputCase{"SameName", "out.yuv", Alias::sameName},
                                         OutputAsInputCase{"DotSlash", "./out.yuv",
                                                           Alias::sameName},
                                         OutputAsInputCase{"HardLink", "link.yuv", Alias::hardLink},
                                         OutputAsInputCase{"SymLink", "sym.yuv", Alias::symLink}),
                         [](const testing::TestParamInfo<OutputAsInputCase> &info) {
                             return std::string(info.param.title);
                         });

// An input that names the output still to be created is not found, and is
// refused before the output is made.
TEST(NewOutputAsInput, IsRefusedBeforeTheOutputIsMade) {
    for (const char *inputName : {"out.yuv", "dangling.yuv"}) {
        SCOPED_TRACE(inputName);
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 3));
        writeFile(dir.path("b.yuv"), clipBytes(2, 3));
        ASSERT_EQ(symlink("out.yuv", dir.path("dangling.yuv").c_str()), 0);

        RunResult run = runTool({"out.yuv", "a.yuv", inputName, "b.yuv"}, {dir.root});

        EXPECT_EQ(run.out, banner + notFound(inputName));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(readFile(dir.path("out.yuv")), "<missing>");
    }
}

TEST(DeviceOutput, IsNotComparedWithTheInputs) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2));

    RunResult run = runTool({"/dev/null", "a.yuv", "/dev/null"}, {dir.root});

    EXPECT_EQ(run.out, banner + "Done writing 2 frames.\n");
    EXPECT_EQ(run.status, 0);
}

// --- Names the system refuses ---------------------------------------------

TEST(LongNames, AreReportedWholeWithTheUsualMessage) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 1));
    const std::string longName(5000, 'n');

    RunResult asOutput = runTool({longName, "a.yuv"}, {dir.root});
    EXPECT_EQ(asOutput.out,
              banner + "Output file \"" + longName + "\" cannot be opened for writing\n");
    EXPECT_EQ(asOutput.status, 2);

    RunResult asInput = runTool({"out.yuv", "a.yuv", longName}, {dir.root});
    EXPECT_EQ(asInput.out, banner + notFound(longName));
    EXPECT_EQ(asInput.status, 2);
    EXPECT_EQ(readFile(dir.path("out.yuv")), "<missing>");
}

// --- Failed reads and writes ----------------------------------------------

// Reading /proc/self/mem at offset 0 fails with EIO: the look at each
// input finds that before the output is touched.
TEST(ReadFailure, IsFoundBeforeTheOutputIsTouched) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 10));
    writeFile(dir.path("b.yuv"), clipBytes(2, 1));
    writeFile(dir.path("out.yuv"), "kept");

    RunResult run = runTool({"out.yuv", "a.yuv", "/proc/self/mem", "b.yuv"}, {dir.root});

    EXPECT_EQ(run.out, banner + "Input file \"/proc/self/mem\" cannot be read, aborting\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(dir.path("out.yuv")), "kept");
}

struct WriteFailureCase {
    const char *title;
    std::string output;
    bool inputThroughPipe;
    long fileSizeLimit;
    std::string textBeforeFailure;
    int framesKept;
};

void PrintTo(const WriteFailureCase &c, std::ostream *os) {
    *os << c.title;
}

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, IsReportedAndLeavesOnlyWholeFrames) {
    const WriteFailureCase &c = GetParam();
    signal(SIGPIPE, SIG_IGN); // the tool stops reading the pipe when it fails
    TempDir dir;
    const std::string input = clipBytes(1, 20);
    writeFile(dir.path("a.yuv"), input);
    int feed[2];
    ASSERT_EQ(pipe2(feed, O_CLOEXEC), 0);
    RunOptions options{dir.root};
    options.fileSizeLimit = c.fileSizeLimit;
    options.stdinFd = feed[0];

    RunningTool tool = startTool({c.output, c.inputThroughPipe ? "/dev/stdin" : "a.yuv"}, options);
    close(feed[0]);
    if (c.inputThroughPipe)
        (void)writeAll(feed[1], input); // cut short when the run stops reading
    close(feed[1]);
    RunResult run = finishTool(tool);

    EXPECT_EQ(run.out, banner + c.textBeforeFailure + "Output file \"" + c.output +
                           "\" cannot be written, aborting\n");
    EXPECT_EQ(run.status, 2);
    if (c.framesKept >= 0) {
        EXPECT_EQ(firstDifference(readFile(dir.path(c.output)), clipBytes(1, c.framesKept)), "");
    }
}

// The limit falls in the middle of the thirteenth frame.
const long limitInFrame13 = static_cast<long>(testFrameSize * 12 + testFrameSize / 2);

INSTANTIATE_TEST_SUITE_P(
    Sources, WriteFailure,
    testing::Values(WriteFailureCase{"FullDevice", "/dev/full", false, -1, "", -1},
                    WriteFailureCase{"FullDeviceFromPipe", "/dev/full", true, -1, "", -1},
                    WriteFailureCase{"FileSizeLimit", "out.yuv", false, limitInFrame13,
                                     "frame 10    \r", 12},
                    WriteFailureCase{"FileSizeLimitFromPipe", "out.yuv", true, limitInFrame13,
                                     "frame 10    \r", 12}),
    [](const testing::TestParamInfo<WriteFailureCase> &info) {
        return std::string(info.param.title);
    });

// The frames of small inputs are written many at a time: a write of them
// that fails part of the way leaves what a frame-by-frame join (as with a
// forced copy method) leaves and says, the whole frames before the failure,
// not fewer and none cut short. On a disk file system, as within tmpfs each
// input is copied alone.
TEST(WriteFailure, OfSmallInputsWrittenTogetherLeavesTheirWholeFrames) {
    struct statfs system;
    if (statfs("/var/tmp", &system) != 0 || system.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "/var/tmp is not on a disk file system";
    TempDir dir("/var/tmp");
    const size_t frame16 = yuv420pFrameSize(16, 16);
    std::vector<std::string> inputs;
    std::string joined;
    for (int i = 0; i < 40; ++i) {
        inputs.push_back("f" + std::to_string(i) + ".yuv");
        writeFile(dir.path(inputs.back()), clipBytes(i, 1, 0, frame16));
        joined += clipBytes(i, 1, 0, frame16);
    }
    RunOptions options{dir.root};
    options.fileSizeLimit = static_cast<long>(frame16 * 25 + frame16 / 2);

    for (const char *method : {"", "--copy-method=buffer"}) {
        SCOPED_TRACE(*method == '\0' ? "written together" : method);
        std::vector<std::string> args = {"--size=16x16", "out.yuv"};
        if (*method != '\0')
            args.insert(args.begin(), method);
        args.insert(args.end(), inputs.begin(), inputs.end());
        RunResult run = runTool(args, options);

        // A progress line at each tenth frame, and again as its input ends.
        EXPECT_EQ(run.out, banner + "frame 10    \rframe 10    \rframe 20    \rframe 20    \r" +
                               "Output file \"out.yuv\" cannot be written, aborting\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(
            firstDifference(readFile(dir.path("out.yuv")), joined.substr(0, frame16 * 25), frame16),
            "");
    }
}

// --- Memory -----------------------------------------------------------------

TEST(FrameBuffer, ShortOfMemoryIsReportedBeforeTheOutputIsTouched) {
#if FRAMESPLICE_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more memory than the limit allows";
#endif
    // An 8K frame (49,766,400 bytes) cannot fit under a 16 MiB data limit,
    // while the tool itself starts well inside it. The buffer is taken
    // before the output is opened, so an existing output survives, and a
    // dry run says what the run would.
    TempDir dir;
    writeFile(dir.path("a.yuv"), "");
    writeFile(dir.path("out.yuv"), "an output from before");
    RunOptions options{dir.root};
    options.dataLimit = 16L << 20;

    for (bool dryRun : {false, true}) {
        std::vector<std::string> args = {"--size=7680x4320", "out.yuv", "a.yuv"};
        if (dryRun)
            args.insert(args.begin(), "--dry-run");
        RunResult run = runTool(args, options);

        EXPECT_EQ(run.out, banner + "Not enough memory for the frame buffer, aborting\n") << dryRun;
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(readFile(dir.path("out.yuv")), "an output from before");
    }
}

} // namespace
