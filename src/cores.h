// How many cores the run may use: those its CPU affinity allows (taskset,
// a container's cpuset), not every core the machine has, so that threads
// meant to run beside the join do not take turns with it on one core.
#pragma once

#include <cstddef>

// At least 1.
size_t usableCores();
