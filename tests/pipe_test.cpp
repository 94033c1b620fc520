// "-" as the output and as an input: joins piped into real encoders and fed
// by ffmpeg, whole records in a pipe whatever stops the run, appending to
// standard output, and the names around "-".
#include "clips.h"
#include "tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Frames larger than the smallest pipe, so that a reader that does not read
// stops the tool in the middle of a frame, and small enough to be quick.
const std::string qcif = "--size=176x144";

std::string tool() {
    return std::string("'") + FRAMESPLICE_PATH + "'";
}

bool isInstalled(const std::string &program) {
    return runShell(".", "command -v " + program + " >/dev/null 2>&1") == 0;
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The frames ffmpeg decodes from an encoded stream, or "" when it cannot.
std::string decodedFrames(const std::string &dir, const std::string &file) {
    const int status = runShell(dir, "ffprobe -v error -count_frames -select_streams v:0 "
                                     "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                         file + "' > frames.txt 2>&1");
    return status == 0 ? trimmed(readFile(dir + "/frames.txt")) : "";
}

// Two y4m files of 64x64 frames from ffmpeg's test sources: 5 and 4 frames.
void makeY4mFiles(const TempDir &dir) {
    const std::string source = "ffmpeg -v error -f lavfi -i ";
    ASSERT_EQ(runShell(dir.root, source + "testsrc=size=64x64:rate=25 -frames:v 5 "
                                          "-pix_fmt yuv420p a.y4m"),
              0);
    ASSERT_EQ(runShell(dir.root, source + "smptebars=size=64x64:rate=25 -frames:v 4 "
                                          "-pix_fmt yuv420p b.y4m"),
              0);
}

// --- Real encoders reading "-" ----------------------------------------------

struct ConsumerCase {
    const char *title;
    const char *program;
    std::string command; // reads y4m on standard input, writes `encoded`
    const char *encoded;
};

void PrintTo(const ConsumerCase &c, std::ostream *os) {
    *os << c.title;
}

class EncoderReadsTheJoin : public testing::TestWithParam<ConsumerCase> {};

TEST_P(EncoderReadsTheJoin, EveryFrame) {
    const ConsumerCase &c = GetParam();
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    if (!isInstalled(c.program))
        GTEST_SKIP() << c.program << " is not installed";
    TempDir dir;
    makeY4mFiles(dir);

    ASSERT_EQ(runShell(dir.root, "{ " + tool() +
                                     " --output-format=y4m - a.y4m b.y4m 2> console.txt; "
                                     "echo $? > status.txt; } | " +
                                     c.command + " 2> encoder.log"),
              0)
        << readFile(dir.path("encoder.log"));

    EXPECT_EQ(readFile(dir.path("status.txt")), "0\n");
    EXPECT_EQ(readFile(dir.path("console.txt")), banner + doneText(9));
    EXPECT_EQ(decodedFrames(dir.root, c.encoded), "9") << readFile(dir.path("encoder.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, EncoderReadsTheJoin,
    testing::Values(ConsumerCase{"X264", "x264", "x264 --demuxer y4m --threads 1 -o out.264 -",
                                 "out.264"},
                    ConsumerCase{"SvtAv1", "SvtAv1EncApp",
                                 "SvtAv1EncApp --preset 12 -i stdin -b out.ivf", "out.ivf"},
                    // Two passes would read standard input twice.
                    ConsumerCase{"Aomenc", "aomenc",
                                 "aomenc --passes=1 --cpu-used=9 --ivf -o out.ivf -", "out.ivf"}),
    [](const testing::TestParamInfo<ConsumerCase> &info) { return std::string(info.param.title); });

// --- ffmpeg feeding "-" -----------------------------------------------------

const std::string ffmpegY4mSource = "ffmpeg -v error -f lavfi -i testsrc=size=64x64:rate=25 "
                                    "-frames:v 6 -pix_fmt yuv420p -f yuv4mpegpipe";

// The same join of files is the reference for every piped one.
void joinFiles(const TempDir &dir) {
    makeY4mFiles(dir);
    ASSERT_EQ(runShell(dir.root, ffmpegY4mSource + " piped.y4m"), 0);
    ASSERT_EQ(runShell(dir.root, tool() + " files.y4m piped.y4m b.y4m > /dev/null"), 0);
}

TEST(StandardInput, TakesFfmpegsY4mPipe) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    joinFiles(dir);

    ASSERT_EQ(runShell(dir.root,
                       ffmpegY4mSource + " - | " + tool() + " out.y4m - b.y4m > console.txt 2>&1"),
              0)
        << readFile(dir.path("console.txt"));

    EXPECT_EQ(readFile(dir.path("console.txt")),
              banner + "frame 10    \rframe 10    \r" + doneText(10));
    const std::string files = readFile(dir.path("files.y4m"));
    ASSERT_GT(files.size(), 10 * yuv420pFrameSize(64, 64));
    EXPECT_TRUE(readFile(dir.path("out.y4m")) == files);
}

TEST(StandardInputAndOutput, CarryFfmpegIntoX264) {
    if (!hasFfmpeg() || !isInstalled("x264"))
        GTEST_SKIP() << "ffmpeg or x264 is not installed";
    TempDir dir;
    joinFiles(dir);
    const std::string x264 = "x264 --demuxer y4m --threads 1 --quiet";
    ASSERT_EQ(runShell(dir.root, x264 + " -o files.264 files.y4m 2> /dev/null"), 0);

    ASSERT_EQ(runShell(dir.root, ffmpegY4mSource + " - | { " + tool() +
                                     " --output-format=y4m - - b.y4m 2> console.txt; echo $? > "
                                     "status.txt; } | tee out.y4m | " +
                                     x264 + " -o out.264 - 2> encoder.log"),
              0)
        << readFile(dir.path("encoder.log"));

    EXPECT_EQ(readFile(dir.path("status.txt")), "0\n");
    EXPECT_EQ(readFile(dir.path("console.txt")),
              banner + "frame 10    \rframe 10    \r" + doneText(10));
    EXPECT_TRUE(readFile(dir.path("out.y4m")) == readFile(dir.path("files.y4m")));
    const std::string encoded = readFile(dir.path("files.264"));
    ASSERT_GT(encoded.size(), 0u);
    EXPECT_TRUE(readFile(dir.path("out.264")) == encoded);
    EXPECT_EQ(decodedFrames(dir.root, "out.264"), "10");
}

// --- Whole records in a pipe ------------------------------------------------

// A pipe of the smallest size the kernel gives, whose reader is the test:
// the tool writing into it stops inside its first frame until the test
// reads.
struct SlowReader {
    SlowReader() {
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        EXPECT_GT(fcntl(ends[0], F_SETPIPE_SZ, 4096), 0);
    }
    ~SlowReader() {
        closeWriteEnd();
        close(ends[0]);
    }
    SlowReader(const SlowReader &) = delete;
    SlowReader &operator=(const SlowReader &) = delete;
    // Once the tool holds its own copy.
    void closeWriteEnd() {
        if (ends[1] >= 0)
            close(ends[1]);
        ends[1] = -1;
    }
    // Everything, until every writer has gone.
    std::string drain() {
        std::string bytes;
        char chunk[65536];
        ssize_t got;
        while ((got = read(ends[0], chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                bytes.append(chunk, static_cast<size_t>(got));
        return bytes;
    }
    int ends[2] = {-1, -1};
};

RunningTool startWritingInto(SlowReader &reader, const std::vector<std::string> &args,
                             const TempDir &dir) {
    RunOptions options{dir.root};
    options.stdoutFd = reader.ends[1];
    RunningTool run = startTool(args, options);
    reader.closeWriteEnd();
    return run;
}

// The y4m header the tool wrote for qcif frames from a raw input.
std::string headerOf(const std::string &out) {
    const size_t lineFeed = out.find('\n');
    return lineFeed == std::string::npos ? "" : out.substr(0, lineFeed + 1);
}

struct SignalCase {
    const char *title;
    int signal;
    bool y4m;
};

void PrintTo(const SignalCase &c, std::ostream *os) {
    *os << c.title;
}

class SignalIntoPipe : public testing::TestWithParam<SignalCase> {};

// The signal comes while the tool waits in the write of its first frame;
// the frame is finished before the run ends by that signal.
TEST_P(SignalIntoPipe, FinishesTheRecordThenEndsByTheSignal) {
    const SignalCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 4, 0, qcifFrameSize));
    SlowReader reader;
    RunningTool run = startWritingInto(
        reader, {qcif, c.y4m ? "--output-format=y4m" : "--output-format=raw", "-", "a.yuv"}, dir);
    ASSERT_TRUE(waitFor([&] { return isBlockedInWrite(run.pid); }));

    ASSERT_EQ(kill(run.pid, c.signal), 0);
    const std::string out = reader.drain();
    RunResult result = finishTool(run);

    EXPECT_EQ(result.signal, c.signal) << "status " << result.status;
    EXPECT_EQ(result.err, banner);
    const std::string header = c.y4m ? headerOf(out) : "";
    if (c.y4m) {
        EXPECT_EQ(header.rfind("YUV4MPEG2 W176 H144 ", 0), 0u) << header;
    }
    const std::string records = c.y4m ? y4mRecords(1, 0, 1) : clipBytes(1, 1, 0, qcifFrameSize);
    EXPECT_EQ(out.size(), header.size() + records.size());
    EXPECT_TRUE(out == header + records);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalIntoPipe,
    testing::Values(SignalCase{"IntY4m", SIGINT, true}, SignalCase{"IntRaw", SIGINT, false},
                    SignalCase{"TermY4m", SIGTERM, true}, SignalCase{"HupRaw", SIGHUP, false}),
    [](const testing::TestParamInfo<SignalCase> &info) { return std::string(info.param.title); });

// A second signal does not wait for the record: the run ends by it while
// the first frame is still stuck in the pipe.
TEST(SignalIntoPipe, ASecondSignalEndsTheRunAtOnce) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 4, 0, qcifFrameSize));
    SlowReader reader;
    RunningTool run = startWritingInto(reader, {qcif, "-", "a.yuv"}, dir);
    ASSERT_TRUE(waitFor([&] { return isBlockedInWrite(run.pid); }));

    ASSERT_EQ(kill(run.pid, SIGINT), 0);
    ASSERT_EQ(kill(run.pid, SIGTERM), 0);
    const std::string out = reader.drain();
    RunResult result = finishTool(run);

    EXPECT_EQ(result.signal, SIGTERM) << "status " << result.status;
    EXPECT_LT(out.size(), qcifFrameSize);
}

// Writes `bytes` into `fd` from a thread of its own, then closes it, so
// that the tool may fill its output pipe meanwhile.
std::thread feed(int fd, std::string bytes) {
    return std::thread([fd, bytes = std::move(bytes)] {
        (void)writeAll(fd, bytes);
        close(fd);
    });
}

struct CutInputCase {
    const char *title;
    std::string input;
    std::string err; // after the banner
    int status;
    int firstFrame; // the frames the pipe gets
    int frames;
};

void PrintTo(const CutInputCase &c, std::ostream *os) {
    *os << c.title;
}

class InputCutMidFrame : public testing::TestWithParam<CutInputCase> {};

// Three frames and half of a fourth come through standard input.
TEST_P(InputCutMidFrame, LeavesOnlyWholeRecordsInThePipe) {
    const CutInputCase &c = GetParam();
    signal(SIGPIPE, SIG_IGN); // the tool may stop reading before the end
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    RunOptions options;
    options.stdinFd = input[0];
    RunningTool run = startTool({qcif, "--output-format=y4m", "-", c.input}, options);
    close(input[0]);
    std::thread feeding = feed(input[1], clipBytes(1, 3, qcifFrameSize / 2, qcifFrameSize));
    RunResult result = finishTool(run);
    feeding.join();

    EXPECT_EQ(result.err, banner + c.err);
    EXPECT_EQ(result.status, c.status);
    const std::string header = headerOf(result.out);
    EXPECT_EQ(header.rfind("YUV4MPEG2 W176 H144 ", 0), 0u) << header;
    EXPECT_EQ(result.out.size(), header.size() + c.frames * (6 + qcifFrameSize));
    EXPECT_TRUE(result.out == header + y4mRecords(1, c.firstFrame, c.frames));
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, InputCutMidFrame,
    testing::Values(CutInputCase{"Whole", "-", doneText(3), 0, 0, 3},
                    CutInputCase{"RangePastTheCut", "-:1-5",
                                 "Input file \"-:1-5\" ends before frame 3, aborting\n", 2, 1, 2},
                    CutInputCase{"OpenRangeFromTheCutFrame", "-:3-",
                                 "Input file \"-:3-\" ends before frame 3, aborting\n", 2, 3, 0}),
    [](const testing::TestParamInfo<CutInputCase> &info) { return std::string(info.param.title); });

// A Unix socket whose peer closes with bytes it never read makes reads fail
// with ECONNRESET once the bytes sent before are taken: here in the middle
// of the third frame.
TEST(InputFailingMidFrame, LeavesOnlyWholeRecordsInThePipe) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ASSERT_EQ(write(ends[0], "x", 1), 1);
    RunOptions options;
    options.stdinFd = ends[0];
    RunningTool run = startTool({qcif, "--output-format=y4m", "-", "-"}, options);
    close(ends[0]);
    std::thread feeding = feed(ends[1], clipBytes(1, 2, qcifFrameSize / 2, qcifFrameSize));
    RunResult result = finishTool(run);
    feeding.join();

    EXPECT_EQ(result.err, banner + "Input file \"-\" cannot be read, aborting\n");
    EXPECT_EQ(result.status, 2);
    const std::string header = headerOf(result.out);
    EXPECT_EQ(header.rfind("YUV4MPEG2 W176 H144 ", 0), 0u) << header;
    EXPECT_TRUE(result.out == header + y4mRecords(1, 0, 2));
}

// A regular input cut short while the tool waits on the pipe, in the middle
// of the frame after the one it is writing.
TEST(RegularInputCutMidFrame, LeavesOnlyWholeRecordsInThePipe) {
    for (const char *input : {"a.yuv", "a.yuv:0-3"}) {
        SCOPED_TRACE(input);
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 4, 0, qcifFrameSize));
        SlowReader reader;
        RunningTool run = startWritingInto(reader, {qcif, "-", input}, dir);
        ASSERT_TRUE(waitFor([&] { return isBlockedInWrite(run.pid); }));

        ASSERT_EQ(truncate(dir.path("a.yuv").c_str(), static_cast<off_t>(qcifFrameSize * 3 / 2)),
                  0);
        const std::string out = reader.drain();
        RunResult result = finishTool(run);

        const bool ranged = std::strchr(input, ':') != nullptr;
        EXPECT_EQ(result.err,
                  banner + (ranged ? "Input file \"a.yuv:0-3\" ends before frame 1, aborting\n"
                                   : doneText(1)));
        EXPECT_EQ(result.status, ranged ? 2 : 0);
        EXPECT_EQ(out.size(), qcifFrameSize);
        EXPECT_TRUE(out == clipBytes(1, 1, 0, qcifFrameSize));
    }
}

// The reader takes 100 bytes and goes, as `| head -c 100` does.
TEST(ReaderGoingAway, IsAWriteFailureAndNoSignalDeath) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 4, 0, qcifFrameSize));
    SlowReader reader;
    RunningTool run = startWritingInto(reader, {qcif, "--output-format=y4m", "-", "a.yuv"}, dir);
    char first[100];
    size_t got = 0;
    while (got < sizeof first) {
        const ssize_t n = read(reader.ends[0], first + got, sizeof first - got);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    close(reader.ends[0]);
    reader.ends[0] = -1;
    RunResult result = finishTool(run);

    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, banner + "Output file \"-\" cannot be written, aborting\n");
    EXPECT_EQ(std::string(first, 10), "YUV4MPEG2 ");
}

// --- Appending ----------------------------------------------------------------

// A whole frame: raw frames are appended only after whole frames.
const std::string before = clipBytes(9, 1, 0, qcifFrameSize);

struct AppendCase {
    const char *title;
    std::string output;
    bool append;         // opened as ">>" would; else as ">" after `before`
    long fileSizeLimit;  // -1 for none
    std::string written; // after `before`, or in its place
    std::string err;     // after the banner
    int status;
};

void PrintTo(const AppendCase &c, std::ostream *os) {
    *os << c.title;
}

class WritingWhereStandardOutputStands : public testing::TestWithParam<AppendCase> {};

// What follows the run on the same standard output lands after its frames,
// as it does after cat's.
TEST_P(WritingWhereStandardOutputStands, KeepsWhatWasThereAndLeavesTheOffsetAfterTheFrames) {
    const AppendCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 3, 0, qcifFrameSize));
    writeFile(dir.path("joined.yuv"), before);
    const int flags = O_WRONLY | O_CLOEXEC | (c.append ? O_APPEND : 0);
    const int out = open(dir.path("joined.yuv").c_str(), flags);
    ASSERT_GE(out, 0);
    ASSERT_EQ(lseek(out, 0, SEEK_END), static_cast<off_t>(before.size()));
    RunOptions options{dir.root};
    options.stdoutFd = out;
    options.fileSizeLimit = c.fileSizeLimit;

    RunResult run = runTool({qcif, c.output, "a.yuv"}, options);
    const bool placed = c.output != "-" || writeAll(out, "after\n");
    close(out);

    EXPECT_EQ(run.err, banner + c.err);
    EXPECT_EQ(run.status, c.status);
    ASSERT_TRUE(placed);
    const std::string expected = c.output == "-" ? before + c.written + "after\n" : c.written;
    EXPECT_EQ(firstDifference(readFile(dir.path("joined.yuv")), expected, qcifFrameSize), "");
}

const long limitInSecondFrame = static_cast<long>(before.size() + qcifFrameSize * 3 / 2);
const std::string cannotWrite = "Output file \"-\" cannot be written, aborting\n";

INSTANTIATE_TEST_SUITE_P(
    Outputs, WritingWhereStandardOutputStands,
    testing::Values(AppendCase{"Appended", "-", true, -1, clipBytes(1, 3, 0, qcifFrameSize),
                               doneText(3), 0},
                    AppendCase{"AfterWhatWasWritten", "-", false, -1,
                               clipBytes(1, 3, 0, qcifFrameSize), doneText(3), 0},
                    AppendCase{"AppendedPastTheLimit", "-", true, limitInSecondFrame,
                               clipBytes(1, 1, 0, qcifFrameSize), cannotWrite, 2},
                    AppendCase{"WrittenPastTheLimit", "-", false, limitInSecondFrame,
                               clipBytes(1, 1, 0, qcifFrameSize), cannotWrite, 2},
                    // A path is opened and cut as any output is.
                    AppendCase{"DevStdoutIsCut", "/dev/stdout", true, -1,
                               clipBytes(1, 3, 0, qcifFrameSize), doneText(3), 0}),
    [](const testing::TestParamInfo<AppendCase> &info) { return std::string(info.param.title); });

// --- Appending a y4m --------------------------------------------------------

// A y4m join appended to a y4m file continues its stream: records only, no
// second header, which readers stop at; and only onto whole records of the
// same frames, else the file is left as it was.
struct AppendedY4mCase {
    const char *title;
    SharedBytes existing;             // the file appended to
    std::vector<std::string> options; // before "-"; the input is b.y4m
    long fileSizeLimit;               // -1 for none
    SharedBytes added;                // what the run adds to `existing`
    std::string err;                  // after the banner; a refusal's text
    int status;
    std::string way; // the dry run's line on the output, after "Output file "-": "
};

void PrintTo(const AppendedY4mCase &c, std::ostream *os) {
    *os << c.title;
}

class AppendedY4m : public testing::TestWithParam<AppendedY4mCase> {};

TEST_P(AppendedY4m, ContinuesTheStreamThereOrLeavesItAsItWas) {
    const AppendedY4mCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("b.y4m"), qcifHeader + y4mRecords(2, 0, 3));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-", "b.y4m"});
    std::vector<std::string> dryArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    for (const bool dryRun : {true, false}) {
        SCOPED_TRACE(dryRun ? "dry run" : "run");
        writeFile(dir.path("app.y4m"), c.existing);
        RunOptions options{dir.root};
        options.stdoutFile = "app.y4m";
        options.append = true;
        options.fileSizeLimit = dryRun ? -1 : c.fileSizeLimit;

        RunResult run = runTool(dryRun ? dryArgs : args, options);

        // A dry run writes nothing, and so meets no limit on writing.
        const int status = dryRun && c.fileSizeLimit >= 0 ? 0 : c.status;
        EXPECT_EQ(run.status, status);
        const std::string written = readFile(dir.path("app.y4m"));
        if (dryRun && status == 0) {
            EXPECT_NE(run.err.find("Output file \"-\": " + c.way + ";"), std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.err, banner + c.err);
        }
        const std::string expected = dryRun ? c.existing.str() : c.existing.str() + c.added.str();
        EXPECT_EQ(firstDifference(written, expected, qcifFrameSize), "");
    }
}

const std::string qcifHeaderAt30 = "YUV4MPEG2 W176 H144 F30:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
const std::string notAppendable =
    "Output file \"-\" is not a y4m file that can be appended to, aborting\n";
const std::string twoRecordsThere = "standard output, appended to the 2 frames of its y4m stream, "
                                    "with no header";

INSTANTIATE_TEST_SUITE_P(
    Outputs, AppendedY4m,
    testing::Values(
        AppendedY4mCase{"OntoItsFrames",
                        qcifHeader + y4mRecords(1, 0, 2),
                        {"--output-format=y4m"},
                        -1,
                        y4mRecords(2, 0, 3),
                        doneText(3),
                        0,
                        twoRecordsThere},
        // Tags that say nothing of the frames may differ, and FRAME lines
        // there may carry parameters.
        AppendedY4mCase{"OntoOtherTagsAndFrameParameters",
                        "YUV4MPEG2 W176 H144 F25:1 A1:1 C420jpeg\n" +
                            y4mRecords(1, 0, 2, qcifFrameSize, "FRAME Ixyz\n"),
                        {"--output-format=y4m"},
                        -1,
                        y4mRecords(2, 0, 3),
                        doneText(3),
                        0,
                        twoRecordsThere},
        AppendedY4mCase{"OntoAnEmptyFile",
                        "",
                        {"--output-format=y4m"},
                        -1,
                        qcifHeader + y4mRecords(2, 0, 3),
                        doneText(3),
                        0,
                        "standard output, written where it stands"},
        AppendedY4mCase{"OntoAHeaderAlone",
                        qcifHeader,
                        {"--output-format=y4m"},
                        -1,
                        y4mRecords(2, 0, 3),
                        doneText(3),
                        0,
                        "standard output, appended to the 0 frames of its y4m stream, with no "
                        "header"},
        AppendedY4mCase{"OntoAnotherRate",
                        qcifHeaderAt30 + y4mRecords(1, 0, 2),
                        {"--output-format=y4m"},
                        -1,
                        "",
                        "Output file \"-\" has frames of 176x144 yuv420p F30:1 Ip, not 176x144 "
                        "yuv420p F25:1 Ip, aborting\n",
                        2,
                        ""},
        // The frames there keep the rate of their header: an option cannot
        // re-time them.
        AppendedY4mCase{"OntoAnotherRateGivenAsAnOption",
                        qcifHeader + y4mRecords(1, 0, 2),
                        {"--output-format=y4m", "--frame-rate=30"},
                        -1,
                        "",
                        "Output file \"-\" has frames of 176x144 yuv420p F25:1 Ip, not 176x144 "
                        "yuv420p F30:1 Ip, aborting\n",
                        2,
                        ""},
        AppendedY4mCase{"OntoAnotherSize",
                        "YUV4MPEG2 W352 H288 F25:1 Ip C420jpeg\n",
                        {"--output-format=y4m"},
                        -1,
                        "",
                        "Output file \"-\" has frames of 352x288 yuv420p F25:1 Ip, not 176x144 "
                        "yuv420p F25:1 Ip, aborting\n",
                        2,
                        ""},
        AppendedY4mCase{"OntoFullRange",
                        "YUV4MPEG2 W176 H144 F25:1 Ip C420jpeg XCOLORRANGE=FULL\n",
                        {"--output-format=y4m"},
                        -1,
                        "",
                        "Output file \"-\" has frames of 176x144 yuv420p full range F25:1 Ip, not "
                        "176x144 yuv420p F25:1 Ip, aborting\n",
                        2,
                        ""},
        AppendedY4mCase{"OntoRawFrames",
                        clipBytes(1, 2, 0, qcifFrameSize),
                        {"--output-format=y4m"},
                        -1,
                        "",
                        notAppendable + "\"-\": it does not start with a y4m header\n",
                        2,
                        ""},
        // Records appended after a cut one would be read as its bytes.
        AppendedY4mCase{"OntoARecordCutShort",
                        qcifHeader + y4mRecords(1, 0, 2).substr(0, qcifFrameSize + 100),
                        {"--output-format=y4m"},
                        -1,
                        "",
                        notAppendable + "\"-\": it does not end with a whole frame\n",
                        2,
                        ""},
        // A file appended to keeps its form: a y4m one is continued as y4m
        // without the option, raw whole frames as raw.
        AppendedY4mCase{"OntoItsFramesWithoutTheOption",
                        qcifHeader + y4mRecords(1, 0, 2),
                        {},
                        -1,
                        y4mRecords(2, 0, 3),
                        doneText(3),
                        0,
                        twoRecordsThere},
        AppendedY4mCase{"OntoARecordCutShortWithoutTheOption",
                        qcifHeader + y4mRecords(1, 0, 2).substr(0, qcifFrameSize + 100),
                        {},
                        -1,
                        "",
                        notAppendable + "\"-\": it does not end with a whole frame\n",
                        2,
                        ""},
        AppendedY4mCase{"RawOntoWholeRawFrames",
                        clipBytes(1, 2, 0, qcifFrameSize),
                        {},
                        -1,
                        clipBytes(2, 3, 0, qcifFrameSize),
                        doneText(3),
                        0,
                        "standard output, written where it stands"},
        // Every frame after part of one would be read shifted by it.
        AppendedY4mCase{"RawOntoAFrameCutShort",
                        clipBytes(1, 2, 100, qcifFrameSize),
                        {},
                        -1,
                        "",
                        "Output file \"-\" does not end with a whole frame of 176x144 yuv420p, "
                        "aborting\n\"-\": it holds 100 bytes after its last whole frame of 38016 "
                        "bytes\n",
                        2,
                        ""},
        // A write that fails in the second record leaves the stream whole:
        // what was there and the first record.
        AppendedY4mCase{"PastTheFileSizeLimit",
                        qcifHeader + y4mRecords(1, 0, 2),
                        {"--output-format=y4m"},
                        static_cast<long>(qcifHeader.size() + 3 * (6 + qcifFrameSize) + 100),
                        y4mRecords(2, 0, 1),
                        "Output file \"-\" cannot be written, aborting\n",
                        2,
                        twoRecordsThere}),
    [](const testing::TestParamInfo<AppendedY4mCase> &info) {
        return std::string(info.param.title);
    });

// With a stream first, the frames are known only once its header is read:
// the dry run cannot compare them with the y4m appended to, and says so;
// the run reads the header before it writes, and refuses other frames with
// the file as it was.
TEST(AppendedY4mWithAStreamFirst, IsComparedOnceItsHeaderIsRead) {
    TempDir dir;
    const std::string there = qcifHeader + y4mRecords(1, 0, 2);
    writeFile(dir.path("app.y4m"), there);
    writeFile(dir.path("c30.y4m"), "YUV4MPEG2 W176 H144 F30:1 Ip C420jpeg\n" + y4mRecords(3, 0, 2));
    const std::string join =
        tool() + " --output-format=y4m - - >> app.y4m 2> console.txt < c30.y4m";

    ASSERT_EQ(runShell(dir.root, tool() + " --dry-run --output-format=y4m - - >> app.y4m "
                                          "2> dry.txt < c30.y4m"),
              0);
    EXPECT_NE(readFile(dir.path("dry.txt")).find("frames not known until \"-\" is read"),
              std::string::npos)
        << readFile(dir.path("dry.txt"));
    const int status = runShell(dir.root, join);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;

    EXPECT_EQ(readFile(dir.path("console.txt")),
              banner + "Output file \"-\" has frames of 176x144 yuv420p F25:1 Ip, not 176x144 "
                       "yuv420p F30:1 Ip, aborting\n");
    EXPECT_EQ(firstDifference(readFile(dir.path("app.y4m")), there, qcifFrameSize), "");
}

// What ffmpeg writes, appended to, reads back to its last frame in ffmpeg
// and in x264, the same frames as ffmpeg's own join of the two files.
TEST(AppendedY4mOfFfmpeg, IsReadToItsLastFrameByFfmpegAndX264) {
    if (!hasFfmpeg() || !isInstalled("x264"))
        GTEST_SKIP() << "ffmpeg or x264 is not installed";
    TempDir dir;
    makeY4mFiles(dir);
    ASSERT_EQ(runShell(dir.root, "cp a.y4m app.y4m"), 0);

    ASSERT_EQ(runShell(dir.root, tool() + " --output-format=y4m - b.y4m >> app.y4m 2> console.txt"),
              0)
        << readFile(dir.path("console.txt"));

    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -i a.y4m -i b.y4m -filter_complex concat=n=2:v=1 "
                                 "-f yuv4mpegpipe concat.y4m && "
                                 "ffmpeg -v error -i concat.y4m -f rawvideo concat.yuv && "
                                 "ffmpeg -v error -i app.y4m -f rawvideo app.yuv"),
              0);
    EXPECT_TRUE(readFile(dir.path("app.yuv")) == readFile(dir.path("concat.yuv")));
    EXPECT_EQ(decodedFrames(dir.root, "app.y4m"), "9");
    ASSERT_EQ(runShell(dir.root, "x264 --demuxer y4m --threads 1 --quiet -o app.264 app.y4m "
                                 "2> encoder.log"),
              0)
        << readFile(dir.path("encoder.log"));
    EXPECT_EQ(decodedFrames(dir.root, "app.264"), "9");
}

// --- Names ------------------------------------------------------------------

// A range asking for frame FIRST of an input of exactly FIRST frames lacks
// that frame, whether the input is a file or a stream.
TEST(OpenRange, FromTheFrameAfterTheLastIsRefusedForFilesAndStreams) {
    const size_t frame16 = yuv420pFrameSize(16, 16);
    const std::string tenFrames = clipBytes(1, 10, 0, frame16);
    struct Case {
        const char *input;
        std::string err;
        int status;
        std::string written; // "<missing>" when the output was not touched
    } cases[] = {
        {"a.yuv:10-", "Input file \"a.yuv:10-\" ends before frame 10, aborting\n", 2, "<missing>"},
        {"-:10-", "Input file \"-:10-\" ends before frame 10, aborting\n", 2, ""},
        {"/dev/stdin:10-", "Input file \"/dev/stdin:10-\" ends before frame 10, aborting\n", 2, ""},
        {"a.yuv:9-", doneText(1), 0, clipBytes(1, 10, 0, frame16).substr(9 * frame16)},
        {"-:9-", doneText(1), 0, clipBytes(1, 10, 0, frame16).substr(9 * frame16)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        writeFile(dir.path("a.yuv"), tenFrames);
        int input[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        ASSERT_TRUE(writeAll(input[1], tenFrames));
        close(input[1]);
        RunOptions options{dir.root};
        options.stdinFd = input[0];

        RunResult run = runTool({"--size=16x16", "o.yuv", c.input}, options);
        close(input[0]);

        EXPECT_EQ(run.out, banner + c.err);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(readFile(dir.path("o.yuv")) == c.written);
    }
}

// Standard input can be read once; the second is refused as a usage error
// before the output is touched.
TEST(StandardInput, GivenTwiceIsRefusedBeforeTheOutputIsTouched) {
    for (std::vector<std::string> inputs :
         {std::vector<std::string>{"-", "-"}, {"-:3", "a.yuv", "-:5-"}}) {
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, qcifFrameSize));
        writeFile(dir.path("out.yuv"), before);
        std::vector<std::string> args = {qcif, "out.yuv"};
        args.insert(args.end(), inputs.begin(), inputs.end());

        RunResult run = runTool(args, {dir.root});

        EXPECT_EQ(run.out, banner + "Standard input \"-\" can be given as an input only once\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(readFile(dir.path("out.yuv")), before);
    }
}

// "-" is standard input even beside a file named "-", which "./-" names.
TEST(StandardInput, IsReadEvenWhenAFileIsNamedDash) {
    TempDir dir;
    writeFile(dir.path("-"), clipBytes(2, 2, 0, qcifFrameSize));
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_TRUE(writeAll(input[1], clipBytes(1, 1, 0, qcifFrameSize)));
    close(input[1]);
    RunOptions options{dir.root};
    options.stdinFd = input[0];

    RunResult run = runTool({qcif, "out.yuv", "-", "./-"}, options);
    close(input[0]);

    EXPECT_EQ(run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")),
                              clipBytes(1, 1, 0, qcifFrameSize) + clipBytes(2, 2, 0, qcifFrameSize),
                              qcifFrameSize),
              "");

    RunResult toFile = runTool({qcif, "./-", "out.yuv"}, {dir.root});
    EXPECT_EQ(toFile.out, banner + doneText(3));
    EXPECT_EQ(toFile.status, 0);
    EXPECT_EQ(readFile(dir.path("-")), readFile(dir.path("out.yuv")));
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A dry run says of "-" what it says of /dev/stdin and /dev/stdout on
// pipes.
TEST(DryRun, ShowsDashAsAPipe) {
    TempDir dir;
    writeFile(dir.path("b.yuv"), clipBytes(2, 2, 0, qcifFrameSize));
    RunResult shown[2];
    const std::vector<std::string> names[2] = {{"-", "-"}, {"/dev/stdout", "/dev/stdin"}};
    for (int i = 0; i < 2; ++i) {
        int input[2];
        ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
        RunOptions options{dir.root};
        options.stdinFd = input[0];
        shown[i] = runTool(
            {"--dry-run", qcif, "--output-format=y4m", names[i][0], names[i][1], "b.yuv"}, options);
        close(input[0]);
        close(input[1]);
        EXPECT_EQ(shown[i].status, 0) << shown[i].err;
        EXPECT_EQ(shown[i].out, "");
    }
    EXPECT_NE(shown[0].err.find("Input \"-\": a pipe, read when joined\n"), std::string::npos)
        << shown[0].err;
    // The output's file differs: "-" is written where it stands, a name is
    // opened and cut.
    EXPECT_EQ(withoutOutputFileLine(shown[0].err),
              replaced(replaced(withoutOutputFileLine(shown[1].err), "/dev/stdout", "-"),
                       "/dev/stdin", "-"));
}

} // namespace
