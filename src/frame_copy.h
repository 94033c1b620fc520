// The join of one input: its wanted whole frames, appended to the output.
#pragma once

#include "checksum_file.h"
#include "copy_method.h"
#include "frame_buffer.h"
#include "frame_hashing.h"
#include "frame_reader.h"
#include "frame_writer.h"
#include "input_argument.h"
#include "progress.h"

#include <cstdint>

struct CopyOutcome {
    enum Kind {
        copied,
        endedEarly,
        corrupt,
        readFailed,
        writeFailed,
        checksumsFailed
    } kind = copied;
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

// Where the frames' checksums go while they are copied (--framemd5).
struct FrameChecks {
    FrameHashing &hashing;
    ChecksumFile &file;
};

// As copyFrames, every frame through a buffer, and each frame's checksum
// line written with it: frames are read ahead into the hashing's buffers
// while workers hash them, and each is written, its line after it, once its
// digest is in, in order. A stop signal waits for a record and its line to
// be whole. On a failure it returns at once; a failed read comes after the
// frames read before it are written.
CopyOutcome copyFramesChecked(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                              FrameSpan span, Progress &progress, FrameChecks checks);
