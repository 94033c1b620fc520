// The samples of the regular raw inputs, looked at once the join's frames
// are known, where they could contradict its format.
#pragma once

#include "failure.h"
#include "input_notes.h"
#include "input_probe.h"
#include "join_plan.h"

#include <string>
#include <vector>

// Refuses the first regular raw input, in command-line order, whose first
// frame the join takes holds samples too large for the join's format, read
// again from the file for a format that has such a limit. Gives, for each
// input, the hint a dry run shows under it and a run warns of (empty for
// none): its samples look 10-bit, where --pixel-format did not choose the
// format; for a format without a limit, from the start the look kept.
Failure checkInputSamples(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                          InputHints &hints);
