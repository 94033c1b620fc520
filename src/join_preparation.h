// Everything a run decides before it touches the output, in the order it
// decides it. The run and its dry run both prepare here, and the tests call
// the same function, so that what one refuses the other refuses too.
#pragma once

#include "copy_method.h"
#include "failure.h"
#include "frame_buffer.h"
#include "frame_reader.h"
#include "input_probe.h"
#include "join_plan.h"
#include "join_request.h"
#include "owned_file.h"

#include <memory>
#include <string>
#include <vector>

// A join ready to run, or to be shown by a dry run.
struct PreparedJoin {
    JoinPlan plan;
    // What the look found, input by input.
    std::vector<InputProbe> probes;
    // Beside each probe, the stream its look opened; not open for a regular
    // file, which the join opens again.
    std::vector<OwnedFile> streams;
    // The first input's reader, where it is a stream whose start was read
    // before the join; it holds the bytes read, which cannot be read again.
    std::unique_ptr<FrameReader> firstReader;
    // Under each input, lines that hint its frames may not be what the join
    // takes them for, or nothing: a dry run shows them, a run warns.
    std::vector<std::string> hints;
    // The join's one frame buffer; empty when the frames are not known yet.
    FrameBuffer buffer;
    // The copy methods --copy-method forces, for the benchmark.
    bool hasForcedCopyMethods = false;
    CopyMethods forcedCopyMethods = {CopyMethod::fileRange, CopyMethod::fileRange};
};

// In order, the first failure winning:
// 1. looks at every input once, without waiting;
// 2. refuses standard input given twice, an empty range, and an input that
//    is the output under any name;
// 3. reads the start of a stream that comes first (not in a dry run);
// 4. plans the join's frames and output;
// 5. checks every input against the plan, in command-line order;
// 6. checks the samples of raw inputs against the format, and notes what
//    may show a wrong frame size or format;
// 7. takes the frame buffer;
// 8. checks that a y4m output appended to standard output (">>") continues
//    a y4m stream of its frames there, or a file that is empty;
// 9. in a dry run, checks that the output could be opened for writing.
// Nothing here creates, opens or changes the output. REQUIRES: at least one
// input.
Failure prepareJoin(const JoinRequest &request, const std::string &outputName,
                    const std::vector<std::string> &inputs, PreparedJoin &prepared);
