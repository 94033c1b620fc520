// The room a join's files take, known before its first frame: the output's
// bytes, where they take room of their own, and the checksum file's, whose
// every line is known before a frame is read.
#pragma once

#include "input_probe.h"
#include "join_plan.h"
#include "output_site.h"

#include <sys/types.h>
#include <vector>

// The bytes of the checksum file (--framemd5) of a planned join: its header
// and a line a frame, as the join writes them, numbered from the line the
// join starts at; where pipes add frames, those of the regular inputs
// (`exact` false). REQUIRES: the join's frames are known.
JoinBytes checksumFileBytes(const JoinPlan &plan, const std::vector<InputProbe> &probes);

// Whether the output takes room of its own on the file system of `device`,
// its folder's: a file the run makes or cuts does, a stream does not. On
// XFS and btrfs an aligned run of frames shares the blocks of an input on
// the same file system (copy_method.cpp), so that a join there may take no
// room: only one without such an input is sure to.
bool outputTakesRoom(const OutputSite &site, const std::vector<InputProbe> &probes, dev_t device);

// The blocks a cut frees where the output is written in place; 0 for a
// file written beside it, whose old one stays until the join is whole.
int64_t bytesFreedByCut(const OutputSite &site);
