// An input as named on the command line: a file, and the frames to take
// from it ("clip.yuv:100-199").
#pragma once

#include "frame_span.h"

#include <cstdint>
#include <string>
#include <string_view>

// "-" names standard input, as it does for every tool of the field; a file
// of that name is "./-".
constexpr const char *standardStream = "-";

struct InputArgument {
    // As given: every message names the input by it. Of the run's names
    // (InputNames), which outlive every argument made of them, and
    // followed by a NUL there.
    std::string_view text;
    // The file is named by the first pathLength bytes of the text, the
    // whole of it or what comes before a range ("-" for standard input):
    // not held twice, for joins of many inputs.
    size_t pathLength = 0;
    FrameSpan span;

    std::string path() const {
        return std::string(text.substr(0, pathLength));
    }
    bool isStandardInput() const {
        return text.compare(0, pathLength, standardStream) == 0;
    }
};

// Splits "NAME:RANGE" at its last colon, where RANGE is N, FIRST-LAST or
// FIRST- in decimal digits (at most 18 each); false when the text does not
// end in a range.
bool splitRange(std::string_view text, std::string &path, FrameSpan &span);

// "-" and "-:RANGE" name standard input; false for any other text.
bool readStandardInputArgument(std::string_view text, InputArgument &argument);
