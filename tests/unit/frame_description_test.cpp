// Frames described from size and format texts, and rates from theirs, as
// libavutil reads them.
#include "frame_description.h"

#include <gtest/gtest.h>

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
        {"wide", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"0x1080", "yuv420p", DescriptionResult::badSize, 0, ""},
        {"40000x40000", "yuv420p", DescriptionResult::tooLarge, 0, ""},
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

TEST(FrameRate, IsReadAsLibavutilReadsIt) {
    const RateCase cases[] = {
        {"25", true, 25, 1},         {"30000/1001", true, 30000, 1001},
        {"ntsc", true, 30000, 1001}, {"50:2", true, 25, 1},
        {"pal", true, 25, 1},        {"0", false, 0, 0},
        {"-25", false, 0, 0},        {"fast", false, 0, 0},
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
}

} // namespace
