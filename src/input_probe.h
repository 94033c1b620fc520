// What one input is, found by one look before the output is touched: its
// argument, its kind, its y4m header, what its name declares, and the
// identity of the file, so that the join can tell it is still the file that
// was looked at.
#pragma once

#include "frame_reader.h"
#include "input_argument.h"
#include "name_declaration.h"
#include "owned_file.h"
#include "sample_check.h"
#include "y4m_format.h"

#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

enum class InputKind {
    absent,     // cannot be opened, or a directory: not found
    stream,     // a pipe, FIFO or device, whose start is read only when joined
    raw,        // a regular file, or a stream whose start was read, not y4m
    y4m,        // a y4m header was read
    badHeader,  // starts as y4m, but its header cannot be read
    unreadable, // opened, but its first bytes could not be read
};

// What the look is for. A run counts a regular y4m file's records as far
// as the join reads them (up to the last frame its range asks for, to the
// end for a range that runs there), and opens every input. A dry run counts them all, to show them,
// and leaves a FIFO unopened, so that its writer never finds a reader that will not read.
enum class LookFor { run, dryRun };

struct InputProbe {
    InputArgument argument;
    InputKind kind = InputKind::absent;
    NameDeclaration name;
    Y4mHeader header;
    bool isRegular = false;
    off_t size = 0; // of a regular file
    dev_t device = 0;
    ino_t inode = 0;
    // Of a regular y4m file: its whole records as far as they were counted,
    // -1 when not counted, and the bytes after the last of them. Counting
    // stops at the first thing that is not a whole record: the end of the
    // file, or `y4mCorrupt` (a record that cannot be read) after them.
    int64_t y4mRecords = -1;
    off_t bytesAfterRecords = 0;
    bool y4mCorrupt = false;
    // A stream's descriptor, opened by the look without waiting: a FIFO's
    // writer finds its reader from then on, and standard input cannot be
    // opened again. The join, or the read of its start, takes it.
    OwnedFile stream;

    // True when `info` is the regular file that was looked at.
    bool isFile(const struct stat &info) const;
};

// Looks at one input without waiting for it: opens it, and reads how a
// regular file starts; "-" is standard input.
InputProbe probeInput(const char *text, LookFor purpose);

// A stream whose start was read before the join: its probe as the start
// showed it (raw, y4m, badHeader or unreadable), and the reader that holds
// the bytes read, which cannot be read again.
struct StartedStream {
    InputProbe probe;
    std::unique_ptr<FrameReader> reader;
};

// Reads how a stream starts, waiting for its writer as the join would.
StartedStream readStreamStart(InputProbe stream);

// What the first frame of a regular raw input says of `frames`' format,
// read again from the file the look found (nothing when it is not that
// file any more, or cannot be read: the join meets that).
SampleCheck lookAtSamples(const InputProbe &probe, const FrameDescription &frames);
