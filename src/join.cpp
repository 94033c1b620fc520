#include "join.h"

#include "file_open.h"
#include "frame_copy.h"

#include <sys/stat.h>

namespace {

std::string prefixFor(OutputKind kind) {
    return kind == OutputKind::y4m ? std::string(bareFrameLine) : std::string();
}

Failure failureOfCopy(const CopyOutcome &outcome, const InputProbe &probe, const JoinPlan &plan) {
    switch (outcome.kind) {
    case CopyOutcome::copied:
        break;
    case CopyOutcome::endedEarly: {
        Failure failed = failure(FailureKind::inputEndsBefore, probe.argument.text);
        failed.frame = outcome.missingFrame;
        return failed;
    }
    case CopyOutcome::corrupt:
        return failure(FailureKind::inputNotY4m, probe.argument.text);
    case CopyOutcome::readFailed:
        return failure(FailureKind::inputCannotBeRead, probe.argument.text);
    case CopyOutcome::writeFailed:
        return failure(FailureKind::outputCannotBeWritten, plan.outputName);
    }
    return {};
}

Failure failureOfStart(StartResult start, const InputProbe &probe) {
    switch (start) {
    case StartResult::raw:
    case StartResult::y4m:
        break;
    case StartResult::readFailed:
        return failure(FailureKind::inputCannotBeRead, probe.argument.text);
    case StartResult::badHeader:
        return failure(FailureKind::inputNotY4m, probe.argument.text);
    }
    return {};
}

} // namespace

Join::Join(const JoinPlan &plan, OwnedFile output, FrameBuffer buffer)
    : plan_(plan), writer_(std::move(output), plan.outputHeader, prefixFor(plan.outputKind),
                           plan.frames.frameBytes),
      buffer_(std::move(buffer)) {}

// A stream read before the join hands over its reader; anything else is
// opened now and its start read again.
Failure Join::openInput(InputProbe &probe, std::unique_ptr<FrameReader> &reader) const {
    if (probe.streamReader != nullptr) {
        reader = std::move(probe.streamReader);
        return {};
    }
    reader = std::make_unique<FrameReader>(::openInput(probe.argument.path, writer_.file()));
    struct stat info;
    if (reader->fd() < 0 || fstat(reader->fd(), &info) != 0)
        return failure(FailureKind::inputNotFound, probe.argument.text);
    if (probe.isRegular && !isSameFile(probe, info.st_dev, info.st_ino))
        return failure(FailureKind::inputChanged, probe.argument.text);
    return failureOfStart(reader->start(), probe);
}

Failure Join::append(InputProbe &probe) {
    std::unique_ptr<FrameReader> reader;
    if (Failure failed = openInput(probe, reader))
        return failed;
    if (reader->isY4m()) {
        if (Failure failed = checkY4mFits(plan_, probe.argument.text, reader->header()))
            return failed;
    }
    reader->setFrameBytes(plan_.frames.frameBytes);
    CopyOutcome outcome = copyFrames(*reader, writer_, buffer_, probe.argument.span, progress_);
    return failureOfCopy(outcome, probe, plan_);
}

Failure Join::finish() {
    if (!writer_.close())
        return failure(FailureKind::outputCannotBeWritten, plan_.outputName);
    return {};
}
