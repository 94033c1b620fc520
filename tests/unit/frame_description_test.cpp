// Frames described from size and format texts, and rates from theirs, as
// libavutil reads them.
#include "frame_description.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cctype>
#include <string>
#include <vector>

namespace {

struct DescriptionCase {
    const char *size;
    const char *pixelFormat;
    DescriptionResult result;
    size_t frameBytes;
    const char *text;
};

DescriptionResult describe(const DescriptionCase &c, FrameDescription &frames) {
    FrameSize size;
    int pixelFormat = -1;
    DescriptionResult result = parseFrameSize(c.size, size);
    if (result == DescriptionResult::described)
        result = parsePixelFormat(c.pixelFormat, pixelFormat);
    if (result == DescriptionResult::described)
        result = describeFrames(size, pixelFormat, frames);
    return result;
}

TEST(FrameDescription, ComesFromSizeAndFormatTexts) {
    const DescriptionResult ok = DescriptionResult::described;
    const DescriptionCase cases[] = {
        {"1920x1080", "yuv420p", ok, 3110400, "1920x1080 yuv420p"},
        // Chroma planes of odd sizes are rounded up.
        {"175x143", "yuv420p", ok, 37697, "175x143 yuv420p"},
        {"hd720", "yuv420p10le", ok, 2764800, "1280x720 yuv420p10le"},
        {"cif", "nv12", ok, 152064, "352x288 nv12"},
        {"3840x2160", "yuv422p10le", ok, 33177600, "3840x2160 yuv422p10le"},
        {"321x241", "nv12", ok, 116323, "321x241 nv12"},
        {"720x576", "uyvy422", ok, 829440, "720x576 uyvy422"},
        {"176x144", "gray", ok, 25344, "176x144 gray"},
        {"352X288", "yuv420p", ok, 152064, "352x288 yuv420p"},
        {"0352x0288", "yuv420p", ok, 152064, "352x288 yuv420p"},
        // Size names, sized by libavutil.
        {"sqcif", "yuv420p", ok, 18432, "128x96 yuv420p"},
        {"4cif", "yuv420p", ok, 608256, "704x576 yuv420p"},
        {"16cif", "yuv420p", ok, 2433024, "1408x1152 yuv420p"},
        {"hd1080", "yuv420p", ok, 3110400, "1920x1080 yuv420p"},
        {"uhd2160", "yuv420p", ok, 12441600, "3840x2160 yuv420p"},
        {"wide", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"HD1080", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"0x1080", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"0x16", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"16x00", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"352x", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"x288", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"352", "yuv420p", DescriptionResult::badSize, 0, ""},
        // libavutil reads these as 352x288: any one byte between two numbers,
        // and numbers with white space or a sign before them.
        {"352*288", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"352a288", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"+352x288", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"352x 288", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"352x288x", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"-352x288", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"40000x40000", "yuv420p", DescriptionResult::tooLarge, 0, ""},
        // Numbers read whole: libavutil would cut 4294967312 down to 16.
        {"4294967312x16", "yuv420p", DescriptionResult::tooLarge, 0, ""},
        {"16x4294967312", "yuv420p", DescriptionResult::tooLarge, 0, ""},
        {"2147483648x1", "yuv420p", DescriptionResult::tooLarge, 0, ""},
        {"99999999999999999999999999x16", "yuv420p", DescriptionResult::tooLarge, 0, ""},
        {"cif", "yuv421p", DescriptionResult::unknownFormat, 0, ""},
        {"cif", "vaapi", DescriptionResult::noFrameLayout, 0, ""},
    };
    for (const DescriptionCase &c : cases) {
        FrameDescription frames;
        EXPECT_EQ(describe(c, frames), c.result) << c.size << " " << c.pixelFormat;
        if (c.result == ok) {
            EXPECT_EQ(frames.frameBytes, c.frameBytes) << c.size << " " << c.pixelFormat;
            EXPECT_EQ(frames.text(), c.text);
        }
    }
}

struct RateCase {
    const char *text;
    bool known;
    int64_t numerator;
    int64_t denominator;
};

TEST(FrameRate, IsReadExactly) {
    const RateCase cases[] = {
        {"25", true, 25, 1},
        {"30000/1001", true, 30000, 1001},
        {"50:2", true, 25, 1},
        // Kept exact where libavutil would approximate (1000999:501) or
        // refuse.
        {"2000000:1001", true, 2000000, 1001},
        {"1:2147483647", true, 1, 2147483647},
        {"2147483647/1", true, 2147483647, 1},
        // Reduced before it has to fit.
        {"4294967296:4", true, 1073741824, 1},
        {"2147483648:1", false, 0, 0},
        {"4294967296:2", false, 0, 0},
        {"1:99999999999999999999999", false, 0, 0},
        // Decimals: N * 1000/1001 rounded to the digits shown is that
        // fraction, as the NTSC rates are written; others are exact.
        {"29.97", true, 30000, 1001},
        {"29.970", true, 30000, 1001},
        {"23.976", true, 24000, 1001},
        {"59.94", true, 60000, 1001},
        {"119.88", true, 120000, 1001},
        {"12.5", true, 25, 2},
        {"23.98", true, 24000, 1001},
        {"23.9760", true, 24000, 1001},
        {"5.994", true, 6000, 1001},
        {"14.985", true, 15000, 1001},
        {"47.95", true, 48000, 1001},
        {"0.999", true, 1000, 1001},
        {"29.97002997002997", true, 30000, 1001},
        // Past the digits shown: 23.976 rounds to 23.98, not to 23.980.
        {"23.980", true, 1199, 50},
        {"29.96", true, 749, 25},
        // Digits that can be the whole rate are it: 30.0 is 30, not the
        // 29.97 that rounds to it.
        {"25.0", true, 25, 1},
        {"30.0", true, 30, 1},
        {"30.00", true, 30, 1},
        {"60.0", true, 60, 1},
        {"59.9", true, 60000, 1001},
        {"2147483.647", true, 2147483647, 1000},
        // No name means 2997 frames a second: only names read it as 29.97.
        {"2997", true, 2997, 1},
        {"0.5", true, 1, 2},
        {"25.000", true, 25, 1},
        {"0.0000000001", false, 0, 0},
        // libavutil's names, which it gives exactly.
        {"ntsc", true, 30000, 1001},
        {"pal", true, 25, 1},
        {"film", true, 24, 1},
        {"ntsc-film", true, 24000, 1001},
        {"0", false, 0, 0},
        {"0/1", false, 0, 0},
        {"25/0", false, 0, 0},
        {"-25", false, 0, 0},
        {"25/-1", false, 0, 0},
        {"+25", false, 0, 0},
        {"5.", false, 0, 0},
        {".5", false, 0, 0},
        {"29.97.97", false, 0, 0},
        {"30000/1001/2", false, 0, 0},
        {"", false, 0, 0},
        {"fast", false, 0, 0},
        // Expressions libavutil would evaluate and approximate.
        {"PI", false, 0, 0},
        {"25+5", false, 0, 0},
        {"1e3", false, 0, 0},
    };
    for (const RateCase &c : cases) {
        FrameRate rate;
        EXPECT_EQ(parseFrameRate(c.text, rate), c.known) << c.text;
        if (c.known) {
            EXPECT_EQ(rate.numerator, c.numerator) << c.text;
            EXPECT_EQ(rate.denominator, c.denominator) << c.text;
        }
    }
}

TEST(FrameRate, ComparesAsANumber) {
    EXPECT_TRUE((FrameRate{50, 2}).sameRateAs(FrameRate{25, 1}));
    EXPECT_FALSE((FrameRate{30000, 1001}).sameRateAs(FrameRate{30, 1}));
    EXPECT_EQ((FrameRate{50, 2}).text(), "50:2");
    // Sides of 31 bits: products must not overflow.
    EXPECT_FALSE((FrameRate{2147483647, 2147483646}).sameRateAs(FrameRate{2147483646, 2147483645}));
    EXPECT_TRUE((FrameRate{2147483646, 2147483647}).sameRateAs(FrameRate{2147483646, 2147483647}));
}

TEST(FrameRate, ReducesToLowestTerms) {
    EXPECT_EQ((FrameRate{50, 2}).reduced().text(), "25:1");
    EXPECT_EQ((FrameRate{60000, 2002}).reduced().text(), "30000:1001");
    EXPECT_EQ((FrameRate{2147483647, 1}).reduced().text(), "2147483647:1");
}

} // namespace

namespace {

// parsePixelFormat passes over names libavutil cannot know before asking
// it: every name it does know, in either case, by alias, or without its
// byte order, must still be read as libavutil reads it.
TEST(PixelFormatNames, ReadsEveryNameAsLibavutilDoes) {
    std::vector<std::string> names = {"yuv420p10", "YUV420P", "i420", "f000123", "", "le"};
    for (const AVPixFmtDescriptor *format = av_pix_fmt_desc_next(nullptr); format != nullptr;
         format = av_pix_fmt_desc_next(format)) {
        std::string name = format->name;
        names.push_back(name);
        std::string upper = name;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        names.push_back(upper);
        if (name.size() > 2 &&
            (name.substr(name.size() - 2) == "le" || name.substr(name.size() - 2) == "be"))
            names.push_back(name.substr(0, name.size() - 2));
        if (format->alias != nullptr)
            names.push_back(format->alias);
    }
    for (const std::string &name : names) {
        const AVPixelFormat expected = av_get_pix_fmt(name.c_str());
        int parsed = AV_PIX_FMT_NONE;
        const DescriptionResult result = parsePixelFormat(name.c_str(), parsed);
        if (expected == AV_PIX_FMT_NONE) {
            EXPECT_EQ(result, DescriptionResult::unknownFormat) << name;
        } else if (result == DescriptionResult::described) {
            EXPECT_EQ(parsed, expected) << name;
        } else {
            EXPECT_EQ(result, DescriptionResult::noFrameLayout) << name;
        }
    }
}

} // namespace
