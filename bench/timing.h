// Timed runs: each command a process of its own under /usr/bin/time, in
// turn with the others, with its output removed before and checked after.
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
    double seconds;
    long peakKiB;
};

struct Timings {
    std::vector<double> seconds;
    long peakKiB = 0;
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
bool canDropPageCache();
// Throws unless /usr/bin/time, which measures each run's peak memory, is
// installed.
void requireTimeCommand();

// Runs one command, its standard output to `stdoutPath`; throws unless it
// succeeds.
Sample timeCommand(std::vector<std::string> command, const std::string &stdoutPath,
                   const std::string &memoryReport);

// Times the contenders on one scenario, the pace first among them: a
// warm-up pair, then settings.pairs pairs, each running every contender
// once in an order that rotates from pair to pair, so that none gains
// from going first. Every exact output is checked after each pair, and
// all are removed at the end.
std::vector<Timings> timeContenders(const Scenario &scenario, const Settings &settings,
                                    const std::vector<Contender> &contenders,
                                    const std::string &memoryReport);

} // namespace bench
