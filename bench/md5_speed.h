// The MD5 lanes' own speed, in this process on frames in memory, apart from
// any reading or writing: eight 1080p frames hashed together in the AVX2
// lanes (md5InLanes) against one frame at a time through libavutil
// (md5Of), and from how many frames together the lanes are the faster.
#pragma once

#include "settings.h"

namespace bench {

// Prints GB/s a core (bytes over this thread's CPU time, wall in brackets)
// of each way, fastest of several rounds, and for 2 to 8 frames together
// the lanes' time against that many frames hashed one at a time. Throws if
// the lanes' digests are not libavutil's.
void runMd5Speed(const Settings &settings);

} // namespace bench
