// The frames an input's range asks for, and what it gives of an input of
// so many whole frames. Every part of the run that counts a range's frames
// (the look at each input, the plan's checks, the dry run and the copy)
// asks this one type.
#pragma once

#include <algorithm>
#include <cstdint>

// Frames counted from 0, both ends taken; `last` -1 runs to the input's
// last whole frame. With a step, every step-th frame from `first`
// (FIRST-LAST/STEP): first, first + step, ... up to `last`.
struct FrameSpan {
    int64_t first = 0;
    int64_t last = -1;
    // 0 for a step given that is none (0, missing, not a number, or after a
    // single frame): such a range is refused as an empty one is.
    int64_t step = 1;

    // Refused before anything is written: FIRST after LAST, or no step.
    bool isEmpty() const {
        return step < 1 || (last >= 0 && first > last);
    }
    // No range: every whole frame of the input, none at all included.
    bool isWhole() const {
        return first == 0 && last < 0 && step == 1;
    }
    // The first frame at or after `index` that the step takes, wherever the
    // span ends.
    int64_t nextFrom(int64_t index) const {
        if (index <= first)
            return first;
        return first + (index - first + stride() - 1) / stride() * stride();
    }
    // How many frames, from the input's start, must be there for every
    // frame asked for to be there: FIRST-LAST asks for the last frame its
    // step takes up to LAST, FIRST- for FIRST. 0 for the whole input, which
    // asks for none.
    int64_t framesNeeded() const {
        if (last >= 0)
            return first + (last - first) / stride() * stride() + 1;
        return first > 0 ? first + 1 : 0;
    }
    // The first frame asked for that an input of `whole` whole frames
    // lacks, or -1 when it has them all.
    int64_t firstMissing(int64_t whole) const {
        return whole >= framesNeeded() ? -1 : nextFrom(whole);
    }
    // The frames taken from an input of `whole` whole frames: from `first`,
    // `count` of them, `step` apart (none when it lacks a frame asked for).
    int64_t framesTaken(int64_t whole) const {
        if (firstMissing(whole) >= 0)
            return 0;
        const int64_t end = last >= 0 ? last + 1 : whole;
        return end > first ? (end - first + stride() - 1) / stride() : 0;
    }
    // The frames still wanted once frame `index`, not before `first`, is
    // the next one, up to the span's end.
    int64_t framesLeftFrom(int64_t index) const {
        if (last < 0)
            return INT64_MAX;
        const int64_t next = nextFrom(index);
        return next > last ? 0 : (last - next) / stride() + 1;
    }
    // Of those, how many come one after another from `index`, a frame the
    // span takes: all of them, or one where the step leaves frames out.
    int64_t framesInRowFrom(int64_t index) const {
        const int64_t left = framesLeftFrom(index);
        return stride() == 1 ? left : std::min<int64_t>(1, left);
    }
    // The frames the step leaves out from `index` to the next one it takes.
    int64_t framesLeftOutFrom(int64_t index) const {
        return nextFrom(index) - index;
    }

  private:
    // A span with no step is looked at, as every input is, before it is
    // refused: counted as of step 1 until then.
    int64_t stride() const {
        return std::max<int64_t>(step, 1);
    }
};
