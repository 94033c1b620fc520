// What a dry run shows: the join as planned, input by input, without the
// output being touched or a stream being read.
#pragma once

#include "chunk_names.h"
#include "failure.h"
#include "input_notes.h"
#include "input_probe.h"
#include "join_plan.h"
#include "output_site.h"

#include <functional>
#include <string>
#include <vector>

// The lines a dry run prints after the banner; `hints[i]`, when not empty,
// goes under input i, and the line on the output's file, where `site` is
// given, under the output's line.
std::string dryRunText(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                       const InputHints &hints = {}, const OutputSite *site = nullptr);

// The same text handed to `write` in pieces of whole lines, each about
// 64 KiB, as it is made: the text of a join of many inputs is never held
// whole.
void writeDryRun(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                 const InputHints &hints, const OutputSite *site,
                 const std::function<void(const std::string &)> &write);

// Where --framemd5 would write the frames' checksums: "Checksum file
// "sums.md5": framemd5 of the output's frames, written beside it and put in
// place when the join ends", then its bytes and the free room where it
// goes ("; 1052 bytes to write, 40960 bytes free"); or standard output, or
// the name itself.
// `attributeNotKept` names what of the file it replaces a new checksum file
// could not take ("owner", "group", "mode"), which has it written in place.
std::string checksumFileLine(const std::string &name, const OutputSite &site, const JoinPlan &plan,
                             const std::vector<InputProbe> &probes,
                             const std::string &attributeNotKept);

// A split's chunks (--split), a line each: its name, the frames of the
// join it holds, and how it is written, for as many chunks as the inputs'
// known frames fill; a line more where pipes may hold more.
std::string chunkFileLines(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                           int64_t chunkFrames, const ChunkPattern &names);

// How the output's file is written, the bytes the join writes and the free
// room of its file system, or that it is not known. A join that cannot fit
// is refused before the dry run shows this.
std::string outputFileLine(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                           const OutputSite &site);
