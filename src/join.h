// The join itself: the output written as the plan says, one input after
// another, each opened a second and last time.
#pragma once

#include "failure.h"
#include "frame_buffer.h"
#include "frame_writer.h"
#include "input_probe.h"
#include "join_plan.h"
#include "owned_file.h"
#include "progress.h"

#include <cstdint>

class Join {
  public:
    // `output` is open and empty, as openOutput leaves it, `buffer` holds a
    // frame of the plan's, and the plan knows the join's frames. The plan
    // must outlive the join.
    Join(const JoinPlan &plan, OwnedFile output, FrameBuffer buffer);

    // Appends the frames the input's range asks for. A regular input must
    // still be the file that was looked at; a stream's start is checked now,
    // as it could not be before, unless it was read before the join, and
    // then read well. On a failure the output ends with its last
    // whole record.
    Failure append(InputProbe &probe);
    // Writes the header of a join without frames, and closes the output; a
    // failed close may have lost data.
    Failure finish();

    int64_t frames() const {
        return progress_.frames();
    }

  private:
    Failure openInput(InputProbe &probe, std::unique_ptr<FrameReader> &reader) const;

    const JoinPlan &plan_;
    FrameWriter writer_;
    FrameBuffer buffer_;
    Progress progress_;
};
