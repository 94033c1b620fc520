#include "gathered_frames.h"

#include <cerrno>
#include <unistd.h>

bool GatheredFrames::hasRoom() {
    if (bytes_.isEmpty())
        bytes_ = FrameBuffer(bytes);
    return !bytes_.isEmpty();
}

namespace {

// Up to `count` frames from the start of a raw file, in one read where it
// can be had; where a read fails, frame by frame from where it stopped, so
// that every whole frame before the failure is taken. A frame cut short
// ends the input, as for the copy through the buffer.
int64_t readFramesAtStart(FrameReader &reader, unsigned char *into, int64_t count,
                          size_t frameBytes, ReadResult &last) {
    const size_t wanted = static_cast<size_t>(count) * frameBytes;
    size_t got = 0;
    ssize_t read = 0;
    while (got < wanted) {
        read = pread(reader.fd(), into + got, wanted - got, static_cast<off_t>(got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += static_cast<size_t>(read);
    }
    auto frames = static_cast<int64_t>(got / frameBytes);
    last = ReadResult::ended;
    if (read >= 0)
        return frames;
    reader.passRecords(frames);
    while (frames < count &&
           (last = reader.readFrame(into + frames * frameBytes)) == ReadResult::frame)
        ++frames;
    return frames;
}

} // namespace

Failure GatheredFrames::gather(const InputProbe &probe, FrameReader &reader) {
    const size_t frameBytes = plan_.frames.frameBytes;
    const int64_t whole = probe.file.size / static_cast<off_t>(frameBytes);
    const int64_t room = static_cast<int64_t>(bytes / frameBytes) - frames_;
    if (whole > room) {
        if (Failure failed = write())
            return failed;
    }
    ReadResult last = ReadResult::ended;
    const int64_t frames =
        readFramesAtStart(reader, bytes_.bytes() + frames_ * static_cast<int64_t>(frameBytes),
                          whole, frameBytes, last);
    frames_ += frames;
    inputs_.push_back(frames);
    if (last != ReadResult::readFailed)
        return {};
    if (Failure failed = write())
        return failed;
    return failure(FailureKind::inputCannotBeRead, probe.argument.shown());
}

Failure GatheredFrames::write() {
    if (inputs_.empty())
        return {};
    if (frames_ > 0 && !writer_.writeFrames(bytes_.bytes(), frames_))
        return writeFrameByFrame();
    for (const int64_t frames : inputs_) {
        for (int64_t frame = 0; frame < frames; ++frame)
            progress_.frameWritten();
        progress_.inputEnded();
    }
    frames_ = 0;
    inputs_.clear();
    return {};
}

// A write that failed is made again frame by frame into a file, which it
// left as it was, so that the output ends where a frame-by-frame join's
// would, with the frames before the one that could not be written. A pipe
// may have taken part of it, which cannot be taken back.
Failure GatheredFrames::writeFrameByFrame() {
    int error = errno;
    bool written = writer_.isRegular();
    const auto frameBytes = static_cast<int64_t>(plan_.frames.frameBytes);
    int64_t frame = 0;
    for (size_t input = 0; written && input < inputs_.size(); ++input) {
        for (int64_t taken = 0; written && taken < inputs_[input]; ++taken, ++frame) {
            written = writer_.writeRecord(bytes_.bytes() + frame * frameBytes);
            if (written)
                progress_.frameWritten();
            else
                error = errno;
        }
        if (written)
            progress_.inputEnded();
    }
    frames_ = 0;
    inputs_.clear();
    if (written)
        return {};
    Failure failed = failure(FailureKind::outputCannotBeWritten, plan_.outputName);
    failed.cause = causeOfWriteError(error);
    return failed;
}
