// The join's frames (size, pixel format, rate) and the output's form,
// chosen before the output is touched, and the checks that every input
// fits them.
#pragma once

#include "frame_description.h"
#include "input_argument.h"
#include "y4m_format.h"

#include <string>
#include <vector>

enum class OutputKind { raw, y4m };

// What the options ask for; each `has` false where the option is not given.
struct JoinRequest : DeclaredFrames {
    bool hasOutputKind = false;
    OutputKind outputKind = OutputKind::raw;
};

// How an input starts, read before the output is touched where it can be:
// only regular files that open and whose first bytes can be read.
struct InputStart {
    bool isKnown = false;
    bool badHeader = false;
    bool isY4m = false;
    Y4mHeader header;
};

struct JoinFrames {
    FrameDescription frames;
    FrameRate rate;
    char interlacing = 'p';
    OutputKind outputKind = OutputKind::raw;
    std::string outputHeader; // the y4m output's header line; empty for raw
    bool sizeFromName = false;
    bool formatFromName = false;
    JoinRequest request;
};

InputStart readInputStart(const std::string &path);

// The y4m output's form follows the option, else the output's name.
OutputKind outputKindFor(const JoinRequest &request, const char *outFile);

// Each property is taken from the option that gives it, the first y4m
// input's header, the first input name that declares it, or the default,
// in that order. False when the size and format chosen make no frame
// (a name may declare a picture too large for its format); `join` then
// holds the size chosen.
bool chooseJoinFrames(const JoinRequest &request, const std::vector<InputArgument> &inputs,
                      const std::vector<InputStart> &starts, OutputKind outputKind,
                      JoinFrames &join);

// Takes what the options do not give from a y4m input's header: the
// first y4m input the join meets, if nothing is written yet, since one that
// is a pipe could not be read before.
bool adoptY4mHeader(const Y4mHeader &header, JoinFrames &join);

// Frames as messages show them: "1920x1080 yuv420p", and for a y4m output
// " F25:1 Ip" after that.
std::string describeJoin(const JoinFrames &join);
std::string describeY4mInput(const Y4mHeader &header, OutputKind outputKind);

// A y4m input fits when its frames are the join's, and for a y4m output
// also its rate and interlacing.
bool y4mInputFits(const Y4mHeader &header, const JoinFrames &join);

// A raw input fits unless the join's size or format came from a name and
// its own name declares another; `declared` then describes what it names.
bool rawInputNameFits(const InputArgument &input, const JoinFrames &join, std::string &declared);
