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

template <size_t count> void expectDeclarations(const NameCase (&cases)[count]) {
    for (const NameCase &c : cases) {
        NameDeclaration name = declaredByName(c.path);
        EXPECT_EQ(declaredSize(name), c.size) << c.path;
        EXPECT_EQ(name.hasPixelFormat ? pixelFormatName(name.pixelFormat) : "",
                  std::string(c.format))
            << c.path;
        EXPECT_EQ(name.hasRate ? name.rate.text() : "", c.rate) << c.path;
    }
}

TEST(NameDeclaration, FollowsTheTestSequenceConvention) {
    const NameCase cases[] = {
        // A size declares whole frames: yuv420p unless a token says more.
        {"BasketballDrive_1920x1080_50.yuv", "1920x1080", "yuv420p", "50:1"},
        {"RaceHorses_416x240_30.yuv", "416x240", "yuv420p", "30:1"},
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
        // A format alone declares no size.
        {"capture_nv12.yuv", "", "nv12", ""},
        {"clip_352x288_50Hz.yuv", "352x288", "yuv420p", "50:1"},
        {"CLIP_352X288_25FPS.YUV", "352x288", "yuv420p", "25:1"},
        // The directory says nothing; only the base name does.
        {"seq_1920x1080_60/clip.yuv", "", "", ""},
        {"foo1920x1080.yuv", "", "", ""},
        // Two sizes that disagree leave the size unsaid.
        {"a_1920x1080_b_1280x720.yuv", "", "", ""},
        {"clip_1x1.yuv", "", "", ""},
        {"clip_123456x720.yuv", "", "", ""},
        // A zero side is no size.
        {"clip_00x16.yuv", "", "", ""},
        {"clip_16x000.yuv", "", "", ""},
        // A number declares a rate only right after the size.
        {"clip_30_1920x1080.yuv", "1920x1080", "yuv420p", ""},
        {"holiday.yuv", "", "", ""},
        {"out.yuv", "", "", ""},
        {"1920x1080", "1920x1080", "yuv420p", ""},
    };
    expectDeclarations(cases);
}

// Size names as ffmpeg has them, libavutil's sizes, and the heights of
// HD and UHD video.
TEST(NameDeclaration, ReadsSizeWords) {
    const NameCase cases[] = {
        {"foreman_cif.yuv", "352x288", "yuv420p", ""},
        {"akiyo_qcif.yuv", "176x144", "yuv420p", ""},
        {"clip_sqcif.yuv", "128x96", "yuv420p", ""},
        {"CLIP_4CIF.yuv", "704x576", "yuv420p", ""},
        {"clip_16cif_30.yuv", "1408x1152", "yuv420p", "30:1"},
        {"clip_hd720.yuv", "1280x720", "yuv420p", ""},
        {"clip_hd1080_nv12.yuv", "1920x1080", "nv12", ""},
        {"clip_uhd2160.yuv", "3840x2160", "yuv420p", ""},
        {"clip_uhd4320.yuv", "7680x4320", "yuv420p", ""},
        {"clip_360p.yuv", "640x360", "yuv420p", ""},
        {"clip_540p.yuv", "960x540", "yuv420p", ""},
        {"clip_720p.yuv", "1280x720", "yuv420p", ""},
        {"clip_1440p.yuv", "2560x1440", "yuv420p", ""},
        {"clip_2160p_10bit.yuv", "3840x2160", "yuv420p10le", ""},
        {"clip_4320p.yuv", "7680x4320", "yuv420p", ""},
        {"park_joy_720p50.yuv", "1280x720", "yuv420p", "50:1"},
        {"crowd_run_1080p50.yuv", "1920x1080", "yuv420p", "50:1"},
        {"clip_720p59.94.yuv", "1280x720", "yuv420p", "60000:1001"},
        {"clip_1080p_25.yuv", "1920x1080", "yuv420p", "25:1"},
        {"seq_1280x720p60.yuv", "1280x720", "yuv420p", "60:1"},
        {"clip_1280x720p.yuv", "1280x720", "yuv420p", ""},
        // Interlaced names count fields or frames: their number is no rate.
        {"match_1080i.yuv", "1920x1080", "yuv420p", ""},
        {"match_1080i50.yuv", "1920x1080", "yuv420p", ""},
        {"match_1080i_50.yuv", "1920x1080", "yuv420p", ""},
        {"match_1920x1080i50.yuv", "1920x1080", "yuv420p", ""},
        {"match_1080i_25fps.yuv", "1920x1080", "yuv420p", "25:1"},
        // Near misses, and SD heights whose widths vary.
        {"foreman_cifs.yuv", "", "", ""},
        {"clip_1080x.yuv", "", "", ""},
        {"clip_720px.yuv", "", "", ""},
        {"clip_480p.yuv", "", "", ""},
        {"clip_576i.yuv", "", "", ""},
        {"clip_4k.yuv", "", "", ""},
        {"clip_2k.yuv", "", "", ""},
        {"clip_pal.yuv", "", "", ""},
        {"clip_ntsc.yuv", "", "", ""},
        {"clip_vga.yuv", "", "", ""},
        {"clip_hd480.yuv", "", "", ""},
    };
    expectDeclarations(cases);
}

TEST(NameDeclaration, ReadsDecimalRates) {
    const NameCase cases[] = {
        {"clip_1280x720_10bit_29.97fps.yuv", "1280x720", "yuv420p10le", "30000:1001"},
        {"clip_416x240_59.94.yuv", "416x240", "yuv420p", "60000:1001"},
        {"film_23.976fps_176x144.yuv", "176x144", "yuv420p", "24000:1001"},
        {"clip_176x144_119.88Hz.yuv", "176x144", "yuv420p", "120000:1001"},
        {"clip_176x144_29.970fps.yuv", "176x144", "yuv420p", "30000:1001"},
        {"clip_176x144_12.5fps.yuv", "176x144", "yuv420p", "25:2"},
        {"clip_176x144_23.98fps.yuv", "176x144", "yuv420p", "24000:1001"},
        // Without an extension the decimal is whole.
        {"clip_416x240_59.94", "416x240", "yuv420p", "60000:1001"},
        {"clip_416x240_30.5", "416x240", "yuv420p", "61:2"},
        // A '.' splits unless it stands between two digits.
        {"clip.416x240_25.yuv", "416x240", "yuv420p", "25:1"},
        {"clip_416x240.25.yuv", "", "", ""},
        {"clip_176x144_29.97.97fps.yuv", "176x144", "yuv420p", ""},
        {"clip_176x144_0fps.yuv", "176x144", "yuv420p", ""},
    };
    expectDeclarations(cases);
}

// Capture tools' FourCCs, and ffmpeg's names.
TEST(NameDeclaration, ReadsFormatNames) {
    const NameCase cases[] = {
        {"cap_640x360_yuy2.yuv", "640x360", "yuyv422", ""},
        {"cap_640x360_uyvy.yuv", "640x360", "uyvy422", ""},
        {"cap_640x360_yuyv.yuv", "640x360", "yuyv422", ""},
        {"cap_640x360_yvyu.yuv", "640x360", "yvyu422", ""},
        {"cap_640x360_I420.yuv", "640x360", "yuv420p", ""},
        {"cap_640x360_iyuv_10bit.yuv", "640x360", "yuv420p", ""},
        {"cap_640x360_p010.yuv", "640x360", "p010le", ""},
        {"cap_uyvy.yuv", "", "uyvy422", ""},
        // Hardware surfaces have no bytes of their own.
        {"cap_640x360_vaapi.yuv", "640x360", "yuv420p", ""},
    };
    expectDeclarations(cases);
}

} // namespace
