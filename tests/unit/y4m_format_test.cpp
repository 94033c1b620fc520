// y4m header lines and FRAME lines, read and written.
#include "y4m_format.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

namespace {

struct HeaderCase {
    std::string line;
    bool readable;
    const char *frames; // "WIDTHxHEIGHT FORMAT"
    const char *rate;
    char interlacing;
};

// The trailing space is part of the magic, so "YUV4MPEG W176 H144" below, lacking the "2 ", must
// be refused.
const std::string magic = "YUV4MPEG2 ";

// With no F tag the rate reads as 25:1, and with neither C nor a known XYSCSS the format is
// yuv420p. Width and height are both required and must be positive plain numbers. The line must
// end in a line feed and stay within a length the 1100-byte tag passes.
TEST(Y4mHeader, IsReadTagByTag) {
    const std::vector<HeaderCase> cases = {
        {magic + "W1920 H1080 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n", true, "1920x1080 yuv420p",
         "25:1", 'p'},
        {magic + "W176 H144\n", true, "176x144 yuv420p", "25:1", '?'},
        {magic + "W176 H144 C420mpeg2\n", true, "176x144 yuv420p", "25:1", '?'},
        {magic + "W176 H144 C420paldv\n", true, "176x144 yuv420p", "25:1", '?'},
        {magic + "W176 H144 C420\n", true, "176x144 yuv420p", "25:1", '?'},
        {magic + "W176 H144 C411\n", true, "176x144 yuv411p", "25:1", '?'},
        {magic + "W176 H144 C422\n", true, "176x144 yuv422p", "25:1", '?'},
        {magic + "W176 H144 C444\n", true, "176x144 yuv444p", "25:1", '?'},
        {magic + "W176 H144 C444alpha\n", true, "176x144 yuva444p", "25:1", '?'},
        {magic + "W176 H144 Cmono\n", true, "176x144 gray", "25:1", '?'},
        {magic + "W176 H144 Cmono10\n", true, "176x144 gray10le", "25:1", '?'},
        {magic + "W176 H144 Cmono16\n", true, "176x144 gray16le", "25:1", '?'},
        {magic + "W176 H144 C420p9\n", true, "176x144 yuv420p9le", "25:1", '?'},
        {magic + "W176 H144 C420p10\n", true, "176x144 yuv420p10le", "25:1", '?'},
        {magic + "W176 H144 C422p12\n", true, "176x144 yuv422p12le", "25:1", '?'},
        {magic + "W176 H144 C444p14\n", true, "176x144 yuv444p14le", "25:1", '?'},
        {magic + "W176 H144 C444p16\n", true, "176x144 yuv444p16le", "25:1", '?'},
        {magic + "W176 H144 F30000:1001 It A1:1 XCOLORRANGE=FULL Xfoo\n", true, "176x144 yuv420p",
         "30000:1001", 't'},
        {magic + "W176 H144 F50:2 Ib\n", true, "176x144 yuv420p", "50:2", 'b'},
        {magic + "W176 H144 I?\n", true, "176x144 yuv420p", "25:1", '?'},
        // No C: the format is XYSCSS's, as ffmpeg writes it beside C.
        {magic + "W176 H144 XYSCSS=422\n", true, "176x144 yuv422p", "25:1", '?'},
        {magic + "W176 H144 XYSCSS=411\n", true, "176x144 yuv411p", "25:1", '?'},
        {magic + "W176 H144 XYSCSS=444\n", true, "176x144 yuv444p", "25:1", '?'},
        {magic + "W176 H144 XYSCSS=420MPEG2\n", true, "176x144 yuv420p", "25:1", '?'},
        {magic + "W176 H144 XYSCSS=420P10\n", true, "176x144 yuv420p10le", "25:1", '?'},
        // ffmpeg's reader lacks this one and takes it as 8-bit 422.
        {magic + "W176 H144 XYSCSS=422P10\n", true, "176x144 yuv422p10le", "25:1", '?'},
        {magic + "W176 H144 XYSCSS=444P16\n", true, "176x144 yuv444p16le", "25:1", '?'},
        // A value not known says nothing, as in ffmpeg.
        {magic + "W176 H144 XYSCSS=FOO\n", true, "176x144 yuv420p", "25:1", '?'},
        {magic + "W176 H144 XYSCSS=422P11\n", true, "176x144 yuv420p", "25:1", '?'},
        // C wins, wherever it stands.
        {magic + "W176 H144 XYSCSS=422 C444\n", true, "176x144 yuv444p", "25:1", '?'},
        {magic + "W176 H144 C444 XYSCSS=422\n", true, "176x144 yuv444p", "25:1", '?'},
        {magic + "W176 H144 C420jpeg XYSCSS=422\n", true, "176x144 yuv420p", "25:1", '?'},
        // A carriage return before the line feed is white space.
        {magic + "W176 H144 F30000:1001 C422\r\n", true, "176x144 yuv422p", "30000:1001", '?'},
        {magic + "W176 H144 It\r\n", true, "176x144 yuv420p", "25:1", 't'},
        {magic + "W176 H144\r\n", true, "176x144 yuv420p", "25:1", '?'},
        // Full range keeps the layout of the bytes.
        {magic + "W176 H144 C420jpeg XYSCSS=420JPEG XCOLORRANGE=FULL\n", true, "176x144 yuv420p",
         "25:1", '?'},
        // A rate that cannot be read is unknown, which ffmpeg takes as 25.
        {magic + "W176 H144 Ffast\n", true, "176x144 yuv420p", "25:1", '?'},
        {magic + "W176 H144", false, "", "", '?'},
        {magic + "H144\n", false, "", "", '?'},
        {magic + "W176\n", false, "", "", '?'},
        {magic + "W0 H144\n", false, "", "", '?'},
        {magic + "W-176 H144\n", false, "", "", '?'},
        {magic + "W176 H144x\n", false, "", "", '?'},
        {magic + "W99999 H99999\n", false, "", "", '?'},
        {magic + "W176 H144 C420foo\n", false, "", "", '?'},
        {magic + "W176 H144 C420p11\n", false, "", "", '?'},
        {magic + "W176 H144 Im\n", false, "", "", '?'},
        {magic + "W176 H144 Ix\n", false, "", "", '?'},
        {"YUV4MPEG W176 H144\n", false, "", "", '?'},
        {magic + "W176 H144 " + std::string(1100, 'X') + "\n", false, "", "", '?'},
    };
    // Each readable line is checked through a frame description, so its size and format must be
    // ones describeFrames accepts, not merely parsed.
    for (const HeaderCase &c : cases) {
        Y4mHeader header;
        ASSERT_EQ(parseY4mHeader(c.line, header), c.readable) << c.line;
        // Refused lines have nothing more to compare.
        if (!c.readable)
            continue;
        FrameDescription frames;
        // Failing here stops the whole test, because a readable header whose size and format
        // cannot be described would make the checks below meaningless.
        ASSERT_EQ(describeFrames(header.size, header.pixelFormat, frames),
                  DescriptionResult::described);
        EXPECT_EQ(frames.text(), c.frames) << c.line;
        EXPECT_EQ(header.rate.text(), c.rate) << c.line;
        EXPECT_EQ(header.interlacing, c.interlacing) << c.line;
        // The header keeps its line exactly as read, a carriage return included, for later output.
        EXPECT_EQ(header.line, c.line);
    }
}

// What is kept of the header besides the frames: whether F could be read,
// and the colour range.
struct TagCase {
    // The line, the rate text it must show, and whether F was really read; an unread rate still
    // shows as 25:1.
    std::string line;
    const char *rate;
    bool rateKnown;
    bool fullRange;
};

// A rate is known only when both parts are positive and fit in an int: F1:2147483647 is kept,
// while F2147483648:1, F30:0, F-30:1 and F30 with no colon all fall back to 25:1 with rateKnown
// false.
TEST(Y4mHeader, SaysWhetherItsRateWasRead) {
    const std::vector<TagCase> cases = {
        {magic + "W176 H144 F30:1\n", "30:1", true, false},
        {magic + "W176 H144 F50:2\n", "50:2", true, false},
        {magic + "W176 H144 F2000000:1001\n", "2000000:1001", true, false},
        {magic + "W176 H144 F1:2147483647\n", "1:2147483647", true, false},
        {magic + "W176 H144\n", "25:1", false, false},
        {magic + "W176 H144 F0:0\n", "25:1", false, false},
        {magic + "W176 H144 F30\n", "25:1", false, false},
        {magic + "W176 H144 F-30:1\n", "25:1", false, false},
        {magic + "W176 H144 F30:0\n", "25:1", false, false},
        {magic + "W176 H144 F2147483648:1\n", "25:1", false, false},
        // The last F counts, as in ffmpeg.
        {magic + "W176 H144 F30:1 F0:0\n", "25:1", false, false},
        {magic + "W176 H144 F0:0 F30:1\n", "30:1", true, false},
        {magic + "W176 H144 XCOLORRANGE=FULL\n", "25:1", false, true},
        {magic + "W176 H144 XCOLORRANGE=FULL\r\n", "25:1", false, true},
        {magic + "W176 H144 XCOLORRANGE=LIMITED\n", "25:1", false, false},
    };
    // Every line here is readable; only the rate, whether it was known, and the range are
    // compared. XCOLORRANGE=LIMITED and a missing tag both leave fullRange false.
    for (const TagCase &c : cases) {
        Y4mHeader header;
        ASSERT_TRUE(parseY4mHeader(c.line, header)) << c.line;
        EXPECT_EQ(header.rate.text(), c.rate) << c.line;
        EXPECT_EQ(header.rateKnown, c.rateKnown) << c.line;
        EXPECT_EQ(header.fullRange, c.fullRange) << c.line;
    }
}

// Only a tag that is exactly XLENGTH= followed by a value is dropped, wherever it stands; XLENGTHS
// is another tag and stays. The result always ends in a bare line feed, so "\r\n" becomes "\n".
TEST(Y4mHeader, LosesOnlyItsLengthTag) {
    const std::pair<std::string, std::string> cases[] = {
        {magic + "W2 H2 F25:1\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 F25:1\r\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 XLENGTH=10 F25:1\r\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 XLENGTH=10 F25:1\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 F25:1 XLENGTH=10\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 XLENGTHS Xother=1\n", magic + "W2 H2 XLENGTHS Xother=1\n"},
    };
    for (const auto &[line, kept] : cases)
        EXPECT_EQ(withoutLengthTag(line), kept) << line;
}

// A header as read, the join's rate, and the line the output must carry.
struct OutputCase {
    std::string input;
    FrameRate rate;
    std::string output;
};

// An F tag whose fraction equals the join's rate is kept as written (50:2 for 25:1). An unequal,
// unreadable or missing one is replaced by the join's rate, placed right after the H tag, as in
// "H144 W176" becoming "H144 F25:1 W176". Of several F tags, only one survives in the output.
// XLENGTH is dropped, and the line ends in "\n".
TEST(Y4mHeader, GivesTheOutputItsLineAtTheJoinsRate) {
    const std::vector<OutputCase> cases = {
        {magic + "W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n",
         {25, 1},
         magic + "W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n"},
        // The same rate as a number keeps the F tag as written.
        {magic + "W176 H144 F50:2 Ip\n", {25, 1}, magic + "W176 H144 F50:2 Ip\n"},
        {magic + "W176 H144 F30:1 Ip\n", {25, 1}, magic + "W176 H144 F25:1 Ip\n"},
        {magic + "W176 H144 F0:0 Ip\n", {25, 1}, magic + "W176 H144 F25:1 Ip\n"},
        {magic + "W176 H144 F30 Ip\n", {25, 1}, magic + "W176 H144 F25:1 Ip\n"},
        {magic + "W176 H144 Ip\n", {30000, 1001}, magic + "W176 H144 F30000:1001 Ip\n"},
        {magic + "H144 W176 C422\n", {25, 1}, magic + "H144 F25:1 W176 C422\n"},
        {magic + "W176 H144\n", {25, 1}, magic + "W176 H144 F25:1\n"},
        {magic + "W176 H144 F30:1 F0:0 Ip\n", {30, 1}, magic + "W176 H144 F30:1 Ip\n"},
        {magic + "W176 H144 XLENGTH=3 F0:0 Ip\n", {25, 1}, magic + "W176 H144 F25:1 Ip\n"},
        {magic + "W176 H144 F25:1 XLENGTH=3 Ip\r\n", {25, 1}, magic + "W176 H144 F25:1 Ip\n"},
        {magic + "W176 H144 F25:1 Ip XCOLORRANGE=FULL\r\n",
         {25, 1},
         magic + "W176 H144 F25:1 Ip XCOLORRANGE=FULL\n"},
    };
    // Every input must parse first, since y4mOutputHeader works from the parsed header.
    for (const OutputCase &c : cases) {
        Y4mHeader header;
        ASSERT_TRUE(parseY4mHeader(c.input, header)) << c.input;
        EXPECT_EQ(y4mOutputHeader(header, c.rate), c.output) << c.input;
    }
}

// An empty header marks a format for which canWriteY4m must answer false.
struct WrittenCase {
    const char *pixelFormat;
    FrameRate rate;
    std::string header; // empty: cannot be written
};

// Tags come in the order W H F Ip A0:0 C XYSCSS. Gray formats carry no XYSCSS. Full-range yuvj
// formats take their limited twin's tags plus XCOLORRANGE=FULL. yuvj411p, yuvj440p, semi-planar,
// packed, RGB and big-endian formats cannot be written.
TEST(Y4mHeader, IsWrittenAsFfmpegWritesIt) {
    const WrittenCase cases[] = {
        {"yuv420p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n"},
        {"yuv422p10le",
         {30000, 1001},
         magic + "W176 H144 F30000:1001 Ip A0:0 C422p10 XYSCSS=422P10\n"},
        {"gray", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 Cmono\n"},
        {"yuva444p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C444alpha XYSCSS=444\n"},
        {"yuv411p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C411 XYSCSS=411\n"},
        {"gray12le", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 Cmono12\n"},
        {"yuv444p16le", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C444p16 XYSCSS=444P16\n"},
        // Full range: the limited-range twin's tags, and the range.
        {"yuvj420p",
         {25, 1},
         magic + "W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG XCOLORRANGE=FULL\n"},
        {"yuvj422p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C422 XYSCSS=422 XCOLORRANGE=FULL\n"},
        {"yuvj444p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C444 XYSCSS=444 XCOLORRANGE=FULL\n"},
        {"yuvj411p", {25, 1}, ""},
        {"yuvj440p", {25, 1}, ""},
        {"nv12", {25, 1}, ""},
        {"uyvy422", {25, 1}, ""},
        {"rgb24", {25, 1}, ""},
        {"yuv420p10be", {25, 1}, ""},
    };
    // The size is fixed at 176x144, so only the format and the rate vary in the expected lines.
    for (const WrittenCase &c : cases) {
        FrameDescription frames;
        int pixelFormat = -1;
        ASSERT_EQ(parsePixelFormat(c.pixelFormat, pixelFormat), DescriptionResult::described);
        ASSERT_EQ(describeFrames({176, 144}, pixelFormat, frames), DescriptionResult::described);
        // canWriteY4m must agree with the table before any header is produced, so a refused format
        // is never passed to y4mHeaderFor.
        EXPECT_EQ(canWriteY4m(pixelFormat), !c.header.empty()) << c.pixelFormat;
        if (!c.header.empty()) {
            EXPECT_EQ(y4mHeaderFor(frames, c.rate), c.header);
        }
    }
}

// A failed parse is recorded as a test failure, and -1 is returned.
int formatNamed(const char *name) {
    int pixelFormat = -1;
    EXPECT_EQ(parsePixelFormat(name, pixelFormat), DescriptionResult::described) << name;
    return pixelFormat;
}

// A full-range format is its planar twin in full range; every other format
// is itself. What each written header reads back as says so.
TEST(Y4mHeader, ReadsBackAsTheLayoutAndRangeOfItsFormat) {
    // y4mFramesOf maps each yuvj format to its limited planar twin with fullRange set and leaves
    // every other format as it is, even nv12, which cannot be written.
    const struct {
        const char *format;
        const char *layout;
        bool fullRange;
    } cases[] = {
        {"yuvj420p", "yuv420p", true},   {"yuvj422p", "yuv422p", true},
        {"yuvj444p", "yuv444p", true},   {"yuv420p", "yuv420p", false},
        {"gray10le", "gray10le", false}, {"nv12", "nv12", false},
    };
    for (const auto &c : cases) {
        const Y4mFrames frames = y4mFramesOf(formatNamed(c.format));
        EXPECT_STREQ(pixelFormatName(frames.pixelFormat), c.layout) << c.format;
        EXPECT_EQ(frames.fullRange, c.fullRange) << c.format;
    }
    // A round trip over every pixel format libavutil lists. Each format that can be written and
    // described at 176x144 must read back from its own header as the layout and range y4mFramesOf
    // gives it.
    for (const AVPixFmtDescriptor *format = av_pix_fmt_desc_next(nullptr); format != nullptr;
         format = av_pix_fmt_desc_next(format)) {
        const int pixelFormat = av_pix_fmt_desc_get_id(format);
        FrameDescription frames;
        // Formats that cannot be written or described are skipped here rather than failed, since
        // the round trip means nothing for them.
        if (!canWriteY4m(pixelFormat) ||
            describeFrames({176, 144}, pixelFormat, frames) != DescriptionResult::described)
            continue;
        Y4mHeader header;
        ASSERT_TRUE(parseY4mHeader(y4mHeaderFor(frames, {25, 1}), header)) << format->name;
        const Y4mFrames expected = y4mFramesOf(pixelFormat);
        EXPECT_EQ(header.pixelFormat, expected.pixelFormat) << format->name;
        EXPECT_EQ(header.fullRange, expected.fullRange) << format->name;
    }
}

// Bytes seen so far, whether the stream ends there, the expected scan result, and the line's
// length up to and including its line feed, checked only when the line is complete.
struct LineCase {
    std::string bytes;
    bool atEnd;
    FrameLineScan::Kind kind;
    size_t length;
};

// A valid prefix with no line feed yet is needMore, or cutShort when the stream ends there, even
// when nothing has arrived. A wrong byte is corrupt at once, at the end or not, and so is a tab
// before the line feed. Lines are capped at 1024 bytes: "FRAME " plus 1017 bytes plus "\n" is 1024
// and complete, while 1018 bytes is corrupt, with or without its line feed.
TEST(FrameLine, IsBareOrCarriesParameters) {
    const std::vector<LineCase> cases = {
        {"FRAME\n", false, FrameLineScan::complete, 6},
        {"FRAME Ip XTAG=0\n", false, FrameLineScan::complete, 16},
        {"FRAME Ip", false, FrameLineScan::needMore, 0},
        {"FRAME", false, FrameLineScan::needMore, 0},
        {"FRA", false, FrameLineScan::needMore, 0},
        {"", true, FrameLineScan::cutShort, 0},
        {"FRA", true, FrameLineScan::cutShort, 0},
        {"FRAME", true, FrameLineScan::cutShort, 0},
        {"FRAME Ip", true, FrameLineScan::cutShort, 0},
        {"FRAMEX", false, FrameLineScan::corrupt, 0},
        // ffmpeg reads a line that ends in a carriage return and a line
        // feed as a FRAME line.
        {"FRAME\r\n", false, FrameLineScan::complete, 7},
        {"FRAME\r", false, FrameLineScan::needMore, 0},
        {"FRAME\r", true, FrameLineScan::cutShort, 0},
        {"FRAME Ip\r\n", false, FrameLineScan::complete, 10},
        {"FRAME\t\n", false, FrameLineScan::corrupt, 0},
        {"XRAME\n", false, FrameLineScan::corrupt, 0},
        {"FRX", true, FrameLineScan::corrupt, 0},
        {"YUV4MPEG2 ", false, FrameLineScan::corrupt, 0},
        {"FRAME " + std::string(1017, 'x') + "\n", false, FrameLineScan::complete, 1024},
        {"FRAME " + std::string(1018, 'x') + "\n", false, FrameLineScan::corrupt, 0},
        {"FRAME " + std::string(1018, 'x'), false, FrameLineScan::corrupt, 0},
    };
    for (const LineCase &c : cases) {
        FrameLineScan scan = scanFrameLine(c.bytes, c.atEnd);
        // The message shows at most 20 bytes, so the long cases do not flood the output.
        EXPECT_EQ(scan.kind, c.kind) << c.bytes.substr(0, 20) << " at end " << c.atEnd;
        if (c.kind == FrameLineScan::complete) {
            EXPECT_EQ(scan.length, c.length) << c.bytes.substr(0, 20);
        }
    }
}

} // namespace
