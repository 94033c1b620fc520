#include "timing.h"

#include "output_check.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

// syncfs of the file system holding `path`'s folder, not sync: sync waits
// on every file system mounted, and one stuck mount (a FUSE daemon that
// stopped answering) held every sync on this machine for good.
void writeBack(const std::string &path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open " + folder);
    const int synced = syncfs(fd);
    close(fd);
    if (synced != 0)
        throw std::runtime_error("cannot write back " + folder);
}

// What the last runs wrote, and the inputs written before them.
void writeBack(const Contender &who, const Scenario &scenario) {
    writeBack(who.output);
    if (!scenario.inputs.empty())
        writeBack(scenario.inputs.front());
}

// The file an input names, without a range of frames after it.
std::string fileOf(const std::string &input) {
    const size_t colon = input.rfind(':');
    return colon == std::string::npos || std::filesystem::exists(input) ? input
                                                                        : input.substr(0, colon);
}

// Evicts the inputs' pages, written back before, so that a cold run reads
// them from the disk. Only theirs: dropping the whole page cache
// (drop_caches) slowed everything else on the machine, and it waits on
// every mounted file system as sync does (it hung here behind a stuck
// FUSE mount).
void evictInputs(const Scenario &scenario) {
    for (const std::string &input : scenario.inputs) {
        const std::string path = fileOf(input);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw std::runtime_error("cannot open " + path);
        const int advised = posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
        if (advised != 0)
            throw std::runtime_error("cannot evict " + path + " from the page cache");
    }
}

// Outside the timing: what the runs before wrote is written back before
// the next starts, and for a cold scenario the inputs are evicted from
// the page cache.
Sample runOnce(const Contender &who, const Scenario &scenario, const std::string &memoryReport) {
    throwIfStopped();
    std::filesystem::remove(who.output);
    writeBack(who, scenario);
    if (scenario.cold)
        evictInputs(scenario);
    return timeCommand(who.command, who.stdoutTarget, memoryReport);
}

void checkExactOutputs(const Scenario &scenario, const std::vector<Contender> &contenders) {
    std::vector<CheckedOutput> outputs;
    for (const Contender &who : contenders)
        if (who.exact)
            outputs.push_back({who.name, who.output});
    checkOutputs(scenario, outputs);
}

double secondsOf(const timeval &time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

void Timings::add(const Sample &sample) {
    seconds.push_back(sample.seconds);
    cpuSeconds.push_back(sample.cpuSeconds);
    peakKiB = std::max(peakKiB, sample.peakKiB);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double fastest(const std::vector<double> &values) {
    return *std::min_element(values.begin(), values.end());
}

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

Contender toolContender(const std::string &name, const Scenario &scenario, const std::string &tool,
                        const std::string &output, const std::vector<std::string> &options) {
    std::vector<std::string> command = {tool};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(output);
    command.insert(command.end(), scenario.inputs.begin(), scenario.inputs.end());
    return {name, command, output, "/dev/null"};
}

// It reads each input as raw frames of the same geometry (or as y4m), drops
// a partial frame at the end of each, and writes the frames unchanged,
// neither dropped nor repeated for timing.
Contender ffmpegContender(const Scenario &scenario, const std::string &output) {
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
    return {"ffmpeg", command, output, "/dev/null"};
}

bool hasFfmpeg() {
    return access("/usr/bin/ffmpeg", X_OK) == 0;
}

void requireTimeCommand() {
    if (access("/usr/bin/time", X_OK) != 0)
        throw std::runtime_error("needs /usr/bin/time (Debian package 'time') to measure memory");
}

// Under /usr/bin/time, which reports the command's own peak memory, not
// this process's. What the command says on standard error (the tool's
// warnings on every run of a scenario) is kept apart, and shown only when
// the run fails.
Sample timeCommand(std::vector<std::string> command, const std::string &stdoutPath,
                   const std::string &memoryReport) {
    const std::string errorLog = memoryReport + ".errors";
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
        int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int errors = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || errors < 0 || dup2(errors, 2) < 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const double cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::stringstream said;
        said << std::ifstream(errorLog).rdbuf();
        throw std::runtime_error("a timed run failed: " + command[5] + "\n" + said.str());
    }
    long peakKiB = 0;
    std::ifstream(memoryReport) >> peakKiB;
    return {elapsed.count(), cpuSeconds, peakKiB};
}

Sample timerOverhead(const std::string &memoryReport, int runs) {
    Timings timings;
    for (int run = 0; run < runs; ++run)
        timings.add(timeCommand({"/bin/true"}, "/dev/null", memoryReport));
    return {fastest(timings.seconds), fastest(timings.cpuSeconds), timings.peakKiB};
}

double wallRatio(const Timings &run, const Timings &pace) {
    return fastest(run.seconds) / fastest(pace.seconds);
}

double cpuRatio(const Timings &run, const Timings &pace) {
    return fastest(run.cpuSeconds) / fastest(pace.cpuSeconds);
}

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
            timings[who].add(sample);
        }
        checkExactOutputs(scenario, contenders);
    }
    for (const Contender &who : contenders)
        std::filesystem::remove(who.output);
    return timings;
}

} // namespace bench
