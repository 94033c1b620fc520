// --dry-run: the join as planned, line by line, with nothing written and no
// stream opened; and every refusal that a run makes before it touches the
// output, made with the same text and status.
#include "clips.h"
#include "tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The size of one 416x240 yuv420p frame: 416*240 = 99840 luma bytes plus two quarter-size chroma
// planes of 24960 each, 149760 in all, the figure the expected output line shows.
const size_t wvgaFrame = yuv420pFrameSize(416, 240);
// Put into an output before a run, so that reading it back afterward tells whether the run touched
// an existing file.
const std::string oldOutput = "an output from before";
const std::string qcif = "--size=176x144";
// 38016 is one 176x144 yuv420p frame: 25344 luma bytes plus half as much again for the two chroma
// planes.
const std::string qcifRawOutput = "Output \"out.yuv\": raw, 176x144 yuv420p, 38016 bytes a frame\n";
// The y4m form of the same line adds the rate and progressive flag, F25:1 Ip, that the y4m cases
// expect.
const std::string qcifY4mOutput =
    "Output \"out.y4m\": y4m, 176x144 yuv420p F25:1 Ip, 38016 bytes a frame\n";

// Reduces a file list to its names so it can be compared with what namesIn finds; as a set it
// ignores order, so the comparison asks only that the directory hold exactly these names, with
// nothing created beside them.
std::set<std::string> namesOf(const Files &files) {
    std::set<std::string> names;
    for (const auto &file : files)
        names.insert(file.first);
    return names;
}

// --- A join of named raw files and a y4m file ----------------------------------

TEST(DryRun, ShowsWhereEachPropertyAndFrameComesFrom) {
    TempDir dir;
    // Three inputs of 416x240 frames: 40 whole frames, 25 whole frames with 50000 bytes after
    // them, and a y4m file of 12 records whose header names its own size, format and rate.
    const Files files = {
        {"RaceHorses_416x240_30.yuv", clipBytes(1, 40, 0, wvgaFrame)},
        {"BQSquare_416x240_60.yuv", clipBytes(2, 25, 50000, wvgaFrame)},
        {"intro.y4m", "YUV4MPEG2 W416 H240 F30:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                          y4mRecords(3, 0, 12, wvgaFrame)}};
    // ASSERT rather than EXPECT: with the inputs not written, every later check would fail for the
    // wrong reason.
    ASSERT_TRUE(writeFiles(dir, files));

    // The first name is the output; the :5- range takes frames 5 to 24 of the second input, so 40
    // + 20 + 12 = 72 frames would be written.
    RunResult run =
        runTool(withDryRun({"--frame-rate=30", "joined.y4m", "RaceHorses_416x240_30.yuv",
                            "BQSquare_416x240_60.yuv:5-", "intro.y4m"}),
                {dir.root});

    // Size and format are credited to the header of intro.y4m although it is the last input, and
    // the rate to --frame-rate although the header's F30:1 agrees; the 50000 leftover bytes are
    // reported but not taken.
    EXPECT_EQ(withoutOutputFileLine(run.out),
              banner +
                  "Output \"joined.y4m\": y4m, 416x240 yuv420p F30:1 Ip, 149760 bytes a frame\n"
                  "Size from the header of \"intro.y4m\", pixel format from the header of "
                  "\"intro.y4m\", frame rate from --frame-rate\n"
                  "Input \"RaceHorses_416x240_30.yuv\": raw, 40 whole frames, takes 0-39\n"
                  "Input \"BQSquare_416x240_60.yuv:5-\": raw, 25 whole frames and 50000 bytes "
                  "more, takes 5-24\n"
                  "Input \"intro.y4m\": y4m, 12 whole frames, takes 0-11\n"
                  "Would write 72 frames.\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // The directory must hold only the three inputs: a dry run that created joined.y4m, even
    // empty, fails here.
    EXPECT_EQ(namesIn(dir.root), namesOf(files)) << "joined.y4m was created";
}

// --- Inputs, ranges and what is left over -----------------------------------

struct DryRunCase {
    // Names the generated test through the lambda at the end of the instantiation, and is all that
    // PrintTo shows.
    const char *title;
    // Written into a fresh directory before the run, and the exact set of names expected in it
    // afterward.
    Files files;
    std::vector<std::string> args; // after --dry-run
    std::string text;              // what follows the banner
};

// Googletest calls this to print a parameter in failure messages; printing only the title keeps
// whole frames of file bytes out of them.
void PrintTo(const DryRunCase &c, std::ostream *os) {
    *os << c.title;
}

class DryRunTest : public testing::TestWithParam<DryRunCase> {};

TEST_P(DryRunTest, ShowsTheJoinAndWritesNothing) {
    const DryRunCase &c = GetParam();
    // Each case gets its own TempDir, so files written for one case cannot satisfy another.
    TempDir dir;
    ASSERT_TRUE(writeFiles(dir, c.files));

    // The run is given dir.root, the directory the case's relative names were written under.
    RunResult run = runTool(withDryRun(c.args), {dir.root});

    EXPECT_EQ(withoutOutputFileLine(run.out), banner + c.text);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // No file may be added or removed: the output named in args must not appear.
    EXPECT_EQ(namesIn(dir.root), namesOf(c.files));
}

// Eight whole frames and 100 bytes of a ninth.
const std::string eightAndABit = clipBytes(1, 8, 100, qcifFrameSize);
// Six whole records, then a seventh cut short: its line and 1000 bytes.
const std::string sixRecordsAndABit = qcifHeader + y4mRecords(2, 0, 6) + "FRAME\n" +
                                      stampedFrame(2, 6, qcifFrameSize).substr(0, 1000);

// Worked counts: a.yuv holds 8 frames and 100 bytes, so its ranges 0-7, 5-7, 3 and 2-4 take 8 + 3
// + 1 + 3 = 15, and short.yuv, one byte under a frame, takes none. In p.y4m the cut record leaves
// its 6-byte FRAME line plus 1000 bytes, hence 1006 more; its ranges take 3 + 1 + 1 + 6 = 11. A
// gray frame is 176*144 = 25344 bytes, so g.yuv holds 3 frames and 5 bytes. The 10-bit inputs are
// sized as two 8-bit frames and are shown as two.
INSTANTIATE_TEST_SUITE_P(
    Inputs, DryRunTest,
    testing::Values(
        DryRunCase{"RawRangesLeftoversAndNoWholeFrame",
                   {{"a.yuv", eightAndABit},
                    {"short.yuv", clipBytes(2, 0, qcifFrameSize - 1, qcifFrameSize)}},
                   {qcif, "out.yuv", "a.yuv", "a.yuv:5-", "a.yuv:3", "a.yuv:2-4", "short.yuv"},
                   qcifRawOutput + "Size from --size, pixel format from the default\n" +
                       "Input \"a.yuv\": raw, 8 whole frames and 100 bytes more, takes 0-7\n"
                       "Input \"a.yuv:5-\": raw, 8 whole frames and 100 bytes more, takes 5-7\n"
                       "Input \"a.yuv:3\": raw, 8 whole frames and 100 bytes more, takes 3-3\n"
                       "Input \"a.yuv:2-4\": raw, 8 whole frames and 100 bytes more, takes 2-4\n"
                       "Input \"short.yuv\": raw, 0 whole frames and 38015 bytes more, takes "
                       "none\n"
                       "Would write 15 frames.\n"},
        DryRunCase{"Y4mRangesLeftoversAndNoRecord",
                   {{"p.y4m", sixRecordsAndABit}, {"empty.y4m", qcifHeader}},
                   {"out.y4m", "p.y4m:2-4", "p.y4m:5-", "p.y4m:3", "p.y4m", "empty.y4m"},
                   qcifY4mOutput +
                       "Size from the header of \"p.y4m:2-4\", pixel format from the header of "
                       "\"p.y4m:2-4\", frame rate from the header of \"p.y4m:2-4\"\n"
                       "Input \"p.y4m:2-4\": y4m, 6 whole frames and 1006 bytes more, takes 2-4\n"
                       "Input \"p.y4m:5-\": y4m, 6 whole frames and 1006 bytes more, takes 5-5\n"
                       "Input \"p.y4m:3\": y4m, 6 whole frames and 1006 bytes more, takes 3-3\n"
                       "Input \"p.y4m\": y4m, 6 whole frames and 1006 bytes more, takes 0-5\n"
                       "Input \"empty.y4m\": y4m, 0 whole frames, takes none\n"
                       "Would write 11 frames.\n"},
        // A raw output has no frame rate to show.
        DryRunCase{"Y4mAndRawIntoRaw",
                   {{"b.y4m", qcifHeader + y4mRecords(3, 0, 4)}, {"a.yuv", eightAndABit}},
                   {"out.yuv", "b.y4m", "a.yuv:6-"},
                   qcifRawOutput +
                       "Size from the header of \"b.y4m\", pixel format from the header of "
                       "\"b.y4m\"\n"
                       "Input \"b.y4m\": y4m, 4 whole frames, takes 0-3\n"
                       "Input \"a.yuv:6-\": raw, 8 whole frames and 100 bytes more, takes 6-7\n"
                       "Would write 6 frames.\n"},
        // No hint under samples that look 10-bit where the option chose the
        // format, nor under a frame too small to tell.
        DryRunCase{"NoHintWhereTheOptionChoseTheFormat",
                   {{"c.yuv", clipBytesInTenBits(1, 1, 0, 2 * qcifFrameSize)}},
                   {qcif, "--pixel-format=yuv420p", "out.yuv", "c.yuv"},
                   qcifRawOutput + "Size from --size, pixel format from --pixel-format\n" +
                       "Input \"c.yuv\": raw, 2 whole frames, takes 0-1\n"
                       "Would write 2 frames.\n"},
        DryRunCase{"NoHintUnderATinyFrame",
                   {{"t.yuv", clipBytesInTenBits(1, 1, 0, 2 * yuv420pFrameSize(32, 32))}},
                   {"--size=32x32", "out.yuv", "t.yuv"},
                   "Output \"out.yuv\": raw, 32x32 yuv420p, 1536 bytes a frame\n"
                   "Size from --size, pixel format from the default\n"
                   "Input \"t.yuv\": raw, 2 whole frames, takes 0-1\n"
                   "Would write 2 frames.\n"},
        DryRunCase{"RawIntoY4mAtAnotherFormatAndRate",
                   {{"g.yuv", std::string(3 * 176 * 144 + 5, 'g')}},
                   {qcif, "--pixel-format=gray", "--frame-rate=ntsc", "out.y4m", "g.yuv"},
                   "Output \"out.y4m\": y4m, 176x144 gray F30000:1001 Ip, 25344 bytes a frame\n"
                   "Size from --size, pixel format from --pixel-format, frame rate from "
                   "--frame-rate\n"
                   "Input \"g.yuv\": raw, 3 whole frames and 5 bytes more, takes 0-2\n"
                   "Would write 3 frames.\n"}),
    [](const testing::TestParamInfo<DryRunCase> &info) { return std::string(info.param.title); });

// --- Where each property of the frames came from ----------------------------

struct SourceCase {
    const char *title;
    // Written into the test's directory; unlike DryRunTest, the names left afterward are not
    // checked.
    Files files;
    std::vector<std::string> args; // after --dry-run
    std::string sourceLine;        // the line after the output's
};

// As for DryRunCase, only the title is printed.
void PrintTo(const SourceCase &c, std::ostream *os) {
    *os << c.title;
}

// The n-th line of a text, from 0, with its line feed; "" when it has fewer.
std::string lineOf(const std::string &text, int n) {
    // The lines are read one by one into line, so after the loop it holds the n-th; a text with
    // fewer than n + 1 lines returns "" as soon as getline fails, and an empty text returns "" for
    // any n.
    std::istringstream lines(text);
    std::string line;
    for (int i = 0; i <= n; ++i) {
        if (!std::getline(lines, line))
            return "";
    }
    // The line feed is added back because getline drops it, so a last line without one still
    // compares equal to an expected line that has it.
    return line + "\n";
}

class DryRunSourceTest : public testing::TestWithParam<SourceCase> {};

TEST_P(DryRunSourceTest, NamesWhereTheFramesCameFrom) {
    const SourceCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(writeFiles(dir, c.files));

    RunResult run = runTool(withDryRun(c.args), {dir.root});

    // Index 2 is counted over the whole text, banner first, so it lands on the line after the
    // output's only while the lines before it keep their count; run.out is printed on a mismatch
    // to show where it fell.
    EXPECT_EQ(lineOf(withoutOutputFileLine(run.out), 2), c.sourceLine) << run.out;
    // Only the source line and status are checked; the rest of the plan is left to DryRunTest.
    EXPECT_EQ(run.status, 0);
}

// Two whole 176x144 yuv420p frames, with nothing in a name or header saying so.
const std::string plain = clipBytes(1, 2, 0, qcifFrameSize);

// In Options, each option overrides the 50fps the name declares. In OptionOverAName the size still
// comes from the name while the option takes the format, and a raw output shows no rate. The gray
// file is 25344 bytes, one frame of its named size and format. NamesIgnoredBesideAHeader names
// 352x288 nv12, yet with names ignored the y4m header gives both size and format.
INSTANTIATE_TEST_SUITE_P(
    Sources, DryRunSourceTest,
    testing::Values(
        SourceCase{"Options",
                   {{"Clip_50fps.yuv", plain}, {"a.y4m", qcifHeader + y4mRecords(2, 0, 1)}},
                   {qcif, "--pixel-format=yuv420p", "--frame-rate=60", "out.y4m", "Clip_50fps.yuv",
                    "a.y4m"},
                   "Size from --size, pixel format from --pixel-format, frame rate from "
                   "--frame-rate\n"},
        // The first y4m input, not the first input, and before any name (a
        // name of another rate would be refused).
        SourceCase{"Header",
                   {{"Clip_176x144_25fps.yuv", plain}, {"a.y4m", qcifHeader + y4mRecords(2, 0, 1)}},
                   {"out.y4m", "Clip_176x144_25fps.yuv", "a.y4m"},
                   "Size from the header of \"a.y4m\", pixel format from the header of "
                   "\"a.y4m\", frame rate from the header of \"a.y4m\"\n"},
        // The first name that declares each, not the first input.
        SourceCase{
            "Name",
            {{"plain.yuv", plain}, {"Clip_176x144_50fps_gray.yuv", std::string(176 * 144, 'g')}},
            {"out.y4m", "plain.yuv", "Clip_176x144_50fps_gray.yuv"},
            "Size from the name of \"Clip_176x144_50fps_gray.yuv\", pixel format from the "
            "name of \"Clip_176x144_50fps_gray.yuv\", frame rate from the name of "
            "\"Clip_176x144_50fps_gray.yuv\"\n"},
        SourceCase{"Default",
                   {{"plain.yuv", plain}},
                   {"out.y4m", "plain.yuv"},
                   "Size from the default, pixel format from the default, frame rate from the "
                   "default\n"},
        SourceCase{"OptionOverAName",
                   {{"Clip_176x144_50fps.yuv", plain}},
                   {"--pixel-format=gray", "out.yuv", "Clip_176x144_50fps.yuv"},
                   "Size from the name of \"Clip_176x144_50fps.yuv\", pixel format from "
                   "--pixel-format\n"},
        SourceCase{"NamesIgnored",
                   {{"plain.yuv", plain}, {"Clip_176x144_50fps_gray.yuv", plain}},
                   {"--ignore-names", "out.y4m", "plain.yuv", "Clip_176x144_50fps_gray.yuv"},
                   "Size from the default, pixel format from the default, frame rate from the "
                   "default\n"},
        SourceCase{"NamesIgnoredBesideAHeader",
                   {{"Clip_352x288_nv12.yuv", plain}, {"a.y4m", qcifHeader + y4mRecords(2, 0, 1)}},
                   {"--ignore-names", "out.yuv", "Clip_352x288_nv12.yuv", "a.y4m"},
                   "Size from the header of \"a.y4m\", pixel format from the header of "
                   "\"a.y4m\"\n"}),
    [](const testing::TestParamInfo<SourceCase> &info) { return std::string(info.param.title); });

// --- The hint under an input whose samples look 10-bit ----------------------

struct HintCase {
    const char *title;
    std::string input;             // holds one 416x240 frame of yuv420p10le
    std::vector<std::string> args; // after --dry-run, before the input
    std::string options;           // that the hint gives
};

void PrintTo(const HintCase &c, std::ostream *os) {
    *os << c.title;
}

class DryRunHintTest : public testing::TestWithParam<HintCase> {};

// The hint gives the options that join the input at its 10-bit twin: with a
// name that would refuse that format, --ignore-names and what the names gave.
TEST_P(DryRunHintTest, GivesOptionsThatJoinTheInput) {
    const HintCase &c = GetParam();
    TempDir dir;
    // One 10-bit frame fills 2 * 149760 = 299520 bytes; read as 8-bit yuv420p these are two whole
    // frames, read in the hinted format one, as the second run checks.
    writeFile(dir.path(c.input), clipBytesInTenBits(1, 1, 0, 2 * wvgaFrame));
    std::vector<std::string> args = withDryRun(c.args);
    // The input goes last, after the case's options and output name.
    args.push_back(c.input);

    RunResult run = runTool(args, {dir.root});

    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(lineOf(withoutOutputFileLine(run.out), 4),
              "  its samples look like 10-bit: try " + c.options + "\n")
        << run.out;
    // Splits the hint at whitespace into separate arguments for a second dry run.
    std::istringstream options(c.options);
    std::vector<std::string> taken = {"--dry-run"};
    for (std::string option; options >> option;)
        taken.push_back(option);
    // The second run's order: --dry-run, the hinted options, the case's own arguments, then the
    // input.
    taken.insert(taken.end(), c.args.begin(), c.args.end());
    taken.push_back(c.input);
    // The hint must work as given: the second run is accepted and reads the input as 1 whole
    // frame, with no bytes left over.
    RunResult hinted = runTool(taken, {dir.root});
    EXPECT_EQ(hinted.status, 0) << hinted.out;
    EXPECT_EQ(lineOf(withoutOutputFileLine(hinted.out), 3),
              "Input \"" + c.input + "\": raw, 1 whole frames, takes 0-0\n")
        << hinted.out;
}

// The hinted options grow with what the name fixes. A name giving only the size needs just the
// format, since the option outranks the yuv420p the size implies; a name saying 8bit would refuse
// yuv420p10le, so the hint adds --ignore-names and restates the size, and, where the name has a
// rate, that too as 30:1. Where the case already ignores names and sets the size, only the format
// is given.
INSTANTIATE_TEST_SUITE_P(
    Hints, DryRunHintTest,
    testing::Values(
        HintCase{"NoName", "c.yuv", {"--size=416x240", "out.yuv"}, "--pixel-format=yuv420p10le"},
        // The yuv420p a size implies yields to the option.
        HintCase{"NamedForItsSize", "c_416x240.yuv", {"out.yuv"}, "--pixel-format=yuv420p10le"},
        HintCase{"NamedForEightBits",
                 "c_416x240_8bit.yuv",
                 {"out.yuv"},
                 "--pixel-format=yuv420p10le --ignore-names --size=416x240"},
        HintCase{"NamedForEightBitsAndARate",
                 "c_416x240_30fps_420.yuv",
                 {"out.y4m"},
                 "--pixel-format=yuv420p10le --ignore-names --size=416x240 --frame-rate=30:1"},
        HintCase{"NamesIgnored",
                 "c_416x240_8bit.yuv",
                 {"--ignore-names", "--size=416x240", "out.yuv"},
                 "--pixel-format=yuv420p10le"}),
    [](const testing::TestParamInfo<HintCase> &info) { return std::string(info.param.title); });

// --- FIFOs are not opened ---------------------------------------------------

// errno of a writer that opens the FIFO without waiting, 0 when it could:
// ENXIO says that nothing has it open for reading.
int writerOpenError(const std::string &fifo) {
    // With O_NONBLOCK, POSIX makes a write-only open of a FIFO fail at once with ENXIO when no
    // process has it open for reading, instead of blocking; O_CLOEXEC keeps the descriptor from
    // reaching any child started meanwhile.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // Closed at once so the probe does not itself leave a writer on the FIFO.
    close(fd);
    return 0;
}

struct FifoCase {
    const char *title;
    std::vector<std::string> args; // after --dry-run; the FIFO is live.y4m
    std::string text;              // what follows the banner
};

void PrintTo(const FifoCase &c, std::ostream *os) {
    *os << c.title;
}

class DryRunFifoTest : public testing::TestWithParam<FifoCase> {};

// A run that opened the FIFO would wait for a writer; a writer that came
// while it had the FIFO open would find a reader.
TEST_P(DryRunFifoTest, IsShownWithoutBeingOpened) {
    const FifoCase &c = GetParam();
    TempDir dir;
    // 12345 bytes; in First, where the FIFO comes before anything that gives a size, this raw
    // input is shown by its byte count.
    writeFile(dir.path("x.yuv"), std::string(12345, 'x'));
    // Three frames and 10 bytes: the 3 that Later counts toward its 5.
    writeFile(dir.path("c.yuv"), clipBytes(1, 3, 10, qcifFrameSize));
    // Twelve records; Later's a.y4m:10- takes frames 10 and 11, the other 2 of its 5.
    writeFile(dir.path("a.y4m"), qcifHeader + y4mRecords(2, 0, 12));
    const std::string fifo = dir.path("live.y4m");
    // ASSERT: without the FIFO the test would prove nothing.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // startTool returns while the tool runs, so the FIFO can be probed during the run.
    RunningTool tool = startTool(withDryRun(c.args), {dir.root});
    // Starts at ENXIO and is probed only while it stays ENXIO, so the first other result, such as
    // a successful open showing that the tool held the FIFO for reading, is kept.
    int errorWhileRunning = ENXIO;
    // Each check probes the FIFO before asking whether the tool has ended.
    const bool ended = waitFor([&] {
        if (errorWhileRunning == ENXIO)
            errorWhileRunning = writerOpenError(fifo);
        return !isStillRunning(tool);
    });
    // A run that opened the FIFO would block waiting for a writer; killing it lets finishTool
    // collect it and the expectations below report the failure.
    if (!ended)
        kill(tool.pid, SIGKILL);
    RunResult run = finishTool(tool);

    EXPECT_TRUE(ended) << "the dry run waited";
    // strerror shows what errorWhileRunning held; 0 there means an open succeeded.
    EXPECT_EQ(errorWhileRunning, ENXIO) << strerror(errorWhileRunning);
    // Probed again after the end, so no reader may be left behind either.
    EXPECT_EQ(writerOpenError(fifo), ENXIO);
    EXPECT_EQ(withoutOutputFileLine(run.out), banner + c.text);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    // fileSize of -1 is taken as absent: out.yuv was not created.
    EXPECT_EQ(fileSize(dir.path("out.yuv")), -1);
}

// In Later the size comes from --size and the format from a.y4m:10- even though it follows the
// FIFO; the known frames, 3 of c.yuv and 2 of a.y4m, give 5.
INSTANTIATE_TEST_SUITE_P(
    Fifos, DryRunFifoTest,
    testing::Values(
        // Nothing is known of the frames until the FIFO is read: raw inputs
        // are shown by their length, y4m inputs by their own frames.
        FifoCase{"First",
                 {"out.yuv", "live.y4m", "x.yuv", "a.y4m"},
                 "Output \"out.yuv\": raw, frames not known until \"live.y4m\" is read\n"
                 "Input \"live.y4m\": a pipe, read when joined\n"
                 "Input \"x.yuv\": raw, 12345 bytes\n"
                 "Input \"a.y4m\": y4m, 12 whole frames, takes 0-11\n"
                 "Would write frames not known until \"live.y4m\" is read.\n"},
        FifoCase{"Later",
                 {qcif, "out.yuv", "c.yuv", "live.y4m", "a.y4m:10-"},
                 qcifRawOutput +
                     "Size from --size, pixel format from the header of \"a.y4m:10-\"\n" +
                     "Input \"c.yuv\": raw, 3 whole frames and 10 bytes more, takes 0-2\n"
                     "Input \"live.y4m\": a pipe, read when joined\n"
                     "Input \"a.y4m:10-\": y4m, 12 whole frames, takes 10-11\n"
                     "Would write 5 frames, and what the pipes hold.\n"}),
    [](const testing::TestParamInfo<FifoCase> &info) { return std::string(info.param.title); });

// --- The output and the inputs ----------------------------------------------

TEST(DryRunOutput, IsLeftAsItWasOrNotCreated) {
    // Each pass uses its own TempDir: one with an existing output holding oldOutput, one with none
    // at all.
    for (const bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "existing output" : "missing output");
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, qcifFrameSize));
        if (exists)
            writeFile(dir.path("out.yuv"), oldOutput);

        RunResult run = runTool(withDryRun({qcif, "out.yuv", "a.yuv"}), {dir.root});

        EXPECT_EQ(run.status, 0) << run.out;
        // An existing output must keep its old bytes, and a missing one must still read as
        // missing.
        EXPECT_EQ(readFile(dir.path("out.yuv")), exists ? oldOutput : "<missing>");
    }
}

// A missing input is refused as the run refuses it, before the output.
TEST(DryRunInputs, MissingInputIsRefused) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, qcifFrameSize));

    // nope.yuv follows a valid input, so the refusal is not just of the first input.
    RunResult run = runTool(withDryRun({qcif, "out.yuv", "a.yuv", "nope.yuv"}), {dir.root});

    // The refusal goes to standard output while err stays empty; status 2 marks an input the run
    // aborted on.
    EXPECT_EQ(run.out, banner + "Input file \"nope.yuv\" not found, aborting\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(fileSize(dir.path("out.yuv")), -1);
}

// --- Refusals the run makes before touching the output ----------------------

struct RefusalCase {
    const char *title;
    Files files;
    std::vector<std::string> args; // of the run; the dry run adds --dry-run
    std::string text;              // what follows the banner
    int status;
    std::string outputName = "out.yuv"; // holds oldOutput before both runs
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.title;
}

class DryRunRefusalTest : public testing::TestWithParam<RefusalCase> {
  protected:
    // Each call builds a fresh TempDir with the case's files and oldOutput under outputName, so
    // the run and the dry run start from identical directories and neither sees what the other
    // left.
    RunResult runIn(const std::vector<std::string> &args) {
        const RefusalCase &c = GetParam();
        TempDir dir;
        // EXPECT_TRUE, not ASSERT_TRUE: Googletest's fatal assertions can only be used in
        // functions returning void, and this one returns the result.
        EXPECT_TRUE(writeFiles(dir, c.files));
        writeFile(dir.path(c.outputName), oldOutput);
        RunResult run = runTool(args, {dir.root});
        // Whichever run it is, a refusal must leave the existing output byte for byte as it was.
        EXPECT_EQ(readFile(dir.path(c.outputName)), oldOutput);
        return run;
    }
};

TEST_P(DryRunRefusalTest, IsTheRunsRefusal) {
    const RefusalCase &c = GetParam();

    // The real run goes first and its text is checked against the case; the dry run then has to
    // match it.
    RunResult run = runIn(c.args);
    RunResult dry = runIn(withDryRun(c.args));

    EXPECT_EQ(run.out, banner + c.text);
    EXPECT_EQ(run.status, c.status);
    // out, err and status must be identical, so the dry run refuses at the same point and in the
    // same words as the run.
    EXPECT_EQ(dry.out, run.out);
    EXPECT_EQ(dry.err, run.err);
    EXPECT_EQ(dry.status, run.status);
}

// Four whole 176x144 frames: enough for a.yuv:0-1 but not for 2-9.
const std::string a4 = clipBytes(1, 4, 0, qcifFrameSize);
// Six y4m records under the 176x144 header, so a.y4m:8 lies past its end.
const std::string y4m6 = qcifHeader + y4mRecords(2, 0, 6);

// Status 2 goes with refusals of an input file, whose text ends in aborting; status 1 with a bad
// option, range, size or format. A 30000x30000 rgba64le frame, at 8 bytes a pixel, would need
// 7,200,000,000 bytes. The header of w.y4m lacks its width. In NameOfAnotherSize the second file's
// bytes fit the first input's frame size; the size in its name is what differs.
INSTANTIATE_TEST_SUITE_P(
    Refusals, DryRunRefusalTest,
    testing::Values(
        RefusalCase{"NameOfAnotherSize",
                    {{"RaceHorses_416x240_30.yuv", clipBytes(1, 1, 0, wvgaFrame)},
                     {"Other_832x480_30.yuv", clipBytes(2, 1, 0, wvgaFrame)}},
                    {"out.yuv", "RaceHorses_416x240_30.yuv", "Other_832x480_30.yuv"},
                    "Input file \"Other_832x480_30.yuv\" is named as 832x480 yuv420p frames, not "
                    "416x240 yuv420p, aborting\n",
                    2},
        RefusalCase{"Y4mOfAnotherSize",
                    {{"a.y4m", y4m6},
                     {"d.y4m", "YUV4MPEG2 W352 H288 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                                   y4mRecords(3, 0, 1, yuv420pFrameSize(352, 288))}},
                    {"out.y4m", "a.y4m", "d.y4m"},
                    "Input file \"d.y4m\" has frames of 352x288 yuv420p F25:1 Ip, not 176x144 "
                    "yuv420p F25:1 Ip, aborting\n",
                    2,
                    "out.y4m"},
        RefusalCase{"RawRangePastTheEnd",
                    {{"a.yuv", a4}},
                    {qcif, "out.yuv", "a.yuv:0-1", "a.yuv:2-9"},
                    "Input file \"a.yuv:2-9\" ends before frame 4, aborting\n",
                    2},
        RefusalCase{"Y4mRangePastTheEnd",
                    {{"a.y4m", y4m6}},
                    {"out.yuv", "a.y4m:8"},
                    "Input file \"a.y4m:8\" ends before frame 8, aborting\n",
                    2},
        RefusalCase{"EmptyRange",
                    {{"a.yuv", a4}},
                    {qcif, "out.yuv", "a.yuv:5-2"},
                    "Frame range \"a.yuv:5-2\" is empty\n",
                    1},
        RefusalCase{"BadY4mHeader",
                    {{"a.y4m", y4m6}, {"w.y4m", "YUV4MPEG2 H144 F25:1\n" + y4mRecords(4, 0, 1)}},
                    {"out.y4m", "a.y4m", "w.y4m"},
                    "Input file \"w.y4m\" is not a y4m file that can be read, aborting\n",
                    2,
                    "out.y4m"},
        RefusalCase{"UnknownOption",
                    {{"a.yuv", a4}},
                    {"--colour", "out.yuv", "a.yuv"},
                    "Option \"--colour\" is not known\n",
                    1},
        RefusalCase{"SizeTooLargeForItsFormat",
                    {{"huge_30000x30000_rgba64le.yuv", a4}},
                    {"out.yuv", "huge_30000x30000_rgba64le.yuv"},
                    "Frame size \"30000x30000\" is too large\n",
                    1},
        RefusalCase{"FormatY4mCannotHold",
                    {{"a.yuv", a4}},
                    {qcif, "--pixel-format=nv12", "out.y4m", "a.yuv"},
                    "Pixel format \"nv12\" cannot be written as y4m\n",
                    1,
                    "out.y4m"},
        RefusalCase{"InputThatIsTheOutput",
                    {{"a.yuv", a4}},
                    {qcif, "out.yuv", "a.yuv", "out.yuv"},
                    "Input file \"out.yuv\" not found, aborting\n",
                    2}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.title); });

} // namespace
