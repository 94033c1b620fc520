// The samples of the regular raw inputs, looked at once the join's frames
// are known, where they could contradict its format.
#pragma once

#include "failure.h"
#include "input_probe.h"
#include "join_plan.h"

#include <string>
#include <vector>

// A run refuses the first regular raw input, in command-line order, whose
// first frame the join takes holds samples too large for the join's format;
// it reads them only for a format that has such a limit. A dry run does the
// same, and also gives, for each input, the hint to show under it (empty for
// none): its samples look 10-bit, where --pixel-format did not choose the
// format.
Failure checkInputSamples(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                          LookFor purpose, std::vector<std::string> &hints);
