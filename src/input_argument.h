// An input as named on the command line: a file, and the frames to take
// from it ("clip.yuv:100-199").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Frames counted from 0, both ends taken; `last` -1 runs to the input's
// last whole frame.
struct FrameSpan {
    int64_t first = 0;
    int64_t last = -1;

    bool isEmpty() const {
        return last >= 0 && first > last;
    }
    // The frames wanted from `index` on, up to the span's end.
    int64_t framesLeftFrom(int64_t index) const {
        return last < 0 ? INT64_MAX : last + 1 - index;
    }
};

struct InputArgument {
    std::string text; // as given: every message names the input by it
    std::string path; // the file
    FrameSpan span;
};

// Splits "NAME:RANGE" at its last colon, where RANGE is N, FIRST-LAST or
// FIRST- in decimal digits (at most 18 each); false when the text does not
// end in a range.
bool splitRange(std::string_view text, std::string &path, FrameSpan &span);

// A name that is an existing file as it stands is that file, colons and
// all; else a name ending in a range whose part before the colon exists is
// that file's range; else the name as given, which will not be found.
// Looks at names only: a FIFO is not opened, as that waits for its writer.
InputArgument resolveInputArgument(const char *text);
