// Interruption (Ctrl-C, a kill, a closed terminal, a quit key, an abort)
// and the other signals a join meets. The signal layer knows nothing of
// what a run writes: whatever must be settled before the run ends registers
// a step here, as a lock-file module registers with a signal chain.
#pragma once

#include <csignal>

// From here on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGABRT end the run by
// that same signal, once the registered stop steps have run. A signal the
// run was started with ignored (as under nohup) stays ignored. SIGPIPE is
// ignored, so that a reader that goes away does not end the join and a
// failed write to an output pipe is reported; so is SIGXFSZ, so that a write
// past a file-size limit fails and is reported instead of killing the run
// in the middle of a frame.
void stopOnSignals();

// A step a stop takes before the run ends: async-signal-safe, allocating
// nothing, and reading only what was made before it was added.
using StopStep = void (*)(const void *context);

// Adds a step; the steps run once each, the last added first, so that what
// was set up last is settled first. False when the few places are taken.
// REQUIRES: `context` stays as it is until the step is removed.
bool addStopStep(StopStep step, const void *context);
// Removes a step added with the same step and context; a stop that comes
// after this does not run it.
void removeStopStep(StopStep step, const void *context);

// Runs the stop steps now, for a run that ends otherwise at once (memory
// that runs short where no exception can be made). Async-signal-safe.
void runStopSteps();

// Around a record written to a pipe, which cannot be cut back, or a record
// and its checksum line: a stop signal that comes in between ends the run
// only once they are whole, at the last release, after the stop steps; a
// second one ends it at once. Holds nest.
void holdStopSignals();
void releaseStopSignals();

// No signal is taken while this lives: for the few calls during which a
// file changes hands and its stop step with it.
class SignalsBlocked {
  public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked &) = delete;
    SignalsBlocked &operator=(const SignalsBlocked &) = delete;

  private:
    sigset_t before_;
};
