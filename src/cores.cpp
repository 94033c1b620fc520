/*
 * Counts the cores the affinity mask allows; if the mask cannot be read or is empty, it uses the
 * machine's count, or 1 where that is unknown.
 */
#include "cores.h"

#include <sched.h>
#include <thread>

size_t usableCores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<size_t>(CPU_COUNT(&allowed));
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}
