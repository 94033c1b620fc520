// What file names of test sequences declare about their frames.
#include "name_declaration.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char *path;
    const char *size;   // "" when not declared
    const char *format; // "" when not declared
    const char *rate;   // "" when not declared
};

std::string declaredSize(const NameDeclaration &name) {
    if (!name.hasSize)
        return "";
    return std::to_string(name.size.width) + "x" + std::to_string(name.size.height);
}

TEST(NameDeclaration, FollowsTheTestSequenceConvention) {
    const NameCase cases[] = {
        {"BasketballDrive_1920x1080_50.yuv", "1920x1080", "", "50:1"},
        {"RaceHorses_416x240_30.yuv", "416x240", "", "30:1"},
        {"Tango2_3840x2160_60fps_10bit_420.yuv", "3840x2160", "yuv420p10le", "60:1"},
        {"concert_3840x2160_30fps_bt709_422_10bit.yuv", "3840x2160", "yuv422p10le", "30:1"},
        {"capture_1280x720_nv12.yuv", "1280x720", "nv12", ""},
        {"clip-1280x720-p010le.yuv", "1280x720", "p010le", ""},
        {"clip 352x288 444.yuv", "352x288", "yuv444p", ""},
        {"clip_352x288_400.yuv", "352x288", "gray", ""},
        {"clip_352x288_400_10bit.yuv", "352x288", "gray10le", ""},
        {"clip_352x288_12bit.yuv", "352x288", "yuv420p12le", ""},
        {"clip_352x288_8bit_422.yuv", "352x288", "yuv422p", ""},
        // A format name wins over depth and chroma.
        {"clip_10bit_420_yuv422p.yuv", "", "yuv422p", ""},
        {"clip_352x288_50Hz.yuv", "352x288", "", "50:1"},
        {"CLIP_352X288_25FPS.YUV", "352x288", "", "25:1"},
        // The directory says nothing; only the base name does.
        {"seq_1920x1080_60/clip.yuv", "", "", ""},
        {"foo1920x1080.yuv", "", "", ""},
        {"a_1920x1080_b_1280x720.yuv", "1920x1080", "", ""},
        {"clip_1x1.yuv", "", "", ""},
        {"clip_123456x720.yuv", "", "", ""},
        // A number declares a rate only right after the size.
        {"clip_30_1920x1080.yuv", "1920x1080", "", ""},
        {"holiday.yuv", "", "", ""},
        {"out.yuv", "", "", ""},
        {"1920x1080", "1920x1080", "", ""},
    };
    for (const NameCase &c : cases) {
        NameDeclaration name = declaredByName(c.path);
        EXPECT_EQ(declaredSize(name), c.size) << c.path;
        EXPECT_EQ(name.hasPixelFormat ? pixelFormatName(name.pixelFormat) : "",
                  std::string(c.format))
            << c.path;
        EXPECT_EQ(name.hasRate ? name.rate.text() : "", c.rate) << c.path;
    }
}

} // namespace
