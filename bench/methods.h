// --methods: for each pairing of file systems, the tool timed by each copy
// method it has, forced with --copy-method, and as its table chooses,
// against cat in the same runs.
#pragma once

#include "settings.h"

namespace bench {

// Prints each one's fastest-run ratios to cat, wall and CPU, for big unaligned raw inputs
// and block-aligned ones (which the method for runs decides) and for the
// conversions y4m to raw and raw to y4m (which the method for single
// frames decides, the kernel's per-frame move against the buffer). Needs
// root to mount.
void runMethods(const Settings &settings);

} // namespace bench
