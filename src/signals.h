// Interruption (Ctrl-C, a kill, a closed terminal) and the other signals a
// join meets. The handling is process-wide: one run, one output at a time.
#pragma once

#include <sys/types.h>

// From here on SIGINT, SIGTERM and SIGHUP end the run by that same signal,
// with a guarded output cut back to its last whole record. A signal the run
// was started with ignored (as under nohup) stays ignored. SIGPIPE is
// ignored, so that a reader that goes away does not end the join and a
// failed write to an output pipe is reported; so is SIGXFSZ, so that a write
// past a file-size limit fails and is reported instead of killing the run
// in the middle of a frame.
void stopOnSignals();

// Hands the output over to the signal handling: a regular file is cut back
// to its last whole record, which ends at `wholeEnd` or, where records of
// `recordBytes` may be under way after it (a move inside the kernel goes
// record after record, in order), after the last of those that is whole;
// 0 where none can be. The writer that owns the output calls this, moves
// the end on with every record, and takes the output back before its
// descriptor is closed. REQUIRES: no other output is guarded.
void guardOutput(int outFd, off_t wholeEnd, off_t recordBytes);
void markWholeRecordsEnd(off_t wholeEnd, off_t recordBytes);
void stopGuardingOutput();

// Hands a file written beside the output over to the signal handling, which
// settles it after the cut back (see settleAfterStop); null takes it back.
// REQUIRES: `placement` stays as it is until it is taken back.
struct OutputPlacement;
void guardPlacement(const OutputPlacement *placement);

// What a stop signal does before it ends the run, for a run that ends
// otherwise at once (memory that runs short where no exception can be
// made): a guarded output cut back to its last whole record, and a file
// written beside it settled. Async-signal-safe, allocates nothing.
void settleOutputBeforeEnding();

// Around a record written to a pipe, which cannot be cut back: a stop signal
// that comes in between ends the run only once the record is whole, at the
// release; a second one ends it at once.
void holdStopSignals();
void releaseStopSignals();
