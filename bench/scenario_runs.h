// The scenarios, each timed against its pace (and ffmpeg, and an earlier
// build where asked), then the tool's peak memory for joins of growing
// size.
#pragma once

#include "settings.h"

namespace bench {

void runBenchmark(const Settings &settings);

} // namespace bench
