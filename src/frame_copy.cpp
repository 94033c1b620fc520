#include "frame_copy.h"

#include "kernel_copy.h"

#include <algorithm>

namespace {

enum class KernelMove { allMoved, noneInReach, stopped, cutFailed };

// Moves up to `wanted` records of the input inside the kernel, where both
// ends lay records out alike. It stops at the first record it cannot move
// whole, for whatever reason, and leaves the output at its last whole
// record, so that the copy through the buffer can go on from there: it
// reads the tail, picks up anything the input gained, and meets and
// reports any real failure.
KernelMove moveInKernel(FrameReader &reader, FrameWriter &writer, int64_t wanted,
                        Progress &progress, int64_t &moved) {
    moved = 0;
    const int64_t records = reader.recordsInKernelReach(wanted);
    if (records == 0)
        return KernelMove::noneInReach;
    const off_t recordBytes = writer.layout().recordBytes();
    moved = copyInKernel(reader.fd(), reader.position(), writer.file().fd(), writer.position(),
                         records * recordBytes) /
            recordBytes;
    reader.passRecords(moved);
    writer.passRecords(moved);
    // Counted frame by frame, as the copy through the buffer counts them.
    for (int64_t record = 0; record < moved; ++record)
        progress.frameWritten();
    if (moved == records)
        return KernelMove::allMoved;
    // A record moved in part must not stay behind the whole ones.
    return writer.cutToWholeRecords() ? KernelMove::stopped : KernelMove::cutFailed;
}

CopyOutcome outcomeOfRead(ReadResult result) {
    return {result == ReadResult::corrupt ? CopyOutcome::corrupt : CopyOutcome::readFailed};
}

} // namespace

CopyOutcome copyFrames(FrameReader &reader, FrameWriter &writer, const FrameBuffer &buffer,
                       FrameSpan span, Progress &progress) {
    if (!writer.writeHeader())
        return {CopyOutcome::writeFailed};
    int64_t index = 0;
    ReadResult skip = reader.skipFrames(span.first, buffer.bytes(), index);
    if (skip == ReadResult::corrupt || skip == ReadResult::readFailed)
        return outcomeOfRead(skip);
    if (index < span.first)
        return {CopyOutcome::endedEarly, index};

    // Steps are counted from the span's start, so that one that starts on a
    // block boundary keeps to block boundaries.
    const int64_t step = kernelStepRecords(writer.layout().recordBytes(), writer.blockSize());
    // Between regular files laid out alike (raw to raw, y4m to y4m) whole
    // runs of records move in one call. A conversion goes through the
    // buffer: a call into the kernel for each frame and its FRAME line
    // measured 10 to 15% slower than cat, the buffer as fast.
    bool inKernel = reader.isRegular() && writer.isRegular() &&
                    reader.layout().prefixBytes == writer.layout().prefixBytes;
    while (span.framesLeftFrom(index) > 0) {
        if (inKernel) {
            int64_t moved = 0;
            KernelMove move = moveInKernel(
                reader, writer, std::min(step, span.framesLeftFrom(index)), progress, moved);
            index += moved;
            if (move == KernelMove::cutFailed)
                return {CopyOutcome::writeFailed};
            if (move == KernelMove::allMoved)
                continue;
            inKernel = move == KernelMove::noneInReach;
        }
        ReadResult read = reader.readFrame(buffer.bytes());
        if (read == ReadResult::ended)
            break;
        if (read != ReadResult::frame)
            return outcomeOfRead(read);
        if (!writer.writeRecord(buffer.bytes()))
            return {CopyOutcome::writeFailed};
        ++index;
        progress.frameWritten();
    }
    if (span.framesLeftFrom(index) > 0 && span.last >= 0)
        return {CopyOutcome::endedEarly, index};
    progress.inputEnded();
    return {CopyOutcome::copied};
}
