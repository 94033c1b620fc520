// The frames an input's range asks for, and what it gives of an input of
// so many whole frames. Every part of the run that counts a range's frames
// (the look at each input, the plan's checks, the dry run and the copy)
// asks this one type.
#pragma once

#include <algorithm>
#include <cstdint>

// Frames counted from 0, both ends taken; `last` -1 runs to the input's
// last whole frame.
struct FrameSpan {
    int64_t first = 0;
    int64_t last = -1;

    bool isEmpty() const {
        return last >= 0 && first > last;
    }
    // No range: every whole frame of the input, none at all included.
    bool isWhole() const {
        return first == 0 && last < 0;
    }
    // How many frames, from the input's start, must be there for every
    // frame asked for to be there: FIRST-LAST asks for LAST, FIRST- for
    // FIRST. 0 for the whole input, which asks for none.
    int64_t framesNeeded() const {
        if (last >= 0)
            return last + 1;
        return first > 0 ? first + 1 : 0;
    }
    // The first frame asked for that an input of `whole` whole frames
    // lacks, or -1 when it has them all.
    int64_t firstMissing(int64_t whole) const {
        return whole >= framesNeeded() ? -1 : std::max(first, whole);
    }
    // The frames taken from an input of `whole` whole frames: from `first`,
    // `count` of them (none when it lacks a frame asked for).
    int64_t framesTaken(int64_t whole) const {
        if (firstMissing(whole) >= 0)
            return 0;
        const int64_t end = last >= 0 ? last + 1 : whole;
        return std::max<int64_t>(0, end - first);
    }
    // The frames still wanted once frame `index` is the next one, up to the
    // span's end.
    int64_t framesLeftFrom(int64_t index) const {
        return last < 0 ? INT64_MAX : last + 1 - index;
    }
};
