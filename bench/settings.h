// What a run of the benchmark was asked for on its command line, and the
// stop signals it notes between runs.
#pragma once

#include <string>

namespace bench {

struct Settings {
    std::string inputParent = "/var/tmp";
    std::string outputParent; // empty: the input directory
    std::string tool = FRAMESPLICE_PATH;
    std::string before; // --before PATH: an earlier build, timed in the same runs
    int pairs = 7;
    int frameDivisor = 1; // --quick makes every input this many times smaller
    std::string only;     // --only NAME,NAME: just these scenarios (pairings with --methods)
    bool methods = false; // --methods: time the tool by each copy method
    std::string pairing;  // --on PAIRING: the file systems the scenarios run on
    bool help = false;    // --help: the usage and the names --only and --on take

    bool wants(const std::string &name) const;
};

// Throws with the usage on an argument it does not know.
Settings parseArguments(int argc, char *argv[]);
void printHelp();

// SIGINT, SIGTERM and SIGHUP are only noted; the runs check for them in
// between and unwind, so that every file, mount and image made so far is
// removed on the way out.
void stopBetweenRuns();
void throwIfStopped();

} // namespace bench
