// --framemd5: the checksum file equals ffmpeg's framemd5 of the output read
// back, for every output form; after a failure or a stop it lists exactly
// the frames the output holds; it is refused where it would overwrite what
// the join reads or writes.
#include "clips.h"
#include "tool_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string tool() {
    return std::string("'") + FRAMESPLICE_PATH + "'";
}

// ffmpeg's framemd5 of a file in `dir`, read as `input` says ("-f rawvideo
// ... -i out.yuv" or "-i out.y4m"); "" when ffmpeg fails.
std::string ffmpegFramemd5(const TempDir &dir, const std::string &input) {
    if (runShell(dir.root, "ffmpeg -v error -y " + input +
                               " -fflags +bitexact -f framemd5 reference.md5") != 0)
        return "";
    return readFile(dir.path("reference.md5"));
}

std::string rawInput(const std::string &format, const std::string &size, const std::string &rate,
                     const std::string &file) {
    return "-f rawvideo -pixel_format " + format + " -video_size " + size + " -framerate " + rate +
           " -i " + file;
}

// Frames stamped with their clip and index, of any format's size; for 10-
// and 12-bit formats with no sample out of range.
std::string framesOf(int clip, int count, size_t frameBytes, bool tenBits) {
    return tenBits ? clipBytesInTenBits(clip, count, 0, frameBytes)
                   : clipBytes(clip, count, 0, frameBytes);
}

struct ChecksumCase {
    std::string name;
    std::string format; // ffmpeg's name
    int width, height;
    size_t frameBytes;      // as ffmpeg's raw video lays the format out
    bool tenBits;           // samples kept inside 10 bits
    std::string output;     // out.yuv or out.y4m
    std::string rateOption; // --frame-rate, or "" for the default
    std::string y4mHeader;  // the header of y4m inputs b.y4m and empty.y4m; "" for raw ones
    std::vector<std::string> inputs;
    std::string ffmpegRate; // the rate a raw output is read back at
};

std::ostream &operator<<(std::ostream &out, const ChecksumCase &c) {
    return out << c.name;
}

const std::string y4mHeaderOf(int width, int height, const std::string &tags) {
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " " + tags +
           "\n";
}

const ChecksumCase checksumCases[] = {
    {"RawYuv420p", "yuv420p", 64, 48, 4608, false, "out.yuv", "", "", {"a.yuv", "b.yuv"}, "25"},
    {"RawYuv422p10leRanges",
     "yuv422p10le",
     64,
     48,
     12288,
     true,
     "out.yuv",
     "",
     "",
     {"a.yuv:1-2", "b.yuv", "a.yuv:0"},
     "25"},
    {"RawNv12At30000over1001",
     "nv12",
     64,
     48,
     4608,
     false,
     "out.yuv",
     "--frame-rate=30000/1001",
     "",
     {"a.yuv", "b.yuv"},
     "30000/1001"},
    {"RawUyvy422", "uyvy422", 64, 48, 6144, false, "out.yuv", "", "", {"a.yuv", "b.yuv"}, "25"},
    {"RawGray", "gray", 64, 48, 3072, false, "out.yuv", "", "", {"b.yuv", "a.yuv"}, "25"},
    {"RawRgb24", "rgb24", 64, 48, 9216, false, "out.yuv", "", "", {"a.yuv", "b.yuv"}, "25"},
    {"RawOddSize",
     "yuv420p",
     63,
     47,
     63 * 47 + 2 * 32 * 24,
     false,
     "out.yuv",
     "",
     "",
     {"a.yuv", "b.yuv"},
     "25"},
    {"RawEmpty", "yuv420p", 64, 48, 4608, false, "out.yuv", "", "", {"empty.yuv"}, "25"},
    {"Y4mAspect16to11At30000over1001",
     "yuv420p",
     64,
     48,
     4608,
     false,
     "out.y4m",
     "",
     y4mHeaderOf(64, 48, "F30000:1001 Ip A16:11 C420jpeg"),
     {"b.y4m", "a.yuv", "b.y4m:1"},
     ""},
    {"Y4mAspect0to0",
     "yuv420p",
     64,
     48,
     4608,
     false,
     "out.y4m",
     "",
     y4mHeaderOf(64, 48, "F25:1 Ip A0:0 C420jpeg"),
     {"a.yuv", "b.y4m"},
     ""},
    // ffmpeg says no aspect of a y4m file of no frames; with a frame, that
    // of the header, whose first frame here comes after a frameless input.
    {"Y4mFramelessWithAnAspect",
     "yuv420p",
     64,
     48,
     4608,
     false,
     "out.y4m",
     "",
     y4mHeaderOf(64, 48, "F30000:1001 Ip A16:11 C420jpeg"),
     {"empty.y4m", "empty.yuv"},
     ""},
    {"Y4mAspectAfterAFramelessInput",
     "yuv420p",
     64,
     48,
     4608,
     false,
     "out.y4m",
     "",
     y4mHeaderOf(64, 48, "F30000:1001 Ip A16:11 C420jpeg"),
     {"empty.y4m", "empty.yuv", "b.y4m:2"},
     ""},
    {"Y4mYuv422p10le",
     "yuv422p10le",
     64,
     48,
     12288,
     true,
     "out.y4m",
     "--frame-rate=ntsc",
     "",
     {"a.yuv", "b.yuv"},
     ""},
    {"Y4mGray", "gray", 64, 48, 3072, false, "out.y4m", "", "", {"a.yuv", "b.yuv:1-"}, ""},
};

class ChecksumTest : public testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTest, AreFfmpegsFramemd5OfTheOutput) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const ChecksumCase &c = GetParam();
    TempDir dir;
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    writeFile(dir.path("a.yuv"), framesOf(1, 3, c.frameBytes, c.tenBits));
    writeFile(dir.path("empty.yuv"), "");
    if (c.y4mHeader.empty()) {
        writeFile(dir.path("b.yuv"), framesOf(2, 4, c.frameBytes, c.tenBits));
    } else {
        writeFile(dir.path("b.y4m"), c.y4mHeader + y4mRecords(2, 0, 4, c.frameBytes));
        writeFile(dir.path("empty.y4m"), c.y4mHeader);
    }
    std::vector<std::string> args = {"--quiet", "--size=" + size, "--pixel-format=" + c.format,
                                     "--framemd5=sums.md5"};
    if (!c.rateOption.empty())
        args.push_back(c.rateOption);
    args.push_back(c.output);
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    RunResult run = runTool(args, {dir.root});
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::string reference =
        c.output == "out.y4m"
            ? ffmpegFramemd5(dir, "-i out.y4m")
            : ffmpegFramemd5(dir, rawInput(c.format, size, c.ffmpegRate, "out.yuv"));
    ASSERT_NE(reference, "");
    EXPECT_EQ(readFile(dir.path("sums.md5")), reference);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ChecksumTest, testing::ValuesIn(checksumCases),
                         [](const auto &info) { return info.param.name; });

const std::string qcifRaw = rawInput("yuv420p", "176x144", "25", "out.yuv");

// Frame lines of a framemd5 text, header lines left out.
std::string frameLines(const std::string &text) {
    std::string lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text[at] != '#')
            lines += text.substr(at, end - at);
        at = end;
    }
    return lines;
}

std::string headerLines(const std::string &text) {
    return text.substr(0, text.size() - frameLines(text).size());
}

// Appended (">>"), the lines are those of a framemd5 of the whole file for
// the frames appended: their indices go on from the frames there.
TEST(ChecksumAppendTest, NumbersTheFramesAfterThoseThere) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const std::string output : {"out.yuv", "out.y4m"}) {
        SCOPED_TRACE(output);
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 3, 0, qcifFrameSize));
        writeFile(dir.path("b.yuv"), clipBytes(2, 2, 0, qcifFrameSize));
        const std::string form =
            output == "out.y4m" ? "--output-format=y4m" : "--output-format=raw";
        ASSERT_EQ(runTool({"--quiet", "--size=176x144", form, output, "a.yuv"}, {dir.root}).status,
                  0);
        RunOptions options{dir.root};
        options.stdoutFile = output;
        options.append = true;
        RunResult run = runTool(
            {"--quiet", "--size=176x144", form, "--framemd5=sums.md5", "-", "b.yuv"}, options);
        ASSERT_EQ(run.status, 0) << run.err;

        const std::string whole = ffmpegFramemd5(dir, output == "out.y4m" ? "-i out.y4m" : qcifRaw);
        const std::string sums = readFile(dir.path("sums.md5"));
        EXPECT_EQ(headerLines(sums), headerLines(whole));
        const std::string wholeLines = frameLines(whole);
        const std::string lines = frameLines(sums);
        ASSERT_LT(lines.size(), wholeLines.size());
        EXPECT_EQ(lines, wholeLines.substr(wholeLines.size() - lines.size()));
        EXPECT_EQ(lines.substr(0, 14), "0,          3,");
    }
}

// The join piped into ffmpeg while its checksums go to a file, and the
// checksums on standard output while the join goes to a file: the console
// text then on standard error.
TEST(ChecksumStreamTest, GoWhereTheOutputIsNot) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 3, 0, qcifFrameSize));
    ASSERT_EQ(runShell(dir.root, tool() + " --quiet --size=176x144 --output-format=y4m "
                                          "--framemd5=sums.md5 - a.yuv a.yuv:1 | "
                                          "ffmpeg -v error -i - -fflags +bitexact -f framemd5 "
                                          "piped.md5"),
              0);
    EXPECT_EQ(readFile(dir.path("sums.md5")), readFile(dir.path("piped.md5")));

    RunResult run = runTool({"--size=176x144", "--framemd5=-", "out.yuv", "a.yuv"}, {dir.root});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, banner + "Done writing 3 frames.\n");
    EXPECT_EQ(run.out, ffmpegFramemd5(dir, qcifRaw));

    // Standard output by another name, redirected to a file: written there
    // in place, the console text kept off it.
    RunOptions toFile{dir.root};
    toFile.stdoutFile = "redirected.md5";
    run = runTool({"--size=176x144", "--framemd5=/dev/stdout", "out.yuv", "a.yuv"}, toFile);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, banner + "Done writing 3 frames.\n");
    EXPECT_EQ(readFile(dir.path("redirected.md5")), ffmpegFramemd5(dir, qcifRaw));
}

// The damaged record on standard input ends the join after two frames: the
// new output holds them, and the checksum file lists them; an output
// replaced stays as it was, and so does its checksum file.
TEST(ChecksumFailureTest, ListsTheFramesTheOutputHolds) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string damaged =
        qcifHeader + y4mRecords(1, 0, 2) + "FRAMX\n" + stampedFrame(1, 2, qcifFrameSize);
    writeFile(dir.path("damaged.y4m"), damaged);
    const int input = open(dir.path("damaged.y4m").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    RunOptions options{dir.root};
    options.stdinFd = input;
    RunResult run = runTool({"--quiet", "--framemd5=sums.md5", "out.yuv", "-"}, options);
    close(input);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(fileSize(dir.path("out.yuv")), static_cast<off_t>(2 * qcifFrameSize));
    EXPECT_EQ(readFile(dir.path("sums.md5")), ffmpegFramemd5(dir, qcifRaw));

    writeFile(dir.path("out.yuv"), clipBytes(5, 1, 0, qcifFrameSize));
    writeFile(dir.path("sums.md5"), "kept\n");
    const int again = open(dir.path("damaged.y4m").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    options.stdinFd = again;
    run = runTool({"--quiet", "--framemd5=sums.md5", "out.yuv", "-"}, options);
    close(again);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(dir.path("out.yuv")), clipBytes(5, 1, 0, qcifFrameSize));
    EXPECT_EQ(readFile(dir.path("sums.md5")), "kept\n");
}

// A stop signal while the join waits inside its fourth frame: the output
// holds three frames, and the checksum file, put in place by the stop,
// lists those three.
TEST(ChecksumStopTest, ListsTheFramesTheOutputHolds) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, qcifFrameSize));
    ASSERT_EQ(mkfifo(dir.path("later.yuv").c_str(), 0600), 0);
    RunOptions options{dir.root};
    options.stdoutFile = "out.yuv";
    RunningTool tool =
        startTool({"--size=176x144", "--framemd5=sums.md5", "-", "a.yuv", "later.yuv"}, options);
    const int fifo = openWriterWhileRunning(dir.path("later.yuv"), tool);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(writeAll(fifo, clipBytes(2, 1, qcifFrameSize / 2, qcifFrameSize)));
    const off_t threeFrames = static_cast<off_t>(3 * qcifFrameSize);
    ASSERT_TRUE(waitFor(
        [&] { return fileSize(dir.path("out.yuv")) == threeFrames && isBlockedInRead(tool.pid); }));
    EXPECT_EQ(fileSize(dir.path("sums.md5")), -1) << "put in place before the join ended";

    ASSERT_EQ(kill(tool.pid, SIGTERM), 0);
    RunResult run = finishTool(tool);
    close(fifo);

    EXPECT_EQ(run.signal, SIGTERM) << "status " << run.status;
    EXPECT_EQ(fileSize(dir.path("out.yuv")), threeFrames);
    const std::string sums = readFile(dir.path("sums.md5"));
    EXPECT_EQ(sums, ffmpegFramemd5(dir, qcifRaw));
    EXPECT_EQ(std::count(sums.begin(), sums.end(), '\n'), 9 + 3);
}

// Frames read from a file are hashed eight at a time, then written one by
// one with their lines: a join that ends inside a batch lists exactly the
// frames written, not the batch. Twenty frames end in a batch of four.
constexpr int batchedFrames = 20;

// The first `frames` frame lines of the complete list `whole`, after its
// header.
std::string listOfFirst(const std::string &whole, int frames) {
    const std::string lines = frameLines(whole);
    size_t end = 0;
    for (int line = 0; line < frames && end != std::string::npos; ++line)
        end = lines.find('\n', end) + 1;
    return headerLines(whole) + lines.substr(0, end);
}

// The checksums of the whole of a.yuv joined into whole.yuv, which are
// ffmpeg's; "" when they are not.
std::string completeList(const TempDir &dir) {
    RunResult run = runTool(
        {"--quiet", "--size=176x144", "--framemd5=whole.md5", "whole.yuv", "a.yuv"}, {dir.root});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string whole = readFile(dir.path("whole.md5"));
    const std::string reference =
        ffmpegFramemd5(dir, rawInput("yuv420p", "176x144", "25", "whole.yuv"));
    EXPECT_EQ(whole, reference);
    return whole == reference ? whole : "";
}

// The output reaches the file-size limit halfway through a frame: in the
// first batch, the second, and the last, short one.
TEST(ChecksumWriteFailureTest, ListsTheFramesWrittenWithinABatch) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string frames = clipBytes(1, batchedFrames, 0, qcifFrameSize);
    writeFile(dir.path("a.yuv"), frames);
    const std::string whole = completeList(dir);
    ASSERT_NE(whole, "");
    for (int written : {3, 11, 17}) {
        SCOPED_TRACE(written);
        // A new output each time: one replaced would stay as it was.
        const std::string output = "out" + std::to_string(written) + ".yuv";
        const std::string sums = "sums" + std::to_string(written) + ".md5";
        RunOptions options{dir.root};
        options.fileSizeLimit = static_cast<long>(written * qcifFrameSize + qcifFrameSize / 2);
        RunResult run =
            runTool({"--quiet", "--size=176x144", "--framemd5=" + sums, output, "a.yuv"}, options);

        EXPECT_EQ(run.out, "Output file \"" + output + "\" cannot be written, aborting\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(firstDifference(readFile(dir.path(output)),
                                  frames.substr(0, written * qcifFrameSize), qcifFrameSize),
                  "");
        EXPECT_EQ(readFile(dir.path(sums)), listOfFirst(whole, written));
    }
}

// Reads `count` bytes of the pipe, fewer where it ends first.
std::string readExactly(int fd, size_t count) {
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = read(fd, bytes.data() + got, count - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Into a pipe of one page read to a thousand bytes into frame 11, the
// fourth of its batch: the stop comes while that frame's write waits, the
// frame is finished, and the list holds it and every frame before, no more.
TEST(ChecksumStopTest, ListsTheFramesThePipeGotWithinABatch) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    const std::string frames = clipBytes(1, batchedFrames, 0, qcifFrameSize);
    writeFile(dir.path("a.yuv"), frames);
    const std::string whole = completeList(dir);
    ASSERT_NE(whole, "");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(ends[0], F_SETPIPE_SZ, 4096), 0);
    RunOptions options{dir.root};
    options.stdoutFd = ends[1];
    RunningTool tool =
        startTool({"--quiet", "--size=176x144", "--framemd5=sums.md5", "-", "a.yuv"}, options);
    close(ends[1]);

    const int stoppedIn = 11;
    std::string out = readExactly(ends[0], stoppedIn * qcifFrameSize + 1000);
    const bool waiting = waitFor([&] { return isBlockedWritingInto(tool.pid, ends[0]); });
    if (waiting) {
        EXPECT_EQ(kill(tool.pid, SIGTERM), 0);
    }
    char chunk[65536];
    for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;)
        out.append(chunk, static_cast<size_t>(got));
    close(ends[0]);
    RunResult run = finishTool(tool);

    ASSERT_TRUE(waiting) << "the join never waited on the pipe: " << run.err;
    EXPECT_EQ(run.signal, SIGTERM) << "status " << run.status;
    EXPECT_EQ(
        firstDifference(out, frames.substr(0, (stoppedIn + 1) * qcifFrameSize), qcifFrameSize), "");
    EXPECT_EQ(readFile(dir.path("sums.md5")), listOfFirst(whole, stoppedIn + 1));
}

// A checksum file that runs out of room in the middle of a line: the list
// ends on its last whole line, and the output holds exactly its frames.
TEST(ChecksumFileThatCannotBeWritten, EndsOnAWholeLineWithTheOutputsFrames) {
    TempDir dir;
    const size_t tiny = yuv420pFrameSize(2, 2);
    writeFile(dir.path("a.yuv"), clipBytes(1, 1000, 0, tiny));
    RunOptions options{dir.root};
    options.fileSizeLimit = 1024; // about ten lines after the header
    RunResult run =
        runTool({"--quiet", "--size=2x2", "--framemd5=sums.md5", "out.yuv", "a.yuv"}, options);

    EXPECT_EQ(run.out, "Checksum file \"sums.md5\" cannot be written, aborting\n");
    EXPECT_EQ(run.status, 2);
    const std::string sums = readFile(dir.path("sums.md5"));
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(sums.back(), '\n') << sums;
    const off_t frames = fileSize(dir.path("out.yuv")) / static_cast<off_t>(tiny);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(fileSize(dir.path("out.yuv")) % static_cast<off_t>(tiny), 0);
    const auto lines = std::count(sums.begin(), sums.end(), '\n');
    EXPECT_EQ(lines - 9, frames) << sums; // nine header lines
}

struct RefusalCase {
    std::string name;
    std::vector<std::string> args; // after --size=176x144
    std::string text;              // after the banner
    int status;
};

std::ostream &operator<<(std::ostream &out, const RefusalCase &c) {
    return out << c.name;
}

const RefusalCase refusalCases[] = {
    {"AnInput",
     {"--framemd5=a.yuv", "out.yuv", "b.yuv", "a.yuv"},
     "Checksum file \"a.yuv\" is an input, aborting\n",
     2},
    {"AnInputUnderAnotherName",
     {"--framemd5=./a.yuv", "out.yuv", "a.yuv"},
     "Checksum file \"./a.yuv\" is an input, aborting\n",
     2},
    {"TheOutput",
     {"--framemd5=out.yuv", "out.yuv", "a.yuv"},
     "Checksum file \"out.yuv\" is the output, aborting\n",
     2},
    {"TheExistingOutputUnderAnotherName",
     {"--framemd5=./b.yuv", "b.yuv", "a.yuv"},
     "Checksum file \"./b.yuv\" is the output, aborting\n",
     2},
    {"StandardInput",
     {"--framemd5=/dev/stdin", "out.yuv", "a.yuv"},
     "Checksum file \"/dev/stdin\" is standard input, aborting\n",
     2},
    {"StandardInputByItsName",
     {"--framemd5=in.yuv", "out.yuv", "a.yuv"},
     "Checksum file \"in.yuv\" is standard input, aborting\n",
     2},
    {"StandardOutputWithTheOutput",
     {"--framemd5=-", "-", "a.yuv"},
     "Checksum file \"-\" cannot be standard output when the output is\n",
     1},
    // The same file once both are put in place, though neither exists yet.
    {"ANewOutputUnderAnotherName",
     {"--framemd5=./out.yuv", "out.yuv", "a.yuv"},
     "Checksum file \"./out.yuv\" is the output, aborting\n",
     2},
    {"TheListOfInputs",
     {"--inputs-from=list.txt", "--framemd5=list.txt", "out.yuv"},
     "Checksum file \"list.txt\" is an input, aborting\n",
     2},
    {"InAMissingFolder",
     {"--framemd5=none/sums.md5", "out.yuv", "a.yuv"},
     "Checksum file \"none/sums.md5\" cannot be opened for writing\n",
     2},
    {"APaletteFormat",
     {"--pixel-format=pal8", "--framemd5=sums.md5", "out.yuv", "a.yuv"},
     "Pixel format \"pal8\" is hashed by ffmpeg otherwise than stored; --framemd5 cannot check "
     "it\n",
     1},
    {"ABitstreamFormat",
     {"--pixel-format=monow", "--framemd5=sums.md5", "out.yuv", "a.yuv"},
     "Pixel format \"monow\" is hashed by ffmpeg otherwise than stored; --framemd5 cannot check "
     "it\n",
     1},
};

class ChecksumRefusalTest : public testing::TestWithParam<RefusalCase> {};

// Refused before anything is written: the inputs, the output and any
// checksum file stay as they were.
TEST_P(ChecksumRefusalTest, WritesNothing) {
    const RefusalCase &c = GetParam();
    TempDir dir;
    const std::string a = clipBytes(1, 2, 0, qcifFrameSize);
    const std::string b = clipBytes(2, 1, 0, qcifFrameSize);
    writeFile(dir.path("a.yuv"), a);
    writeFile(dir.path("b.yuv"), b);
    writeFile(dir.path("in.yuv"), a);
    writeFile(dir.path("list.txt"), "a.yuv\n");
    const int input = open(dir.path("in.yuv").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    RunOptions options{dir.root};
    options.stdinFd = input;
    std::vector<std::string> args = {"--size=176x144"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult run = runTool(args, options);
    close(input);
    EXPECT_EQ(run.status, c.status);
    const bool toStandardOutput = c.name == "StandardOutputWithTheOutput";
    EXPECT_EQ(toStandardOutput ? run.err : run.out, banner + c.text);
    EXPECT_EQ(readFile(dir.path("a.yuv")), a);
    EXPECT_EQ(readFile(dir.path("b.yuv")), b);
    EXPECT_EQ(readFile(dir.path("list.txt")), "a.yuv\n");
    EXPECT_EQ(fileSize(dir.path("out.yuv")), -1);
    EXPECT_EQ(fileSize(dir.path("sums.md5")), -1);
}

INSTANTIATE_TEST_SUITE_P(Names, ChecksumRefusalTest, testing::ValuesIn(refusalCases),
                         [](const auto &info) { return info.param.name; });

// A checksum file the run cannot make or open is refused by the dry run
// too, with the same text, and nothing is left on disk: a file in a folder
// the user may not write, and a FIFO the user may not write, which the dry
// run does not open.
TEST(ChecksumDryRunTest, RefusesAFileTheRunCannotMake) {
    if (!nobodyCanRunTheTool())
        GTEST_SKIP() << "needs root, to run the tool as another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.root.c_str(), 0777), 0);
    writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, qcifFrameSize));
    ASSERT_EQ(chmod(dir.path("a.yuv").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(dir.path("locked").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(dir.path("sums.fifo").c_str(), 0444), 0);
    RunOptions options{dir.root};
    options.userId = nobody;
    for (const std::string name : {"locked/sums.md5", "sums.fifo"}) {
        SCOPED_TRACE(name);
        const std::vector<std::string> args = {"--size=176x144", "--framemd5=" + name, "out.yuv",
                                               "a.yuv"};

        RunResult dry = runTool(withDryRun(args), options);
        RunResult run = runTool(args, options);

        EXPECT_EQ(run.out,
                  banner + "Checksum file \"" + name + "\" cannot be opened for writing\n");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(dry.out, run.out);
        EXPECT_EQ(dry.err, run.err);
        EXPECT_EQ(dry.status, run.status);
        EXPECT_EQ(fileSize(dir.path("out.yuv")), -1);
    }
    EXPECT_EQ(fileSize(dir.path("locked/sums.md5")), -1);
}

// A dry run says where the checksums would go and writes nothing.
TEST(ChecksumDryRunTest, SaysWhereTheyWouldGo) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, qcifFrameSize));
    RunResult run = runTool(
        {"--size=176x144", "--dry-run", "--framemd5=sums.md5", "out.yuv", "a.yuv"}, {dir.root});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Checksum file \"sums.md5\": framemd5 of the output's frames, written "
                           "beside it and put in place when the join ends; "),
              std::string::npos)
        << run.out;
    EXPECT_EQ(fileSize(dir.path("sums.md5")), -1);
    EXPECT_EQ(fileSize(dir.path("out.yuv")), -1);

    run = runTool({"--size=176x144", "--dry-run", "--framemd5=-", "out.yuv", "a.yuv"}, {dir.root});
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("Checksum file \"-\": framemd5 of the output's frames, to standard "
                           "output\n"),
              std::string::npos)
        << run.err;
}

// A checksum file written in place is opened by the run only: a dry run
// waits for no reader of a FIFO, and cuts nothing that a descriptor's name
// leads to, here its own standard output, opened as ">>" opens it.
TEST(ChecksumDryRunTest, OpensNothingWrittenInPlace) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, qcifFrameSize));
    ASSERT_EQ(mkfifo(dir.path("sums.fifo").c_str(), 0600), 0);
    writeFile(dir.path("log.txt"), "kept\n");
    const struct {
        const char *name;
        bool toLog;
    } cases[] = {{"sums.fifo", false}, {"/dev/stdout", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options{dir.root};
        if (c.toLog) {
            options.stdoutFile = "log.txt";
            options.append = true;
        }
        RunningTool tool = startTool({"--size=176x144", "--dry-run",
                                      std::string("--framemd5=") + c.name, "out.yuv", "a.yuv"},
                                     options);
        const bool ended = waitFor([&] { return !isStillRunning(tool); });
        if (!ended) { // let it go, as a reader of the FIFO would
            const int reader = open(dir.path("sums.fifo").c_str(), O_RDONLY | O_NONBLOCK);
            (void)finishTool(tool);
            close(reader);
            ADD_FAILURE() << "the dry run waited";
            continue;
        }
        RunResult run = finishTool(tool);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE((run.out + run.err).find("framemd5 of the output's frames, written in place\n"),
                  std::string::npos)
            << run.out << run.err;
        EXPECT_EQ(readFile(dir.path("log.txt")), "kept\n");
    }
}

} // namespace
