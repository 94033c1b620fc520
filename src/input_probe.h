// What one input is, found by one look before the output is touched: its
// argument, its kind, its y4m header, what its name declares, and the
// identity of the file, so that the join can tell it is still the file that
// was looked at. A probe is plain data: the stream a look opens is handed
// out beside it, and nothing after the look changes it.
#pragma once

#include "file_identity.h"
#include "frame_reader.h"
#include "held_files.h"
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

enum class InputKind : uint8_t {
    absent,     // cannot be opened, or a directory: not found
    notReadYet, // a pipe, FIFO or device, whose start is read only when joined
    raw,        // a regular file, or a stream whose start was read, not y4m
    y4m,        // a y4m header was read
    badHeader,  // starts as y4m, but its header cannot be read
    unreadable, // opened, but its first bytes could not be read
};

// What the look is for. A run counts a regular y4m file's records as far
// as the join reads them (up to the last frame its range asks for, to the
// end for a range that runs there), and opens every input. A dry run
// counts them all, to show them, and leaves a FIFO unopened, so that its
// writer never finds a reader that will not read.
enum class LookFor { run, dryRun };

// What the look found of a y4m input: its header, and of a regular file,
// its whole records as far as they were counted, -1 when not counted, and
// the bytes after the last of them. Counting stops at the first thing that
// is not a whole record: the end of the file, or `corrupt` (a record that
// cannot be read) after them.
struct Y4mLook {
    Y4mHeader header;
    int64_t records = -1;
    off_t bytesAfterRecords = 0;
    bool corrupt = false;
};

// The fields are in an order that leaves no gaps between them: a join of
// many inputs holds one probe each.
struct InputProbe {
    InputArgument argument;
    InputKind kind = InputKind::absent;
    bool isRegular = false;
    // Of a regular file, how many of its first bytes the look read (up to
    // startSampleBytes).
    uint16_t startBytes = 0;
    // Why an absent input could not be opened: the errno of its open, or
    // EISDIR for a directory.
    int openError = 0;
    NameDeclaration name;
    // Of a y4m input, what the look found; none for any other, most inputs
    // of a join of many files, which so carry a pointer, not a header.
    std::shared_ptr<const Y4mLook> y4m;
    FileIdentity file; // of a regular file
    // Of a regular file, its first bytes as the look read them: their
    // digest, to tell a file that grew from one written anew, and one
    // written anew where its times cannot tell; and of a raw one, their
    // 10-bit evidence, for the hint. A few words, not the bytes, so that a
    // join of many files keeps its memory.
    uint64_t startDigest = 0;
    TenBitEvidence startEvidence;

    // The y4m header; an empty one for any other input.
    const Y4mHeader &header() const;
    int64_t y4mRecords() const {
        return y4m != nullptr ? y4m->records : -1;
    }
    off_t bytesAfterRecords() const {
        return y4m != nullptr ? y4m->bytesAfterRecords : 0;
    }
    bool y4mCorrupt() const {
        return y4m != nullptr && y4m->corrupt;
    }
    void setY4m(const Y4mLook &look) {
        y4m = std::make_shared<const Y4mLook>(look);
    }
};

// Whether `fd`, the file `probe` looked at, still starts with the bytes the
// look read (by digest): a raw file's first frame's first bytes, a y4m
// file's header and its first frame's start, up to startSampleBytes. A file
// emptied and written again differs there, where one written on at its end
// does not.
bool startsAsLookedAt(const InputProbe &probe, int fd);

// Whether `fd`, the file the join is about to read from, whose status is
// `now`, is still the file `probe` looked at, as far as can be told: by its
// status; and by its start where the status cannot tell, as where it grew,
// where the look found its change time moving with reads, or where its
// file system (`fileSystem`, an f_type) keeps times that may hide a write.
// Read from `fd` itself, the descriptor the frames are read from.
bool stillAsLookedAt(const InputProbe &probe, int fd, const FileStatus &now, uint32_t fileSystem);

// Looks at one input without waiting for it: opens it, and reads how a
// regular file starts; "-" is standard input. What it opened is left open
// in `opened`: a stream (kind notReadYet), without waiting, as a FIFO's
// writer finds its reader from then on and standard input cannot be opened
// again, for the join or the read of its start to take; and a regular
// file, which the join may read instead of opening it again.
// `text` must outlive the probe, which points into it.
InputProbe probeInput(const char *text, LookFor purpose, OwnedFile &opened);

// What the join asks of a regular input right before reading it: where the
// look held `file` open, what its name leads to now, by one call, so that a
// file removed, replaced or changed since is refused as one opened again
// would be; else the file opened again by its name into `file`, and its
// status. False where the name leads nowhere or the file cannot be opened.
bool askInputAgain(const InputProbe &probe, OwnedFile &file, FileStatus &now);

// A stream whose start was read before the join: its probe as the start
// showed it (raw, y4m, badHeader or unreadable), and the reader that holds
// the bytes read, which cannot be read again.
struct StartedStream {
    InputProbe probe;
    std::unique_ptr<FrameReader> reader;
};

// Reads how a stream starts, waiting for its writer as the join would:
// `probe` is the look at it, `stream` what the look opened.
StartedStream readStreamStart(const InputProbe &probe, OwnedFile stream);

// What the first frame the join takes of a regular raw input says of
// `frames`' format, read again from the file the look found (nothing when
// it is not that file any more, or cannot be read: the join meets that;
// nor when the join takes no frame of it).
SampleCheck lookAtSamples(const InputProbe &probe, const FrameDescription &frames);
// The same for a format whose samples can only hint at another: from the
// start the look kept where the join takes the first frame, so that a run
// costs no read more per input.
SampleCheck lookAtStartSamples(const InputProbe &probe, const FrameDescription &frames);
