#include "split_join.h"

#include "join.h"
#include "signals.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace {

// Lists the finished chunks on standard error when a stop signal ends the
// run, after the chunk being written is settled.
void listFinishedOnStop(const void *context) {
    const auto &text = *static_cast<const std::string *>(context);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

// Where the split stands in its inputs: the input being read, its reader
// once opened, and how many frames of its range the chunks have taken.
struct SplitCursor {
    size_t input = 0;
    std::unique_ptr<FrameReader> reader;
    int64_t taken = 0;

    void nextInput() {
        ++input;
        reader.reset();
        taken = 0;
    }
};

// The frames a range with a last frame takes, its step's included.
int64_t framesOfClosedRange(const FrameSpan &span) {
    return (span.last - span.first) / std::max<int64_t>(span.step, 1) + 1;
}

// The frames of `span` after the `taken` ones, up to `room`: the first
// piece passes over the frames before the range, later ones go on from
// where the reader stands, just past the last frame taken, so that a step
// first passes over the frames it leaves out.
FrameSpan pieceOf(const FrameSpan &span, int64_t taken, int64_t room) {
    const int64_t step = std::max<int64_t>(span.step, 1);
    const int64_t start = taken == 0 ? span.first : step - 1;
    const int64_t left = span.last < 0 ? room : framesOfClosedRange(span) - taken;
    const int64_t count = std::min(room, left);
    FrameSpan piece;
    piece.first = start;
    piece.last = start + (count - 1) * step;
    piece.step = step;
    return piece;
}

// An input that ended before a piece did ended too soon where its range
// named a last frame, or a first frame it lacks.
Failure endedTooSoon(const InputProbe &probe, int64_t taken) {
    const FrameSpan &span = probe.argument.span;
    if (span.last < 0 && (taken > 0 || span.first == 0))
        return {};
    Failure failed = failure(FailureKind::inputEndsBefore, probe.argument.shown());
    failed.frame = span.first + taken * std::max<int64_t>(span.step, 1);
    return failed;
}

// Appends up to `room` frames to the chunk's join, from where the last
// chunk left the inputs, moving on to the next input as each one ends.
Failure fillChunk(Join &join, PreparedJoin &prepared, SplitCursor &cursor, int64_t room) {
    while (room > 0 && cursor.input < prepared.probes.size()) {
        const InputProbe &probe = prepared.probes[cursor.input];
        if (cursor.reader == nullptr) {
            cursor.reader = cursor.input == 0 ? std::move(prepared.firstReader) : nullptr;
            OwnedFile opened = probe.isRegular ? prepared.heldFiles.take(cursor.input)
                                               : takeStream(prepared.streams, cursor.input);
            if (cursor.reader == nullptr) {
                if (Failure failed = join.readerFor(probe, std::move(opened), cursor.reader))
                    return failed;
            }
        }
        const int64_t before = join.framesWritten();
        bool ended = false;
        Failure failed = join.appendPiece(probe, *cursor.reader,
                                          pieceOf(probe.argument.span, cursor.taken, room), ended);
        const int64_t copied = join.framesWritten() - before;
        cursor.taken += copied;
        room -= copied;
        if (failed)
            return failed;
        if (ended) {
            if (Failure tooSoon = endedTooSoon(probe, cursor.taken))
                return tooSoon;
            cursor.nextInput();
        } else if (probe.argument.span.last >= 0 &&
                   cursor.taken >= framesOfClosedRange(probe.argument.span)) {
            cursor.nextInput();
        }
    }
    return {};
}

// The chunk's output and checksum file, taken as a join's are, once its
// name is seen to be none of the inputs.
Failure takeChunk(PreparedJoin &prepared, int64_t chunk) {
    const std::string name = chunkName(prepared.chunkNames, chunk);
    prepared.plan.outputName = name;
    prepared.site = lookAtOutput(name);
    if (Failure failed = inputThatIsOutput(prepared.site, prepared.probes))
        return failed;
    if (Failure failed = takeOutput(name, prepared))
        return failed;
    if (!prepared.checksumsByChunk)
        return {};
    prepared.checksumName = chunkName(prepared.checksumNames, chunk);
    prepared.checksumSite = lookAtOutput(prepared.checksumName);
    return takeChecksumFile(LookFor::run, prepared);
}

// What one chunk's join came to.
struct ChunkWritten {
    Failure failed;
    int64_t frames = 0;
    bool empty = false; // no frame was left for it: it is dropped, unwritten
};

// The chunk's frames written into its output: a list of its own, or the
// whole join's list `whole` carried on.
ChunkWritten writeChunk(PreparedJoin &prepared, SplitCursor &cursor, ChecksumFile *whole,
                        bool firstChunk, const Console &console) {
    ChunkWritten chunk;
    int error = 0;
    OwnedFile writing = prepared.output->openForJoin(prepared.plan.outputName, error);
    if (!writing.isOpen()) {
        chunk.failed = failure(FailureKind::outputCannotOpen, prepared.plan.outputName);
        chunk.failed.cause = causeOfOpenError(error);
        return chunk;
    }
    Join join(prepared.plan, std::move(writing), std::move(prepared.buffer), console);
    join.guardOutputOnSignals();
    if (prepared.hasForcedCopyMethods)
        join.forceCopyMethods(prepared.forcedCopyMethods);
    ChecksumFile *own = prepared.checksums.get();
    if (own != nullptr) {
        chunk.failed = join.checkFramesInto(*own);
        if (!chunk.failed)
            own->listHasBegun(prepared.site.way == OutputWay::replace);
    } else if (whole != nullptr) {
        chunk.failed = firstChunk ? join.checkFramesInto(*whole) : join.continueFramesInto(*whole);
        // The whole join's list goes in place only with every chunk.
        if (!chunk.failed && firstChunk)
            whole->listHasBegun(true);
    }
    if (!chunk.failed)
        chunk.failed = fillChunk(join, prepared, cursor, prepared.chunkFrames);
    chunk.frames = join.framesWritten();
    chunk.empty = !chunk.failed && chunk.frames == 0 && !firstChunk;
    if (!chunk.failed && !chunk.empty)
        chunk.failed = join.finish();
    prepared.buffer = join.takeBuffer();
    return chunk;
}

// The chunk and its own list put in place as a join's output and list are.
Failure settleChunk(PreparedJoin &prepared, Failure failed, int64_t frames) {
    OutputFile &output = *prepared.output;
    if (!failed && prepared.sync && !output.syncData())
        failed = failure(FailureKind::outputCannotBeWritten, prepared.plan.outputName);
    std::unique_ptr<ChecksumFile> own = std::move(prepared.checksums);
    bool listFinished = true;
    if (own != nullptr) {
        listFinished = own->finish(prepared.sync);
        if (!listFinished && !failed) {
            failed = failure(FailureKind::checksumsCannotBeWritten, prepared.checksumName);
            failed.cause = causeOfWriteError(errno);
        }
    }
    failed = putInPlace(prepared, own.get(), listFinished, std::move(failed), frames);
    if (!failed && prepared.sync && !output.syncFolder())
        failed = failure(FailureKind::outputCannotBeWritten, prepared.plan.outputName);
    return failed;
}

// The whole join's list, finished and put in place once every chunk is;
// on a failure the list it replaces stays as it was.
Failure settleWholeList(ChecksumFile &whole, const std::string &name, bool sync, Failure failed) {
    const bool listFinished = !failed && whole.finish(sync);
    if (!failed && !listFinished) {
        failed = failure(FailureKind::checksumsCannotBeWritten, name);
        failed.cause = causeOfWriteError(errno);
    }
    if (!whole.settle(!listFinished) && !failed)
        failed = failure(FailureKind::checksumsCannotBeWritten, name);
    return failed;
}

} // namespace

FinishedChunks::FinishedChunks() {
    (void)addStopStep(listFinishedOnStop, &text_);
}

FinishedChunks::~FinishedChunks() {
    removeStopStep(listFinishedOnStop, &text_);
}

void FinishedChunks::add(const std::string &name) {
    const std::string line = "Chunk file \"" + name + "\" is finished\n";
    SignalsBlocked blocked;
    text_ += line;
}

Failure runSplit(PreparedJoin prepared, const Console &console, int64_t &frames,
                 FinishedChunks &finished) {
    frames = 0;
    std::unique_ptr<ChecksumFile> whole = std::move(prepared.checksums);
    const std::string wholeName = prepared.checksumName;
    SplitCursor cursor;
    Failure failed;
    for (int64_t chunk = 0; !failed; ++chunk) {
        if (chunk > 0 && cursor.input >= prepared.probes.size())
            break;
        if ((failed = takeChunk(prepared, chunk)))
            break;
        ChunkWritten written = writeChunk(prepared, cursor, whole.get(), chunk == 0, console);
        frames += written.frames;
        if (written.empty) {
            prepared.output->dropUnwritten();
            break;
        }
        failed = settleChunk(prepared, std::move(written.failed), written.frames);
        if (!failed)
            finished.add(prepared.plan.outputName);
    }
    prepared.output.reset();
    if (whole != nullptr)
        failed = settleWholeList(*whole, wholeName, prepared.sync, std::move(failed));
    return failed;
}
