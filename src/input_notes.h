// What a run and its dry run say of an input whose frames may not be what
// the join takes them for: notes, not refusals.
#pragma once

#include "input_probe.h"
#include "join_plan.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// By input, lines that hint its frames may not be what the join takes them
// for: a dry run shows them under the input, a run warns of them. Only
// inputs with a hint have an entry, so that a join of many holds none for
// the rest.
using InputHints = std::map<size_t, std::string>;

// Adds to `hints[i]` (lines of a dry run's text, indented under input i) a
// note for each regular raw input joined to its end at the default frame
// size with bytes left after its last whole frame: the commonest sign of a
// wrong size.
void addLeftOverNotes(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                      InputHints &hints);

// The hints of input `name` as a run says them, on standard error: each
// line after `Input file "NAME": `.
std::string runWarnings(std::string_view name, const std::string &hints);
