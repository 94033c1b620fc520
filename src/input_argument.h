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
    // Read from a list of inputs (--inputs-from), not the command line.
    bool listed = false;

    std::string path() const {
        return std::string(text.substr(0, pathLength));
    }
    // The text as messages show it: a command line's exactly as given; a
    // list's with its control characters escaped, so that a line read
    // with its carriage return shows it.
    std::string shown() const;
    bool isStandardInput() const {
        return text.compare(0, pathLength, standardStream) == 0;
    }
};

// A name with each control character written as an escape: \r, \n, \t,
// \0, or \x and two hex digits.
std::string withControlsEscaped(std::string_view name);

// Splits "NAME:RANGE" at its last colon, where RANGE is N, FIRST-LAST or
// FIRST- in decimal digits (at most 18 each), the last two perhaps with a
// step (FIRST-LAST/STEP); false when the text does not end in a range. A
// range with a slash after it and no step to read gives a span with step
// 0, which the run refuses.
bool splitRange(std::string_view text, std::string &path, FrameSpan &span);

// "-" and "-:RANGE" name standard input; false for any other text.
bool readStandardInputArgument(std::string_view text, InputArgument &argument);
