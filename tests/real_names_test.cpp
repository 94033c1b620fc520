// Names and y4m headers as real files carry them: size words, HD heights,
// decimal rates and FourCCs in names; XYSCSS without C, CRLF lines and
// full-range headers in y4m files; and size and rate options read whole.
#include "clips.h"
#include "file_join_case.h"
#include "tool_runner.h"

#include <cctype>
#include <gtest/gtest.h>

namespace {

constexpr size_t yuv422pFrameSize(size_t width, size_t height) {
    return width * height + 2 * ((width + 1) / 2) * height;
}

const std::string ffmpegHeader = "YUV4MPEG2 W176 H144 F25:1 Ip A0:0 ";
const std::string fullRangeHeader = ffmpegHeader + "C420jpeg XYSCSS=420JPEG XCOLORRANGE=FULL\n";

// A file named as real sequences and captures are: the name alone must
// give the join its frames, so that an input of 3 frames and part of a
// fourth joins as 3 frames, followed by those of an input whose name says
// nothing.
struct NamedClipCase {
    const char *name;
    size_t frameBytes;
    // The header of a y4m output; empty where y4m cannot hold the format,
    // whose name the refusal then shows.
    std::string y4mHeader;
    const char *format;
};

void PrintTo(const NamedClipCase &c, std::ostream *os) {
    *os << c.name;
}

std::string headerFor(const std::string &sizeAndRate, const std::string &colour) {
    return "YUV4MPEG2 " + sizeAndRate + " Ip A0:0 " + colour + "\n";
}

const std::string yuv420pTags = "C420jpeg XYSCSS=420JPEG";

class NamedClipTest : public testing::TestWithParam<NamedClipCase> {
  protected:
    void SetUp() override {
        const NamedClipCase &c = GetParam();
        writeFile(dir.path(c.name), clipBytesInTenBits(1, 3, c.frameBytes / 2, c.frameBytes));
        writeFile(dir.path("more.yuv"), clipBytesInTenBits(2, 2, 7, c.frameBytes));
    }
    TempDir dir;
};

TEST_P(NamedClipTest, JoinsAtTheSizeAndFormatItsNameGives) {
    const NamedClipCase &c = GetParam();
    RunResult run = runTool({"out.yuv", c.name, "more.yuv"}, {dir.root});

    EXPECT_EQ(run.out, banner + doneText(5));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")),
                              clipBytesInTenBits(1, 3, 0, c.frameBytes) +
                                  clipBytesInTenBits(2, 2, 0, c.frameBytes),
                              c.frameBytes),
              "");
}

TEST_P(NamedClipTest, GivesAY4mOutputItsSizeFormatAndRate) {
    const NamedClipCase &c = GetParam();
    RunResult run = runTool({"out.y4m", c.name, "more.yuv"}, {dir.root});

    if (c.y4mHeader.empty()) {
        EXPECT_EQ(run.out, banner + "Pixel format \"" + c.format + "\" cannot be written as y4m\n");
        EXPECT_EQ(run.status, 1);
        return;
    }
    EXPECT_EQ(run.out, banner + doneText(5));
    EXPECT_EQ(run.status, 0);
    const std::string frames =
        clipBytesInTenBits(1, 3, 0, c.frameBytes) + clipBytesInTenBits(2, 2, 0, c.frameBytes);
    std::string expected = c.y4mHeader;
    for (size_t at = 0; at < frames.size(); at += c.frameBytes)
        expected += "FRAME\n" + frames.substr(at, c.frameBytes);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.y4m")), expected, c.frameBytes), "");
}

INSTANTIATE_TEST_SUITE_P(
    Names, NamedClipTest,
    testing::Values(
        NamedClipCase{"foreman_cif.yuv", yuv420pFrameSize(352, 288),
                      headerFor("W352 H288 F25:1", yuv420pTags), "yuv420p"},
        NamedClipCase{"akiyo_qcif.yuv", qcifFrameSize, headerFor("W176 H144 F25:1", yuv420pTags),
                      "yuv420p"},
        NamedClipCase{"park_joy_720p50.yuv", yuv420pFrameSize(1280, 720),
                      headerFor("W1280 H720 F50:1", yuv420pTags), "yuv420p"},
        NamedClipCase{"crowd_run_1080p50.yuv", yuv420pFrameSize(1920, 1080),
                      headerFor("W1920 H1080 F50:1", yuv420pTags), "yuv420p"},
        NamedClipCase{"seq_1280x720p60.yuv", yuv420pFrameSize(1280, 720),
                      headerFor("W1280 H720 F60:1", yuv420pTags), "yuv420p"},
        NamedClipCase{"cap_640x360_yuy2.yuv", yuv422pFrameSize(640, 360), "", "yuyv422"},
        NamedClipCase{"cap_640x360_uyvy.yuv", yuv422pFrameSize(640, 360), "", "uyvy422"},
        NamedClipCase{"clip_1280x720_10bit_29.97fps.yuv", 2 * yuv420pFrameSize(1280, 720),
                      headerFor("W1280 H720 F30000:1001", "C420p10 XYSCSS=420P10"), "yuv420p10le"},
        NamedClipCase{"clip_416x240_59.94.yuv", yuv420pFrameSize(416, 240),
                      headerFor("W416 H240 F60000:1001", yuv420pTags), "yuv420p"},
        NamedClipCase{"film_23.976fps_176x144.yuv", qcifFrameSize,
                      headerFor("W176 H144 F24000:1001", yuv420pTags), "yuv420p"}),
    [](const testing::TestParamInfo<NamedClipCase> &info) {
        std::string name(info.param.name);
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

// Real test-sequence names, each joined at the size, format and rate its
// configuration gives (the sources are in tests/unit/name_declaration_test.cpp),
// with 3 frames stamped with their file and index and 2 of an input whose
// name says nothing: the y4m output must be what ffmpeg reads as those
// frames at that rate.
struct RealSequenceCase {
    const char *name;
    size_t frameBytes;
    // What ffprobe reads from the output: width,height,pix_fmt,r_frame_rate.
    const char *probed;
};

void PrintTo(const RealSequenceCase &c, std::ostream *os) {
    *os << c.name;
}

class RealSequenceTest : public testing::TestWithParam<RealSequenceCase> {};

TEST_P(RealSequenceTest, JoinsIntoAY4mThatFfmpegReadsAsTheConfigurationSays) {
    const RealSequenceCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path(c.name), clipBytesInTenBits(1, 3, 0, c.frameBytes));
    writeFile(dir.path("more.yuv"), clipBytesInTenBits(2, 2, 0, c.frameBytes));

    RunResult run = runTool({"out.y4m", c.name, "more.yuv"}, {dir.root});

    EXPECT_EQ(run.out, banner + doneText(5));
    ASSERT_EQ(run.status, 0);
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: nothing reads the output";
    ASSERT_EQ(runShell(dir.root, "ffprobe -v error -select_streams v:0 -show_entries "
                                 "stream=width,height,pix_fmt,r_frame_rate -of csv=p=0 out.y4m "
                                 ">probed.txt"),
              0);
    EXPECT_EQ(readFile(dir.path("probed.txt")), std::string(c.probed) + "\n");
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -i out.y4m -f rawvideo peer.yuv"), 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("peer.yuv")),
                              clipBytesInTenBits(1, 3, 0, c.frameBytes) +
                                  clipBytesInTenBits(2, 2, 0, c.frameBytes),
                              c.frameBytes),
              "");
}

INSTANTIATE_TEST_SUITE_P(
    RealSequences, RealSequenceTest,
    testing::Values(
        RealSequenceCase{"claire_qcif-5.994Hz.yuv", qcifFrameSize, "176,144,yuv420p,6000/1001"},
        RealSequenceCase{"SparksElevator_480x270p_5994_10bit.yuv", 2 * yuv420pFrameSize(480, 270),
                         "480,270,yuv420p10le,60000/1001"},
        RealSequenceCase{"boat_hdr_amazon_720p.yuv", 2 * yuv420pFrameSize(1280, 720),
                         "1280,720,yuv420p10le,25/1"},
        RealSequenceCase{"CT_Cardiac_512x512_12bit_400.yuv", 2 * 512 * 512,
                         "512,512,gray12le,25/1"},
        RealSequenceCase{"raw_1080x1920@15.yuv", yuv420pFrameSize(1080, 1920),
                         "1080,1920,yuv420p,15/1"},
        RealSequenceCase{"EBUKidsSoccer_1920x1080_50_10bit_422.yuv",
                         2 * yuv422pFrameSize(1920, 1080), "1920,1080,yuv422p10le,50/1"}),
    [](const testing::TestParamInfo<RealSequenceCase> &info) {
        std::string name(info.param.name);
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    });

class RealFileJoinTest : public testing::TestWithParam<FileJoinCase> {};

TEST_P(RealFileJoinTest, PrintsExitsAndWritesAsExpected) {
    expectJoin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    RealFiles, RealFileJoinTest,
    testing::Values(
        // A size declares yuv420p frames: a name that says nv12 disagrees.
        FileJoinCase{"ASizedNameDeclaresYuv420p",
                     {{"a_176x144.yuv", clipBytes(1, 2, 0, qcifFrameSize)},
                      {"b_176x144_nv12.yuv", clipBytes(2, 1, 0, qcifFrameSize)}},
                     {"out.yuv", "a_176x144.yuv", "b_176x144_nv12.yuv"},
                     "Input file \"b_176x144_nv12.yuv\" is named as 176x144 nv12 frames, not "
                     "176x144 yuv420p, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        // Once refused as 'Frame size "0x16" is too large'.
        FileJoinCase{"AZeroSideInANameDeclaresNothing",
                     {{"clip_00x16.yuv", clipBytes(1, 2, 5)}},
                     {"out.yuv", "clip_00x16.yuv"},
                     doneText(2),
                     0,
                     clipBytes(1, 2),
                     "out.yuv",
                     "",
                     leftOverWarning("clip_00x16.yuv", 5, 1)},
        // 1080i50 counts fields in some names and frames in others.
        FileJoinCase{"AnInterlacedNameGivesItsSizeButNoRate",
                     {{"match_1080i50.yuv", clipBytes(1, 1, 0, yuv420pFrameSize(1920, 1080))}},
                     {"out.y4m", "match_1080i50.yuv"},
                     doneText(1),
                     0,
                     headerFor("W1920 H1080 F25:1", yuv420pTags) +
                         y4mRecords(1, 0, 1, yuv420pFrameSize(1920, 1080))},
        // libavutil would read this as 16x16.
        FileJoinCase{"ASizeIsReadWhole",
                     {{"a.yuv", clipBytes(1, 1, 0, qcifFrameSize)}},
                     {"--size=4294967312x16", "out.yuv", "a.yuv"},
                     "Frame size \"4294967312x16\" is too large\n",
                     1,
                     "<missing>",
                     "out.yuv"},
        // The FourCCs that names take, in any case, are pixel formats for
        // the option too: YUY2 frames are 4:2:2, 2 whole ones here.
        FileJoinCase{"APixelFormatOptionTakesAFourCC",
                     {{"a.yuv", clipBytes(1, 2, 9, yuv422pFrameSize(176, 144))}},
                     {"--size=176x144", "--pixel-format=YUY2", "out.yuv", "a.yuv"},
                     doneText(2),
                     0,
                     clipBytes(1, 2, 0, yuv422pFrameSize(176, 144)),
                     "out.yuv"},
        // libavutil would approximate this as 1000999:501.
        FileJoinCase{"ARateOptionIsKeptExact",
                     {{"a.yuv", clipBytes(1, 2, 0, qcifFrameSize)}},
                     {"--size=176x144", "--frame-rate=2000000:1001", "out.y4m", "a.yuv"},
                     doneText(2),
                     0,
                     headerFor("W176 H144 F2000000:1001", yuv420pTags) + y4mRecords(1, 0, 2)},
        FileJoinCase{"ADecimalRateOptionOfTheNtscFamily",
                     {{"a.yuv", clipBytes(1, 2, 0, qcifFrameSize)}},
                     {"--size=176x144", "--frame-rate=29.97", "out.y4m", "a.yuv"},
                     doneText(2),
                     0,
                     headerFor("W176 H144 F30000:1001", yuv420pTags) + y4mRecords(1, 0, 2)},
        FileJoinCase{"ARateName",
                     {{"a.yuv", clipBytes(1, 2, 0, qcifFrameSize)}},
                     {"--size=176x144", "--frame-rate=film", "out.y4m", "a.yuv"},
                     doneText(2),
                     0,
                     headerFor("W176 H144 F24:1", yuv420pTags) + y4mRecords(1, 0, 2)},
        // Full-range frames are other frames than limited-range ones: a
        // joined header would call them all one or the other.
        FileJoinCase{"FullRangeY4mRefusesLimitedRange",
                     {{"full.y4m", fullRangeHeader + y4mRecords(1, 0, 2)},
                      {"limited.y4m", qcifHeader + y4mRecords(2, 0, 3)}},
                     {"out.y4m", "full.y4m", "limited.y4m"},
                     "Input file \"limited.y4m\" has frames of 176x144 yuv420p F25:1 Ip, not "
                     "176x144 yuv420p full range F25:1 Ip, aborting\n",
                     2,
                     "<missing>"},
        FileJoinCase{"LimitedRangeY4mRefusesFullRange",
                     {{"limited.y4m", qcifHeader + y4mRecords(2, 0, 3)},
                      {"full.y4m", fullRangeHeader + y4mRecords(1, 0, 2)}},
                     {"out.yuv", "limited.y4m", "full.y4m"},
                     "Input file \"full.y4m\" has frames of 176x144 yuv420p full range, not "
                     "176x144 yuv420p, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{"ACrlfHeaderGoesOutEndingInALineFeed",
                     {{"crlf.y4m", ffmpegHeader + yuv420pTags + "\r\n" + y4mRecords(1, 0, 2)}},
                     {"out.y4m", "crlf.y4m"},
                     doneText(2),
                     0,
                     qcifHeader + y4mRecords(1, 0, 2)},
        // The raw input takes the 4:2:2 frames that XYSCSS gives the join.
        FileJoinCase{"XyscssGivesTheJoinItsFormat",
                     {{"a.y4m", "YUV4MPEG2 W176 H144 F25:1 XYSCSS=422\n" +
                                    y4mRecords(1, 0, 2, yuv422pFrameSize(176, 144))},
                      {"b.yuv", clipBytes(2, 2, 9, yuv422pFrameSize(176, 144))}},
                     {"out.yuv", "a.y4m", "b.yuv"},
                     doneText(4),
                     0,
                     clipBytes(1, 2, 0, yuv422pFrameSize(176, 144)) +
                         clipBytes(2, 2, 0, yuv422pFrameSize(176, 144)),
                     "out.yuv"}),
    FileJoinCaseName());

// y4m files as other tools write them, joined to raw: the frames must be
// the stamped ones, and what ffmpeg decodes from the same file.
struct HeaderPeerCase {
    const char *title;
    std::string header;
    size_t frameBytes;
    std::string frameLine;
};

void PrintTo(const HeaderPeerCase &c, std::ostream *os) {
    *os << c.title;
}

class HeaderPeerTest : public testing::TestWithParam<HeaderPeerCase> {};

TEST_P(HeaderPeerTest, JoinsToRawAsFfmpegDecodesIt) {
    const HeaderPeerCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("in.y4m"), c.header + y4mRecords(1, 0, 3, c.frameBytes, c.frameLine));

    RunResult run = runTool({"out.yuv", "in.y4m"}, {dir.root});

    EXPECT_EQ(run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    const std::string out = readFile(dir.path("out.yuv"));
    EXPECT_EQ(firstDifference(out, clipBytes(1, 3, 0, c.frameBytes), c.frameBytes), "");
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: compared with the stamped frames only";
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -i in.y4m -f rawvideo peer.yuv"), 0);
    EXPECT_EQ(firstDifference(out, readFile(dir.path("peer.yuv")), c.frameBytes), "");
}

INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderPeerTest,
    testing::Values(
        HeaderPeerCase{"XyscssWithoutAColourTag", "YUV4MPEG2 W176 H144 F25:1 Ip XYSCSS=422\n",
                       yuv422pFrameSize(176, 144), "FRAME\n"},
        HeaderPeerCase{"XyscssOf10Bits", "YUV4MPEG2 W176 H144 F25:1 Ip XYSCSS=420P10\n",
                       2 * qcifFrameSize, "FRAME\n"},
        HeaderPeerCase{"CrlfHeader", ffmpegHeader + yuv420pTags + "\r\n", qcifFrameSize, "FRAME\n"},
        HeaderPeerCase{"CrlfHeaderWithXyscssOnly", "YUV4MPEG2 W176 H144 XYSCSS=444\r\n",
                       3 * 176 * 144, "FRAME\n"},
        HeaderPeerCase{"CrlfFrameLines", qcifHeader, qcifFrameSize, "FRAME\r\n"}),
    [](const testing::TestParamInfo<HeaderPeerCase> &info) {
        return std::string(info.param.title);
    });

// Raw full-range frames made y4m: ffmpeg's yuv4mpegpipe muxer writes them
// with their limited-range twin's tags and XCOLORRANGE=FULL.
struct FullRangeCase {
    const char *pixelFormat;
    size_t frameBytes;
    std::string header;
};

void PrintTo(const FullRangeCase &c, std::ostream *os) {
    *os << c.pixelFormat;
}

class FullRangeTest : public testing::TestWithParam<FullRangeCase> {};

TEST_P(FullRangeTest, RawToY4mEqualsFfmpegs) {
    const FullRangeCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 3, 0, c.frameBytes));

    RunResult run = runTool(
        {"--size=176x144", std::string("--pixel-format=") + c.pixelFormat, "out.y4m", "a.yuv"},
        {dir.root});

    EXPECT_EQ(run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    const std::string out = readFile(dir.path("out.y4m"));
    EXPECT_EQ(firstDifference(out, c.header + y4mRecords(1, 0, 3, c.frameBytes), c.frameBytes), "");
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed: compared with the expected header only";
    ASSERT_EQ(runShell(dir.root, std::string("ffmpeg -v error -f rawvideo -video_size 176x144 "
                                             "-pixel_format ") +
                                     c.pixelFormat + " -i a.yuv -f yuv4mpegpipe peer.y4m"),
              0);
    EXPECT_EQ(firstDifference(out, readFile(dir.path("peer.y4m")), c.frameBytes), "");
}

INSTANTIATE_TEST_SUITE_P(
    FullRange, FullRangeTest,
    testing::Values(FullRangeCase{"yuvj420p", qcifFrameSize, fullRangeHeader},
                    FullRangeCase{"yuvj422p", yuv422pFrameSize(176, 144),
                                  ffmpegHeader + "C422 XYSCSS=422 XCOLORRANGE=FULL\n"},
                    FullRangeCase{"yuvj444p", 3 * 176 * 144,
                                  ffmpegHeader + "C444 XYSCSS=444 XCOLORRANGE=FULL\n"}),
    [](const testing::TestParamInfo<FullRangeCase> &info) {
        return std::string(info.param.pixelFormat);
    });

} // namespace

namespace {

// Rates and interlacing as the y4m output's header gives them: always a rate
// that readers take, the option's when one is given.
INSTANTIATE_TEST_SUITE_P(
    OutputRates, RealFileJoinTest,
    testing::Values(
        FileJoinCase{"AnUnreadableRateGoesOutAs25",
                     {{"a.y4m", "YUV4MPEG2 W176 H144 F0:0 Ip C420jpeg\n" + y4mRecords(1, 0, 2)},
                      {"b.y4m", "YUV4MPEG2 W176 H144 F30 Ip C420jpeg\n" + y4mRecords(2, 0, 1)}},
                     {"out.y4m", "a.y4m", "b.y4m"},
                     doneText(3),
                     0,
                     "YUV4MPEG2 W176 H144 F25:1 Ip C420jpeg\n" + y4mRecords(1, 0, 2) +
                         y4mRecords(2, 0, 1)},
        FileJoinCase{
            "ARateOptionRetimesY4mInputsOfOtherRates",
            {{"a.y4m", "YUV4MPEG2 W176 H144 F30:1 Ip A1:1 C420jpeg\n" + y4mRecords(1, 0, 2)},
             {"b.y4m", "YUV4MPEG2 W176 H144 F24000:1001 Ip C420jpeg\n" + y4mRecords(2, 0, 2)}},
            {"--frame-rate", "24000/1001", "out.y4m", "a.y4m", "b.y4m"},
            doneText(4),
            0,
            "YUV4MPEG2 W176 H144 F24000:1001 Ip A1:1 C420jpeg\n" + y4mRecords(1, 0, 2) +
                y4mRecords(2, 0, 2)},
        FileJoinCase{
            "WithoutTheOptionRatesMustAgree",
            {{"a.y4m", "YUV4MPEG2 W176 H144 F30:1 Ip C420jpeg\n" + y4mRecords(1, 0, 2)},
             {"b.y4m", "YUV4MPEG2 W176 H144 F24000:1001 Ip C420jpeg\n" + y4mRecords(2, 0, 2)}},
            {"out.y4m", "a.y4m", "b.y4m"},
            "Input file \"b.y4m\" has frames of 176x144 yuv420p F24000:1001 Ip, not "
            "176x144 yuv420p F30:1 Ip, aborting\n",
            2,
            "<missing>"},
        FileJoinCase{"UnknownInterlacingFitsProgressive",
                     {{"a.y4m", "YUV4MPEG2 W176 H144 F25:1 I? C420jpeg\n" + y4mRecords(1, 0, 1)},
                      {"b.y4m", qcifHeader + y4mRecords(2, 0, 2)},
                      {"c.y4m", "YUV4MPEG2 W176 H144 F25:1\n" + y4mRecords(3, 0, 1)}},
                     {"out.y4m", "a.y4m", "b.y4m", "c.y4m"},
                     doneText(4),
                     0,
                     "YUV4MPEG2 W176 H144 F25:1 I? C420jpeg\n" + y4mRecords(1, 0, 1) +
                         y4mRecords(2, 0, 2) + y4mRecords(3, 0, 1)},
        FileJoinCase{"TwoKnownInterlacingsStillDisagree",
                     {{"a.y4m", qcifHeader + y4mRecords(1, 0, 1)},
                      {"b.y4m", "YUV4MPEG2 W176 H144 F25:1 It\n" + y4mRecords(2, 0, 1)}},
                     {"out.y4m", "a.y4m", "b.y4m"},
                     "Input file \"b.y4m\" has frames of 176x144 yuv420p F25:1 It, not 176x144 "
                     "yuv420p F25:1 Ip, aborting\n",
                     2,
                     "<missing>"}),
    FileJoinCaseName());

// SVT-AV1 refuses a header with F0:0; the join of such a file must be one it
// reads.
TEST(OutputRates, SvtAv1ReadsTheJoinOfAnUnreadableRate) {
    if (std::system("SvtAv1EncApp --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "SVT-AV1 is not installed";
    TempDir dir;
    writeFile(dir.path("a.y4m"), "YUV4MPEG2 W176 H144 F0:0 Ip C420jpeg\n" + y4mRecords(1, 0, 2));
    ASSERT_NE(runShell(dir.root, "SvtAv1EncApp --preset 12 -i a.y4m -b a.ivf >svt.log 2>&1"), 0)
        << "SVT-AV1 now reads F0:0, so this test no longer shows anything";

    RunResult run = runTool({"out.y4m", "a.y4m"}, {dir.root});

    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(runShell(dir.root, "SvtAv1EncApp --preset 12 -i out.y4m -b out.ivf >svt.log 2>&1"), 0)
        << readFile(dir.path("svt.log"));
    EXPECT_GT(fileSize(dir.path("out.ivf")), 0);
}

} // namespace
