// The join itself: the output written as the plan says, one input after
// another, each regular file read from the descriptor its look held, or
// opened a second and last time.
#pragma once

#include "checksum_file.h"
#include "console.h"
#include "copy_method.h"
#include "failure.h"
#include "frame_buffer.h"
#include "frame_hashing.h"
#include "frame_writer.h"
#include "framemd5.h"
#include "gathered_frames.h"
#include "input_probe.h"
#include "join_plan.h"
#include "join_preparation.h"
#include "owned_file.h"
#include "progress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Join {
  public:
    // `output` is open, and written where it stands: a new file, an output
    // opened in place, or standard output; `buffer` holds a frame of the
    // plan's, and the plan knows the join's frames. The plan must outlive
    // the join.
    Join(const JoinPlan &plan, OwnedFile output, FrameBuffer buffer, Console console);

    // Hands the output to the signal handling, so that a stop signal leaves
    // it with whole records, until the join is closed or destroyed.
    // REQUIRES: one join at a time does this.
    void guardOutputOnSignals();

    // From now on every frame written has its checksum line in `file`,
    // which must outlive the join: the header now, or with the output's
    // first frame where that frame decides it, then a line a frame,
    // numbered after the frames the output already holds.
    Failure checkFramesInto(ChecksumFile &file);
    // As checkFramesInto, for a list that an earlier join began: no header,
    // and the lines numbered on from where it stands (a split's one list).
    Failure continueFramesInto(ChecksumFile &file);

    // The reader of `probe`, as append would make it: see there.
    Failure readerFor(const InputProbe &probe, OwnedFile opened,
                      std::unique_ptr<FrameReader> &reader);
    // Appends the frames of `piece` from `reader`, which goes on being read
    // where the piece ends (a split's chunk takes part of an input's range).
    // `ended` says the input ended before the piece did, which is no
    // failure here: the caller knows whether its range wanted more.
    Failure appendPiece(const InputProbe &probe, FrameReader &reader, FrameSpan piece, bool &ended);
    // Writes the header of a checksum file that waited for a frame none
    // brought, as for an output of no frames: after the last input, or a
    // failure.
    Failure endChecksumList();

    // Appends the frames the input's range asks for. A regular input must
    // still be the file that was looked at, unchanged: read from `opened`,
    // the descriptor its look held, where that is open, else opened again.
    // A stream's start is read from `opened` and checked now, as it could
    // not be before, unless it was read before the join: then `started`
    // holds its reader. On a failure the output ends with its last whole
    // record.
    Failure append(const InputProbe &probe, OwnedFile opened,
                   std::unique_ptr<FrameReader> started = nullptr);
    // Appends every prepared input in order, up to the first failure.
    Failure appendAll(PreparedJoin &prepared);
    // Writes the header of a join without frames, and closes the output; a
    // failed close may have lost data.
    Failure finish();

    // The frame buffer, for the next join of a split.
    FrameBuffer takeBuffer() {
        return std::move(buffer_);
    }

    int64_t framesWritten() const {
        return progress_.frames();
    }

    // Copies by `methods` whatever the file systems are: for tests, which
    // try each method the table can pick, and for --copy-method, with which
    // the benchmark times them.
    void forceCopyMethods(CopyMethods methods) {
        forcedMethods_ = methods;
        hasForcedMethods_ = true;
    }

  private:
    Failure takeCheckBuffer();
    bool gathers(const InputProbe &probe) const;
    Failure appendGathered(const InputProbe &probe, OwnedFile opened,
                           std::unique_ptr<FrameReader> started);
    void letGo(FrameReader &reader);
    Failure appendEach(PreparedJoin &prepared);
    CopyMethods copyMethodsFor(const FrameReader &reader);
    // What is known of the device of the last regular input asked about:
    // one fstatfs for a join whose inputs share a file system.
    struct InputDevice {
        dev_t device = 0;
        uint32_t fileSystem = 0; // the statfs magic number, 0 when unknown
        CopyMethods methods = {CopyMethod::fileRange, CopyMethod::fileRange};
        bool known = false;
    };
    const InputDevice &inputDeviceOf(const FrameReader &reader);

    const JoinPlan &plan_;
    FrameWriter writer_;
    FrameBuffer buffer_;
    Progress progress_;
    bool hasForcedMethods_ = false;
    CopyMethods forcedMethods_ = {CopyMethod::fileRange, CopyMethod::fileRange};
    ChecksumFile *checksums_ = nullptr;
    // The checksum file's header while it waits for the output's first frame.
    std::string headerToCome_;
    // With checksums, the frames the buffer holds, read and hashed together.
    size_t checkedFrames_ = 1;
    InputDevice inputDevice_;
    // Where appendAll found the descriptors the looks held, to give them
    // back once read; none where inputs are appended one by one.
    HeldFiles *heldFiles_ = nullptr;
    GatheredFrames gathered_;
};

// What ffmpeg's framemd5 of the output read back says of its stream, which
// for a y4m output depends on whether it `holdsFrames`.
ChecksumStream checksumStreamOf(const JoinPlan &plan, bool holdsFrames);
// The index of the first frame a join's checksum file lists: the frames
// already there are counted, those of the y4m stream continued, or the raw
// frames before `outputStart`, where the writing begins (standard output
// appended to). REQUIRES: the plan knows its frames.
int64_t firstChecksumIndex(const JoinPlan &plan, off_t outputStart);

// The run's join of a prepared plan: takes the output (a file beside it
// where it is replaced), reserves room for a join of known size, guards it
// on signals, appends every input, closes it, and puts it in place; with
// --framemd5 the checksum file is made first and settled after it. `frames`
// says how many frames were written, also on a failure.
Failure runJoin(PreparedJoin prepared, const Console &console, int64_t &frames);

// The output `prepared.output` and its list `checksums` (or none) change
// hands together once the join into it has ended, however it ended: see
// runJoin. `frames` is what the output holds.
Failure putInPlace(PreparedJoin &prepared, ChecksumFile *checksums, bool listFinished,
                   Failure failed, int64_t frames);
