// Times framesplice against `cat` joining the same inputs, run after run in
// alternating order, and reports the ratios and framesplice's peak memory.
// Where ffmpeg is installed, its exact rawvideo concat of the big inputs is
// timed too, as a second peer. Inputs go in INPUT_DIRECTORY, outputs in
// OUTPUT_DIRECTORY (the same by default), so that one run can measure a join
// from one file system to another. After every run, outside the timing,
// each output that should hold the scenario's frames is compared with them
// byte for byte, regenerated from the seeds the inputs were written with.
// Usage: framesplice_bench [--quick] [--only NAME,...] [--tool PATH]
//                          [INPUT_DIRECTORY [OUTPUT_DIRECTORY]]
// Scenarios: big, aligned, many, y4m, y4m>raw, raw>y4m, ranges, cold.
#include "frame_description.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The frames every scenario is made of: the tool's default.
const FrameDescription benchFrames = defaultFrames();
const size_t frameSize = benchFrames.frameBytes;

struct Settings {
    std::string inputParent = "/var/tmp";
    std::string outputParent; // empty: the input directory
    std::string tool = FRAMESPLICE_PATH;
    int pairs = 7;
    int frameDivisor = 1; // --quick makes every input this many times smaller
    std::string only;     // --only NAME,NAME: just these scenarios

    bool wants(const std::string &scenario) const {
        return only.empty() || ("," + only + ",").find("," + scenario + ",") != std::string::npos;
    }
};

// The header of the y4m inputs, as ffmpeg writes it for these frames.
const std::string y4mHeader = "YUV4MPEG2 W" + std::to_string(benchFrames.width) + " H" +
                              std::to_string(benchFrames.height) +
                              " F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
const std::string frameLine = "FRAME\n";

enum class Form { raw, y4m };

// Frames of noise from a seed, one after another: an input written with a
// seed holds them in this order, so the same seed gives its frames again.
class NoiseFrames {
  public:
    explicit NoiseFrames(uint64_t seed)
        : state(seed * 0x9E3779B97F4A7C15ull + 1), frame((frameSize + 7) / 8) {}

    // The next frame, frameSize bytes, valid until the next call.
    const char *next() {
        for (uint64_t &word : frame) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        return reinterpret_cast<const char *>(frame.data());
    }

  private:
    uint64_t state;
    std::vector<uint64_t> frame;
};

// Frames the join wants from one input: `count` frames from frame `first`
// of the input written with `seed`.
struct FrameRun {
    uint64_t seed;
    long long first;
    long long count;
};

struct Scenario {
    std::string name;
    std::vector<std::string> inputs; // as framesplice is given them, ranges and all
    std::vector<FrameRun> wanted;    // the output's frames, in order
    bool cold;
    Form output = Form::raw;
    // The pace: cat of these files, or this shell script writing to "$1".
    std::vector<std::string> catInputs = {};
    std::string paceScript = "";
    bool withFfmpeg = false;
    // Whether the pace writes the wanted output too (whole frames only),
    // and so has its output checked as well.
    bool paceIsExact = false;

    std::string outputName() const {
        return output == Form::y4m ? "joined.y4m" : "joined.yuv";
    }
    long long wholeFrames() const {
        long long frames = 0;
        for (const FrameRun &run : wanted)
            frames += run.count;
        return frames;
    }
    uintmax_t outputBytes() const {
        const auto frames = static_cast<uintmax_t>(wholeFrames());
        if (output == Form::raw)
            return frames * frameSize;
        return y4mHeader.size() + frames * (frameLine.size() + frameSize);
    }
};

struct Sample {
    double seconds;
    long peakKiB;
};

// The inputs live in a directory of their own, removed with them at the end.
struct WorkDir {
    explicit WorkDir(const std::string &parent) {
        std::string pattern = parent + "/framesplice-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a directory in " + parent);
        root = pattern;
    }
    ~WorkDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    WorkDir(const WorkDir &) = delete;
    WorkDir &operator=(const WorkDir &) = delete;
    std::string root;
};

// Frames of noise, so that no file system can share or compress them.
void writeInput(const std::string &path, long long frames, size_t tailBytes, uint64_t seed,
                Form form = Form::raw) {
    NoiseFrames noise(seed);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    if (form == Form::y4m &&
        write(fd, y4mHeader.data(), y4mHeader.size()) != static_cast<ssize_t>(y4mHeader.size())) {
        close(fd);
        throw std::runtime_error("cannot write " + path);
    }
    for (long long i = 0; i <= frames; ++i) {
        if (form == Form::y4m && write(fd, frameLine.data(), frameLine.size()) !=
                                     static_cast<ssize_t>(frameLine.size())) {
            close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        size_t length = i < frames ? frameSize : tailBytes;
        if (write(fd, noise.next(), length) != static_cast<ssize_t>(length)) {
            close(fd);
            throw std::runtime_error("cannot write " + path);
        }
    }
    if (close(fd) != 0)
        throw std::runtime_error("cannot write " + path);
}

void dropPageCache() {
    sync();
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3\n";
    if (!control.flush())
        throw std::runtime_error("cannot drop the page cache");
}

bool canDropPageCache() {
    return geteuid() == 0 && access("/proc/sys/vm/drop_caches", W_OK) == 0;
}

// Runs a command under /usr/bin/time, which reports the command's own peak
// memory, not this process's, with its standard output sent to stdoutPath.
Sample timeCommand(std::vector<std::string> command, const std::string &stdoutPath,
                   const std::string &memoryReport) {
    command.insert(command.begin(), {"/usr/bin/time", "-f", "%M", "-o", memoryReport});
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, 1) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("a timed run failed: " + command[5]);
    long peakKiB = 0;
    std::ifstream(memoryReport) >> peakKiB;
    return {elapsed.count(), peakKiB};
}

struct Contender {
    std::string name;
    std::vector<std::string> command;
    std::string output;       // the file the run writes, removed before each run
    std::string stdoutTarget; // where its standard output goes
    bool exact = true;        // whether its output must be the scenario's wanted bytes
};

// ffmpeg's own exact join: it reads each input as raw frames of the same
// geometry (or as y4m), drops a partial frame at the end of each, and
// writes the frames unchanged, neither dropped nor repeated for timing.
std::vector<std::string> ffmpegConcat(const Scenario &scenario, const std::string &output) {
    const std::string size =
        std::to_string(benchFrames.width) + "x" + std::to_string(benchFrames.height);
    std::vector<std::string> command = {"/usr/bin/ffmpeg", "-v", "fatal", "-y"};
    std::string filter;
    for (size_t i = 0; i < scenario.inputs.size(); ++i) {
        if (scenario.output == Form::raw)
            command.insert(command.end(), {"-f", "rawvideo", "-video_size", size, "-pixel_format",
                                           pixelFormatName(benchFrames.pixelFormat)});
        command.insert(command.end(), {"-i", scenario.inputs[i]});
        filter += "[" + std::to_string(i) + ":v]";
    }
    filter += "concat=n=" + std::to_string(scenario.inputs.size()) + ":v=1:a=0";
    command.insert(command.end(), {"-filter_complex", filter, "-fps_mode", "passthrough", "-f",
                                   scenario.output == Form::y4m ? "yuv4mpegpipe" : "rawvideo",
                                   "-pix_fmt", pixelFormatName(benchFrames.pixelFormat), output});
    return command;
}

bool hasFfmpeg() {
    return access("/usr/bin/ffmpeg", X_OK) == 0;
}

Sample runOnce(const Contender &who, const Scenario &scenario, const std::string &memoryReport) {
    fs::remove(who.output);
    if (scenario.cold)
        dropPageCache();
    else
        sync();
    return timeCommand(who.command, who.stdoutTarget, memoryReport);
}

// The bytes a scenario's output should hold, handed over a header, a FRAME
// line or a frame at a time, regenerated from the inputs' seeds so that
// no more than a frame is ever held.
void forEachWantedChunk(const Scenario &scenario,
                        const std::function<void(const char *, size_t)> &take) {
    if (scenario.output == Form::y4m)
        take(y4mHeader.data(), y4mHeader.size());
    for (const FrameRun &run : scenario.wanted) {
        NoiseFrames noise(run.seed);
        for (long long i = 0; i < run.first; ++i)
            noise.next();
        for (long long i = 0; i < run.count; ++i) {
            if (scenario.output == Form::y4m)
                take(frameLine.data(), frameLine.size());
            take(noise.next(), frameSize);
        }
    }
}

// One output being read from its start, in step with the wanted bytes.
class OutputReader {
  public:
    OutputReader(std::string contender, const std::string &path)
        : contender(std::move(contender)), fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd < 0)
            throw std::runtime_error("cannot open " + path + " to check it");
    }
    ~OutputReader() {
        close(fd);
    }
    OutputReader(const OutputReader &) = delete;
    OutputReader &operator=(const OutputReader &) = delete;

    // Fills the buffer with the next `length` bytes, or fewer at the end of
    // the file; returns how many it read.
    size_t read(char *buffer, size_t length) {
        size_t filled = 0;
        while (filled < length) {
            ssize_t got = ::read(fd, buffer + filled, length - filled);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw std::runtime_error("cannot read " + contender + "'s output to check it");
            if (got == 0)
                break;
            filled += static_cast<size_t>(got);
        }
        return filled;
    }

    const std::string contender;
    uintmax_t offset = 0; // of the next byte read

  private:
    int fd;
};

[[noreturn]] void failCheck(const Scenario &scenario, const OutputReader &output, uintmax_t offset,
                            const std::string &what) {
    throw std::runtime_error("scenario " + scenario.name + ": " + output.contender + "'s output " +
                             what + " at byte " + std::to_string(offset) + " (the scenario wants " +
                             std::to_string(scenario.outputBytes()) + " bytes)");
}

// Compares `expected` with the next bytes of the output.
void checkChunk(const Scenario &scenario, OutputReader &output, const char *expected, size_t length,
                std::vector<char> &buffer) {
    const size_t got = output.read(buffer.data(), length);
    if (std::memcmp(buffer.data(), expected, got) != 0) {
        const size_t same = static_cast<size_t>(
            std::mismatch(expected, expected + got, buffer.data()).first - expected);
        failCheck(scenario, output, output.offset + same, "differs from the wanted bytes");
    }
    if (got < length)
        failCheck(scenario, output, output.offset + got, "ends early");
    output.offset += length;
}

// Compares every exact contender's output with the scenario's wanted bytes,
// the outputs side by side, so that the wanted bytes are made once and each
// output is read once. Throws naming the scenario, the contender and the
// first byte that differs.
void checkOutputs(const Scenario &scenario, const std::vector<Contender> &contenders) {
    std::vector<std::unique_ptr<OutputReader>> outputs;
    for (const Contender &who : contenders)
        if (who.exact)
            outputs.push_back(std::make_unique<OutputReader>(who.name, who.output));
    std::vector<char> buffer(frameSize);
    forEachWantedChunk(scenario, [&](const char *expected, size_t length) {
        for (const std::unique_ptr<OutputReader> &output : outputs)
            checkChunk(scenario, *output, expected, length, buffer);
    });
    for (const std::unique_ptr<OutputReader> &output : outputs)
        if (output->read(buffer.data(), 1) != 0)
            failCheck(scenario, *output, output->offset, "goes on past the wanted bytes");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double fastest(const std::vector<double> &values) {
    return *std::min_element(values.begin(), values.end());
}

struct Timings {
    std::vector<double> seconds;
    long peakKiB = 0;
};

void printRow(const Scenario &scenario, const std::string &who, const Timings &run,
              const Timings &cat) {
    std::vector<double> ratios;
    for (size_t i = 0; i < run.seconds.size(); ++i)
        ratios.push_back(run.seconds[i] / cat.seconds[i]);
    printf("%-8s %-22s %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %8.1f %8.1f\n", scenario.name.c_str(),
           who.c_str(), median(run.seconds), fastest(run.seconds), median(cat.seconds),
           fastest(cat.seconds), median(ratios), fastest(run.seconds) / fastest(cat.seconds),
           run.peakKiB / 1024.0, cat.peakKiB / 1024.0);
    fflush(stdout);
}

// Each pair runs cat and every other contender once, in an order that
// rotates from pair to pair, so that neither gains from going first.
// What sets the pace: cat of the inputs, which is right for raw inputs and
// wrong but as fast as anything for y4m, or the scenario's own script.
Contender paceOf(const Scenario &scenario, const std::string &output) {
    if (!scenario.paceScript.empty())
        return {"dd",
                {"/bin/sh", "-c", scenario.paceScript, "sh", output},
                output,
                "/dev/null",
                scenario.paceIsExact};
    std::vector<std::string> command = {"/bin/cat"};
    const std::vector<std::string> &inputs =
        scenario.catInputs.empty() ? scenario.inputs : scenario.catInputs;
    command.insert(command.end(), inputs.begin(), inputs.end());
    return {"cat", command, output, output, scenario.paceIsExact};
}

std::vector<std::string> toolCommand(const Scenario &scenario, const Settings &settings,
                                     const std::string &output) {
    std::vector<std::string> command = {settings.tool, output};
    command.insert(command.end(), scenario.inputs.begin(), scenario.inputs.end());
    return command;
}

void runScenario(const Scenario &scenario, const Settings &settings, const WorkDir &inputDir,
                 const WorkDir &outputDir, bool withFfmpeg) {
    const std::string joined = outputDir.root + "/" + scenario.outputName();
    const std::string peer = outputDir.root + "/ffmpeg-" + scenario.outputName();
    const std::string memoryReport = inputDir.root + "/peak-memory";
    std::vector<Contender> contenders = {
        paceOf(scenario, outputDir.root + "/paced"),
        {"framesplice", toolCommand(scenario, settings, joined), joined, "/dev/null"}};
    if (withFfmpeg)
        contenders.push_back({"ffmpeg", ffmpegConcat(scenario, peer), peer, "/dev/null"});

    std::vector<Timings> timings(contenders.size());
    for (int pair = -1; pair < settings.pairs; ++pair) { // pair -1 warms up
        for (size_t turn = 0; turn < contenders.size(); ++turn) {
            size_t who = (turn + static_cast<size_t>(pair + 1)) % contenders.size();
            Sample sample = runOnce(contenders[who], scenario, memoryReport);
            if (pair < 0)
                continue;
            timings[who].seconds.push_back(sample.seconds);
            timings[who].peakKiB = std::max(timings[who].peakKiB, sample.peakKiB);
        }
        checkOutputs(scenario, contenders);
    }
    for (const Contender &who : contenders)
        fs::remove(who.output);
    for (size_t who = 1; who < contenders.size(); ++who)
        printRow(scenario, contenders[who].name + " vs " + contenders[0].name, timings[who],
                 timings[0]);
}

// Peak memory of one join, to show that it does not grow with the input.
void reportPeakMemory(const std::string &label, const Scenario &scenario, const Settings &settings,
                      const WorkDir &dir) {
    const std::string joined = dir.root + "/" + scenario.outputName();
    const Contender tool{"framesplice", toolCommand(scenario, settings, joined), joined,
                         "/dev/null"};
    fs::remove(joined);
    Sample run = timeCommand(tool.command, tool.stdoutTarget, dir.root + "/peak-memory");
    checkOutputs(scenario, {tool});
    fs::remove(joined);
    printf("peak memory of a %s join (%.2f GB): %.1f MiB (frame %.1f MiB)\n", label.c_str(),
           static_cast<double>(scenario.wholeFrames() * frameSize) / 1e9, run.peakKiB / 1024.0,
           frameSize / 1048576.0);
}

Settings parseArguments(int argc, char *argv[]) {
    Settings settings;
    bool inputGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings.pairs = 1;
            settings.frameDivisor = 10;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            settings.only = argv[++i];
        } else if (std::strcmp(argv[i], "--tool") == 0 && i + 1 < argc) {
            settings.tool = argv[++i];
        } else if (argv[i][0] == '-' || !settings.outputParent.empty()) {
            throw std::runtime_error(
                "usage: framesplice_bench [--quick] [--only NAME,...] [--tool PATH]"
                " [INPUT_DIRECTORY [OUTPUT_DIRECTORY]]");
        } else if (!inputGiven) {
            settings.inputParent = argv[i];
            inputGiven = true;
        } else {
            settings.outputParent = argv[i];
        }
    }
    return settings;
}

void runBenchmark(const Settings &settings) {
    if (access("/usr/bin/time", X_OK) != 0)
        throw std::runtime_error("needs /usr/bin/time (Debian package 'time') to measure memory");
    WorkDir dir(settings.inputParent);
    WorkDir outputDir(settings.outputParent.empty() ? settings.inputParent : settings.outputParent);
    const int d = settings.frameDivisor;
    printf("inputs in %s, outputs in %s; %d timed pairs after one warm-up pair;"
           " times in seconds\n",
           dir.root.c_str(), outputDir.root.c_str(), settings.pairs);

    Scenario big{"big", {}, {}, false};
    const long long bigFrames[] = {100 / d, 150 / d, 80 / d};
    const size_t bigTails[] = {1000, frameSize / 2, 7};
    for (int i = 0; i < 3; ++i) {
        const uint64_t seed = i + 1;
        big.inputs.push_back(dir.root + "/big" + std::to_string(i) + ".yuv");
        writeInput(big.inputs.back(), bigFrames[i], bigTails[i], seed);
        big.wanted.push_back({seed, 0, bigFrames[i]});
    }
    // Whole frames only, in counts that keep every input on a block boundary
    // of the output, so that a file system can share blocks instead of
    // copying them.
    Scenario aligned{"aligned", {}, {}, false};
    aligned.paceIsExact = true;
    const long long alignedFrames[] = {96, 160, 64};
    for (int i = 0; i < 3; ++i) {
        const long long frames = std::max(8LL, alignedFrames[i] / d / 8 * 8);
        const uint64_t seed = 10 + i;
        aligned.inputs.push_back(dir.root + "/aligned" + std::to_string(i) + ".yuv");
        writeInput(aligned.inputs.back(), frames, 0, seed);
        aligned.wanted.push_back({seed, 0, frames});
    }
    Scenario many{"many", {}, {}, false};
    many.paceIsExact = true;
    for (int i = 0; i < 300 / d; ++i) {
        const uint64_t seed = 100 + i;
        many.inputs.push_back(dir.root + "/one" + std::to_string(i) + ".yuv");
        writeInput(many.inputs.back(), 1, 0, seed);
        many.wanted.push_back({seed, 0, 1});
    }
    // The big inputs again as y4m, joined into y4m and into raw; and the big
    // raw inputs joined into y4m. cat of the same files sets the pace: its
    // output is wrong, but nothing joins faster.
    Scenario y4m{"y4m", {}, big.wanted, false, Form::y4m};
    for (int i = 0; i < 3; ++i) {
        y4m.inputs.push_back(dir.root + "/big" + std::to_string(i) + ".y4m");
        writeInput(y4m.inputs.back(), bigFrames[i], bigTails[i], big.wanted[i].seed, Form::y4m);
    }
    Scenario y4mToRaw = y4m;
    y4mToRaw.name = "y4m>raw";
    y4mToRaw.output = Form::raw;
    Scenario rawToY4m = big;
    rawToY4m.name = "raw>y4m";
    rawToY4m.output = Form::y4m;
    // Three cuts of about 100 frames from inputs of 300, against dd with
    // the frame as its block size making the same cuts. Each cut starts on
    // a block boundary of its input and of the output.
    Scenario ranges{"ranges", {}, {}, false};
    ranges.paceIsExact = true;
    std::string cuts;
    const long long cutFirst[] = {96, 0, 152}, cutFrames[] = {96, 104, 96};
    for (int i = 0; i < 3; ++i) {
        const std::string input = dir.root + "/long" + std::to_string(i) + ".yuv";
        const uint64_t seed = 20 + i;
        writeInput(input, 300 / d, 0, seed);
        const long long first = cutFirst[i] / d / 8 * 8;
        const long long frames = std::max(8LL, cutFrames[i] / d / 8 * 8);
        ranges.inputs.push_back(input + ":" + std::to_string(first) + "-" +
                                std::to_string(first + frames - 1));
        cuts += "dd if='" + input + "' bs=" + std::to_string(frameSize) +
                " skip=" + std::to_string(first) + " count=" + std::to_string(frames) +
                " status=none; ";
        ranges.wanted.push_back({seed, first, frames});
    }
    ranges.paceScript = "{ " + cuts + "} > \"$1\"";

    printf("%-8s %-22s %8s %8s %8s %8s %9s %9s %8s %8s\n", "", "", "med", "min", "pace med",
           "pace min", "ratio med", "ratio min", "MiB", "pace MiB");
    const bool withFfmpeg = hasFfmpeg();
    for (Scenario *scenario : {&big, &aligned, &many, &y4m, &y4mToRaw, &rawToY4m, &ranges}) {
        if (settings.wants(scenario->name))
            runScenario(*scenario, settings, dir, outputDir,
                        withFfmpeg && (scenario == &big || scenario == &y4m));
    }
    if (settings.frameDivisor == 1 && canDropPageCache() && settings.wants("cold")) {
        Scenario cold = big;
        cold.name = "cold";
        cold.cold = true;
        runScenario(cold, settings, dir, outputDir, false);
    } else if (settings.wants("cold")) {
        printf("cold     skipped: %s\n", settings.frameDivisor == 1
                                             ? "dropping the page cache needs root"
                                             : "not in a quick run");
    }
    if (!hasFfmpeg())
        printf("ffmpeg   skipped: /usr/bin/ffmpeg is not installed\n");

    reportPeakMemory("1x", big, settings, outputDir);
    if (settings.wants("y4m"))
        reportPeakMemory("y4m", y4m, settings, outputDir);
    if (settings.wants("ranges"))
        reportPeakMemory("ranges", ranges, settings, outputDir);
    Scenario threeTimes = big;
    for (int i = 0; i < 2; ++i) {
        threeTimes.inputs.insert(threeTimes.inputs.end(), big.inputs.begin(), big.inputs.end());
        threeTimes.wanted.insert(threeTimes.wanted.end(), big.wanted.begin(), big.wanted.end());
    }
    reportPeakMemory("3x", threeTimes, settings, outputDir);
}

} // namespace

int main(int argc, char *argv[]) {
    try {
        runBenchmark(parseArguments(argc, argv));
    } catch (const std::exception &e) {
        fprintf(stderr, "framesplice_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
