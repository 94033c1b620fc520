// Timed runs: each command a process of its own under /usr/bin/time, in
// turn with the others, with its output removed before and checked after.
// Each run gives its wall time, its CPU time (user + sys) and its peak
// memory: joins are run many at a time, where CPU is what one costs the
// others.
#pragma once

#include "scenarios.h"
#include "settings.h"

#include <string>
#include <vector>

namespace bench {

// One command timed on a scenario.
struct Contender {
    std::string name;
    std::vector<std::string> command;
    std::string output;       // the file the run writes, removed before each run
    std::string stdoutTarget; // where its standard output goes
    bool exact = true;        // whether its output must be the scenario's wanted bytes
};

struct Sample {
    double seconds;    // wall time
    double cpuSeconds; // user + sys
    long peakKiB;
};

struct Timings {
    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    long peakKiB = 0;

    void add(const Sample &sample);
};

double median(std::vector<double> values);
double fastest(const std::vector<double> &values);

// What sets the pace: cat of the inputs, which is right for raw inputs and
// wrong but as fast as anything for y4m, or the scenario's own script.
Contender paceOf(const Scenario &scenario, const std::string &output);
// The tool at `tool` joining the scenario's inputs into `output`, after
// `options`.
Contender toolContender(const std::string &name, const Scenario &scenario, const std::string &tool,
                        const std::string &output, const std::vector<std::string> &options = {});
// ffmpeg's own exact join of the scenario's inputs.
Contender ffmpegContender(const Scenario &scenario, const std::string &output);
bool hasFfmpeg();
// Throws unless /usr/bin/time, which measures each run's peak memory, is
// installed.
void requireTimeCommand();

// Runs one command, its standard output to `stdoutPath`; throws unless it
// succeeds. The CPU time is the kernel's count for /usr/bin/time and the
// command it waited for, to the microsecond (wait4), where /usr/bin/time's
// own %U and %S give hundredths; /usr/bin/time's own part is about a
// millisecond, as its start is in the wall time.
Sample timeCommand(std::vector<std::string> command, const std::string &stdoutPath,
                   const std::string &memoryReport);

// What every timed run includes besides its command: /usr/bin/time's own
// start and CPU, timed on /bin/true, fastest of `runs`.
Sample timerOverhead(const std::string &memoryReport, int runs = 20);

// The fastest run's time over the pace's fastest: wall and CPU.
double wallRatio(const Timings &run, const Timings &pace);
double cpuRatio(const Timings &run, const Timings &pace);

// Times the contenders on one scenario, the pace first among them: a
// warm-up pair, then settings.pairs pairs, each running every contender
// once in an order that rotates from pair to pair, so that none gains
// from going first. Every exact output is checked after each pair, and
// all are removed at the end.
std::vector<Timings> timeContenders(const Scenario &scenario, const Settings &settings,
                                    const std::vector<Contender> &contenders,
                                    const std::string &memoryReport);

} // namespace bench
