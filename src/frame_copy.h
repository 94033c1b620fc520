// The join of one input: its wanted whole frames, appended to the output.
#pragma once

#include "copy_method.h"
#include "frame_buffer.h"
#include "frame_reader.h"
#include "frame_writer.h"
#include "input_argument.h"
#include "progress.h"

#include <cstdint>

struct CopyOutcome {
    enum Kind { copied, endedEarly, corrupt, readFailed, writeFailed } kind = copied;
    int64_t missingFrame = 0; // the first frame asked for that the input lacks
};

// Appends the frames of `span` to the output and reports each to
// `progress`; a partial frame at the input's end is never taken. On a
// failure it returns at once, and the output then ends with its last whole
// record.
// `kernel` moves the frames inside the kernel between regular files: runs
// of records where both ends lay them out alike, a frame at a time where
// they differ; `buffer` passes every frame through the frame buffer. A
// stream goes through the buffer either way.
CopyOutcome copyFrames(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                       FrameSpan span, Progress &progress, CopyMethod method);
