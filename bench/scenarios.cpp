#include "scenarios.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

// Writes `frames` frames of noise and `tailBytes` of one more, as raw or
// as y4m records behind a header.
void writeInput(const std::string &path, long long frames, size_t tailBytes, uint64_t seed,
                Form form = Form::raw) {
    NoiseFrames noise(seed);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    auto writeAll = [&](const char *bytes, size_t length) {
        if (write(fd, bytes, length) != static_cast<ssize_t>(length)) {
            close(fd);
            throw std::runtime_error("cannot write " + path);
        }
    };
    if (form == Form::y4m)
        writeAll(y4mHeader.data(), y4mHeader.size());
    for (long long i = 0; i <= frames; ++i) {
        if (form == Form::y4m)
            writeAll(frameLine.data(), frameLine.size());
        writeAll(noise.next(), i < frames ? frameSize : tailBytes);
    }
    if (close(fd) != 0)
        throw std::runtime_error("cannot write " + path);
}

// The big inputs' tails: none but the first starts on a block boundary of
// the output.
const size_t bigTails[] = {1000, frameSize / 2, 7};

} // namespace

NoiseFrames::NoiseFrames(uint64_t seed)
    : state(seed * 0x9E3779B97F4A7C15ull + 1), frame((frameSize + 7) / 8) {}

const char *NoiseFrames::next() {
    for (uint64_t &word : frame) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
    }
    return reinterpret_cast<const char *>(frame.data());
}

std::string Scenario::outputName() const {
    return output == Form::y4m ? "joined.y4m" : "joined.yuv";
}

long long Scenario::wholeFrames() const {
    long long frames = 0;
    for (const FrameRun &run : wanted)
        frames += run.count;
    return frames;
}

uintmax_t Scenario::outputBytes() const {
    const auto frames = static_cast<uintmax_t>(wholeFrames());
    if (output == Form::raw)
        return frames * frameSize;
    return y4mHeader.size() + frames * (frameLine.size() + frameSize);
}

WorkDir::WorkDir(const std::string &parent) {
    std::string pattern = parent + "/framesplice-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory in " + parent);
    root = pattern;
}

WorkDir::~WorkDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

Scenario bigScenario(const WorkDir &dir, int divisor) {
    Scenario big{"big", {}, {}, false};
    const long long bigFrames[] = {100 / divisor, 150 / divisor, 80 / divisor};
    for (int i = 0; i < 3; ++i) {
        const uint64_t seed = i + 1;
        big.inputs.push_back(dir.root + "/big" + std::to_string(i) + ".yuv");
        writeInput(big.inputs.back(), bigFrames[i], bigTails[i], seed);
        big.wanted.push_back({seed, 0, bigFrames[i]});
    }
    return big;
}

// In counts of 8 frames (8 of 3,110,400 bytes at 1080p are whole 4 KiB
// blocks), so that a file system can share blocks instead of copying them.
Scenario alignedScenario(const WorkDir &dir, int divisor) {
    Scenario aligned{"aligned", {}, {}, false};
    aligned.paceIsExact = true;
    const long long alignedFrames[] = {96, 160, 64};
    for (int i = 0; i < 3; ++i) {
        const long long frames = std::max(8LL, alignedFrames[i] / divisor / 8 * 8);
        const uint64_t seed = 10 + i;
        aligned.inputs.push_back(dir.root + "/aligned" + std::to_string(i) + ".yuv");
        writeInput(aligned.inputs.back(), frames, 0, seed);
        aligned.wanted.push_back({seed, 0, frames});
    }
    return aligned;
}

Scenario manyScenario(const WorkDir &dir, int divisor) {
    Scenario many{"many", {}, {}, false};
    many.paceIsExact = true;
    for (int i = 0; i < 300 / divisor; ++i) {
        const uint64_t seed = 100 + i;
        many.inputs.push_back(dir.root + "/one" + std::to_string(i) + ".yuv");
        writeInput(many.inputs.back(), 1, 0, seed);
        many.wanted.push_back({seed, 0, 1});
    }
    return many;
}

// A join of one frame takes about as long as starting the process: what
// the run does before and after the copy shows here.
Scenario oneScenario(const WorkDir &dir) {
    Scenario one{"one", {dir.root + "/single.yuv"}, {{200, 0, 1}}, false};
    one.paceIsExact = true;
    writeInput(one.inputs.back(), 1, 0, 200);
    return one;
}

Scenario y4mScenario(const WorkDir &dir, const Scenario &big) {
    Scenario y4m{"y4m", {}, big.wanted, false, Form::y4m};
    for (size_t i = 0; i < big.wanted.size(); ++i) {
        y4m.inputs.push_back(dir.root + "/big" + std::to_string(i) + ".y4m");
        writeInput(y4m.inputs.back(), big.wanted[i].count, bigTails[i], big.wanted[i].seed,
                   Form::y4m);
    }
    return y4m;
}

// Cuts of about 100 frames from inputs of 300, against dd with the frame as
// its block size making the same cuts. Each cut starts on a block boundary
// of its input and of the output.
Scenario rangesScenario(const WorkDir &dir, int divisor) {
    Scenario ranges{"ranges", {}, {}, false};
    ranges.paceIsExact = true;
    std::string cuts;
    const long long cutFirst[] = {96, 0, 152}, cutFrames[] = {96, 104, 96};
    for (int i = 0; i < 3; ++i) {
        const std::string input = dir.root + "/long" + std::to_string(i) + ".yuv";
        const uint64_t seed = 20 + i;
        writeInput(input, 300 / divisor, 0, seed);
        const long long first = cutFirst[i] / divisor / 8 * 8;
        const long long frames = std::max(8LL, cutFrames[i] / divisor / 8 * 8);
        ranges.inputs.push_back(input + ":" + std::to_string(first) + "-" +
                                std::to_string(first + frames - 1));
        cuts += "dd if='" + input + "' bs=" + std::to_string(frameSize) +
                " skip=" + std::to_string(first) + " count=" + std::to_string(frames) +
                " status=none; ";
        ranges.wanted.push_back({seed, first, frames});
    }
    ranges.paceScript = "{ " + cuts + "} > \"$1\"";
    return ranges;
}

// cat of the same files sets the pace of a conversion: its output is
// wrong, but nothing joins faster.
Scenario y4mToRawScenario(const Scenario &y4m) {
    Scenario y4mToRaw = y4m;
    y4mToRaw.name = "y4m>raw";
    y4mToRaw.output = Form::raw;
    return y4mToRaw;
}

Scenario rawToY4mScenario(const Scenario &big) {
    Scenario rawToY4m = big;
    rawToY4m.name = "raw>y4m";
    rawToY4m.output = Form::y4m;
    return rawToY4m;
}

} // namespace bench
