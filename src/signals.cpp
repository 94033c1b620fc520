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
std::atomic<off_t> outputWholeEnd{0};
std::atomic<off_t> outputRecordBytes{0};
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

// Cuts a regular output back to its last whole record: the records its
// writer last said were whole, and those a move under way has completed;
// a record written or moved in part goes.
void cutBackOnSignal(int outFd) {
    struct stat info;
    if (fstat(outFd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const off_t end = outputWholeEnd.load();
    const off_t record = outputRecordBytes.load();
    if (info.st_size <= end)
        return;
    const off_t whole = record > 0 ? end + (info.st_size - end) / record * record : end;
    // Nothing more can be done or said about a cut that fails here.
    if (info.st_size > whole)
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

void guardOutput(int outFd, off_t wholeEnd, off_t recordBytes) {
    outputToCut.store(-1);
    outputWholeEnd.store(wholeEnd);
    outputRecordBytes.store(recordBytes);
    outputToCut.store(outFd);
}

// The end goes first: for a moment the handler may see the new end with
// the old length, which keeps no more than the new pair would (the old end
// with the new length could take a header for records).
void markWholeRecordsEnd(off_t wholeEnd, off_t recordBytes) {
    outputWholeEnd.store(wholeEnd);
    outputRecordBytes.store(recordBytes);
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
