// y4m header lines and FRAME lines, read and written.
#include "y4m_format.h"

#include <gtest/gtest.h>

namespace {

struct HeaderCase {
    std::string line;
    bool readable;
    const char *frames; // "WIDTHxHEIGHT FORMAT"
    const char *rate;
    char interlacing;
};

const std::string magic = "YUV4MPEG2 ";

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
    for (const HeaderCase &c : cases) {
        Y4mHeader header;
        ASSERT_EQ(parseY4mHeader(c.line, header), c.readable) << c.line;
        if (!c.readable)
            continue;
        FrameDescription frames;
        ASSERT_EQ(describeFrames(header.size, header.pixelFormat, frames),
                  DescriptionResult::described);
        EXPECT_EQ(frames.text(), c.frames) << c.line;
        EXPECT_EQ(header.rate.text(), c.rate) << c.line;
        EXPECT_EQ(header.interlacing, c.interlacing) << c.line;
        EXPECT_EQ(header.line, c.line);
    }
}

TEST(Y4mHeader, LosesOnlyItsLengthTag) {
    const std::pair<std::string, std::string> cases[] = {
        {magic + "W2 H2 F25:1\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 XLENGTH=10 F25:1\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 F25:1 XLENGTH=10\n", magic + "W2 H2 F25:1\n"},
        {magic + "W2 H2 XLENGTHS Xother=1\n", magic + "W2 H2 XLENGTHS Xother=1\n"},
    };
    for (const auto &[line, kept] : cases)
        EXPECT_EQ(withoutLengthTag(line), kept) << line;
}

struct WrittenCase {
    const char *pixelFormat;
    FrameRate rate;
    std::string header; // empty: cannot be written
};

TEST(Y4mHeader, IsWrittenAsFfmpegWritesIt) {
    const WrittenCase cases[] = {
        {"yuv420p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n"},
        {"yuv422p10le",
         {30000, 1001},
         magic + "W176 H144 F30000:1001 Ip A0:0 C422p10 XYSCSS=422P10\n"},
        {"gray", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 Cmono\n"},
        {"yuva444p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C444alpha XYSCSS=444\n"},
        {"yuv411p", {25, 1}, magic + "W176 H144 F25:1 Ip A0:0 C411 XYSCSS=411\n"},
        {"nv12", {25, 1}, ""},
        {"uyvy422", {25, 1}, ""},
        {"rgb24", {25, 1}, ""},
        {"yuv420p10be", {25, 1}, ""},
    };
    for (const WrittenCase &c : cases) {
        FrameDescription frames;
        int pixelFormat = -1;
        ASSERT_EQ(parsePixelFormat(c.pixelFormat, pixelFormat), DescriptionResult::described);
        ASSERT_EQ(describeFrames({176, 144}, pixelFormat, frames), DescriptionResult::described);
        EXPECT_EQ(canWriteY4m(pixelFormat), !c.header.empty()) << c.pixelFormat;
        if (!c.header.empty()) {
            EXPECT_EQ(y4mHeaderFor(frames, c.rate), c.header);
        }
    }
}

struct LineCase {
    std::string bytes;
    bool atEnd;
    FrameLineScan::Kind kind;
    size_t length;
};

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
        {"FRAME\r", false, FrameLineScan::corrupt, 0},
        {"XRAME\n", false, FrameLineScan::corrupt, 0},
        {"FRX", true, FrameLineScan::corrupt, 0},
        {"YUV4MPEG2 ", false, FrameLineScan::corrupt, 0},
        {"FRAME " + std::string(1017, 'x') + "\n", false, FrameLineScan::complete, 1024},
        {"FRAME " + std::string(1018, 'x') + "\n", false, FrameLineScan::corrupt, 0},
        {"FRAME " + std::string(1018, 'x'), false, FrameLineScan::corrupt, 0},
    };
    for (const LineCase &c : cases) {
        FrameLineScan scan = scanFrameLine(c.bytes, c.atEnd);
        EXPECT_EQ(scan.kind, c.kind) << c.bytes.substr(0, 20) << " at end " << c.atEnd;
        if (c.kind == FrameLineScan::complete) {
            EXPECT_EQ(scan.length, c.length) << c.bytes.substr(0, 20);
        }
    }
}

} // namespace
