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
#include <string>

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
// `progress`; a partial frame at the input's end is never taken. Frames
// the span's step leaves out are passed over: a regular file's without
// reading them, a stream's read and dropped. On a
// failure it returns at once, and the output then ends with its last whole
// record.
// `methods` says how: runs of records where both ends lay them out alike,
// single frames where they differ, each inside the kernel (by
// copy_file_range or through a pipe) between regular files, or through the
// frame buffer. A stream goes through the buffer either way.
CopyOutcome copyFrames(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                       FrameSpan span, Progress &progress, CopyMethods methods);

// Where the frames' checksums go while they are copied (--framemd5): the
// file, a block the frames are read into, room for `frames` of them,
// hashed together before they are written, and the file's header where it
// waits for the output's first frame (emptied once written).
struct FrameChecks {
    ChecksumFile &file;
    unsigned char *batch;
    size_t frames;
    std::string &headerToCome;
};

// As copyFrames, every frame through the checks' block, and each frame's
// checksum line written with it: from a file as many frames as the block
// holds are read, hashed together and written, each record followed by its
// line; from a stream one frame at a time, so that a writer that stalls or
// is stopped holds back none of the frames it sent. A stop signal waits for
// a record and its line to be whole. On a failure it returns at once; a
// failed read comes after the frames read before it are written.
CopyOutcome copyFramesChecked(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                              FrameSpan span, Progress &progress, FrameChecks checks);
