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
    int error = 0;            // of writeFailed: why, as errno
};

// Appends the frames of `span` to the output and reports each to
// `progress`; a partial frame at the input's end is never taken. On a
// failure it returns at once, and the output then ends with its last whole
// record.
// `methods` says how: runs of records where both ends lay them out alike,
// single frames where they differ, each inside the kernel (by
// copy_file_range or through a pipe) between regular files, or through the
// frame buffer. A stream goes through the buffer either way.
CopyOutcome copyFrames(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                       FrameSpan span, Progress &progress, CopyMethods methods);
