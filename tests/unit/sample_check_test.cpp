// What the first bytes of a frame say of its format: hand-made words at the
// edges of each rule, and real frames from ffmpeg read as their own format
// and as the format a 10-bit or 8-bit file is mistaken for.
#include "sample_check.h"

#include "frame_description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int formatNamed(const char *name) {
    int format = -1;
    EXPECT_EQ(parsePixelFormat(name, format), DescriptionResult::described) << name;
    return format;
}

// '-' nothing to say, 'T' too large, 'H' looks 10-bit.
char verdictLetter(SampleVerdict verdict) {
    switch (verdict) {
    case SampleVerdict::tooLarge:
        return 'T';
    case SampleVerdict::looksTenBit:
        return 'H';
    case SampleVerdict::nothingToSay:
        break;
    }
    return '-';
}

struct BytesCase {
    const char *format;
    std::vector<uint8_t> bytes;
    char verdict;
    const char *twin; // for 'H'
};

void expectVerdict(const char *format, const std::vector<uint8_t> &bytes, char verdict,
                   const char *twin, const std::string &about) {
    const SampleCheck check = checkSamples(formatNamed(format), bytes.data(), bytes.size());
    EXPECT_EQ(verdictLetter(check.verdict), verdict) << about;
    if (verdict == 'H') {
        EXPECT_STREQ(pixelFormatName(check.tenBitTwin), twin) << about;
    }
}

TEST(SampleCheck, TellsWordsAtTheEdgesOfEachRule) {
    const BytesCase cases[] = {
        // The largest sample of each depth, and one more.
        {"yuv420p10le", {0x00, 0x00, 0xff, 0x03}, '-', ""},
        {"yuv420p10le", {0x00, 0x00, 0x00, 0x04}, 'T', ""},
        {"yuv422p12le", {0xff, 0x0f}, '-', ""},
        {"yuv422p12le", {0x00, 0x10}, 'T', ""},
        {"gray9le", {0xff, 0x01}, '-', ""},
        {"gray9le", {0x00, 0x02}, 'T', ""},
        {"gray14le", {0xff, 0x3f}, '-', ""},
        {"gray14le", {0x00, 0x40}, 'T', ""},
        // Planar RGB, alpha and interleaved chroma of low-bit samples.
        {"gbrap12le", {0x00, 0x10}, 'T', ""},
        {"yuva444p10le", {0x00, 0x04}, 'T', ""},
        {"nv20le", {0x00, 0x04}, 'T', ""},
        // Samples in the high bits, a full 16 bits, big-endian words, words
        // packed with several samples or padding, floats: no limit to find.
        {"p010le", {0xff, 0xff}, '-', ""},
        {"p016le", {0xff, 0xff}, '-', ""},
        {"yuv420p16le", {0xff, 0xff}, '-', ""},
        {"rgb48le", {0xff, 0xff}, '-', ""},
        {"yuv420p10be", {0xff, 0xff}, '-', ""},
        {"y210le", {0xff, 0xff}, '-', ""},
        {"x2rgb10le", {0xff, 0xff, 0xff, 0xff}, '-', ""},
        {"xyz12le", {0xff, 0xff}, '-', ""},
        {"grayf32le", {0xff, 0xff, 0xff, 0xff}, '-', ""},
        // Only whole words count: a last odd byte, or a lone one, is left.
        {"yuv420p10le", {0x00, 0x00, 0xff}, '-', ""},
        {"yuv420p10le", {0xff}, '-', ""},
        {"yuv420p10le", {}, '-', ""},
    };
    for (const BytesCase &c : cases) {
        std::string about = c.format;
        for (uint8_t byte : c.bytes)
            about += " " + std::to_string(byte);
        expectVerdict(c.format, c.bytes, c.verdict, c.twin, about);
    }
}

// `pattern` repeated to `count` bytes.
std::vector<uint8_t> repeated(const std::vector<uint8_t> &pattern, size_t count) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < count)
        bytes.push_back(pattern[bytes.size() % pattern.size()]);
    return bytes;
}

// Words 64 and 1023: 10-bit black and white, both in 10 bits, one past 255.
const std::vector<uint8_t> tenBitWords = {0x40, 0x00, 0xff, 0x03};

TEST(SampleCheck, LooksTenBitOnlyOnEvidence) {
    const struct {
        const char *format;
        std::vector<uint8_t> bytes;
        char verdict;
        const char *twin; // for 'H'
        const char *about;
    } cases[] = {
        {"yuv420p", repeated(tenBitWords, tenBitEvidenceBytes), 'H', "yuv420p10le", "enough"},
        {"yuv420p", repeated(tenBitWords, tenBitEvidenceBytes - 2), '-', "", "too few words"},
        {"yuv420p", repeated({0x00, 0x00, 0x00, 0x01}, 8192), 'H', "yuv420p10le", "0 and 256"},
        {"yuv420p", repeated({0x40, 0x00, 0x00, 0x04}, 8192), '-', "", "a word of 1024"},
        // Black, a dark picture, a flat one: as much 8-bit as 10-bit.
        {"yuv420p", repeated({0x40, 0x00}, 8192), '-', "", "words all 64"},
        {"yuv420p", repeated({0x40, 0x00, 0xff, 0x00}, 8192), '-', "", "words all below 256"},
        {"yuv420p", repeated({0x00, 0x02}, 8192), '-', "", "words all 512"},
        {"yuv420p", repeated({0x02}, 8192), '-', "", "bytes all 2"},
        {"yuv420p", repeated({0x00}, 8192), '-', "", "zeros"},
        // The 10-bit twins of 8-bit formats.
        {"yuvj420p", repeated(tenBitWords, 8192), 'H', "yuv420p10le", "twin"},
        {"yuv422p", repeated(tenBitWords, 8192), 'H', "yuv422p10le", "twin"},
        {"yuv444p", repeated(tenBitWords, 8192), 'H', "yuv444p10le", "twin"},
        {"yuv440p", repeated(tenBitWords, 8192), 'H', "yuv440p10le", "twin"},
        {"gray", repeated(tenBitWords, 8192), 'H', "gray10le", "twin"},
        {"gbrp", repeated(tenBitWords, 8192), 'H', "gbrp10le", "twin"},
        {"yuva420p", repeated(tenBitWords, 8192), 'H', "yuva420p10le", "twin"},
        {"nv16", repeated(tenBitWords, 8192), 'H', "nv20le", "twin"},
        // 8-bit formats with no low-bit 10-bit twin (nv12's is p010le, high
        // bits), packed or paletted: nothing to suggest.
        {"nv12", repeated(tenBitWords, 8192), '-', "", "no twin"},
        {"yuyv422", repeated(tenBitWords, 8192), '-', "", "no twin"},
        {"rgb24", repeated(tenBitWords, 8192), '-', "", "no twin"},
        {"pal8", repeated(tenBitWords, 8192), '-', "", "no twin"},
        {"yuv411p", repeated(tenBitWords, 8192), '-', "", "no twin"},
    };
    for (const auto &c : cases)
        expectVerdict(c.format, c.bytes, c.verdict, c.twin, std::string(c.format) + ": " + c.about);
}

TEST(SampleCheck, LooksAtTheFirst64KibOnly) {
    std::vector<uint8_t> bytes(sampleCheckBytes, 0x00);
    bytes.insert(bytes.end(), {0xff, 0xff});
    expectVerdict("yuv420p10le", bytes, '-', "", "a large word past 64 KiB");
    bytes[sampleCheckBytes - 1] = 0x04;
    expectVerdict("yuv420p10le", bytes, 'T', "", "a large word ending at 64 KiB");

    std::vector<uint8_t> ten(sampleCheckBytes, 0x00);
    ten.insert(ten.end(), {0x40, 0x00});
    expectVerdict("yuv420p", ten, '-', "", "zeros, then a 10-bit word past 64 KiB");
}

// A look keeps only the evidence of a raw file's start; the join's frame
// size later says how much of that start the hint may read. Every part of
// a start must be judged from the evidence as from its bytes.
TEST(SampleCheck, JudgesEveryPartOfAStartFromItsEvidence) {
    std::vector<uint8_t> lateLarge = repeated(tenBitWords, 2 * tenBitEvidenceBytes);
    lateLarge[tenBitEvidenceBytes + 1] = 0x04; // word 1024 after the evidence
    std::vector<uint8_t> latePast255 = repeated({0x40, 0x00}, 2 * tenBitEvidenceBytes);
    latePast255[tenBitEvidenceBytes + 1] = 0x01; // word 320 after the evidence
    std::vector<uint8_t> lateUnlike = repeated({0x00, 0x01}, 2 * tenBitEvidenceBytes);
    lateUnlike[tenBitEvidenceBytes] = 0x01; // word 257 after the evidence
    const struct {
        const char *about;
        std::vector<uint8_t> bytes;
    } starts[] = {
        {"10-bit words", repeated(tenBitWords, 2 * tenBitEvidenceBytes)},
        {"a word of 1024 late", lateLarge},
        {"a word past 255 late", latePast255},
        {"a word unlike the first late", lateUnlike},
        {"zeros", repeated({0x00}, 2 * tenBitEvidenceBytes)},
        {"black 8-bit luma, flat past 10 bits", repeated({0x10}, 2 * tenBitEvidenceBytes)},
        {"a few bytes", {0x40, 0x00, 0xff}},
    };
    const size_t parts[] = {0,
                            1,
                            2,
                            tenBitEvidenceBytes - 1,
                            tenBitEvidenceBytes,
                            tenBitEvidenceBytes + 3,
                            2 * tenBitEvidenceBytes,
                            sampleCheckBytes};
    for (const auto &start : starts) {
        const TenBitEvidence evidence = tenBitEvidenceOf(start.bytes.data(), start.bytes.size());
        for (const char *format : {"yuv420p", "gray", "nv12"}) {
            for (size_t part : parts) {
                const size_t count = std::min(part, start.bytes.size());
                const SampleCheck fromBytes =
                    checkSamples(formatNamed(format), start.bytes.data(), count);
                const SampleCheck fromEvidence =
                    checkStartSamples(formatNamed(format), evidence, part);
                EXPECT_EQ(verdictLetter(fromEvidence.verdict), verdictLetter(fromBytes.verdict))
                    << start.about << ", " << format << ", " << part << " bytes";
                EXPECT_EQ(fromEvidence.tenBitTwin, fromBytes.tenBitTwin) << start.about;
            }
        }
    }
}

TEST(SampleCheck, NamesTheOptionsToTryInTheDryRunLine) {
    EXPECT_EQ(looksTenBitLine("--pixel-format=yuv422p10le"),
              "  its samples look like 10-bit: try --pixel-format=yuv422p10le\n");
}

// Runs a program found on the PATH with no input and no output; its exit
// status, or -1 when it could not be started.
int runQuietly(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A directory of its own under TMPDIR, removed with what it holds.
class ScratchDirectory {
  public:
    ScratchDirectory() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/samples-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchDirectory() {
        for (const std::string &file : files_)
            unlink(file.c_str());
        if (!path_.empty())
            rmdir(path_.c_str());
    }
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    bool made() const {
        return !path_.empty();
    }
    // A file name in the directory, removed with it.
    std::string file(const std::string &name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

// The first bytes of a file, sampleCheckBytes at most.
std::vector<uint8_t> startOf(const std::string &path) {
    std::vector<uint8_t> bytes(sampleCheckBytes);
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

const char *const madeFormats[] = {"yuv420p",     "yuv422p",  "yuv444p",     "gray",  "yuv420p10le",
                                   "yuv422p10le", "gray10le", "yuv420p12le", "p010le"};

struct Picture {
    const char *name;
    std::string source; // a lavfi source for one size
};

std::vector<Picture> picturesOf(const std::string &size) {
    return {
        {"testsrc2", "testsrc2=size=" + size},
        {"smptebars", "smptebars=size=" + size},
        {"mandelbrot", "mandelbrot=size=" + size},
        {"black", "color=black:size=" + size},
        // The sixth frame of a fade in from limited-range black: dark, all
        // its luma near 16 (64 in 10 bits).
        {"fade", "testsrc2=size=" + size + ",fade=in:0:50,trim=start_frame=5"},
    };
}

// The start of a picture's frames in each of madeFormats, made by one run
// of ffmpeg; empty when it could not make them.
std::vector<std::vector<uint8_t>> framesOf(const Picture &picture, int frames) {
    ScratchDirectory directory;
    if (!directory.made())
        return {};
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-f", "lavfi", "-i", picture.source};
    std::vector<std::string> files;
    for (const char *format : madeFormats) {
        files.push_back(directory.file(format + std::string(".yuv")));
        args.insert(args.end(), {"-frames:v", std::to_string(frames), "-pix_fmt", format, "-f",
                                 "rawvideo", files.back()});
    }
    if (runQuietly(args) != 0)
        return {};
    std::vector<std::vector<uint8_t>> starts;
    for (const std::string &file : files)
        starts.push_back(startOf(file));
    return starts;
}

// A picture made as one format and read as another, with what each
// picture's frames must give, in the order of picturesOf; the twin for 'H'.
struct Reading {
    const char *madeAs;
    const char *readAs;
    const char *verdicts; // testsrc2, smptebars, mandelbrot, black, fade
    const char *twin;
};

const Reading readings[] = {
    // Every picture in its own format: nothing to say, not even for black
    // frames or a dark fade.
    {"yuv420p", "yuv420p", "-----", ""},
    {"yuv422p", "yuv422p", "-----", ""},
    {"yuv444p", "yuv444p", "-----", ""},
    {"gray", "gray", "-----", ""},
    {"yuv420p10le", "yuv420p10le", "-----", ""},
    {"yuv422p10le", "yuv422p10le", "-----", ""},
    {"gray10le", "gray10le", "-----", ""},
    {"yuv420p12le", "yuv420p12le", "-----", ""},
    {"p010le", "p010le", "-----", ""},
    // 8-bit frames read as deeper ones are refused. Limited-range bytes are
    // all 16 or more, so every word is 0x1010 (4112) or more, past 12 bits
    // too; only ffmpeg's full-range gray black, all zeros, says nothing.
    {"yuv420p", "yuv420p10le", "TTTTT", ""},
    {"yuv420p", "yuv420p12le", "TTTTT", ""},
    {"yuv422p", "yuv422p10le", "TTTTT", ""},
    {"yuv444p", "yuv444p10le", "TTTTT", ""},
    {"gray", "gray10le", "TTT-T", ""},
    {"gray", "gray12le", "TTT-T", ""},
    {"yuv420p", "p010le", "-----", ""},
    // 10-bit frames read as 8-bit ones get the hint; black and the dark
    // fade, whose luma words are all below 256 (64 for black), do not: an
    // 8-bit file with every other byte 0 holds the same bytes.
    {"yuv420p10le", "yuv420p", "HHH--", "yuv420p10le"},
    {"yuv422p10le", "yuv422p", "HHH--", "yuv422p10le"},
    {"gray10le", "gray", "HHH--", "gray10le"},
    // nv12 has no low-bit 10-bit twin; p010le's words are large.
    {"yuv420p10le", "nv12", "-----", ""},
    {"p010le", "yuv420p", "-----", ""},
    // 12-bit frames read as 8-bit: words past 1023 in bright pictures, and
    // black's bytes all below 4 (luma words 256); only the dark fade fits
    // in 10 bits.
    {"yuv420p12le", "yuv420p", "----H", "yuv420p10le"},
};

size_t indexOfMade(const char *format) {
    return static_cast<size_t>(
        std::find_if(std::begin(madeFormats), std::end(madeFormats),
                     [&](const char *made) { return std::string(made) == format; }) -
        std::begin(madeFormats));
}

// Reads each start as the reading's format, up to the first frame's end.
void expectReadings(const std::string &size, int frames) {
    FrameSize frameSize;
    ASSERT_EQ(parseFrameSize(size.c_str(), frameSize), DescriptionResult::described);
    const std::vector<Picture> pictures = picturesOf(size);
    for (size_t p = 0; p < pictures.size(); ++p) {
        const std::vector<std::vector<uint8_t>> starts = framesOf(pictures[p], frames);
        ASSERT_EQ(starts.size(), std::size(madeFormats)) << "ffmpeg made no " << pictures[p].name;
        for (const Reading &reading : readings) {
            const std::vector<uint8_t> &start = starts[indexOfMade(reading.madeAs)];
            FrameDescription readFrames;
            ASSERT_EQ(describeFrames(frameSize, formatNamed(reading.readAs), readFrames),
                      DescriptionResult::described);
            const size_t count = std::min(start.size(), readFrames.frameBytes);
            ASSERT_EQ(count, std::min(sampleCheckBytes, readFrames.frameBytes));
            const std::vector<uint8_t> firstFrame(start.begin(), start.begin() + count);
            expectVerdict(reading.readAs, firstFrame, reading.verdicts[p], reading.twin,
                          std::string(pictures[p].name) + " " + size + " made as " +
                              reading.madeAs + ", read as " + reading.readAs);
        }
    }
}

bool hasFfmpeg() {
    return runQuietly({"ffmpeg", "-version"}) == 0;
}

// Two frames, so that an 8-bit file's first frame read as 10-bit, twice
// as long, is whole; 64 KiB then spans luma and chroma.
TEST(SampleCheck, JudgesRealQcifFramesFromFfmpeg) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    expectReadings("176x144", 2);
}

// 64 KiB is the top 34 lines of 8-bit luma, 17 of 10-bit: pictures judged
// by their top edge alone.
TEST(SampleCheck, JudgesRealHdFramesFromFfmpeg) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    expectReadings("1920x1080", 1);
}

} // namespace
