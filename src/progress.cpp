/*
 * Shows the running frame count at every tenth frame, overwriting the line.
 */
#include "progress.h"

#include "console.h"

#include <cinttypes>

void Progress::show() const {
    if (frames_ % 10 == 0)
        console_.say("frame %" PRId64 "    \r", frames_);
}
