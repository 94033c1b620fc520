#include "signals.h"

#include "output_file.h"

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler needs to cut the output, and nothing more.
std::atomic<int> outputToCut{-1};
std::atomic<off_t> outputStart{0};
std::atomic<off_t> headerBytes{0};
std::atomic<off_t> recordBytes{1};
// A file written beside the output, to settle once the output is cut.
std::atomic<const OutputPlacement *> placementToSettle{nullptr};
static_assert(std::atomic<const OutputPlacement *>::is_always_lock_free,
              "read inside a signal handler");
// A record is going into a pipe; the signal that came meanwhile, or 0.
std::atomic<bool> holding{false};
std::atomic<int> heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");
static_assert(std::atomic<off_t>::is_always_lock_free, "read inside a signal handler");
static_assert(std::atomic<bool>::is_always_lock_free, "read inside a signal handler");

// Cuts a regular output back to its last whole record: everything below
// that lies in whole records, since the output is written in order and a
// failed write is cut back at once.
void cutBackOnSignal(int outFd) {
    struct stat info;
    if (fstat(outFd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const off_t start = outputStart.load();
    if (info.st_size <= start)
        return;
    StreamLayout layout;
    layout.headerBytes = headerBytes.load();
    layout.frameBytes = recordBytes.load();
    off_t whole = start + layout.wholeLength(info.st_size - start);
    // Nothing more can be done or said about a cut that fails here.
    if (whole != info.st_size)
        (void)ftruncate(outFd, whole);
}

// Ends the process by the same signal, so that a shell or caller sees how
// it ended.
void endBy(int signalNumber) {
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Everything happens here rather than in the main flow, so that no read,
// write or copy starts after the signal: the process ends in this handler,
// unless a record is going into a pipe, which ends it once that is whole.
void stopRun(int signalNumber) {
    if (holding.load() && heldSignal.load() == 0) {
        heldSignal.store(signalNumber);
        return;
    }
    settleOutputBeforeEnding();
    // The signal is blocked until the handler returns, so it ends the
    // process just then.
    endBy(signalNumber);
}

bool isIgnored(int signalNumber) {
    struct sigaction current;
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

} // namespace

void stopOnSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    struct sigaction action = {};
    action.sa_handler = stopRun;
    // No SA_RESTART: and one stop at a time, whichever signal comes first.
    sigemptyset(&action.sa_mask);
    for (int signalNumber : stopSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (int signalNumber : stopSignals) {
        if (!isIgnored(signalNumber))
            sigaction(signalNumber, &action, nullptr);
    }
}

void guardOutput(int outFd, off_t start, const StreamLayout &layout) {
    outputToCut.store(-1);
    outputStart.store(start);
    headerBytes.store(layout.headerBytes);
    recordBytes.store(layout.recordBytes());
    outputToCut.store(outFd);
}

void stopGuardingOutput() {
    outputToCut.store(-1);
}

void settleOutputBeforeEnding() {
    int outFd = outputToCut.load();
    if (outFd >= 0)
        cutBackOnSignal(outFd);
    if (const OutputPlacement *placement = placementToSettle.exchange(nullptr))
        settleAfterStop(*placement);
}

void guardPlacement(const OutputPlacement *placement) {
    placementToSettle.store(placement);
}

void holdStopSignals() {
    holding.store(true);
}

void releaseStopSignals() {
    holding.store(false);
    const int held = heldSignal.exchange(0);
    if (held != 0)
        endBy(held);
}
