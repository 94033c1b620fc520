// y4m inputs and outputs end to end: joined, converted, sized from their
// headers, and refused when they cannot be read or do not fit.
#include "clips.h"
#include "file_join_case.h"
#include "frame_description.h"
#include "tool_runner.h"
#include "y4m_format.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The shared y4m header that opens each y4m clip below and every expected y4m output built from
// them.
const std::string header = qcifHeader;
// Clip 1's three records after the header; the joins below pair it with b for 3 + 4 = 7 frames,
// the count in done7.
const std::string a = header + y4mRecords(1, 0, 3);
const std::string b = header + y4mRecords(2, 0, 4);
// Raw input with two frames of clip 3 and 100 bytes after them, as the third argument of clipBytes
// adds in the warning test; only the two whole frames reach each join of it.
const std::string rawC = clipBytes(3, 2, 100, qcifFrameSize);
// The expected raw output of a and b: the seven frames' bytes alone, with no header and no FRAME
// lines.
const std::string frames = clipBytes(1, 3, 0, qcifFrameSize) + clipBytes(2, 4, 0, qcifFrameSize);
// The expected y4m join of a and b: one header, then a's three records and b's four, since b's own
// header is not repeated.
const std::string joined = header + y4mRecords(1, 0, 3) + y4mRecords(2, 0, 4);
const std::string done7 = "Done writing 7 frames.\n";
// A 352x288 header used to make an input whose frame size differs from the qcif clips.
const std::string header352 = "YUV4MPEG2 W352 H288 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
const std::string other = header352 + y4mRecords(4, 0, 1, yuv420pFrameSize(352, 288));
// Some cases put this in the output before the run, and expect the same text after it when the run
// is refused before the output is opened.
const std::string oldOutput = "an output from before";

// Standard error text for a y4m input the tool cannot parse; every case that expects it also
// expects exit status 2.
std::string unreadable(const std::string &name) {
    return "Input file \"" + name + "\" is not a y4m file that can be read, aborting\n";
}

// Each FileJoinCase is written into a temporary directory and checked by the shared expectJoin for
// its console text, exit status and output.
class Y4mJoinTest : public testing::TestWithParam<FileJoinCase> {};

TEST_P(Y4mJoinTest, PrintsExitsAndWritesAsExpected) {
    expectJoin(GetParam());
}

// The cases cover y4m to y4m and to raw, and raw to y4m with the header written by ffmpeg. A raw
// input between y4m inputs takes its size from the first y4m header. XLENGTH and FRAME parameters
// are not copied to the output, and F50:2 counts as equal to F25:1. A record cut short at the end
// of an input is left out. Frames that do not match are refused with status 2, while rate and
// interlacing must match only for y4m output. Bad options stop the run with status 1.
INSTANTIATE_TEST_SUITE_P(
    Y4m, Y4mJoinTest,
    testing::Values(
        FileJoinCase{"Y4mAndY4mMakeY4m",
                     {{"a.y4m", a}, {"b.y4m", b}},
                     {"out.y4m", "a.y4m", "b.y4m"},
                     done7,
                     0,
                     joined},
        FileJoinCase{"Y4mToRaw",
                     {{"a.y4m", a}, {"b.y4m", b}},
                     {"out.yuv", "a.y4m", "b.y4m"},
                     done7,
                     0,
                     frames,
                     "out.yuv"},
        FileJoinCase{"RawToY4mWithTheHeaderFfmpegWrites",
                     {{"c.yuv", rawC}},
                     {"--size=176x144", "out.y4m", "c.yuv"},
                     "Done writing 2 frames.\n",
                     0,
                     header + y4mRecords(3, 0, 2)},
        FileJoinCase{"RawTakesItsFramesFromTheY4mHeader",
                     {{"a.y4m", a}, {"c.yuv", rawC}, {"b.y4m", b}},
                     {"out.y4m", "a.y4m", "c.yuv", "b.y4m"},
                     "Done writing 9 frames.\n",
                     0,
                     header + y4mRecords(1, 0, 3) + y4mRecords(3, 0, 2) + y4mRecords(2, 0, 4)},
        FileJoinCase{"OutputFormatOptionWinsOverTheName",
                     {{"a.y4m", a}},
                     {"--output-format=raw", "out.y4m", "a.y4m"},
                     "Done writing 3 frames.\n",
                     0,
                     clipBytes(1, 3, 0, qcifFrameSize)},
        FileJoinCase{"OutputNameEndingInY4mInAnyCase",
                     {{"a.y4m", a}},
                     {"OUT.Y4M", "a.y4m"},
                     "Done writing 3 frames.\n",
                     0,
                     a,
                     "OUT.Y4M"},
        FileJoinCase{"FrameParametersAreDropped",
                     {{"p.y4m", header + y4mRecords(1, 0, 2, qcifFrameSize, "FRAME Ip XTAG=0\n") +
                                    y4mRecords(1, 2, 1)}},
                     {"out.y4m", "p.y4m"},
                     "Done writing 3 frames.\n",
                     0,
                     a},
        FileJoinCase{"LengthTagIsDropped",
                     {{"l.y4m", "YUV4MPEG2 W176 H144 F25:1 Ip XLENGTH=3 A0:0 C420jpeg\n" +
                                    y4mRecords(1, 0, 3)},
                      {"b.y4m", b}},
                     {"out.y4m", "l.y4m", "b.y4m"},
                     done7,
                     0,
                     "YUV4MPEG2 W176 H144 F25:1 Ip A0:0 C420jpeg\n" + y4mRecords(1, 0, 3) +
                         y4mRecords(2, 0, 4)},
        FileJoinCase{"RateIsComparedAsANumber",
                     {{"h.y4m", "YUV4MPEG2 W176 H144 F50:2 Ip C420jpeg\n" + y4mRecords(1, 0, 3)},
                      {"b.y4m", b}},
                     {"out.y4m", "h.y4m", "b.y4m"},
                     done7,
                     0,
                     "YUV4MPEG2 W176 H144 F50:2 Ip C420jpeg\n" + y4mRecords(1, 0, 3) +
                         y4mRecords(2, 0, 4)},
        FileJoinCase{"RecordCutShortInItsFrameLine",
                     {{"a.y4m", a + "FRA"}, {"b.y4m", b}},
                     {"out.y4m", "a.y4m", "b.y4m"},
                     done7,
                     0,
                     joined},
        FileJoinCase{"RecordCutShortInItsBytes",
                     {{"a.y4m", a + "FRAME Ip\n" + stampedFrame(1, 3, qcifFrameSize).substr(9)},
                      {"b.y4m", b}},
                     {"out.y4m", "a.y4m", "b.y4m"},
                     done7,
                     0,
                     joined},
        // Found by the look at each input, before the output is touched.
        FileJoinCase{"CorruptDataAfterSomeFramesIsRefusedBeforeTheOutput",
                     {{"a.y4m", a + "FRAMES" + y4mRecords(1, 3, 2)}, {"b.y4m", b}},
                     {"out.y4m", "a.y4m", "b.y4m"},
                     unreadable("a.y4m"),
                     2,
                     oldOutput,
                     "out.y4m",
                     oldOutput},
        FileJoinCase{"OtherSizeIsRefusedBeforeTheOutput",
                     {{"a.y4m", a}, {"d.y4m", other}},
                     {"out.y4m", "a.y4m", "d.y4m"},
                     "Input file \"d.y4m\" has frames of 352x288 yuv420p F25:1 Ip, not 176x144 "
                     "yuv420p F25:1 Ip, aborting\n",
                     2,
                     oldOutput,
                     "out.y4m",
                     oldOutput},
        FileJoinCase{"OtherFormatIsRefusedForRawOutputToo",
                     {{"a.y4m", a}, {"g.y4m", "YUV4MPEG2 W176 H144 Cmono\n" + y4mRecords(5, 0, 1)}},
                     {"out.yuv", "a.y4m", "g.y4m"},
                     "Input file \"g.y4m\" has frames of 176x144 gray, not 176x144 yuv420p, "
                     "aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{
            "OtherRateIsRefusedForY4mOutput",
            {{"a.y4m", a}, {"r.y4m", "YUV4MPEG2 W176 H144 F30:1 Ip\n" + y4mRecords(2, 0, 4)}},
            {"out.y4m", "a.y4m", "r.y4m"},
            "Input file \"r.y4m\" has frames of 176x144 yuv420p F30:1 Ip, not 176x144 "
            "yuv420p F25:1 Ip, aborting\n",
            2,
            "<missing>"},
        FileJoinCase{
            "OtherRateJoinsIntoRaw",
            {{"a.y4m", a}, {"r.y4m", "YUV4MPEG2 W176 H144 F30:1 It\n" + y4mRecords(2, 0, 4)}},
            {"out.yuv", "a.y4m", "r.y4m"},
            done7,
            0,
            frames,
            "out.yuv"},
        FileJoinCase{
            "OtherInterlacingIsRefusedForY4mOutput",
            {{"a.y4m", a}, {"t.y4m", "YUV4MPEG2 W176 H144 F25:1 It\n" + y4mRecords(2, 0, 4)}},
            {"out.y4m", "a.y4m", "t.y4m"},
            "Input file \"t.y4m\" has frames of 176x144 yuv420p F25:1 It, not 176x144 "
            "yuv420p F25:1 Ip, aborting\n",
            2,
            "<missing>"},
        FileJoinCase{"OptionsWinOverTheHeader",
                     {{"a.y4m", a}},
                     {"--size=cif", "out.yuv", "a.y4m"},
                     "Input file \"a.y4m\" has frames of 176x144 yuv420p, not 352x288 yuv420p, "
                     "aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{"UnreadableHeaderLeavesTheOutputAsItWas",
                     {{"a.y4m", a}, {"w.y4m", "YUV4MPEG2 H144 F25:1\n" + y4mRecords(1, 0, 1)}},
                     {"out.y4m", "a.y4m", "w.y4m"},
                     unreadable("w.y4m"),
                     2,
                     oldOutput,
                     "out.y4m",
                     oldOutput},
        FileJoinCase{"FrameByFrameInterlacingIsRefused",
                     {{"m.y4m", "YUV4MPEG2 W176 H144 Im\n" + y4mRecords(1, 0, 1)}},
                     {"out.y4m", "m.y4m"},
                     unreadable("m.y4m"),
                     2,
                     "<missing>"},
        FileJoinCase{"HeaderWithoutALineFeed",
                     {{"n.y4m", "YUV4MPEG2 W176 H144 " + std::string(2000, 'X')}},
                     {"out.yuv", "n.y4m"},
                     unreadable("n.y4m"),
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{"UnknownOutputFormat",
                     {{"a.y4m", a}},
                     {"--output-format=mp4", "out.y4m", "a.y4m"},
                     "Output format \"mp4\" is not known\n",
                     1,
                     "<missing>"},
        FileJoinCase{"UnknownFrameRate",
                     {{"a.y4m", a}},
                     {"--frame-rate=fast", "out.y4m", "a.y4m"},
                     "Frame rate \"fast\" is not known\n",
                     1,
                     "<missing>"},
        FileJoinCase{"FormatY4mCannotHold",
                     {{"c.yuv", rawC}},
                     {"--size=176x144", "--pixel-format=nv12", "out.y4m", "c.yuv"},
                     "Pixel format \"nv12\" cannot be written as y4m\n",
                     1,
                     "<missing>"},
        FileJoinCase{"FrameRateOptionGoesIntoTheHeader",
                     {{"c.yuv", rawC}},
                     {"--size=176x144", "--frame-rate=ntsc", "out.y4m", "c.yuv"},
                     "Done writing 2 frames.\n",
                     0,
                     "YUV4MPEG2 W176 H144 F30000:1001 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                         y4mRecords(3, 0, 2)}),
    FileJoinCaseName());

// A y4m stream through a FIFO gives the join its frames when the join
// reaches it: it could not be read before.
TEST(Y4mStreams, FifoInputNeedsNoOptions) {
    TempDir dir;
    // The FIFO exists before the tool starts, so the tool can only read it once the test writes to
    // it.
    ASSERT_EQ(mkfifo(dir.path("live.y4m").c_str(), 0600), 0);
    writeFile(dir.path("b.y4m"), b);
    // The tool runs in the background, so the test can feed the FIFO while the tool waits on it.
    RunningTool tool = startTool({"out.y4m", "live.y4m", "b.y4m"}, {dir.root});
    // A write-only open of a FIFO blocks until a reader opens the other end, so this returns once
    // the tool has reached the input.
    int fifo = open(dir.path("live.y4m").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    // a is followed by a record one byte short, a FRAME line and a frame missing its first byte,
    // so the output must still hold only a's three frames and b's four.
    ASSERT_TRUE(writeAll(fifo, a + "FRAME\n" + stampedFrame(1, 3, qcifFrameSize).substr(1)));
    // Closing the write end gives the tool end of file on the FIFO.
    close(fifo);
    RunResult run = finishTool(tool);

    // The banner appears on standard output here, unlike the /dev/stdout case below where console
    // text moves to standard error.
    EXPECT_EQ(run.out, banner + done7);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.y4m")), joined, qcifFrameSize), "");
}

// Frames streamed to standard output, console text to standard error.
TEST(Y4mStreams, OutputToStandardOutput) {
    TempDir dir;
    writeFile(dir.path("a.y4m"), a);
    writeFile(dir.path("b.y4m"), b);

    // The name /dev/stdout does not end in .y4m, so the format has to be given as an option.
    RunResult run = runTool({"--output-format=y4m", "/dev/stdout", "a.y4m", "b.y4m"}, {dir.root});

    // Standard output carries the joined y4m bytes, so all console text is expected on standard
    // error instead.
    EXPECT_EQ(firstDifference(run.out, joined, qcifFrameSize), "");
    EXPECT_EQ(run.err, banner + done7);
    EXPECT_EQ(run.status, 0);
}

// The run waits inside the second record of a FIFO; the signal leaves the
// header and the four whole records before it.
TEST(Y4mStreams, SignalLeavesTheHeaderAndWholeRecords) {
    TempDir dir;
    writeFile(dir.path("a.y4m"), a);
    // The second input is a FIFO, so the tool finishes a.y4m and then waits on this one.
    ASSERT_EQ(mkfifo(dir.path("later.y4m").c_str(), 0600), 0);
    RunningTool tool = startTool({"out.y4m", "a.y4m", "later.y4m"}, {dir.root});
    int fifo = open(dir.path("later.y4m").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    // One whole record of clip 2, then a FRAME line and only the first 1000 bytes of its frame, so
    // the tool blocks partway through that record.
    ASSERT_TRUE(writeAll(fifo, header + y4mRecords(2, 0, 1) + "FRAME\n" +
                                   stampedFrame(2, 1, qcifFrameSize).substr(0, 1000)));
    // Header plus a's three records and later's one, each record being a six-byte "FRAME\n" line
    // and one frame; if qcifFrameSize is the 4:2:0 176x144 size, 38016, each record is 38022
    // bytes.
    const off_t fourRecords = static_cast<off_t>(header.size() + 4 * (6 + qcifFrameSize));
    // Sending the signal before the output has all four records and the tool is blocked reading
    // would test an earlier moment than the one named.
    ASSERT_TRUE(waitFor([&] {
        return sizeOfJoinBeingWritten(tool, dir.path("out.y4m")) == fourRecords &&
               isBlockedInRead(tool.pid);
    }));

    // SIGTERM arrives while the tool is blocked in the middle of the second record.
    ASSERT_EQ(kill(tool.pid, SIGTERM), 0);
    RunResult run = finishTool(tool);
    // The write end stays open until the tool has ended, so the tool never sees end of file and
    // can only stop because of the signal.
    close(fifo);

    // The tool must die from the signal rather than exit; the status is printed to show how it
    // ended otherwise.
    EXPECT_EQ(run.signal, SIGTERM) << "status " << run.status;
    // The output keeps the header and the four whole records; none of the 1000 bytes of the
    // partial record appear in it.
    EXPECT_EQ(
        firstDifference(readFile(dir.path("out.y4m")), a + y4mRecords(2, 0, 1), qcifFrameSize), "");
}

// x264 takes the length of the first FRAME line for every frame: a join of
// inputs with and without FRAME parameters must still give it every frame.
TEST(Y4mConsumers, X264EncodesEveryFrame) {
    // The test is skipped, not failed, when x264 cannot be run.
    if (std::system("x264 --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "x264 is not installed";
    TempDir dir;
    // Two records of clip 1 whose FRAME lines carry parameters; with b's four frames x264 must
    // count six in all.
    writeFile(dir.path("p.y4m"), header + y4mRecords(1, 0, 2, qcifFrameSize, "FRAME Ip XTAG=0\n"));
    writeFile(dir.path("b.y4m"), b);

    RunResult run = runTool({"out.y4m", "p.y4m", "b.y4m"}, {dir.root});
    ASSERT_EQ(run.status, 0);
    // x264 encodes the join and ffprobe counts the frames it decoded into the file "count".
    ASSERT_EQ(runShell(dir.root, "x264 --quiet --demuxer y4m -o out.264 out.y4m 2> x264.log && "
                                 "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                 "stream=nb_read_frames -of csv=p=0 out.264 > count"),
              0);

    EXPECT_EQ(readFile(dir.path("count")), "6\n");
}

// ffmpeg writes the clips; its own y4m and raw outputs of the same frames
// must equal ours byte for byte.
struct PeerCase {
    // Used only as the test name and as the printed form of the case.
    const char *title;
    // Given as "WxH", the form both ffmpeg's size option and the tool's --size take.
    const char *size;
    // Given unchanged to ffmpeg's -pix_fmt and -pixel_format and to the tool's --pixel-format.
    const char *pixelFormat;
};

void PrintTo(const PeerCase &c, std::ostream *os) {
    *os << c.title;
}

class Y4mPeerTest : public testing::TestWithParam<PeerCase> {
  protected:
    // A skip in SetUp also skips the test body, so no case fails merely because ffmpeg is missing.
    void SetUp() override {
        if (!hasFfmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Frames of a test pattern in the case's size and format, written by
    // ffmpeg with `muxer` ("rawvideo" or "yuv4mpegpipe") into `name`.
    void makeClip(const char *pattern, int frames, const std::string &muxer,
                  const std::string &name) {
        // lavfi makes frames from the test pattern at 25 frames per second; -strict -1 lets
        // ffmpeg's y4m muxer accept pixel formats it refuses by default.
        const PeerCase &c = GetParam();
        ASSERT_EQ(runShell(dir.root, std::string("ffmpeg -v error -f lavfi -i ") + pattern +
                                         "=size=" + c.size + ":rate=25 -frames:v " +
                                         std::to_string(frames) + " -pix_fmt " + c.pixelFormat +
                                         " -strict -1 -f " + muxer + " " + name),
                  0);
    }
    // ffmpeg input options for reading a headerless raw clip in the case's size and pixel format.
    std::string rawInput() const {
        const PeerCase &c = GetParam();
        return std::string(" -f rawvideo -video_size ") + c.size + " -pixel_format " +
               c.pixelFormat;
    }
    // Each test instance gets its own directory, shared by makeClip, the ffmpeg commands and the
    // tool's run.
    TempDir dir;
};

// ffmpeg and the tool each turn the same raw clip into y4m, and the two files must match byte for
// byte.
TEST_P(Y4mPeerTest, RawToY4mEqualsFfmpegs) {
    const PeerCase &c = GetParam();
    makeClip("testsrc", 3, "rawvideo", "a.yuv");
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error" + rawInput() +
                                     " -i a.yuv -strict -1 -f yuv4mpegpipe peer.y4m"),
              0);

    RunResult run = runTool({std::string("--size=") + c.size,
                             std::string("--pixel-format=") + c.pixelFormat, "out.y4m", "a.yuv"},
                            {dir.root});

    EXPECT_EQ(run.status, 0) << run.out;
    const std::string peer = readFile(dir.path("peer.y4m"));
    // The last argument is the peer file divided by its three frames.
    EXPECT_EQ(firstDifference(readFile(dir.path("out.y4m")), peer, peer.size() / 3), "");
}

TEST_P(Y4mPeerTest, JoinEqualsFfmpegsConcatAndRawOutput) {
    makeClip("testsrc", 4, "yuv4mpegpipe", "a.y4m");
    makeClip("smptebars", 3, "yuv4mpegpipe", "b.y4m");
    // The concat filter joins the two clips; -fps_mode passthrough keeps all seven frames without
    // dropping or repeating any.
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -i a.y4m -i b.y4m -filter_complex "
                                 "'[0:v][1:v]concat=n=2:v=1:a=0' -fps_mode passthrough "
                                 "-strict -1 -f yuv4mpegpipe peer.y4m"),
              0);
    // ffmpeg's raw form of its own join, compared with the tool's raw output.
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -i peer.y4m -f rawvideo peer.yuv"), 0);

    // The same two inputs are joined twice, once into each output format.
    RunResult y4m = runTool({"out.y4m", "a.y4m", "b.y4m"}, {dir.root});
    RunResult raw = runTool({"out.yuv", "a.y4m", "b.y4m"}, {dir.root});

    EXPECT_EQ(y4m.out, banner + done7);
    EXPECT_EQ(raw.out, banner + done7);
    const std::string peer = readFile(dir.path("peer.y4m"));
    // The divisor 7 is the four frames of a.y4m plus the three of b.y4m.
    EXPECT_EQ(firstDifference(readFile(dir.path("out.y4m")), peer, peer.size() / 7), "");
    const std::string peerRaw = readFile(dir.path("peer.yuv"));
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), peerRaw, peerRaw.size() / 7), "");
}

// The cases cover 8-bit 4:2:0, 10-bit 4:2:2, gray and an odd-sized 4:4:4 frame.
INSTANTIATE_TEST_SUITE_P(Formats, Y4mPeerTest,
                         testing::Values(PeerCase{"Yuv420p", "176x144", "yuv420p"},
                                         PeerCase{"Yuv422p10le", "320x240", "yuv422p10le"},
                                         PeerCase{"Gray", "176x144", "gray"},
                                         PeerCase{"Yuv444pOddSize", "175x143", "yuv444p"}),
                         [](const testing::TestParamInfo<PeerCase> &info) {
                             return std::string(info.param.title);
                         });

// Every format the tool writes as y4m it reads back, with the option that
// wrote it and without: the same frames, the same y4m. ffmpeg's own y4m of
// the frames is the tool's byte for byte, and reads back as they were.
std::vector<int> formatsWrittenAsY4m() {
    // Built when the suite is instantiated, so the list of cases follows whatever canWriteY4m
    // accepts.
    std::vector<int> formats;
    // Passing nullptr to av_pix_fmt_desc_next returns the first descriptor, and it returns nullptr
    // after the last, so the loop visits every pixel format libavutil knows.
    for (const AVPixFmtDescriptor *format = av_pix_fmt_desc_next(nullptr); format != nullptr;
         format = av_pix_fmt_desc_next(format)) {
        if (canWriteY4m(av_pix_fmt_desc_get_id(format)))
            formats.push_back(av_pix_fmt_desc_get_id(format));
    }
    return formats;
}

// Stamped frames whose 16-bit words all fit in 9 bits, the least depth of
// the formats that have a largest sample, so that none is refused.
std::string framesInNineBits(int frames, size_t frameBytes) {
    // Three frames of clip 1 in this size would be clipBytes' output unchanged; only the odd bytes
    // are altered below.
    std::string bytes = clipBytes(1, frames, 0, frameBytes);
    // Each odd byte, the high byte of a little-endian 16-bit word, keeps only its lowest bit, so
    // every word is at most 0x01FF = 511; a high byte of 0x37 becomes 0x01.
    for (size_t at = 1; at < bytes.size(); at += 2)
        bytes[at] = static_cast<char>(bytes[at] & 0x01);
    return bytes;
}

// The parameter is a libavutil pixel format id taken from formatsWrittenAsY4m.
class Y4mRoundTripTest : public testing::TestWithParam<int> {};

TEST_P(Y4mRoundTripTest, ReadsBackWhatItWrites) {
    const std::string format = pixelFormatName(GetParam());
    const std::string formatOption = "--pixel-format=" + format;
    FrameDescription frames;
    // A 36x20 frame of the format gives the byte count of one frame, used to build the input and
    // to compare outputs.
    ASSERT_EQ(describeFrames({36, 20}, GetParam(), frames), DescriptionResult::described);
    const std::string raw = framesInNineBits(3, frames.frameBytes);
    TempDir dir;
    writeFile(dir.path("in.yuv"), raw);

    // The first y4m is written from raw with the size and format given as options; every later
    // step reads this file.
    RunResult written =
        runTool({"--size=36x20", formatOption, "written.y4m", "in.yuv"}, {dir.root});
    // The rest of the test is pointless if this run fails, hence the assert.
    ASSERT_EQ(written.out, banner + doneText(3));
    const std::string y4m = readFile(dir.path("written.y4m"));

    // Each read-back runs once with the pixel format option and once with no options, where the
    // y4m header alone must give the format.
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{formatOption}, std::vector<std::string>{}}) {
        // Labels each failure with the pass it came from.
        const std::string with = options.empty() ? "without the option" : "with the option";
        std::vector<std::string> toRaw = options, toY4m = options;
        toRaw.insert(toRaw.end(), {"back.yuv", "written.y4m"});
        toY4m.insert(toY4m.end(), {"again.y4m", "written.y4m"});
        // y4m to raw must give back the original raw frames.
        EXPECT_EQ(runTool(toRaw, {dir.root}).out, banner + doneText(3)) << with;
        EXPECT_EQ(firstDifference(readFile(dir.path("back.yuv")), raw, frames.frameBytes), "")
            << with;
        // y4m to y4m must give the very bytes first written.
        EXPECT_EQ(runTool(toY4m, {dir.root}).out, banner + doneText(3)) << with;
        EXPECT_EQ(readFile(dir.path("again.y4m")), y4m) << with;
    }

    // The skip comes after the tool's own round trip, so those checks still run without ffmpeg.
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: its y4m is not compared";
    // ffmpeg writes its own y4m from the same raw input.
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -f rawvideo -video_size 36x20 -pixel_format " +
                                     format + " -i in.yuv -strict -1 -f yuv4mpegpipe peer.y4m"),
              0);
    // ffmpeg's y4m must equal the tool's byte for byte.
    EXPECT_EQ(firstDifference(y4m, readFile(dir.path("peer.y4m")), frames.frameBytes), "");
    // The tool must also read ffmpeg's y4m back into the original raw frames.
    EXPECT_EQ(runTool({formatOption, "peer.yuv", "peer.y4m"}, {dir.root}).out,
              banner + doneText(3));
    EXPECT_EQ(firstDifference(readFile(dir.path("peer.yuv")), raw, frames.frameBytes), "");
}

INSTANTIATE_TEST_SUITE_P(Formats, Y4mRoundTripTest, testing::ValuesIn(formatsWrittenAsY4m()),
                         [](const testing::TestParamInfo<int> &info) {
                             // Each instance is named after its pixel format, as pixelFormatName
                             // returns it.
                             return std::string(pixelFormatName(info.param));
                         });

} // namespace
