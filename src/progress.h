// The run's count of frames written, and the progress line shown at every
// tenth: "frame 10    \r", overwritten on a terminal by the next.
#pragma once

#include "console.h"

#include <cstdint>

class Progress {
  public:
    explicit Progress(Console console) : console_(console) {}

    void frameWritten() {
        ++frames_;
        show();
    }
    // An input's frames are done: the count is shown once more, so that a
    // count of ten shows twice when an input ends on it.
    void inputEnded() const {
        show();
    }
    int64_t frames() const {
        return frames_;
    }

  private:
    void show() const;
    Console console_;
    int64_t frames_ = 0;
};
