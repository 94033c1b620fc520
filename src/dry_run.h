// What a dry run shows: the join as planned, input by input, without the
// output being touched or a stream being read.
#pragma once

#include "failure.h"
#include "input_probe.h"
#include "join_plan.h"

#include <string>
#include <vector>

// The lines a dry run prints after the banner; `hints[i]`, when not empty,
// goes under input i.
std::string dryRunText(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                       const std::vector<std::string> &hints = {});
