/*
 * Turns the benchmark's command line into Settings, prints its usage, and lets SIGINT, SIGTERM and
 * SIGHUP stop it between runs rather than in the middle of one. parseArguments walks the arguments
 * once. Options that take a value consume the next argument. The first bare argument becomes the
 * input parent and the second the output parent. stopBetweenRuns installs noteStop, which only
 * records the signal; throwIfStopped, called between runs, turns that record into an exception.
 */
#include "settings.h"

#include "decimal_number.h"
#include "file_systems.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace bench {

namespace {

// The signal that asked the benchmark to stop, or 0: the one state a
// signal handler may set.
std::atomic<int> stopSignal{0};

// A later signal overwrites an earlier one, so the last signal received is the one reported.
void noteStop(int signalNumber) {
    stopSignal.store(signalNumber);
}

const char *const usage =
    "usage: framesplice_bench [--help] [--quick] [--pairs N] [--only NAME,...] [--tool PATH]"
    " [--before PATH] [--on PAIRING] [INPUT_DIRECTORY [OUTPUT_DIRECTORY]]\n"
    "       framesplice_bench --methods [--quick] [--pairs N] [--only PAIRING,...]"
    " [--tool PATH] [PARENT_DIRECTORY]";

const char *const names =
    "scenarios (--only): big, aligned, many, one, y4m, y4m>raw, raw>y4m, ranges, framemd5,\n"
    "  cold, many-qcif, many-list, md5-lanes\n"
    "pairings (--on, and --only with --methods): ext4, tmpfs, xfs, btrfs, tmpfs>ext4,"
    " ext4>tmpfs,\n  ext4>xfs, xfs>ext4, ext4>btrfs, btrfs>ext4\n"
    "Each timed run gives its wall and CPU (user + sys) seconds; every ratio to a peer is"
    " printed\nfor both, fastest runs, in the same run. See docs/performance.md.\n";

} // namespace

bool Settings::wants(const std::string &name) const {
    // Both sides are wrapped in commas so only whole names match: with only "many-qcif,y4m",
    // "many" and "y4m>raw" are not wanted.
    return only.empty() || ("," + only + ",").find("," + name + ",") != std::string::npos;
}

Settings parseArguments(int argc, char *argv[]) {
    Settings settings;
    bool inputGiven = false;
    for (int i = 1; i < argc; ++i) {
        // A valued option given last has no value, so it falls through to the dash branch and
        // throws the usage.
        const bool valueFollows = i + 1 < argc;
        if (std::strcmp(argv[i], "--help") == 0) {
            settings.help = true;
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            // Options are applied in order: "--pairs 5 --quick" ends with one pair, "--quick
            // --pairs 5" with five.
            settings.pairs = 1;
            settings.frameDivisor = 10;
        } else if (std::strcmp(argv[i], "--methods") == 0) {
            settings.methods = true;
        } else if (std::strcmp(argv[i], "--pairs") == 0 && valueFollows) {
            uint64_t pairs = 0;
            // Zero can still read as a number, so it is rejected separately.
            if (readDecimal(argv[++i], 1000, pairs) != DecimalRead::number || pairs == 0)
                throw std::runtime_error("--pairs takes a count from 1 to 1000");
            settings.pairs = static_cast<int>(pairs);
        } else if (std::strcmp(argv[i], "--on") == 0 && valueFollows) {
            settings.pairing = pairingNamed(argv[++i]).name();
        } else if (std::strcmp(argv[i], "--only") == 0 && valueFollows) {
            settings.only = argv[++i];
        } else if (std::strcmp(argv[i], "--tool") == 0 && valueFollows) {
            settings.tool = argv[++i];
        } else if (std::strcmp(argv[i], "--before") == 0 && valueFollows) {
            settings.before = argv[++i];
        } else if (argv[i][0] == '-' || !settings.outputParent.empty()) {
            throw std::runtime_error(usage);
        } else if (!inputGiven) {
            settings.inputParent = argv[i];
            inputGiven = true;
        } else {
            settings.outputParent = argv[i];
        }
    }
    return settings;
}

void printHelp() {
    printf("%s\n%s", usage, names);
}

void stopBetweenRuns() {
    struct sigaction action = {};
    action.sa_handler = noteStop;
    // With SA_RESTART, a call the signal interrupts resumes instead of failing, and the run goes
    // on until the next throwIfStopped.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);
}

void throwIfStopped() {
    if (const int signalNumber = stopSignal.load())
        throw std::runtime_error("stopped by signal " + std::to_string(signalNumber));
}

} // namespace bench
