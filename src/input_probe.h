// What one input is, found once before the output is touched: its argument,
// its kind, its y4m header, what its name declares, and the identity of the
// file, so that the join can tell it is still the file that was looked at.
#pragma once

#include "frame_reader.h"
#include "input_argument.h"
#include "name_declaration.h"
#include "y4m_format.h"

#include <cstdint>
#include <memory>
#include <sys/types.h>
#include <vector>

enum class InputKind {
    absent,     // missing, a directory, or not to be opened: the join finds out
    stream,     // a pipe, FIFO or device, not read before the join
    raw,        // a regular file, or a stream read before the join, not y4m
    y4m,        // a y4m header was read
    badHeader,  // starts as y4m, but its header cannot be read
    unreadable, // opened, but its first bytes could not be read
};

struct InputProbe {
    InputArgument argument;
    InputKind kind = InputKind::absent;
    NameDeclaration name;
    Y4mHeader header;
    bool isRegular = false;
    off_t size = 0; // of a regular file
    dev_t device = 0;
    ino_t inode = 0;
    // Of a regular y4m file, when counted: its whole records, or -1 when
    // they could not be counted (a corrupt record, a failed read), and the
    // bytes after the last of them.
    int64_t y4mRecords = -1;
    off_t bytesAfterRecords = 0;
    // A stream read before the join keeps the reader that read its start,
    // as the bytes it took cannot be read again.
    std::unique_ptr<FrameReader> streamReader;
};

// How far a regular y4m file's records are counted: up to the frames its
// range asks for, or all of them.
enum class RecordCount { asRangeNeeds, all };

// Looks at one input without waiting: a regular file is opened, its start
// read and closed again; anything else is left unopened.
InputProbe probeInput(const char *text, RecordCount count);

// Opens a stream and reads how it starts, waiting for its writer as the join
// would; the reader is kept in the probe for the join.
void readStreamStart(InputProbe &probe);

// True when the probe's regular file is this one.
bool isSameFile(const InputProbe &probe, dev_t device, ino_t inode);

// The first input that is the existing regular file `path` itself, under
// any name, or null.
const InputProbe *findInputThatIs(const std::vector<InputProbe> &probes, const std::string &path);
