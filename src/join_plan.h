// The join planned once, from the request and the inputs as they were
// looked at: its frames, where each property came from, the output's form
// and header, and the checks that every input fits. Pure: nothing here
// opens a file.
#pragma once

#include "failure.h"
#include "frame_description.h"
#include "input_probe.h"
#include "join_request.h"

#include <cstdint>
#include <string>
#include <vector>

// Where a property of the join's frames came from.
struct FrameSource {
    enum Kind { option, header, name, fallback } kind = fallback;
    std::string input; // the input whose header or name gave it
};

struct JoinPlan {
    std::string outputName; // "-" for standard output
    OutputKind outputKind = OutputKind::raw;
    // False only in a dry run whose first input is a stream: what the join's
    // frames are is not known until it is read.
    bool framesKnown = true;
    FrameDescription frames;
    FrameRate rate;
    char interlacing = 'p';
    bool fullRange = false;    // XCOLORRANGE=FULL in the header the frames came from
    bool namesIgnored = false; // --ignore-names: no name chooses or refuses frames
    std::string outputHeader;  // the y4m output's header line; empty for raw
    // Of a y4m output appended to a y4m stream of its frames, which it
    // continues with its records and no header of its own: the whole
    // records the stream held. -1 for an output that starts with its own.
    int64_t recordsBefore = -1;
    std::string continuedHeader; // the header line of that stream

    FrameSource sizeSource;
    FrameSource formatSource;
    FrameSource rateSource;
};

// A y4m output follows the option, else the output's name (.y4m).
OutputKind outputKindFor(const JoinRequest &request, const std::string &outputName);

// The input whose header gives the join's frames where options do not: the
// first, in command-line order, that is known to be y4m. Null when none is.
const InputProbe *firstY4mInput(const std::vector<InputProbe> &probes);

// Each property is taken from the option that gives it, the first y4m
// input's header, the first name of a regular input that declares it, or
// the default, in that order; a stream's name chooses nothing, as it is not
// known to be raw until it is read. Where the first name to give a format
// states only depth and chroma (10bit), the first name that names a format
// of them (p010) gives it. Fails for a size too large for its
// format, a y4m output of a format y4m cannot carry, or an input header
// that would be written again longer than a y4m line may be.
Failure planJoin(const JoinRequest &request, const std::vector<InputProbe> &probes,
                 const std::string &outputName, JoinPlan &plan);

// Every refusal that can be made before the output is touched, input by
// input in command-line order, the first one found winning: an input not
// found, not readable, or with a y4m header that cannot be read; then, when
// the join's frames are known, a y4m input of other frames or one corrupt
// where the join would read it, a regular raw input named as other frames,
// and a range past a regular input's end.
Failure checkInputsFit(const JoinPlan &plan, const std::vector<InputProbe> &probes);

// A y4m input fits when its frames and colour range are the join's (a
// full-range format such as yuvj420p is its planar twin in full range), and
// for a y4m output also its interlacing (unknown fits any) and its rate,
// unless an option gives the rate and so re-times the join.
Failure checkY4mFits(const JoinPlan &plan, std::string_view input, const Y4mHeader &header);

// The y4m stream that a y4m output appended to (">>") continues fits when
// its header describes the join's frames as a y4m input's must, and always
// its rate, which the appended frames take.
Failure checkAppendedY4mFits(const JoinPlan &plan, const Y4mHeader &header);

// A raw input fits unless its name declares a size or format that the join
// has not, or for a y4m output a rate (unless --frame-rate re-times the
// join; the refusal shows rates where only they differ); or names are
// ignored. A name that states depth and chroma
// (10bit_420) agrees with every format of them (p010le, yuv420p10le); one
// that names a format (nv12) with that format only; the yuv420p a size alone
// implies yields to an option.
Failure checkNameFits(const JoinPlan &plan, const InputProbe &probe);

// The output's name is read as an input's: one that declares frames the
// join has not is refused, as swapped names would be ("framesplice
// clip_416x240.yuv joined.yuv"); standard output has no name.
Failure checkOutputNameFits(const JoinPlan &plan);

// The options that would join the inputs in `pixelFormat`, the rest of the
// join's frames as they are: --pixel-format, and where the name of an input
// would refuse that format, --ignore-names with options for what names gave
// ("--pixel-format=yuv420p10le --ignore-names --size=416x240").
std::string optionsForFormat(const JoinPlan &plan, const std::vector<InputProbe> &probes,
                             int pixelFormat);

// The whole frames of a regular input at the join's frames (its own, for
// y4m), or -1 when not known before it is read.
int64_t wholeFramesOf(const JoinPlan &plan, const InputProbe &probe);

// The bytes a join writes: its header and the records of the frames it
// takes from every regular input, `frames` of them; `exact` is false where
// a stream adds what it holds. REQUIRES: the join's frames are known.
struct JoinBytes {
    int64_t bytes = 0;
    int64_t frames = 0;
    bool exact = true;
};
JoinBytes plannedBytes(const JoinPlan &plan, const std::vector<InputProbe> &probes);

// The pictures as every message shows them: "1920x1080 yuv420p", then
// " full range" for full-range frames.
std::string describeJoinPictures(const JoinPlan &plan);
// The frames as messages show them: the pictures, then for a y4m output
// " F25:1 Ip".
std::string describeJoinFrames(const JoinPlan &plan);
