// What a dry run shows: the join as planned, input by input, without the
// output being touched or a stream being opened.
#pragma once

#include "failure.h"
#include "input_probe.h"
#include "join_plan.h"

#include <string>
#include <vector>

// What a run would only find when it gets to an input: one that cannot be
// opened or read, or a y4m file whose records cannot be counted.
Failure checkForDryRun(const std::vector<InputProbe> &probes);

// The lines a dry run prints after the banner.
std::string dryRunText(const JoinPlan &plan, const std::vector<InputProbe> &probes);
