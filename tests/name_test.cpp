// Frame size, format and rate taken from the inputs' names, as the
// standard test sequences are named.
#include "clips.h"
#include "file_join_case.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

namespace {

// 16x16 yuv420p10le frames, each of 10-bit words that say its index.
std::string tenBitFrames(int count) {
    // Each frame holds 16*16*3/2 = 384 ten-bit samples (256 luma and two 64-sample chroma planes),
    // stored as 2-byte words, so one frame is 768 bytes and tenBitFrames(3) is 2304.
    std::string bytes;
    // The frame index goes into every word's high byte, so frames differ and a join that drops,
    // repeats or reorders one shows in the bytes; for the counts used here (at most 3) that byte
    // is 0 to 2, and every word stays below 1024.
    for (int frame = 0; frame < count; ++frame) {
        // The low byte is the word's position modulo 256, and the high byte is the frame, pushed
        // in that order as little-endian words.
        for (int word = 0; word < 16 * 16 * 3 / 2; ++word)
            bytes += {static_cast<char>(word % 256), static_cast<char>(frame)};
    }
    // The result is count * 768 bytes with no trailing partial frame, so the same call can serve
    // as both an input and the expected output.
    return bytes;
}

// This is the frame size that the "_416x240_" names declare, used to build inputs and expected
// outputs at that size.
const size_t wvgaFrame = yuv420pFrameSize(416, 240);
// In the cases that end with this value, it is the output file's content before the run, and the
// expected content after it, so a refusal must leave the existing output as it was.
const std::string oldOutput = "an output from before";

// Each FileJoinCase carries a name, the input files and their bytes, the arguments, the expected
// console text, the exit status, the expected output bytes and the output's name, with an optional
// initial output content.
class NameJoinTest : public testing::TestWithParam<FileJoinCase> {};

// Every case goes through the same check, so a new naming rule is added as a FileJoinCase below
// rather than as a new test body.
TEST_P(NameJoinTest, PrintsExitsAndWritesAsExpected) {
    // The case's inputs are written and the tool is run with its arguments, then the printed text,
    // the status and the output are compared; "<missing>" stands for an output that must not
    // exist.
    expectJoin(GetParam());
}

// Successful joins end with status 0 and doneText of the frame total, for example 3 + 2 = 5 in
// SizeFromTheNames, where the 7 and wvgaFrame - 1 trailing bytes are left out of the output. Names
// that disagree with each other, with an option, with a y4m header or with the output's frames end
// with status 2. The oversized 30000x30000 rgba64le name ends with status 1. In
// AnOptionIsCheckedAgainstTheNames, "720p50" reads as 1280x720 and clashes with --size 352x288,
// while "cif" would agree. In AnIndexIsNoRate, "_0000" gives no rate, so the default F25:1 is
// used.
INSTANTIATE_TEST_SUITE_P(
    Names, NameJoinTest,
    testing::Values(
        FileJoinCase{"SizeFromTheNames",
                     {{"RaceHorses_416x240_30.yuv", clipBytes(1, 3, 7, wvgaFrame)},
                      {"BQSquare_416x240_60.yuv", clipBytes(2, 2, wvgaFrame - 1, wvgaFrame)}},
                     {"out.yuv", "RaceHorses_416x240_30.yuv", "BQSquare_416x240_60.yuv"},
                     doneText(5),
                     0,
                     clipBytes(1, 3, 0, wvgaFrame) + clipBytes(2, 2, 0, wvgaFrame),
                     "out.yuv"},
        FileJoinCase{"NamesThatDisagreeAreRefused",
                     {{"RaceHorses_416x240_30.yuv", clipBytes(1, 3, 0, wvgaFrame)},
                      {"Other_832x480_30.yuv", clipBytes(2, 1, 0, wvgaFrame)}},
                     {"out.yuv", "RaceHorses_416x240_30.yuv", "Other_832x480_30.yuv"},
                     "Input file \"Other_832x480_30.yuv\" is named as 832x480 yuv420p frames, "
                     "not 416x240 yuv420p, aborting\n",
                     2,
                     oldOutput,
                     "out.yuv",
                     oldOutput},
        FileJoinCase{"FormatsThatDisagreeAreRefused",
                     {{"a_176x144_nv12.yuv", clipBytes(1, 1, 0, qcifFrameSize)},
                      {"b_176x144_422.yuv", clipBytes(2, 1, 0, qcifFrameSize)}},
                     {"out.yuv", "a_176x144_nv12.yuv", "b_176x144_422.yuv"},
                     "Input file \"b_176x144_422.yuv\" is named as 176x144 yuv422p frames, not "
                     "176x144 nv12, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{"NamesThatDeclareNothingJoinAtTheNamedSize",
                     {{"RaceHorses_416x240_30.yuv", clipBytes(1, 2, 0, wvgaFrame)},
                      {"extra.yuv", clipBytes(2, 1, 9, wvgaFrame)}},
                     {"out.yuv", "RaceHorses_416x240_30.yuv", "extra.yuv"},
                     doneText(3),
                     0,
                     clipBytes(1, 2, 0, wvgaFrame) + clipBytes(2, 1, 0, wvgaFrame),
                     "out.yuv"},
        FileJoinCase{
            "AnOptionIsCheckedAgainstTheNames",
            {{"m.yuv", clipBytes(1, 3, 0, qcifFrameSize)},
             {"park_joy_720p50.yuv", clipBytes(2, 1, 0, qcifFrameSize)},
             {"foreman_cif.yuv", clipBytes(2, 1, 0, qcifFrameSize)}},
            {"--size", "352x288", "out.yuv", "m.yuv", "park_joy_720p50.yuv", "foreman_cif.yuv"},
            "Input file \"park_joy_720p50.yuv\" is named as 1280x720 yuv420p frames, not "
            "352x288 yuv420p, aborting\n",
            2,
            "<missing>",
            "out.yuv"},
        // The yuv420p that a size implies yields to an option's format.
        FileJoinCase{"AnOptionsFormatWinsOverTheOneASizeImplies",
                     {{"Cactus_16x16_60fps.yuv", tenBitFrames(3)}},
                     {"--pixel-format=yuv420p10le", "out.yuv", "Cactus_16x16_60fps.yuv"},
                     doneText(3),
                     0,
                     tenBitFrames(3),
                     "out.yuv"},
        // A raw name is checked against frames a y4m header chose, in either
        // order; a name that agrees joins.
        // A name that states depth and chroma agrees with every format of
        // them; one that names a format with that format alone.
        FileJoinCase{"AStatedDepthAgreesWithEveryFormatOfIt",
                     {{"Cactus_16x16_30fps_10bit.yuv", tenBitFrames(2)},
                      {"Other_16x16_10bit_420.yuv", tenBitFrames(1)}},
                     {"--pixel-format=p010le", "out.yuv", "Cactus_16x16_30fps_10bit.yuv",
                      "Other_16x16_10bit_420.yuv"},
                     doneText(3),
                     0,
                     tenBitFrames(2) + tenBitFrames(1),
                     "out.yuv"},
        FileJoinCase{"AStatedChromaAgreesWithNv12",
                     {{"a_176x144_8bit_420.yuv", clipBytes(1, 2, 0, qcifFrameSize)}},
                     {"--pixel-format=nv12", "out.yuv", "a_176x144_8bit_420.yuv"},
                     doneText(2),
                     0,
                     clipBytes(1, 2, 0, qcifFrameSize),
                     "out.yuv"},
        FileJoinCase{"AStatedDepthRefusesAnotherChroma",
                     {{"Cactus_16x16_30fps_10bit.yuv", tenBitFrames(2)}},
                     {"--pixel-format=yuv422p10le", "out.yuv", "Cactus_16x16_30fps_10bit.yuv"},
                     "Input file \"Cactus_16x16_30fps_10bit.yuv\" is named as 16x16 yuv420p10le "
                     "frames, not 16x16 yuv422p10le, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        // A refusal names the join's frames as the dry run does, colour
        // range included.
        FileJoinCase{"AFullRangeJoinIsNamedWhole",
                     {{"a.y4m", "YUV4MPEG2 W16 H16 F25:1 Ip C420jpeg XCOLORRANGE=FULL\n" +
                                    y4mRecords(1, 0, 1, yuv420pFrameSize(16, 16))},
                      {"a_16x16_gray.yuv", clipBytes(2, 2, 0, yuv420pFrameSize(16, 16))}},
                     {"out.yuv", "a.y4m", "a_16x16_gray.yuv"},
                     "Input file \"a_16x16_gray.yuv\" is named as 16x16 gray frames, not "
                     "16x16 yuv420p full range, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{"ANamedFormatMustBeMatchedExactly",
                     {{"a_16x16_p010.yuv", tenBitFrames(2)}},
                     {"--pixel-format=yuv420p10le", "out.yuv", "a_16x16_p010.yuv"},
                     "Input file \"a_16x16_p010.yuv\" is named as 16x16 p010le frames, not "
                     "16x16 yuv420p10le, aborting\n",
                     2,
                     "<missing>",
                     "out.yuv"},
        FileJoinCase{"ARawNameMustAgreeWithTheY4mHeader",
                     {{"a.y4m", qcifHeader + y4mRecords(1, 0, 2)},
                      {"RaceHorses_416x240_30.yuv", clipBytes(2, 3, 0, qcifFrameSize)}},
                     {"out.yuv", "a.y4m", "RaceHorses_416x240_30.yuv"},
                     "Input file \"RaceHorses_416x240_30.yuv\" is named as 416x240 yuv420p "
                     "frames, not 176x144 yuv420p, aborting\n",
                     2,
                     oldOutput,
                     "out.yuv",
                     oldOutput},
        // --ignore-names reads nothing from the names: options, headers and
        // the default give the frames.
        FileJoinCase{
            "ANameThatLiesIsRefused",
            {{"Tango_16x16_30fps_10bit.yuv", clipBytes(1, 3, 0, yuv420pFrameSize(16, 16))}},
            {"--size=16x16", "--pixel-format=yuv420p", "out.yuv", "Tango_16x16_30fps_10bit.yuv"},
            "Input file \"Tango_16x16_30fps_10bit.yuv\" is named as 16x16 yuv420p10le "
            "frames, not 16x16 yuv420p, aborting\n",
            2,
            "<missing>",
            "out.yuv"},
        FileJoinCase{
            "IgnoreNamesJoinsANameThatLies",
            {{"Tango_16x16_30fps_10bit.yuv", clipBytes(1, 3, 0, yuv420pFrameSize(16, 16))}},
            {"--ignore-names", "--size=16x16", "out.yuv", "Tango_16x16_30fps_10bit.yuv"},
            doneText(3),
            0,
            clipBytes(1, 3, 0, yuv420pFrameSize(16, 16)),
            "out.yuv"},
        FileJoinCase{"IgnoreNamesLeavesTheFramesToTheY4mHeader",
                     {{"a.y4m", qcifHeader + y4mRecords(1, 0, 2)},
                      {"RaceHorses_416x240_30.yuv", clipBytes(2, 3, 0, qcifFrameSize)}},
                     {"--ignore-names", "out.yuv", "a.y4m", "RaceHorses_416x240_30.yuv"},
                     doneText(5),
                     0,
                     clipBytes(1, 2, 0, qcifFrameSize) + clipBytes(2, 3, 0, qcifFrameSize),
                     "out.yuv"},
        FileJoinCase{"ARawNameThatAgreesWithTheY4mHeaderJoins",
                     {{"b_176x144.yuv", clipBytes(2, 3, 0, qcifFrameSize)},
                      {"a.y4m", qcifHeader + y4mRecords(1, 0, 2)}},
                     {"out.yuv", "b_176x144.yuv", "a.y4m"},
                     doneText(5),
                     0,
                     clipBytes(2, 3, 0, qcifFrameSize) + clipBytes(1, 2, 0, qcifFrameSize),
                     "out.yuv"},
        FileJoinCase{"RateFromTheNameGoesIntoTheY4mHeader",
                     {{"Clip_176x144_60fps.yuv", clipBytes(1, 2, 0, qcifFrameSize)}},
                     {"out.y4m", "Clip_176x144_60fps.yuv"},
                     doneText(2),
                     0,
                     "YUV4MPEG2 W176 H144 F60:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                         y4mRecords(1, 0, 2)},
        // A y4m output has one rate: names of others are refused, unless
        // --frame-rate re-times the join.
        FileJoinCase{"NamedRatesMustAgreeForAY4mOutput",
                     {{"a_176x144_50fps.yuv", clipBytes(1, 2, 0, qcifFrameSize)},
                      {"b_176x144_60fps.yuv", clipBytes(2, 1, 0, qcifFrameSize)}},
                     {"out.y4m", "a_176x144_50fps.yuv", "b_176x144_60fps.yuv"},
                     "Input file \"b_176x144_60fps.yuv\" is named as 176x144 yuv420p F60:1 "
                     "frames, not 176x144 yuv420p F50:1, aborting\n",
                     2,
                     "<missing>"},
        FileJoinCase{"ARateOptionRetimesNamedRates",
                     {{"a_176x144_50fps.yuv", clipBytes(1, 2, 0, qcifFrameSize)},
                      {"b_176x144_60fps.yuv", clipBytes(2, 1, 0, qcifFrameSize)}},
                     {"--frame-rate=60", "out.y4m", "a_176x144_50fps.yuv", "b_176x144_60fps.yuv"},
                     doneText(3),
                     0,
                     "YUV4MPEG2 W176 H144 F60:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                         y4mRecords(1, 0, 2) + y4mRecords(2, 0, 1)},
        // Numbered files: the index is no rate, which the join's would take.
        FileJoinCase{"AnIndexIsNoRate",
                     {{"akiyo_qcif_0000.yuv", clipBytes(1, 1, 0, qcifFrameSize)},
                      {"akiyo_qcif_0001.yuv", clipBytes(2, 1, 0, qcifFrameSize)}},
                     {"out.y4m", "akiyo_qcif_0000.yuv", "akiyo_qcif_0001.yuv"},
                     doneText(2),
                     0,
                     "YUV4MPEG2 W176 H144 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                         y4mRecords(1, 0, 1) + y4mRecords(2, 0, 1)},
        FileJoinCase{"NamedSizeTooLargeForTheNamedFormat",
                     {{"huge_30000x30000_rgba64le.yuv", clipBytes(1, 1, 0, qcifFrameSize)}},
                     {"out.yuv", "huge_30000x30000_rgba64le.yuv"},
                     "Frame size \"30000x30000\" is too large\n",
                     1,
                     "<missing>",
                     "out.yuv"},
        // The output's name is read as an input's: swapped names would
        // replace a source clip.
        FileJoinCase{"AnOutputNamedAsOtherFramesIsRefused",
                     {{"a.yuv", clipBytes(1, 1, 0, qcifFrameSize)}},
                     {"--size=176x144", "out_416x240.yuv", "a.yuv"},
                     "Output file \"out_416x240.yuv\" is named as 416x240 yuv420p frames, not "
                     "176x144 yuv420p, aborting\n",
                     2,
                     "<missing>",
                     "out_416x240.yuv"},
        FileJoinCase{"AnOutputNamedAsItsFramesIsWritten",
                     {{"a.yuv", clipBytes(1, 1, 0, qcifFrameSize)}},
                     {"--size=176x144", "out_qcif.yuv", "a.yuv"},
                     doneText(1),
                     0,
                     clipBytes(1, 1, 0, qcifFrameSize),
                     "out_qcif.yuv"},
        FileJoinCase{"AnOutputsNameIsNotReadWithIgnoreNames",
                     {{"a.yuv", clipBytes(1, 1, 0, qcifFrameSize)}},
                     {"--size=176x144", "--ignore-names", "out_416x240.yuv", "a.yuv"},
                     doneText(1),
                     0,
                     clipBytes(1, 1, 0, qcifFrameSize),
                     "out_416x240.yuv"}),
    FileJoinCaseName());

// Frames of 25 MB, as 4K test sequences at 10 bits have them.
TEST(NamedSequences, FourKTenBitJoinsWithoutOptions) {
    // A 10-bit 4:2:0 frame has 1.5 samples per pixel at 2 bytes each, which is 3 bytes per pixel:
    // 3840 * 2160 * 3 = 24,883,200 bytes. The size_t operand keeps the product in size_t.
    const size_t frame = size_t{3840} * 2160 * 3;
    // Both inputs are written under dir.root, and the tool runs there, so the bare names in the
    // arguments resolve to them.
    TempDir dir;
    // The first input has 2 whole frames and 100 trailing bytes, which the join must drop.
    writeFile(dir.path("Tango2_3840x2160_60fps_10bit_420.yuv"),
              clipBytesInTenBits(1, 2, 100, frame));
    // The second input has 1 whole frame with nothing after it, and its name declares the same
    // size, depth and chroma as the first, so the two agree.
    writeFile(dir.path("Other_3840x2160_60fps_10bit_420.yuv"), clipBytesInTenBits(2, 1, 0, frame));

    // No --size or --pixel-format is passed: the frame size, depth and chroma come from the
    // "3840x2160", "10bit" and "420" parts of the names alone.
    RunResult run = runTool(
        {"out.yuv", "Tango2_3840x2160_60fps_10bit_420.yuv", "Other_3840x2160_60fps_10bit_420.yuv"},
        {dir.root});

    // The console shows the banner and then completion for 2 + 1 = 3 frames; the dropped trailing
    // bytes count as no frame.
    EXPECT_EQ(run.out, banner + doneText(3));
    // A status of 0 confirms that neither the names nor the 100 extra bytes were refused.
    EXPECT_EQ(run.status, 0);
    // The expected output is the 2 whole frames of the first input followed by the one frame of
    // the second, about 75 MB. An empty result from firstDifference is the pass condition, and the
    // frame size is passed along with the two byte strings.
    EXPECT_EQ(firstDifference(
                  readFile(dir.path("out.yuv")),
                  clipBytesInTenBits(1, 2, 0, frame) + clipBytesInTenBits(2, 1, 0, frame), frame),
              "");
}

} // namespace
