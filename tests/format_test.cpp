// Frame sizes and pixel formats chosen on the command line, the option
// errors, and agreement with ffmpeg on where frames begin and end.
#include "clips.h"
#include "options.h"
#include "tool_runner.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// One frame layout to test: the options that choose it, and the byte size ffmpeg gives such a
// frame, from which both the inputs and the expected output are built.
struct FormatCase {
    const char *title;
    std::vector<std::string> options;
    size_t frameSize; // as ffmpeg's rawvideo reads and writes it
};

void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << c.title;
}

// Each instance joins two files using its case's options.
class FormatTest : public testing::TestWithParam<FormatCase> {};

// Tails one byte short of a frame and one byte long show any frame size
// that is off, even by one byte.
TEST_P(FormatTest, JoinsWholeFramesOfThatSize) {
    const FormatCase &c = GetParam();
    TempDir dir;
    // a.yuv holds two whole frames of clip 1 and a tail one byte short of a frame; b.yuv holds one
    // frame of clip 2 and a one-byte tail. Samples stay inside 10 bits, so the ten-bit formats see
    // only valid values.
    writeFile(dir.path("a.yuv"), clipBytesInTenBits(1, 2, c.frameSize - 1, c.frameSize));
    writeFile(dir.path("b.yuv"), clipBytesInTenBits(2, 1, 1, c.frameSize));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"out.yuv", "a.yuv", "b.yuv"});

    RunResult run = runTool(args, {dir.root});

    // With a size one byte too small, F-1, a's 3F-1 bytes would read as three frames and b's F+1
    // bytes as one, four in all, so the count would not be three.
    EXPECT_EQ(run.out, banner + "Done writing 3 frames.\n");
    EXPECT_EQ(run.status, 0);
    std::string expected =
        clipBytesInTenBits(1, 2, 0, c.frameSize) + clipBytesInTenBits(2, 1, 0, c.frameSize);
    // With a size one byte too large, F+1, a gives two frames and b one, so the count still
    // matches, but the bytes are shifted; this comparison catches that. An empty string means no
    // difference.
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), expected, c.frameSize), "");
}

// Each size is ffmpeg's own. For example, 3840x2160 yuv422p10le has 8294400 luma samples plus two
// 1920x2160 chroma planes, 16588800 samples of two bytes each, which is 33177600. In
// LastOptionCounts the later --size wins, giving 416x240 gray, 99840 bytes.
INSTANTIATE_TEST_SUITE_P(
    SizesAndFormats, FormatTest,
    testing::Values(
        // Odd sizes round the chroma planes up: 175x143 + 2 x 88x72.
        FormatCase{"OddSizeYuv420p", {"--size=175x143"}, 37697},
        FormatCase{
            "Uhd10BitYuv422", {"--size", "3840x2160", "--pixel-format", "yuv422p10le"}, 33177600},
        FormatCase{"Nv12", {"--size=1280x720", "--pixel-format=nv12"}, 1382400},
        FormatCase{"Uyvy422", {"--pixel-format=uyvy422", "--size=720x576"}, 829440},
        FormatCase{"Gray", {"--size=416x240", "--pixel-format=gray"}, 99840},
        FormatCase{"Rgb24", {"--size=352x288", "--pixel-format=rgb24"}, 304128},
        FormatCase{"SizeName", {"--size=cif"}, 152064},
        FormatCase{
            "SizeNameWith10BitYuv420", {"--size=hd720", "--pixel-format=yuv420p10le"}, 2764800},
        FormatCase{
            "LastOptionCounts", {"--size=cif", "--size=416x240", "--pixel-format=gray"}, 99840}),
    [](const testing::TestParamInfo<FormatCase> &info) { return std::string(info.param.title); });

// A command line that must be refused, and the one line printed after the banner.
struct RefusalCase {
    const char *title;
    std::vector<std::string> args;
    std::string line;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.title;
}

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, StopsBeforeAnyFileIsTouched) {
    const RefusalCase &c = GetParam();
    TempDir dir;
    // a.yuv exists, so each refusal comes from the options and not from a missing input.
    writeFile(dir.path("a.yuv"), clipBytes(1, 1));

    RunResult run = runTool(c.args, {dir.root});

    EXPECT_EQ(run.out, banner + c.line);
    EXPECT_EQ(run.status, 1);
    // readFile gives "<missing>" for a file that does not exist, so this proves the refusal came
    // before out.yuv was made.
    EXPECT_EQ(readFile(dir.path("out.yuv")), "<missing>");
}

// NoValueLeft ends on a valued option with nothing after it. BadSizeEvenWithoutNames shows that a
// bad size is refused even when no output or input is named.
INSTANTIATE_TEST_SUITE_P(
    Options, RefusalTest,
    testing::Values(
        RefusalCase{"UnknownOption",
                    {"--colour", "out.yuv", "a.yuv"},
                    "Option \"--colour\" is not known\n"},
        // An option after the output name is misplaced; an unknown one there
        // is still unknown.
        RefusalCase{"OptionAfterTheOutput",
                    {"out.yuv", "a.yuv", "--size=cif"},
                    "Option \"--size\" must come before the output name\n"},
        RefusalCase{"ValuedOptionAfterTheOutput",
                    {"out.yuv", "a.yuv", "--pixel-format", "nv12"},
                    "Option \"--pixel-format\" must come before the output name\n"},
        RefusalCase{"FlagAfterTheOutput",
                    {"out.yuv", "--dry-run", "a.yuv"},
                    "Option \"--dry-run\" must come before the output name\n"},
        RefusalCase{"UnknownOptionAfterTheOutput",
                    {"out.yuv", "a.yuv", "--sizes=cif"},
                    "Option \"--sizes=cif\" is not known\n"},
        RefusalCase{"OptionNameOnlyBegins",
                    {"--sizes=cif", "out.yuv", "a.yuv"},
                    "Option \"--sizes=cif\" is not known\n"},
        RefusalCase{
            "EmptyValue", {"--size=", "out.yuv", "a.yuv"}, "Option \"--size=\" needs a value\n"},
        RefusalCase{"NoValueLeft", {"--pixel-format"}, "Option \"--pixel-format\" needs a value\n"},
        RefusalCase{"SizeNotWxH",
                    {"--size=wide", "out.yuv", "a.yuv"},
                    "Frame size \"wide\" is not WIDTHxHEIGHT or a known size name\n"},
        RefusalCase{"ZeroWidth",
                    {"--size=0x1080", "out.yuv", "a.yuv"},
                    "Frame size \"0x1080\" is not WIDTHxHEIGHT or a known size name\n"},
        RefusalCase{"NegativeHeight",
                    {"--size=1920x-4", "out.yuv", "a.yuv"},
                    "Frame size \"1920x-4\" is not WIDTHxHEIGHT or a known size name\n"},
        RefusalCase{"TooLarge",
                    {"--size=40000x40000", "out.yuv", "a.yuv"},
                    "Frame size \"40000x40000\" is too large\n"},
        RefusalCase{"UnknownFormat",
                    {"--pixel-format=yuv421p", "out.yuv", "a.yuv"},
                    "Pixel format \"yuv421p\" is not known\n"},
        RefusalCase{"HardwareFormat",
                    {"--pixel-format=vaapi", "out.yuv", "a.yuv"},
                    "Pixel format \"vaapi\" has no frame layout in memory\n"},
        RefusalCase{"BadSizeEvenWithoutNames",
                    {"--size=wide"},
                    "Frame size \"wide\" is not WIDTHxHEIGHT or a known size name\n"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.title); });

TEST(Options, HelpShowsUsageAndEveryOptionIn80Columns) {
    TempDir dir;
    // a.yuv is never written here, yet --help must still exit 0 and create no output.
    RunResult run = runTool({"--help", "out.yuv", "a.yuv"}, {dir.root});

    const std::string usage = "Concatenates two or more .yuv files given\n"
                              "Parameter 1: output filename with .yuv extension\n"
                              "Parameters 2 through n: names of files to combine\n";
    // The text must begin with exactly the banner and the three usage lines.
    EXPECT_EQ(run.out.substr(0, banner.size() + usage.size()), banner + usage);
    for (const OptionHelp &option : optionHelp()) {
        // Each option must appear as two spaces, its name, then "=" and its value name when it
        // takes a value, then a space before its help.
        const std::string form =
            std::string("  ") + option.name +
            (option.valueName != nullptr ? std::string("=") + option.valueName : "") + " ";
        EXPECT_NE(run.out.find(form), std::string::npos) << form;
    }
    // Each input form on a line of its own, its help after it or below it.
    for (const InputFormHelp &form : inputFormHelp()) {
        const std::string line = std::string("\n  ") + form.form;
        EXPECT_TRUE(run.out.find(line + " ") != std::string::npos ||
                    run.out.find(line + "\n") != std::string::npos)
            << form.form;
    }
    EXPECT_EQ(run.out.find("--copy-method"), std::string::npos);
    for (const char *rule :
         {"[--] OUTPUT INPUT...", "--inputs-from=FILE [--] OUTPUT [INPUT]...", "INPUT:FIRST-LAST"})
        EXPECT_NE(run.out.find(rule), std::string::npos) << rule;
    // The default size in the help must match the TEST_FRAME_WIDTH and TEST_FRAME_HEIGHT the tests
    // are built with.
    const std::string defaultSize =
        std::to_string(TEST_FRAME_WIDTH) + "x" + std::to_string(TEST_FRAME_HEIGHT);
    EXPECT_NE(run.out.find("(default " + defaultSize + ")"), std::string::npos);
    size_t lineStart = 0;
    // Each line ended by a newline must be at most 80 characters, newline not counted. Any text
    // after the last newline is not measured.
    for (size_t lineFeed; (lineFeed = run.out.find('\n', lineStart)) != std::string::npos;
         lineStart = lineFeed + 1)
        EXPECT_LE(lineFeed - lineStart, 80u) << run.out.substr(lineStart, lineFeed - lineStart);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(readFile(dir.path("out.yuv")), "<missing>");
}

TEST(Options, VersionShowsTheProjectVersion) {
    RunResult run = runTool({"--version"});
    // FRAMESPLICE_VERSION joins the literal, so the line is the project name, a space and the
    // version.
    EXPECT_EQ(run.out, banner + "framesplice " FRAMESPLICE_VERSION "\n");
    EXPECT_EQ(run.status, 0);
}

// After "--" every argument is a file name; a file named "-" is "./-".
TEST(Options, NamesThatLookLikeOptionsAreFilesAfterTheirEnd) {
    TempDir dir;
    // Inputs named like an option and like standard output.
    writeFile(dir.path("--size=cif"), clipBytes(1, 2));
    writeFile(dir.path("-"), clipBytes(2, 1));

    // After "--", "--joined" is the output, and "--size=cif" and "./-" are inputs: two frames of
    // clip 1, then one of clip 2.
    RunResult run = runTool({"--", "--joined", "--size=cif", "./-"}, {dir.root});

    EXPECT_EQ(run.out, banner + "Done writing 3 frames.\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("--joined")), clipBytes(1, 2) + clipBytes(2, 1)),
              "");

    // Now "./-" is the output, and the file "-" is overwritten with the two frames from
    // "--size=cif". A bare "-" would mean standard output.
    RunResult dash = runTool({"--", "./-", "--size=cif"}, {dir.root});
    EXPECT_EQ(dash.out, banner + "Done writing 2 frames.\n");
    EXPECT_EQ(dash.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("-")), clipBytes(1, 2)), "");
}

// ffmpeg writes the frames and joins them with its own concat filter; both
// drop the partial frame at the end of the first file.
struct PeerCase {
    // The size as ffmpeg's WxH and the pixel format by ffmpeg's name; both are passed unchanged to
    // ffmpeg and to the tool.
    const char *title;
    const char *size;
    const char *pixelFormat;
};

void PrintTo(const PeerCase &c, std::ostream *os) {
    *os << c.title;
}

class FfmpegPeerTest : public testing::TestWithParam<PeerCase> {};

TEST_P(FfmpegPeerTest, JoinEqualsFfmpegsConcat) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const PeerCase &c = GetParam();
    TempDir dir;
    const std::string size = c.size, format = c.pixelFormat;
    // raw makes ffmpeg read its inputs as raw frames of this size and format. output makes it
    // write raw frames in the same format.
    const std::string raw = " -f rawvideo -video_size " + size + " -pixel_format " + format;
    const std::string source = "ffmpeg -v error -f lavfi -i ";
    const std::string output = " -pix_fmt " + format + " -f rawvideo ";
    // a.yuv gets seven frames of ffmpeg's test pattern.
    ASSERT_EQ(runShell(dir.root,
                       source + "testsrc=size=" + size + ":rate=25 -frames:v 7" + output + "a.yuv"),
              0);
    // The 1000 random bytes make a partial eighth frame. Every case here has frames larger than
    // 1000 bytes, so the tail never fills a frame.
    ASSERT_EQ(runShell(dir.root, "head -c 1000 /dev/urandom >> a.yuv"), 0);
    // b.yuv gets five frames of SMPTE bars, with no tail.
    ASSERT_EQ(runShell(dir.root, source + "smptebars=size=" + size + ":rate=25 -frames:v 5" +
                                     output + "b.yuv"),
              0);
    // ffmpeg complains about the partial frame it drops.
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v fatal" + raw + " -i a.yuv" + raw +
                                     " -i b.yuv -filter_complex '[0:v][1:v]concat=n=2:v=1:a=0'"
                                     " -fps_mode passthrough" +
                                     output + "peer.yuv"),
              0);

    // Seven whole frames from a and five from b: twelve frames.
    RunResult run = runTool(
        {"--size=" + size, "--pixel-format=" + format, "out.yuv", "a.yuv", "b.yuv"}, {dir.root});

    // The console text holds one progress line, ended by a carriage return, before the final
    // count.
    EXPECT_EQ(run.out, banner + "frame 10    \rDone writing 12 frames.\n");
    EXPECT_EQ(run.status, 0);
    std::string peer = readFile(dir.path("peer.yuv"));
    ASSERT_GT(peer.size(), 0u);
    // peer holds the twelve frames, so its size over 12 is one frame's size, passed to
    // firstDifference.
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), peer, peer.size() / 12), "");
}

// The odd sizes check how chroma planes are rounded up; 321x241 nv12 does the same for its
// interleaved chroma plane.
INSTANTIATE_TEST_SUITE_P(Formats, FfmpegPeerTest,
                         testing::Values(PeerCase{"OddSizeYuv420p", "175x143", "yuv420p"},
                                         PeerCase{"Yuv422p10le", "640x360", "yuv422p10le"},
                                         PeerCase{"Nv12OddSize", "321x241", "nv12"},
                                         PeerCase{"Uyvy422", "720x576", "uyvy422"}),
                         [](const testing::TestParamInfo<PeerCase> &info) {
                             // Each instance is named by its case's title.
                             return std::string(info.param.title);
                         });

} // namespace
