#include "signals.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

const int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

// A run registers two steps at most (the output's cut back and its file
// put in place) and a few more for what it writes beside it.
constexpr int stepPlaces = 8;

struct StopStepPlace {
    std::atomic<StopStep> step{nullptr};
    std::atomic<const void *> context{nullptr};
};
static_assert(std::atomic<StopStep>::is_always_lock_free, "read inside a signal handler");
static_assert(std::atomic<const void *>::is_always_lock_free, "read inside a signal handler");

// Filled from the first place on; a removed step leaves its place empty
// until the steps above it are removed too.
StopStepPlace stopSteps[stepPlaces];
std::atomic<int> placesUsed{0};

// How many holds are on (a record going into a pipe, a record and its
// checksum line); the signal that came meanwhile, or 0.
std::atomic<int> holding{0};
std::atomic<int> heldSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read inside a signal handler");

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
    if (signalNumber != SIGABRT && holding.load() > 0 && heldSignal.load() == 0) {
        heldSignal.store(signalNumber);
        return;
    }
    runStopSteps();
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

bool addStopStep(StopStep step, const void *context) {
    SignalsBlocked blocked;
    const int used = placesUsed.load();
    if (used == stepPlaces)
        return false;
    stopSteps[used].context.store(context);
    stopSteps[used].step.store(step);
    placesUsed.store(used + 1);
    return true;
}

void removeStopStep(StopStep step, const void *context) {
    SignalsBlocked blocked;
    int used = placesUsed.load();
    for (int i = used - 1; i >= 0; --i) {
        if (stopSteps[i].step.load() == step && stopSteps[i].context.load() == context) {
            stopSteps[i].step.store(nullptr);
            break;
        }
    }
    while (used > 0 && stopSteps[used - 1].step.load() == nullptr)
        --used;
    placesUsed.store(used);
}

void runStopSteps() {
    for (int i = placesUsed.load() - 1; i >= 0; --i) {
        // Taken out before it runs, so that no step runs twice.
        if (StopStep step = stopSteps[i].step.exchange(nullptr))
            step(stopSteps[i].context.load());
    }
}

void holdStopSignals() {
    holding.fetch_add(1);
}

// The signal held ends the run as it would have: after the stop steps.
void releaseStopSignals() {
    if (holding.fetch_sub(1) > 1)
        return;
    const int held = heldSignal.exchange(0);
    if (held != 0) {
        runStopSteps();
        endBy(held);
    }
}

SignalsBlocked::SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_);
}

SignalsBlocked::~SignalsBlocked() {
    sigprocmask(SIG_SETMASK, &before_, nullptr);
}
