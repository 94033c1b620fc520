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
        {"clip_176x144_30.0fps.yuv", "176x144", "yuv420p", "30:1"},
        {"clip_1080p30.0.yuv", "1920x1080", "yuv420p", "30:1"},
        {"clip_416x240_60.0", "416x240", "yuv420p", "60:1"},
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

// Numbered files (akiyo_qcif_0000.yuv to akiyo_qcif_0499.yuv) would each
// declare a rate of their own: digits with a leading zero are an index.
TEST(NameDeclaration, TakesNoIndexForARate) {
    const NameCase cases[] = {
        {"akiyo_qcif_0000.yuv", "176x144", "yuv420p", ""},
        {"akiyo_qcif_0001.yuv", "176x144", "yuv420p", ""},
        {"akiyo_qcif_0499.yuv", "176x144", "yuv420p", ""},
        {"clip_1920x1080_007.yuv", "1920x1080", "yuv420p", ""},
        {"clip_1920x1080_0.yuv", "1920x1080", "yuv420p", ""},
        {"clip_1920x1080_050fps.yuv", "1920x1080", "yuv420p", ""},
        // A size token whose rate is not one is no size token.
        {"clip_1080p030.yuv", "", "", ""},
        {"clip_1920x1080@01.yuv", "", "", ""},
        // A whole part of 0 is a rate below one.
        {"clip_1920x1080_0.5fps.yuv", "1920x1080", "yuv420p", "1:2"},
        {"akiyo_qcif_10.yuv", "176x144", "yuv420p", "10:1"},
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

// Names of real test sequences, each with what its configuration, or the
// test-condition list that names it, says of its frames; the source is in
// the comment. A property the name does not carry is unsaid ("").
TEST(NameDeclaration, ReadsRealSequencesAsTheirConfigurationsSay) {
    const NameCase cases[] = {
        // The table (3 frames each, read wrongly before): its
        // configurations as that table gives them.
        {"BalloonFestival_1920x1080p_24_12b_pq_709_ct2020_420.yuv", "1920x1080", "yuv420p12le",
         "24:1"},
        {"A1_Drums2_3840x2160p_100Hz_10bit_P420_ctPQ2020_Limited.yuv", "3840x2160", "yuv420p10le",
         "100:1"},
        {"DaylightRoad_3840x2160_60_10b_709_420.yuv", "3840x2160", "yuv420p10le", "60:1"},
        // henryhuang329/h266 cfg/per-sequence/BasketballScreen_444.cfg: 8 bits,
        // 444, 60, 2560x1440.
        {"Basketball_Screen_2560x1440_60p_8b444.yuv", "2560x1440", "yuv444p", "60:1"},
        // Netflix open content aom_test_materials/Chimera, the AV2 CTC's
        // 4:2:2 set: 10 bits, 29.97.
        {"Chimera-ep01_3840x2160_2997fps_10bit_422.yuv", "3840x2160", "yuv422p10le", "30000:1001"},
        // The AOM CTC a2_2k list: 1080x1920 at 60000/1001.
        {"Vertical_Carnaby_1080x1920_5994_10bit_420.yuv", "1080x1920", "yuv420p10le", "60000:1001"},
        // Xiph derf objective-2-slow; the lists that use it give 1280x720
        // 4:2:0 10 bits (rate 24000/1001, not in the name).
        {"boat_hdr_amazon_720p.yuv", "1280x720", "yuv420p10le", ""},
        // The AOM CTC a2_2k list: 1920x1080 8 bits at 30.
        {"WorldCup_1920x1080_30p.yuv", "1920x1080", "yuv420p", "30:1"},
        // The table: 1080x1920 at 15.
        {"raw_1080x1920@15.yuv", "1080x1920", "yuv420p", "15:1"},
        // Xiph derf y4m/claire_qcif-5.994Hz.y4m: W176 H144 F6000:1001.
        {"claire_qcif-5.994Hz.yuv", "176x144", "yuv420p", "6000:1001"},

        // HM, VTM and ECM cfg/per-sequence files: InputFile, InputBitDepth,
        // InputChromaFormat, FrameRate, SourceWidth and SourceHeight.
        // henryhuang329/h266 cfg/per-sequence/CatRobot.cfg
        {"CatRobot_3840x2160_60fps_10bit_420_jvet.yuv", "3840x2160", "yuv420p10le", "60:1"},
        // henryhuang329/h266 cfg/per-sequence/Drums100.cfg
        {"Drums_3840x2160_100fps_10bit_420_jvet.yuv", "3840x2160", "yuv420p10le", "100:1"},
        // henryhuang329/h266 cfg/per-sequence/DaylightRoad2.cfg
        {"DaylightRoad2_3840x2160_60fps_10bit_420.yuv", "3840x2160", "yuv420p10le", "60:1"},
        // henryhuang329/h266 cfg/per-sequence/Campfire.cfg
        {"Campfire_3840x2160_30fps_10bit_420_bt709_videoRange.yuv", "3840x2160", "yuv420p10le",
         "30:1"},
        // henryhuang329/h266 cfg/per-sequence/Kimono_444_10bit.cfg
        {"HEVC_yuv/RExt_444/Kimono1_1920x1080_24_10bit_444.yuv", "1920x1080", "yuv444p10le",
         "24:1"},
        // henryhuang329/h266 cfg/per-sequence/Cardiac_400_12bit.cfg (rate
        // 50, not in the name)
        {"HEVC_yuv/RExt_400/CT_Cardiac_512x512_12bit_400.yuv", "512x512", "gray12le", ""},
        // henryhuang329/h266 cfg/per-sequence/Head_400_16bit.cfg
        {"HEVC_yuv/RExt_400/AX_Head_1240x960_16bit_400.yuv", "1240x960", "gray16le", ""},
        // kuszmaul/HEVCSoftware cfg/per-sequence/EBUKidsSoccer_422_10bit.cfg
        {"HEVC_yuv/RExt_422/EBUKidsSoccer_1920x1080_50_10bit_422.yuv", "1920x1080", "yuv422p10le",
         "50:1"},
        // kuszmaul/HEVCSoftware cfg/per-sequence/NebutaFestival_10bit.cfg
        {"NebutaFestival_2560x1600_60_10bit_crop.yuv", "2560x1600", "yuv420p10le", "60:1"},
        // 0qinghao/VTM12.3_Src cfg/per-sequence/SlideShow.cfg: 8 bits
        {"SlideShow_1280x720_20.yuv", "1280x720", "yuv420p", "20:1"},

        // The JVET CTC sequence lists (SDR class A and the HDR set), as
        // the scripts that run them give each name's bit depth, chroma,
        // rate and size.
        {"CatRobot1_3840x2160p_60_10_709_420.yuv", "3840x2160", "yuv420p10le", "60:1"},
        {"Hurdles_1920x1080p_50_10b_pq_709_ct2020_420_rev1.yuv", "1920x1080", "yuv420p10le",
         "50:1"},
        // 10 bits; the 12 after it is no depth.
        {"ShowGirl2TeaserClip4000_1920x1080p_24_10bit_12_P3_ct2020_rev1.yuv", "1920x1080",
         "yuv420p10le", "24:1"},
        {"FlyingBirds_3840x2160p_60_10b_HLG_420.yuv", "3840x2160", "yuv420p10le", "60:1"},
        {"DayStreet_3840x2160_60p_10bit_420_hlg.yuv", "3840x2160", "yuv420p10le", "60:1"},
        {"SakuraGate_1920x1080_60_8bit.yuv", "1920x1080", "yuv420p", "60:1"},
        {"Netflix_Boat_4096x2160_60fps_10bit_420.yuv", "4096x2160", "yuv420p10le", "60:1"},

        // 360Lib's test set (cfg-360Lib/per-sequence): 8192x4096 at 30.
        {"Gaslamp_8192x4096_30fps_300frames_8bits_420_erp.yuv", "8192x4096", "yuv420p", "30:1"},
        {"ChairliftRide_8192x4096_30fps_10bit_420_erp.yuv", "8192x4096", "yuv420p10le", "30:1"},

        // The AOM CTC lists a1_4k to b1_syn and hdr1_4k, hdr2_2k.
        {"MeridianRoad_3840x2160_5994_hdr10.yuv", "3840x2160", "yuv420p10le", "60000:1001"},
        {"CosmosCaterpillar_2048x858p24_hdr10.yuv", "2048x858", "yuv420p10le", "24:1"},
        {"MeridianTalk_sdr_1920x1080p_5994_10bit.yuv", "1920x1080", "yuv420p10le", "60000:1001"},
        {"TunnelFlag_1920x1080_5994_10bit_420.yuv", "1920x1080", "yuv420p10le", "60000:1001"},
        {"DrivingPOV_1280x720p_5994_10bit_420.yuv", "1280x720", "yuv420p10le", "60000:1001"},
        {"SparksElevator_480x270p_5994_10bit.yuv", "480x270", "yuv420p10le", "60000:1001"},
        {"GlassHalf_1920x1080p_24p_8bit_420.yuv", "1920x1080", "yuv420p", "24:1"},
        {"ControlledBurn_1280x720p30_420.yuv", "1280x720", "yuv420p", "30:1"},
        {"Vidyo3_1280x720p_60fps.yuv", "1280x720", "yuv420p", "60:1"},
        {"Stockholm_640x360_5994.yuv", "640x360", "yuv420p", "60000:1001"},
        {"Vertical_bees_1080x1920_2997.yuv", "1080x1920", "yuv420p", "30000:1001"},
        {"BlueSky_360p25.yuv", "640x360", "yuv420p", "25:1"},
        {"Life_1080p30.yuv", "1920x1080", "yuv420p", "30:1"},
        {"MINECRAFT_1080p_60_8bit.yuv", "1920x1080", "yuv420p", "60:1"},
        {"CosmosTreeTrunk_sdr_2048x858_25_8bit.yuv", "2048x858", "yuv420p", "25:1"},

        // Xiph's derf set and its objective-2 lists (8 bits, 4:2:0).
        {"dark720p_120f.yuv", "1280x720", "yuv420p", ""},
        {"niklas360p_120f.yuv", "640x360", "yuv420p", ""},
        {"gipsrestat720p_120f.yuv", "1280x720", "yuv420p", ""},
        {"ducks_take_off_1080p50_60f.yuv", "1920x1080", "yuv420p", "50:1"},
        {"vidyo1_720p_60fps_120f.yuv", "1280x720", "yuv420p", "60:1"},
        {"bus_qcif_7.5fps.yuv", "176x144", "yuv420p", "15:2"},
        {"rain2_hdr_amazon_360p.yuv", "640x360", "yuv420p10le", ""},
    };
    expectDeclarations(cases);
}

// Real names that carry a size or rate in a form no reading can tell from
// other numbers: they declare the rest only.
TEST(NameDeclaration, LeavesUnreadWhatCannotBeToldFromOtherNumbers) {
    const NameCase cases[] = {
        // A width and height in two tokens (the jufeng_856_480).
        {"jufeng_856_480.yuv", "", "", ""},
        // The AOM CTC a2_2k list: 1920x1080 at 30, 8 bits.
        {"TreesAndGrass_1920_1080_30fps_8bit.yuv", "", "yuv420p", "30:1"},
        // The AOM CTC a4_360p list: 640x360 at 29.97; 360 alone is no size,
        // and a bare number with no size before it no rate.
        {"RedKayak_360_2997.yuv", "", "", ""},
        // Xiph derf: flower_garden_422_4sif is SIF (4sif is no size name).
        {"flower_garden_422_4sif.yuv", "", "yuv422p", ""},
    };
    expectDeclarations(cases);
}

// Every form of depth, chroma, HDR, size and rate, one name each.
TEST(NameDeclaration, ReadsEachForm) {
    const NameCase cases[] = {
        {"clip_352x288_8b.yuv", "352x288", "yuv420p", ""},
        {"clip_352x288_12b.yuv", "352x288", "yuv420p12le", ""},
        {"clip_352x288_16b.yuv", "352x288", "yuv420p16le", ""},
        {"clip_352x288_10-bit.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_10 bits.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_10bits.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_420p10.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_yuv420p10.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_422p12.yuv", "352x288", "yuv422p12le", ""},
        {"clip_352x288_yuv444p16.yuv", "352x288", "yuv444p16le", ""},
        {"clip_352x288_10b420.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_10bit422.yuv", "352x288", "yuv422p10le", ""},
        {"clip_352x288_12bits444.yuv", "352x288", "yuv444p12le", ""},
        {"clip_352x288_8b400.yuv", "352x288", "gray", ""},
        {"clip_352x288_P422.yuv", "352x288", "yuv422p", ""},
        {"clip_352x288_P444_10bit.yuv", "352x288", "yuv444p10le", ""},
        {"clip_352x288_mono.yuv", "352x288", "gray", ""},
        {"clip_352x288_gray_10bit.yuv", "352x288", "gray10le", ""},
        {"clip_352x288_mono_16b.yuv", "352x288", "gray16le", ""},
        // HDR is 10 bits where no token gives a depth.
        {"clip_352x288_hdr.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_HDR10_444.yuv", "352x288", "yuv444p10le", ""},
        {"clip_352x288_pq.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_hlg_gray.yuv", "352x288", "gray10le", ""},
        {"clip_352x288_bt2100.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_pq_12bit.yuv", "352x288", "yuv420p12le", ""},
        {"clip_352x288_hlg_8bits.yuv", "352x288", "yuv420p", ""},
        {"clip_hdr.yuv", "", "yuv420p10le", ""},
        // Sizes with a scan letter and nothing after it.
        {"clip_1920x1080P.yuv", "1920x1080", "yuv420p", ""},
        {"clip_1920x1080i.yuv", "1920x1080", "yuv420p", ""},
        {"clip_1920x1080p_50_10b.yuv", "1920x1080", "yuv420p10le", "50:1"},
        {"clip_1920x1080p_50_12.yuv", "1920x1080", "yuv420p12le", "50:1"},
        // The depth after the rate is read only after WIDTHxHEIGHTp.
        {"clip_1920x1080_50_10.yuv", "1920x1080", "yuv420p", "50:1"},
        {"clip_1920x1080i_50_10.yuv", "1920x1080", "yuv420p", ""},
        {"clip_1920x1080p_50_709.yuv", "1920x1080", "yuv420p", "50:1"},
        {"clip1080p.yuv", "1920x1080", "yuv420p", ""},
        {"clip720i.yuv", "", "", ""},
        {"clip576p.yuv", "", "", ""},
        // Rates after a size, and NTSC rates in digits.
        {"clip_1920x1080_24p.yuv", "1920x1080", "yuv420p", "24:1"},
        {"clip_1920x1080@60fps.yuv", "1920x1080", "yuv420p", "60:1"},
        {"clip_1920x1080@29.97.yuv", "1920x1080", "yuv420p", "30000:1001"},
        {"clip_1920x1080@.yuv", "", "", ""},
        {"clip_1920x1080_2398.yuv", "1920x1080", "yuv420p", "24000:1001"},
        {"clip_1920x1080_2997p.yuv", "1920x1080", "yuv420p", "30000:1001"},
        {"clip_1920x1080_5994Hz.yuv", "1920x1080", "yuv420p", "60000:1001"},
        {"clip_1920x1080_11988fps.yuv", "1920x1080", "yuv420p", "120000:1001"},
        {"clip_1080p2997.yuv", "1920x1080", "yuv420p", "30000:1001"},
        {"clip_2997fps.yuv", "", "", "30000:1001"},
        {"clip_1920x1080_5993.yuv", "1920x1080", "yuv420p", "5993:1"},
        {"clip_352x288_14.985fps.yuv", "352x288", "yuv420p", "15000:1001"},
        {"clip_352x288_47.95Hz.yuv", "352x288", "yuv420p", "48000:1001"},
        {"clip_352x288_12.5fps.yuv", "352x288", "yuv420p", "25:2"},
    };
    expectDeclarations(cases);
}

// A property two tokens give differently is unsaid; the same value twice
// is no disagreement.
TEST(NameDeclaration, LeavesUnsaidWhatTwoTokensDisagreeOn) {
    const NameCase cases[] = {
        {"clip_352x288_8bit_10b.yuv", "352x288", "", ""},
        {"clip_352x288_10bit_10b.yuv", "352x288", "yuv420p10le", ""},
        {"clip_352x288_420_444.yuv", "352x288", "", ""},
        {"clip_352x288_10b444_422.yuv", "352x288", "", ""},
        {"clip_352x288_gray_420.yuv", "352x288", "", ""},
        {"clip_352x288_nv12_yuy2.yuv", "352x288", "", ""},
        {"clip_352x288_nv12_nv12.yuv", "352x288", "nv12", ""},
        {"clip_1080p50_25fps.yuv", "1920x1080", "yuv420p", ""},
        {"clip_1080p50_50fps.yuv", "1920x1080", "yuv420p", "50:1"},
        {"clip_2997fps_29.97Hz.yuv", "", "", "30000:1001"},
        {"clip_1920x1080_1080p.yuv", "1920x1080", "yuv420p", ""},
        {"clip_cif_1080p.yuv", "", "", ""},
        {"clip_cif_1080p_10bit.yuv", "", "yuv420p10le", ""},
        // The depth after WIDTHxHEIGHTp's rate against a depth token.
        {"clip_1920x1080p_50_10_8bit.yuv", "1920x1080", "", "50:1"},
    };
    expectDeclarations(cases);
}

// How the format is given decides what it agrees with: a format's own name
// that format alone, depth and chroma every format of them, a size alone the
// yuv420p that yields to an option.
TEST(NameDeclaration, TellsHowTheFormatIsGiven) {
    const struct {
        const char *path;
        FormatClaim claim;
    } cases[] = {
        {"SlideShow_1280x720_20.yuv", FormatClaim::sizeOnly},
        {"Cactus_3840x2160_60fps.yuv", FormatClaim::sizeOnly},
        {"clip_352x288_420.yuv", FormatClaim::depthAndChroma},
        {"clip_352x288_8bit.yuv", FormatClaim::depthAndChroma},
        {"clip_352x288_hdr.yuv", FormatClaim::depthAndChroma},
        {"clip_10bit.yuv", FormatClaim::depthAndChroma},
        {"clip_352x288_yuv420p10.yuv", FormatClaim::depthAndChroma},
        {"clip_352x288_yuv420p.yuv", FormatClaim::formatName},
        {"clip_352x288_i420.yuv", FormatClaim::formatName},
        {"clip_352x288_10bit_p010.yuv", FormatClaim::formatName},
        {"capture_nv12.yuv", FormatClaim::formatName},
        {"clip_352x288_8bit_10b.yuv", FormatClaim::none},
        {"holiday.yuv", FormatClaim::none},
    };
    for (const auto &c : cases) {
        const NameDeclaration name = declaredByName(c.path);
        EXPECT_EQ(name.formatClaim, c.claim) << c.path;
        EXPECT_EQ(name.hasPixelFormat, c.claim != FormatClaim::none) << c.path;
    }
}

TEST(NameDeclaration, KnowsCaptureFourCCsInAnyCase) {
    EXPECT_STREQ(formatNameOfFourCC("I420"), "yuv420p");
    EXPECT_STREQ(formatNameOfFourCC("iyuv"), "yuv420p");
    EXPECT_STREQ(formatNameOfFourCC("YUY2"), "yuyv422");
    EXPECT_STREQ(formatNameOfFourCC("uyvy"), "uyvy422");
    EXPECT_STREQ(formatNameOfFourCC("Y800"), "gray");
    EXPECT_EQ(formatNameOfFourCC("yuv420p"), nullptr);
    EXPECT_EQ(formatNameOfFourCC("i42"), nullptr);
    EXPECT_EQ(formatNameOfFourCC("i4200"), nullptr);
    EXPECT_EQ(formatNameOfFourCC(""), nullptr);
}

} // namespace
