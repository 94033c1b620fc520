// Times framesplice against `cat` joining the same inputs, run after run in
// alternating order, and reports the ratios and framesplice's peak memory.
// Where ffmpeg is installed, its exact rawvideo concat of the big inputs is
// timed too, as a second peer. Inputs go in INPUT_DIRECTORY, outputs in
// OUTPUT_DIRECTORY (the same by default), so that one run can measure a join
// from one file system to another. After every run, outside the timing,
// each output that should hold the scenario's frames is compared with them
// byte for byte, regenerated from the seeds the inputs were written with.
// With --on PAIRING the inputs and outputs go on the pairing's file systems
// instead, mounted for the run (see --methods). With --before PATH an
// earlier build joins the same inputs in the same runs, in turn with the
// others, so that before and after meet the same load.
//
// --methods times, for each pairing of file systems it can set up (the root
// ext4 or an ext4 image, a tmpfs mount, XFS and btrfs images mounted from
// files, and across them), every way the tool could move the bytes of a
// join, against cat in the same run: copy_file_range in large steps,
// read/write through buffers of 1, 4 and 16 MiB, and splice through a pipe;
// in a conversion, each of them a frame at a time between FRAME lines.
// Each way runs as a process of its own (this program again, with --copy),
// as cat does. It prints each way's fastest-run ratio to cat and the
// fastest way, for big unaligned inputs, block-aligned ones, and the
// conversions y4m to raw and raw to y4m. It
// needs root to mount; every mount, image and file it makes is removed on
// every way out, Ctrl-C included.
//
// Usage: framesplice_bench [--quick] [--pairs N] [--only NAME,...] [--tool PATH]
//                          [--before PATH] [--on PAIRING]
//                          [INPUT_DIRECTORY [OUTPUT_DIRECTORY]]
//        framesplice_bench --methods [--quick] [--pairs N] [--only PAIRING,...]
//                          [PARENT_DIRECTORY]
// Scenarios: big, aligned, many, y4m, y4m>raw, raw>y4m, ranges, cold.
// Pairings: ext4, tmpfs, xfs, btrfs (one file system), tmpfs>ext4,
// ext4>tmpfs, ext4>xfs, xfs>ext4, ext4>btrfs, btrfs>ext4 (input>output).
#include "decimal_number.h"
#include "frame_description.h"
#include "kernel_copy.h"
#include "owned_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/magic.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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
    std::string before; // --before PATH: an earlier build, timed in the same runs
    int pairs = 7;
    int frameDivisor = 1; // --quick makes every input this many times smaller
    std::string only;     // --only NAME,NAME: just these scenarios (pairings with --methods)
    bool methods = false; // --methods: time the ways of copying instead of the tool
    std::string pairing;  // --on PAIRING: the file systems the scenarios run on

    bool wants(const std::string &scenario) const {
        return only.empty() || ("," + only + ",").find("," + scenario + ",") != std::string::npos;
    }
};

// The signal that asked the benchmark to stop, or 0. The handler only notes
// it; the runs check it in between and unwind, so that every file, mount
// and image made so far is removed on the way out.
std::atomic<int> stopSignal{0};

void noteStop(int signalNumber) {
    stopSignal.store(signalNumber);
}

void stopBetweenRuns() {
    struct sigaction action = {};
    action.sa_handler = noteStop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

void throwIfStopped() {
    if (const int signalNumber = stopSignal.load())
        throw std::runtime_error("stopped by signal " + std::to_string(signalNumber));
}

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
    throwIfStopped();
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

std::vector<std::string> toolCommand(const Scenario &scenario, const std::string &tool,
                                     const std::string &output) {
    std::vector<std::string> command = {tool, output};
    command.insert(command.end(), scenario.inputs.begin(), scenario.inputs.end());
    return command;
}

// Times the contenders on one scenario, the pace first among them, and
// removes their outputs after checking them.
std::vector<Timings> timeContenders(const Scenario &scenario, const Settings &settings,
                                    const std::vector<Contender> &contenders,
                                    const std::string &memoryReport) {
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
    return timings;
}

void runScenario(const Scenario &scenario, const Settings &settings, const WorkDir &inputDir,
                 const WorkDir &outputDir, bool withFfmpeg) {
    const std::string joined = outputDir.root + "/" + scenario.outputName();
    const std::string peer = outputDir.root + "/ffmpeg-" + scenario.outputName();
    std::vector<Contender> contenders = {
        paceOf(scenario, outputDir.root + "/paced"),
        {"framesplice", toolCommand(scenario, settings.tool, joined), joined, "/dev/null"}};
    if (!settings.before.empty()) {
        const std::string earlier = outputDir.root + "/before-" + scenario.outputName();
        contenders.push_back(
            {"before", toolCommand(scenario, settings.before, earlier), earlier, "/dev/null"});
    }
    if (withFfmpeg)
        contenders.push_back({"ffmpeg", ffmpegConcat(scenario, peer), peer, "/dev/null"});
    const std::vector<Timings> timings =
        timeContenders(scenario, settings, contenders, inputDir.root + "/peak-memory");
    for (size_t who = 1; who < contenders.size(); ++who)
        printRow(scenario, contenders[who].name + " vs " + contenders[0].name, timings[who],
                 timings[0]);
}

// Peak memory of one join, to show that it does not grow with the input.
void reportPeakMemory(const std::string &label, const Scenario &scenario, const Settings &settings,
                      const WorkDir &dir) {
    const std::string joined = dir.root + "/" + scenario.outputName();
    const Contender tool{"framesplice", toolCommand(scenario, settings.tool, joined), joined,
                         "/dev/null"};
    fs::remove(joined);
    Sample run = timeCommand(tool.command, tool.stdoutTarget, dir.root + "/peak-memory");
    checkOutputs(scenario, {tool});
    fs::remove(joined);
    printf("peak memory of a %s join (%.2f GB): %.1f MiB (frame %.1f MiB)\n", label.c_str(),
           static_cast<double>(scenario.wholeFrames() * frameSize) / 1e9, run.peakKiB / 1024.0,
           frameSize / 1048576.0);
}

// Three inputs of 100, 150 and 80 frames (a tenth with --quick), each
// ending in part of a frame, so that no input after the first starts on a
// block boundary of the output.
const size_t bigTails[] = {1000, frameSize / 2, 7};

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

// The big inputs again as y4m, joined into y4m.
Scenario y4mScenario(const WorkDir &dir, const Scenario &big) {
    Scenario y4m{"y4m", {}, big.wanted, false, Form::y4m};
    for (size_t i = 0; i < big.wanted.size(); ++i) {
        y4m.inputs.push_back(dir.root + "/big" + std::to_string(i) + ".y4m");
        writeInput(y4m.inputs.back(), big.wanted[i].count, bigTails[i], big.wanted[i].seed,
                   Form::y4m);
    }
    return y4m;
}

// The conversions: the y4m inputs joined into raw, the big raw inputs into
// y4m. cat of the same files sets the pace: its output is wrong, but
// nothing joins faster.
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

// Whole frames only, in counts that keep every input on a block boundary
// of the output, so that a file system can share blocks instead of
// copying them.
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

// ---- File systems to measure on ----

// Runs a command to its end, its output discarded; throws unless it
// succeeds.
void runQuietly(std::vector<std::string> command) {
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + command[0] + " " + command.back());
}

// A file removed with its owner.
struct ScratchFile {
    explicit ScratchFile(std::string path) : path(std::move(path)) {}
    ~ScratchFile() {
        unlink(path.c_str());
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    const std::string path;
};

// A mount undone with its owner; detached lazily if something still holds
// it, so that the mount point can go.
struct Mount {
    explicit Mount(std::string point) : point(std::move(point)) {}
    ~Mount() {
        if (umount2(point.c_str(), 0) != 0)
            umount2(point.c_str(), MNT_DETACH);
    }
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    const std::string point;
};

// Room for a measured file system: inputs of 1 GB and six outputs as big.
const uintmax_t fileSystemBytes = 12ull << 30;

// A directory on one kind of file system: ext4 is the parent directory's
// own where that is ext4; everything else is mounted for the run, tmpfs
// directly, XFS, btrfs and ext4 from a sparse image file. Members go in
// reverse order, so the mount goes before the image and the mount point.
class MeasuredFileSystem {
  public:
    MeasuredFileSystem(const std::string &kind, const std::string &parent) {
        struct statfs parentInfo;
        if (kind == "ext4" && statfs(parent.c_str(), &parentInfo) == 0 &&
            parentInfo.f_type == EXT4_SUPER_MAGIC) {
            directory = parent;
            return;
        }
        if (kind != "ext4" && kind != "tmpfs" && kind != "xfs" && kind != "btrfs")
            throw std::runtime_error("no file system named " + kind);
        mountPoint = std::make_unique<WorkDir>(parent);
        directory = mountPoint->root;
        if (kind == "tmpfs") {
            const std::string size = "size=" + std::to_string(fileSystemBytes);
            if (mount("tmpfs", directory.c_str(), "tmpfs", 0, size.c_str()) != 0)
                throw std::runtime_error("cannot mount a tmpfs (needs root): " +
                                         std::string(std::strerror(errno)));
            mounted = std::make_unique<Mount>(directory);
            return;
        }
        image = std::make_unique<ScratchFile>(directory + ".img");
        makeSparseFile(image->path, fileSystemBytes);
        runQuietly({"mkfs." + kind, kind == "ext4" ? "-F" : "-f", "-q", image->path});
        runQuietly({"mount", "-o", "loop", image->path, directory});
        mounted = std::make_unique<Mount>(directory);
    }
    MeasuredFileSystem(const MeasuredFileSystem &) = delete;
    MeasuredFileSystem &operator=(const MeasuredFileSystem &) = delete;

    std::string directory;

  private:
    static void makeSparseFile(const std::string &path, uintmax_t bytes) {
        OwnedFile file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644), path);
        if (!file.isOpen() || ftruncate(file.fd(), static_cast<off_t>(bytes)) != 0 || !file.close())
            throw std::runtime_error("cannot make the image " + path);
    }

    std::unique_ptr<WorkDir> mountPoint;
    std::unique_ptr<ScratchFile> image;
    std::unique_ptr<Mount> mounted;
};

// Where the inputs are read from and the output written to.
struct Pairing {
    std::string input;
    std::string output;

    std::string name() const {
        return input == output ? input : input + ">" + output;
    }
};

const Pairing everyPairing[] = {
    {"ext4", "ext4"},  {"tmpfs", "tmpfs"}, {"xfs", "xfs"},  {"btrfs", "btrfs"}, {"tmpfs", "ext4"},
    {"ext4", "tmpfs"}, {"ext4", "xfs"},    {"xfs", "ext4"}, {"ext4", "btrfs"},  {"btrfs", "ext4"}};

Pairing pairingNamed(const std::string &name) {
    for (const Pairing &pairing : everyPairing)
        if (pairing.name() == name)
            return pairing;
    throw std::runtime_error("no pairing named " + name);
}

// The file systems of one pairing, mounted under `parent`: one for both
// sides, or one each.
class MountedPairing {
  public:
    MountedPairing(const Pairing &pairing, const std::string &parent)
        : inputSide(pairing.input, parent) {
        if (pairing.output != pairing.input)
            outputSide = std::make_unique<MeasuredFileSystem>(pairing.output, parent);
    }
    const std::string &inputDirectory() const {
        return inputSide.directory;
    }
    const std::string &outputDirectory() const {
        return outputSide ? outputSide->directory : inputSide.directory;
    }

  private:
    MeasuredFileSystem inputSide;
    std::unique_ptr<MeasuredFileSystem> outputSide;
};

// ---- The ways of copying, each run by --copy WAY OUTPUT INPUT... ----

const char *const copyWays[] = {"kernel", "buffer-1M", "buffer-4M", "buffer-16M", "splice"};

// The buffer size a buffer-N way names, or 0 for the others.
size_t bufferBytesOf(const std::string &way) {
    if (way == "buffer-1M")
        return 1 << 20;
    if (way == "buffer-4M")
        return 4 << 20;
    if (way == "buffer-16M")
        return 16 << 20;
    return 0;
}

[[noreturn]] void failCopy(const std::string &what, const std::string &name) {
    throw std::runtime_error("cannot " + what + " " + name + ": " + std::strerror(errno));
}

// copy_file_range (sendfile between two file systems that refuse it) or
// splice through a pipe: the tool's own in-kernel moves.
void copyInsideKernel(KernelCopy &kernelCopy, CopyMethod method, OwnedFile &input, off_t from,
                      OwnedFile &output, off_t length, off_t &outputPosition, off_t blockBytes) {
    if (kernelCopy.move(method, input.fd(), from, output.fd(), outputPosition, length,
                        blockBytes) != length)
        failCopy(method == CopyMethod::pipe ? "splice" : "copy", input.name());
    outputPosition += length;
}

// read into a buffer and write it out, a buffer at a time.
void copyThroughBuffer(OwnedFile &input, off_t from, OwnedFile &output, off_t length,
                       off_t &outputPosition, std::vector<char> &buffer) {
    while (length > 0) {
        const size_t step = static_cast<size_t>(std::min<off_t>(length, buffer.size()));
        if (input.readFullAt(buffer.data(), step, from) != static_cast<ssize_t>(step))
            failCopy("read", input.name());
        if (!output.writeFullAt(buffer.data(), step, outputPosition))
            failCopy("write", output.name());
        from += static_cast<off_t>(step);
        outputPosition += static_cast<off_t>(step);
        length -= static_cast<off_t>(step);
    }
}

// Where frames lie in a file of the benchmark's: after y4m's header line,
// each behind a bare FRAME line; in raw, from the start, back to back.
struct FramePlacement {
    off_t header = 0;
    off_t prefix = 0;
};

FramePlacement placementOf(OwnedFile &input) {
    char start[256] = {};
    const ssize_t got = input.readFullAt(start, sizeof start, 0);
    if (got < 0)
        failCopy("read", input.name());
    const std::string_view bytes(start, static_cast<size_t>(got));
    if (bytes.substr(0, 10) != "YUV4MPEG2 " || bytes.find('\n') == std::string_view::npos)
        return {};
    return {static_cast<off_t>(bytes.find('\n') + 1), static_cast<off_t>(frameLine.size())};
}

// The ways of copying, each able to copy any run of an input's bytes to
// where the output has come to.
class CopyWay {
  public:
    // `blockBytes`: the output's block size, which the kernel way needs as
    // the tool's does.
    CopyWay(const std::string &way, off_t blockBytes)
        : way_(way), buffer_(bufferBytesOf(way)), blockBytes_(blockBytes) {
        if (way != "kernel" && way != "splice" && buffer_.empty())
            throw std::runtime_error("no copy way named " + way);
    }

    void copy(OwnedFile &input, off_t from, OwnedFile &output, off_t length,
              off_t &outputPosition) {
        if (way_ == "kernel" || way_ == "splice")
            copyInsideKernel(kernelCopy_, way_ == "kernel" ? CopyMethod::kernel : CopyMethod::pipe,
                             input, from, output, length, outputPosition, blockBytes_);
        else
            copyThroughBuffer(input, from, output, length, outputPosition, buffer_);
    }

  private:
    std::string way_;
    std::vector<char> buffer_;
    off_t blockBytes_;
    KernelCopy kernelCopy_;
};

// Writes the whole frames of each input, in order, to the output by one
// way: what the tool does for a join, without its checks. Raw to raw moves
// each input's frames in one run; a conversion (y4m inputs, or an output
// named .y4m) moves them a frame at a time, its FRAME lines around them.
void copyWholeFrames(const std::string &way, const std::string &outputName,
                     const std::vector<std::string> &inputNames) {
    OwnedFile output(open(outputName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644),
                     outputName);
    struct stat outputInfo;
    if (!output.isOpen() || fstat(output.fd(), &outputInfo) != 0)
        failCopy("create", outputName);
    CopyWay copier(way, outputInfo.st_blksize);
    const bool y4mOutput =
        outputName.size() > 4 && outputName.substr(outputName.size() - 4) == ".y4m";
    off_t outputPosition = 0;
    if (y4mOutput && !output.writeFullAt(y4mHeader.data(), y4mHeader.size(), 0))
        failCopy("write", outputName);
    if (y4mOutput)
        outputPosition = static_cast<off_t>(y4mHeader.size());
    const off_t oneFrame = static_cast<off_t>(frameSize);
    for (const std::string &name : inputNames) {
        OwnedFile input(open(name.c_str(), O_RDONLY | O_CLOEXEC), name);
        struct stat info;
        if (!input.isOpen() || fstat(input.fd(), &info) != 0)
            failCopy("open", name);
        posix_fadvise(input.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
        const FramePlacement placement = placementOf(input);
        const off_t record = placement.prefix + oneFrame;
        const off_t frames = (info.st_size - placement.header) / record;
        if (placement.prefix == 0 && !y4mOutput) {
            copier.copy(input, 0, output, frames * oneFrame, outputPosition);
        } else {
            for (off_t frame = 0; frame < frames; ++frame) {
                if (y4mOutput &&
                    !output.writeFullAt(frameLine.data(), frameLine.size(), outputPosition))
                    failCopy("write", outputName);
                if (y4mOutput)
                    outputPosition += static_cast<off_t>(frameLine.size());
                copier.copy(input, placement.header + frame * record + placement.prefix, output,
                            oneFrame, outputPosition);
            }
        }
        if (!input.close())
            failCopy("close", name);
    }
    if (!output.close())
        failCopy("close", outputName);
}

// ---- --methods ----

// One way's fastest-run ratio to cat on one pairing and data set.
struct MethodResult {
    std::string pairing;
    std::string data;
    double catSeconds;          // cat's fastest run
    std::vector<double> ratios; // in the order of copyWays
};

void printMethodResult(const MethodResult &result) {
    printf("%-12s %-8s %7.3f", result.pairing.c_str(), result.data.c_str(), result.catSeconds);
    size_t best = 0;
    for (size_t way = 0; way < result.ratios.size(); ++way) {
        printf(" %10.3f", result.ratios[way]);
        if (result.ratios[way] < result.ratios[best])
            best = way;
    }
    printf("  %s\n", copyWays[best]);
    fflush(stdout);
}

void printMethodHeading() {
    printf("%-12s %-8s %7s", "pairing", "data", "cat s");
    for (const char *way : copyWays)
        printf(" %10s", way);
    printf("  fastest\n");
}

// The data sets the ways are timed on: raw joins, unaligned and aligned,
// and the two conversions.
const char *const methodData[] = {"big", "aligned", "y4m>raw", "raw>y4m"};

Scenario methodScenario(const std::string &data, const WorkDir &dir, int divisor) {
    if (data == "aligned")
        return alignedScenario(dir, divisor);
    const Scenario big = bigScenario(dir, divisor);
    if (data == "y4m>raw")
        return y4mToRawScenario(y4mScenario(dir, big));
    if (data == "raw>y4m")
        return rawToY4mScenario(big);
    return big;
}

// Times every way of copying one data set against cat, alternately.
MethodResult measureMethods(const Pairing &pairing, const MountedPairing &mounted,
                            const Settings &settings, const std::string &data) {
    WorkDir inputDir(mounted.inputDirectory());
    WorkDir outputDir(mounted.outputDirectory());
    const Scenario scenario = methodScenario(data, inputDir, settings.frameDivisor);
    const std::string self = fs::read_symlink("/proc/self/exe");
    std::vector<Contender> contenders = {paceOf(scenario, outputDir.root + "/cat")};
    for (const char *way : copyWays) {
        const std::string output =
            outputDir.root + "/" + way + (scenario.output == Form::y4m ? ".y4m" : "");
        std::vector<std::string> command = {self, "--copy", way, output};
        command.insert(command.end(), scenario.inputs.begin(), scenario.inputs.end());
        contenders.push_back({way, command, output, "/dev/null"});
    }
    const std::vector<Timings> timings =
        timeContenders(scenario, settings, contenders, inputDir.root + "/peak-memory");
    MethodResult result{pairing.name(), scenario.name, fastest(timings[0].seconds), {}};
    for (size_t who = 1; who < contenders.size(); ++who)
        result.ratios.push_back(fastest(timings[who].seconds) / fastest(timings[0].seconds));
    return result;
}

void runMethods(const Settings &settings) {
    if (access("/usr/bin/time", X_OK) != 0)
        throw std::runtime_error("needs /usr/bin/time (Debian package 'time')");
    printf("fastest-run ratios to cat over %d alternating runs after a warm-up;"
           " below 1 is faster than cat\n",
           settings.pairs);
    printMethodHeading();
    std::vector<MethodResult> results;
    for (const Pairing &pairing : everyPairing) {
        if (!settings.wants(pairing.name()))
            continue;
        MountedPairing mounted(pairing, settings.inputParent);
        for (const char *data : methodData) {
            results.push_back(measureMethods(pairing, mounted, settings, data));
            printMethodResult(results.back());
        }
    }
    printf("\nall pairings\n");
    printMethodHeading();
    for (const MethodResult &result : results)
        printMethodResult(result);
}

Settings parseArguments(int argc, char *argv[]) {
    Settings settings;
    bool inputGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            settings.pairs = 1;
            settings.frameDivisor = 10;
        } else if (std::strcmp(argv[i], "--methods") == 0) {
            settings.methods = true;
        } else if (std::strcmp(argv[i], "--pairs") == 0 && i + 1 < argc) {
            uint64_t pairs = 0;
            if (readDecimal(argv[++i], 1000, pairs) != DecimalRead::number || pairs == 0)
                throw std::runtime_error("--pairs takes a count from 1 to 1000");
            settings.pairs = static_cast<int>(pairs);
        } else if (std::strcmp(argv[i], "--on") == 0 && i + 1 < argc) {
            settings.pairing = pairingNamed(argv[++i]).name();
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            settings.only = argv[++i];
        } else if (std::strcmp(argv[i], "--tool") == 0 && i + 1 < argc) {
            settings.tool = argv[++i];
        } else if (std::strcmp(argv[i], "--before") == 0 && i + 1 < argc) {
            settings.before = argv[++i];
        } else if (argv[i][0] == '-' || !settings.outputParent.empty()) {
            throw std::runtime_error(
                "usage: framesplice_bench [--quick] [--pairs N] [--only NAME,...] [--tool PATH]"
                " [--before PATH] [--on PAIRING] [INPUT_DIRECTORY [OUTPUT_DIRECTORY]]\n"
                "       framesplice_bench --methods [--quick] [--pairs N] [--only PAIRING,...]"
                " [PARENT_DIRECTORY]");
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
    std::unique_ptr<MountedPairing> mounted;
    if (!settings.pairing.empty())
        mounted =
            std::make_unique<MountedPairing>(pairingNamed(settings.pairing), settings.inputParent);
    WorkDir dir(mounted ? mounted->inputDirectory() : settings.inputParent);
    WorkDir outputDir(mounted                         ? mounted->outputDirectory()
                      : settings.outputParent.empty() ? settings.inputParent
                                                      : settings.outputParent);
    const int d = settings.frameDivisor;
    printf("inputs in %s, outputs in %s; %d timed pairs after one warm-up pair;"
           " times in seconds\n",
           dir.root.c_str(), outputDir.root.c_str(), settings.pairs);

    Scenario big = bigScenario(dir, d);
    Scenario aligned = alignedScenario(dir, d);
    Scenario many{"many", {}, {}, false};
    many.paceIsExact = true;
    for (int i = 0; i < 300 / d; ++i) {
        const uint64_t seed = 100 + i;
        many.inputs.push_back(dir.root + "/one" + std::to_string(i) + ".yuv");
        writeInput(many.inputs.back(), 1, 0, seed);
        many.wanted.push_back({seed, 0, 1});
    }
    Scenario y4m = y4mScenario(dir, big);
    Scenario y4mToRaw = y4mToRawScenario(y4m);
    Scenario rawToY4m = rawToY4mScenario(big);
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
        if (argc >= 4 && std::strcmp(argv[1], "--copy") == 0) {
            copyWholeFrames(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
            return 0;
        }
        stopBetweenRuns();
        const Settings settings = parseArguments(argc, argv);
        if (settings.methods)
            runMethods(settings);
        else
            runBenchmark(settings);
    } catch (const std::exception &e) {
        fprintf(stderr, "framesplice_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
