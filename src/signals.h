// Interruption (Ctrl-C, a kill, a closed terminal) and the other signals a
// join meets.
#pragma once

#include "stream_layout.h"

// From here on SIGINT, SIGTERM and SIGHUP end the run at once, by that same
// signal, with the output (once handed over) cut back to its last whole
// record. A signal the run was started with ignored (as under nohup) stays
// ignored. SIGPIPE is ignored, so that a console reader that goes away does
// not end the join and a failed write to an output pipe is reported; so is
// SIGXFSZ, so that a write past a file-size limit fails and is reported
// instead of killing the run in the middle of a frame.
void stopOnSignals();

// Hands the output and its layout over to the signal handling; -1 takes
// it back.
void cutOutputOnSignal(int outFd, const StreamLayout &layout);
