// The frames of small inputs read and not yet written, for one write where
// there would be one call or two an input.
#pragma once

#include "failure.h"
#include "frame_buffer.h"
#include "frame_reader.h"
#include "frame_writer.h"
#include "input_probe.h"
#include "join_plan.h"
#include "progress.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class GatheredFrames {
  public:
    // Frames of inputs up to a quarter of this are gathered, so that a
    // write takes at least four inputs' frames.
    static constexpr size_t bytes = 256 * 1024;
    static constexpr size_t largestInput = bytes / 4;

    // The frames go to `writer` and are counted by `progress`, both of which,
    // and the plan, must outlive this.
    GatheredFrames(FrameWriter &writer, Progress &progress, const JoinPlan &plan)
        : writer_(writer), progress_(progress), plan_(plan) {}

    // Whether there is room for frames: taken when first asked for, so that
    // a join of large files never holds it; false when memory is short.
    bool hasRoom();
    // Reads the input's whole frames after those gathered, those written
    // first where they would not fit; a failed read is reported once the
    // frames before it are written.
    Failure gather(const InputProbe &probe, FrameReader &reader);
    // The gathered frames in one write, counted as written input by input
    // as the copy of each would count them.
    Failure write();

  private:
    Failure writeFrameByFrame();

    FrameWriter &writer_;
    Progress &progress_;
    const JoinPlan &plan_;
    FrameBuffer bytes_;
    int64_t frames_ = 0;
    // The frames of each input gathered, for progress as they are written.
    std::vector<int64_t> inputs_;
};
