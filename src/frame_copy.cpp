#include "frame_copy.h"

#include <algorithm>
#include <cerrno>

#include "md5_lanes.h"
#include "signals.h"

namespace {

CopyOutcome outcomeOfRead(ReadResult result) {
    return {result == ReadResult::corrupt ? CopyOutcome::corrupt : CopyOutcome::readFailed};
}

CopyOutcome endedEarlyAt(const FrameSpan &span, int64_t whole) {
    return {CopyOutcome::endedEarly, span.firstMissing(whole)};
}

// Writes the output's header and passes the input's frames before the
// span; false, with the outcome that ends the copy, when it cannot.
bool reachSpan(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
               const FrameSpan &span, int64_t &index, CopyOutcome &ended) {
    if (!writer.writeHeader()) {
        ended = {CopyOutcome::writeFailed, 0, errno};
        return false;
    }
    index = 0;
    ReadResult skip = reader.skipFrames(span.first, buffer.bytes(), index);
    if (skip == ReadResult::corrupt || skip == ReadResult::readFailed) {
        ended = outcomeOfRead(skip);
        return false;
    }
    if (index < span.first) {
        ended = endedEarlyAt(span, index);
        return false;
    }
    return true;
}

// Passes over the frames the span's step leaves out before its next frame:
// a regular file's without reading them, a stream's read into `scratch`
// and dropped. `frame` once the next frame is the one to take.
ReadResult passLeftOut(FrameReader &reader, unsigned char *scratch, const FrameSpan &span,
                       int64_t &index) {
    const int64_t leftOut = span.framesLeftOutFrom(index);
    if (leftOut == 0)
        return ReadResult::frame;
    int64_t passed = 0;
    const ReadResult result = reader.skipFrames(leftOut, scratch, passed);
    index += passed;
    return result;
}

} // namespace

CopyOutcome copyFrames(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                       FrameSpan span, Progress &progress, CopyMethods methods) {
    int64_t index = 0;
    CopyOutcome ended;
    if (!reachSpan(reader, writer, buffer, span, index, ended))
        return ended;

    // Runs are counted from the span's start, so that one that starts on a
    // block boundary keeps to block boundaries.
    const int64_t runRecords = kernelStepRecords(writer.layout().recordBytes(), writer.blockSize());
    // Where the file systems copy best in the kernel, between regular files
    // laid out alike (raw to raw, y4m to y4m) whole runs of records move in
    // one call; any other record, a conversion's included, has its frame
    // moved by a call of its own, with its FRAME line read or written
    // around it. Elsewhere every frame goes through the buffer.
    bool runsInKernel = methods.runs != CopyMethod::buffer && writer.takesKernelMovesFrom(reader);
    bool framesInKernel =
        methods.frames != CopyMethod::buffer && writer.takesKernelFramesFrom(reader);
    while (span.framesLeftFrom(index) > 0) {
        const ReadResult passed = passLeftOut(reader, buffer.bytes(), span, index);
        if (passed == ReadResult::ended)
            break;
        if (passed != ReadResult::frame)
            return outcomeOfRead(passed);
        if (runsInKernel) {
            // A step that leaves frames out makes runs of one frame, of
            // which a move that stops has moved none.
            int64_t moved = 0;
            const FrameWriter::KernelMove move = writer.moveInKernel(
                reader, std::min(runRecords, span.framesInRowFrom(index)), methods.runs, moved);
            reader.passRecords(moved);
            index += moved;
            // Counted frame by frame, as the copy through the buffer counts.
            for (int64_t frame = 0; frame < moved; ++frame)
                progress.frameWritten();
            if (move == FrameWriter::KernelMove::cutFailed)
                return {CopyOutcome::writeFailed, 0, errno};
            if (move == FrameWriter::KernelMove::allMoved)
                continue;
            // What the kernel could not move whole goes through the buffer,
            // which reads the tail and meets and reports any real failure.
            runsInKernel = move == FrameWriter::KernelMove::noneInReach;
            framesInKernel = framesInKernel && runsInKernel;
        }
        if (framesInKernel) {
            off_t frameAt = 0;
            const ReadResult found = reader.frameInFile(frameAt);
            if (found == ReadResult::ended)
                break;
            if (found != ReadResult::frame)
                return outcomeOfRead(found);
            const FrameWriter::KernelMove move =
                writer.moveFrameInKernel(reader, frameAt, methods.frames);
            if (move == FrameWriter::KernelMove::cutFailed)
                return {CopyOutcome::writeFailed, 0, errno};
            if (move == FrameWriter::KernelMove::allMoved) {
                reader.passFrame();
                ++index;
                progress.frameWritten();
                continue;
            }
            // The buffer reads that frame again, and meets and reports
            // what stopped the kernel.
            reader.backToWholeRecord();
            framesInKernel = false;
        }
        ReadResult read = reader.readFrame(buffer.bytes());
        if (read == ReadResult::ended)
            break;
        if (read != ReadResult::frame)
            return outcomeOfRead(read);
        if (!writer.writeRecord(buffer.bytes()))
            return {CopyOutcome::writeFailed, 0, errno};
        ++index;
        progress.frameWritten();
    }
    if (span.firstMissing(index) >= 0)
        return endedEarlyAt(span, index);
    progress.inputEnded();
    return {CopyOutcome::copied};
}

namespace {

// A record and its line, whole together as a stop signal sees them.
class RecordAndLine {
  public:
    RecordAndLine() {
        holdStopSignals();
    }
    ~RecordAndLine() {
        releaseStopSignals();
    }
    RecordAndLine(const RecordAndLine &) = delete;
    RecordAndLine &operator=(const RecordAndLine &) = delete;
};

// Writes a frame and its line, after the header where it waits for the
// first frame, whole together as a stop signal sees them.
CopyOutcome writeChecked(FrameWriter &writer, const unsigned char *frame, const FrameDigest &digest,
                         ChecksumFile &file, std::string &headerToCome) {
    RecordAndLine whole;
    if (!writer.writeRecord(frame))
        return {CopyOutcome::writeFailed, 0, errno};
    const bool headerWritten = headerToCome.empty() || file.write(headerToCome);
    if (headerWritten)
        headerToCome.clear();
    if (!headerWritten || !file.writeFrame(digest)) {
        // The output holds no frame its list does not: the record goes too.
        const int error = errno;
        (void)writer.dropLastRecord();
        return {CopyOutcome::checksumsFailed, 0, error};
    }
    return {CopyOutcome::copied};
}

} // namespace

CopyOutcome copyFramesChecked(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                              FrameSpan span, Progress &progress, FrameChecks checks) {
    int64_t index = 0;
    CopyOutcome ended;
    if (!reachSpan(reader, writer, buffer, span, index, ended))
        return ended;

    const size_t frameBytes = reader.frameBytes();
    const size_t together = reader.isRegular() ? checks.frames : 1;
    FrameDigest digests[md5Lanes];
    ReadResult last = ReadResult::frame;
    while (last == ReadResult::frame && span.framesLeftFrom(index) > 0) {
        size_t read = 0;
        while (read < together && span.framesLeftFrom(index) > 0) {
            unsigned char *slot = checks.batch + read * frameBytes;
            last = passLeftOut(reader, slot, span, index);
            if (last == ReadResult::frame)
                last = reader.readFrame(slot);
            if (last != ReadResult::frame)
                break;
            ++read;
            ++index;
        }
        hashFrames(checks.batch, read, frameBytes, digests);
        for (size_t frame = 0; frame < read; ++frame) {
            const CopyOutcome written =
                writeChecked(writer, checks.batch + frame * frameBytes, digests[frame], checks.file,
                             checks.headerToCome);
            if (written.kind != CopyOutcome::copied)
                return written;
            progress.frameWritten();
        }
    }
    if (last != ReadResult::frame && last != ReadResult::ended)
        return outcomeOfRead(last);
    if (span.firstMissing(index) >= 0)
        return endedEarlyAt(span, index);
    progress.inputEnded();
    return {CopyOutcome::copied};
}
