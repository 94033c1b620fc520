#include "join.h"

#include "file_open.h"
#include "frame_copy.h"
#include "framemd5.h"
#include "output_file.h"
#include "signals.h"

#include <cerrno>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

std::string prefixFor(OutputKind kind) {
    return kind == OutputKind::y4m ? std::string(bareFrameLine) : std::string();
}

Failure failureOfCopy(const CopyOutcome &outcome, const InputProbe &probe, const JoinPlan &plan,
                      const std::string &checksumName) {
    switch (outcome.kind) {
    case CopyOutcome::copied:
        break;
    case CopyOutcome::endedEarly: {
        Failure failed = failure(FailureKind::inputEndsBefore, probe.argument.shown());
        failed.frame = outcome.missingFrame;
        return failed;
    }
    case CopyOutcome::corrupt:
        return failure(FailureKind::inputNotY4m, probe.argument.shown());
    case CopyOutcome::readFailed:
        return failure(FailureKind::inputCannotBeRead, probe.argument.shown());
    case CopyOutcome::checksumsFailed: {
        Failure failed = failure(FailureKind::checksumsCannotBeWritten, checksumName);
        failed.cause = causeOfWriteError(outcome.error);
        return failed;
    }
    case CopyOutcome::writeFailed: {
        Failure failed = failure(FailureKind::outputCannotBeWritten, plan.outputName);
        failed.cause = causeOfWriteError(outcome.error);
        return failed;
    }
    }
    return {};
}

Failure failureOfStart(StartResult start, const InputProbe &probe) {
    switch (start) {
    case StartResult::raw:
    case StartResult::y4m:
        break;
    case StartResult::readFailed:
        return failure(FailureKind::inputCannotBeRead, probe.argument.shown());
    case StartResult::badHeader:
        return failure(FailureKind::inputNotY4m, probe.argument.shown());
    }
    return {};
}

// A stream's start, read only now: a y4m start is judged by its header, a
// raw one by its name.
Failure checkStreamStart(const JoinPlan &plan, const InputProbe &probe, const FrameReader &reader) {
    if (reader.isY4m())
        return checkY4mFits(plan, probe.argument.shown(), reader.header());
    return checkNameFits(plan, probe);
}

} // namespace

// What ffmpeg's framemd5 of the output read back says of its stream: a
// y4m output's aspect is its header's, or that of the stream it continues,
// where the output holds a frame. ffmpeg takes the aspect from the first
// frame it decodes, and says 0/1 of a y4m file of a header alone.
ChecksumStream checksumStreamOf(const JoinPlan &plan, bool holdsFrames) {
    ChecksumStream stream;
    stream.width = plan.frames.width;
    stream.height = plan.frames.height;
    stream.rate = plan.rate;
    stream.frameBytes = plan.frames.frameBytes;
    if (plan.outputKind == OutputKind::y4m && holdsFrames)
        stream.aspect =
            aspectOfY4mHeader(plan.recordsBefore >= 0 ? plan.continuedHeader : plan.outputHeader);
    return stream;
}

int64_t firstChecksumIndex(const JoinPlan &plan, off_t outputStart) {
    if (plan.recordsBefore >= 0)
        return plan.recordsBefore;
    return plan.outputKind == OutputKind::raw
               ? static_cast<int64_t>(outputStart) / static_cast<int64_t>(plan.frames.frameBytes)
               : 0;
}

Join::Join(const JoinPlan &plan, OwnedFile output, FrameBuffer buffer, Console console)
    : plan_(plan), writer_(std::move(output), plan.outputHeader, prefixFor(plan.outputKind),
                           plan.frames.frameBytes),
      buffer_(std::move(buffer)), progress_(console), gathered_(writer_, progress_, plan) {}

void Join::guardOutputOnSignals() {
    writer_.guardOnSignals();
}

// A regular file is read from the descriptor the look held, where it held
// one, else opened again, and takes what the look read of its start; a
// stream is read from its start now.
Failure Join::readerFor(const InputProbe &probe, OwnedFile opened,
                        std::unique_ptr<FrameReader> &reader) {
    if (!probe.isRegular) {
        reader = std::make_unique<FrameReader>(waitForStream(std::move(opened)));
        if (reader->fd() < 0)
            return failure(FailureKind::inputNotFound, probe.argument.shown());
        if (Failure failed = failureOfStart(reader->start(), probe))
            return failed;
        return checkStreamStart(plan_, probe, *reader);
    }
    // Asked now, right before the frames are read, whatever the output or
    // a stream before it kept the join waiting for.
    FileStatus now;
    const bool found = askInputAgain(probe, opened, now);
    adviseRead(opened, probe.file.size,
               probe.argument.span.step > 1 ? ReadPattern::framesApart : ReadPattern::wholeInOrder);
    reader = std::make_unique<FrameReader>(std::move(opened));
    if (!found)
        return failure(FailureKind::inputNotFound, probe.argument.shown());
    // What the look found is what is joined: a file still being written ends
    // for the join where it ended then. Taken before the check, which asks
    // the reader's file system whether its times can be trusted.
    struct stat joined = now.info;
    joined.st_size = probe.file.size;
    reader->startAsLookedAt(joined, probe.kind == InputKind::y4m ? &probe.header() : nullptr);
    if (!stillAsLookedAt(probe, reader->fd(), now, inputDeviceOf(*reader).fileSystem))
        return failure(FailureKind::inputChanged, probe.argument.shown());
    return {};
}

CopyMethods Join::copyMethodsFor(const FrameReader &reader) {
    if (hasForcedMethods_)
        return forcedMethods_;
    if (!reader.isRegular())
        return {CopyMethod::buffer, CopyMethod::buffer};
    return inputDeviceOf(reader).methods;
}

const Join::InputDevice &Join::inputDeviceOf(const FrameReader &reader) {
    if (!inputDevice_.known || reader.device() != inputDevice_.device) {
        struct statfs system;
        inputDevice_.fileSystem =
            fstatfs(reader.fd(), &system) == 0 ? static_cast<uint32_t>(system.f_type) : 0;
        inputDevice_.methods = chooseCopyMethods(inputDevice_.fileSystem, writer_.fileSystem());
        inputDevice_.device = reader.device();
        inputDevice_.known = true;
    }
    return inputDevice_;
}

Failure Join::takeCheckBuffer() {
    // The frame buffer grows to hold the frames hashed together, the one
    // frame let go first so that no more than those are ever held; where
    // that cannot be had, it hashes one frame at a time.
    checkedFrames_ = framesHashedTogether();
    if (checkedFrames_ > 1) {
        buffer_ = FrameBuffer();
        buffer_ = FrameBuffer(plan_.frames.frameBytes * checkedFrames_);
        if (buffer_.isEmpty()) {
            checkedFrames_ = 1;
            buffer_ = FrameBuffer(plan_.frames.frameBytes);
        }
    }
    return buffer_.isEmpty() ? failure(FailureKind::noMemory) : Failure();
}

Failure Join::continueFramesInto(ChecksumFile &file) {
    if (Failure failed = takeCheckBuffer())
        return failed;
    checksums_ = &file;
    return {};
}

Failure Join::checkFramesInto(ChecksumFile &file) {
    if (Failure failed = takeCheckBuffer())
        return failed;
    // The frames already there: those of the y4m stream continued, or the
    // raw frames before where standard output stands.
    const int64_t before = firstChecksumIndex(plan_, writer_.startOffset());
    file.startLines(before, plan_.frames.frameBytes);
    // Where the output's first frame decides the header, it waits for that
    // frame, as the output's own header does: until then a stop leaves both
    // files empty.
    const std::string header = framemd5Header(checksumStreamOf(plan_, true));
    if (before == 0 && header != framemd5Header(checksumStreamOf(plan_, false)))
        headerToCome_ = header;
    else if (!file.write(header))
        return failure(FailureKind::checksumsCannotBeWritten, file.name());
    checksums_ = &file;
    return {};
}

Failure Join::endChecksumList() {
    if (checksums_ == nullptr || headerToCome_.empty())
        return {};
    headerToCome_.clear();
    if (!checksums_->write(framemd5Header(checksumStreamOf(plan_, false))))
        return failure(FailureKind::checksumsCannotBeWritten, checksums_->name());
    return {};
}

Failure Join::append(const InputProbe &probe, OwnedFile opened,
                     std::unique_ptr<FrameReader> started) {
    std::unique_ptr<FrameReader> reader = std::move(started);
    if (reader == nullptr) {
        if (Failure failed = readerFor(probe, std::move(opened), reader))
            return failed;
    }
    reader->setFrameBytes(plan_.frames.frameBytes);
    if (checksums_ != nullptr) {
        const CopyOutcome outcome = copyFramesChecked(
            *reader, writer_, buffer_, probe.argument.span, progress_,
            FrameChecks{*checksums_, buffer_.bytes(), checkedFrames_, headerToCome_});
        letGo(*reader);
        return failureOfCopy(outcome, probe, plan_, checksums_->name());
    }
    CopyOutcome outcome = copyFrames(*reader, writer_, buffer_, probe.argument.span, progress_,
                                     copyMethodsFor(*reader));
    letGo(*reader);
    return failureOfCopy(outcome, probe, plan_, std::string());
}

Failure Join::appendPiece(const InputProbe &probe, FrameReader &reader, FrameSpan piece,
                          bool &ended) {
    reader.setFrameBytes(plan_.frames.frameBytes);
    const CopyOutcome outcome =
        checksums_ != nullptr
            ? copyFramesChecked(
                  reader, writer_, buffer_, piece, progress_,
                  FrameChecks{*checksums_, buffer_.bytes(), checkedFrames_, headerToCome_})
            : copyFrames(reader, writer_, buffer_, piece, progress_, copyMethodsFor(reader));
    ended = outcome.kind == CopyOutcome::endedEarly;
    if (ended)
        return {};
    return failureOfCopy(outcome, probe, plan_,
                         checksums_ != nullptr ? checksums_->name() : std::string());
}

// An input read as far as the join reads it: a descriptor the look held
// goes back, to be closed with the others; any other closes with its
// reader.
void Join::letGo(FrameReader &reader) {
    if (heldFiles_ == nullptr || !reader.isRegular())
        return;
    OwnedFile file = reader.takeFile();
    heldFiles_->giveBack(file);
}

Failure Join::appendAll(PreparedJoin &prepared) {
    heldFiles_ = &prepared.heldFiles;
    Failure failed = appendEach(prepared);
    heldFiles_ = nullptr;
    return failed;
}

Failure Join::appendEach(PreparedJoin &prepared) {
    for (size_t i = 0; i < prepared.probes.size(); ++i) {
        std::unique_ptr<FrameReader> started = i == 0 ? std::move(prepared.firstReader) : nullptr;
        const InputProbe &probe = prepared.probes[i];
        OwnedFile opened =
            probe.isRegular ? prepared.heldFiles.take(i) : takeStream(prepared.streams, i);
        if (Failure failed = appendGathered(probe, std::move(opened), std::move(started)))
            return failed;
    }
    return gathered_.write();
}

// Whole raw inputs of a few small frames, joined into raw frames as they
// are: not with checksums, which see every frame as it is written, nor
// where a copy method is forced, which is to be timed as it is. A size of
// 0 says nothing of files of /proc and /sys, which are read to their end.
bool Join::gathers(const InputProbe &probe) const {
    return checksums_ == nullptr && !hasForcedMethods_ && plan_.outputKind == OutputKind::raw &&
           probe.isRegular && probe.kind == InputKind::raw && probe.argument.span.isWhole() &&
           probe.file.size > 0 &&
           probe.file.size <= static_cast<off_t>(GatheredFrames::largestInput);
}

// A small input's frames go into the gathered frames; any other input, or
// one that cannot be read so, is appended as it comes, once the frames
// gathered before it are written: before it is waited on, and before a
// failure it meets is reported.
Failure Join::appendGathered(const InputProbe &probe, OwnedFile opened,
                             std::unique_ptr<FrameReader> started) {
    if (started != nullptr || !gathers(probe)) {
        if (Failure failed = gathered_.write())
            return failed;
        return append(probe, std::move(opened), std::move(started));
    }
    std::unique_ptr<FrameReader> reader;
    if (Failure failed = readerFor(probe, std::move(opened), reader)) {
        if (Failure unwritten = gathered_.write())
            return unwritten;
        return failed;
    }
    reader->setFrameBytes(plan_.frames.frameBytes);
    // Within tmpfs the kernel copies a file's pages to the output's by one
    // copy_file_range an input, without the copy through memory that
    // gathering costs, and that is the faster of the two there.
    if (inputDeviceOf(*reader).fileSystem == TMPFS_MAGIC && writer_.fileSystem() == TMPFS_MAGIC) {
        if (Failure failed = gathered_.write())
            return failed;
        return append(probe, OwnedFile(), std::move(reader));
    }
    if (!gathered_.hasRoom()) // short of memory: the frame buffer does
        return append(probe, OwnedFile(), std::move(reader));
    Failure failed = gathered_.gather(probe, *reader);
    letGo(*reader);
    return failed;
}

Failure Join::finish() {
    if (Failure failed = gathered_.write())
        return failed;
    if (!writer_.close())
        return failure(FailureKind::outputCannotBeWritten, plan_.outputName);
    return {};
}

namespace {

// The join written into `output`, which is closed when this returns.
Failure writeJoin(PreparedJoin &prepared, OwnedFile output, ChecksumFile *checksums,
                  bool keptOnFailure, const Console &console, int64_t &frames) {
    if (!output.isOpen())
        return failure(FailureKind::outputCannotBeWritten, prepared.plan.outputName);
    Join join(prepared.plan, std::move(output), std::move(prepared.buffer), console);
    join.guardOutputOnSignals();
    if (prepared.hasForcedCopyMethods)
        join.forceCopyMethods(prepared.forcedCopyMethods);
    Failure failed = checksums != nullptr ? join.checkFramesInto(*checksums) : Failure();
    if (!failed && checksums != nullptr)
        checksums->listHasBegun(keptOnFailure);
    if (!failed)
        failed = join.appendAll(prepared);
    const Failure unlisted = join.endChecksumList();
    if (!failed)
        failed = unlisted;
    if (!failed)
        failed = join.finish();
    frames = join.framesWritten();
    return failed;
}

} // namespace

namespace {

// The output's failure where another program made a file under a new
// output's name during the join: that file stays, and the cause says where
// the finished join went.
Failure nameTakenFailure(const OutputFile &output, const std::string &outputName) {
    Failure failed = failure(FailureKind::outputCannotBeWritten, outputName);
    failed.cause = "another file took the name while the join ran";
    failed.cause += output.keptAs().empty() ? "; the join was not kept"
                                            : "; the join is kept as \"" + output.keptAs() + "\"";
    return failed;
}

std::string withoutListText(const PreparedJoin &prepared, int64_t frames) {
    return "\"" + prepared.plan.outputName + "\" holds the " + std::to_string(frames) +
           " frames joined, without their checksum file";
}

// What is in place where the list could not be put in place after the
// output was: the output taken back where it could be.
Failure listNotPlacedFailure(OutputFile &output, const PreparedJoin &prepared, int64_t frames) {
    Failure failed = failure(FailureKind::checksumsCannotBeWritten, prepared.checksumName);
    const std::string outputName = "\"" + prepared.plan.outputName + "\"";
    if (prepared.site.way != OutputWay::replace)
        failed.cause = "it could not be put in place; " + withoutListText(prepared, frames);
    else if (output.takeBack())
        failed.cause = "it could not be put in place; " + outputName + " was kept as it was too";
    else
        failed.cause = "it could not be put in place; " + outputName +
                       " holds the new join, and the checksum file still lists the file it "
                       "replaced";
    return failed;
}

} // namespace

// The output and its list change hands together once the join has ended,
// however it ended: an existing output is swapped out and stays within
// reach until the list is in place, so that a list that cannot be put in
// place leaves both as they were. Stop signals wait until both are settled.
Failure putInPlace(PreparedJoin &prepared, ChecksumFile *checksums, bool listFinished,
                   Failure failed, int64_t frames) {
    OutputFile &output = *prepared.output;
    const std::string &outputName = prepared.plan.outputName;
    const bool keptOnFailure = prepared.site.way == OutputWay::replace;
    SignalsBlocked bothAtOnce;
    if (!output.settle(!failed) && !failed)
        failed = output.nameWasTaken() ? nameTakenFailure(output, outputName)
                                       : failure(FailureKind::outputCannotBeWritten, outputName);
    // A list of a join kept elsewhere, or of an output kept as it was,
    // stays as it was too.
    const bool listKept = (failed && keptOnFailure) || output.nameWasTaken() || !listFinished;
    if (checksums != nullptr && !checksums->settle(listKept) && !failed)
        failed = listNotPlacedFailure(output, prepared, frames);
    // A new output keeps its frames where its list could not be finished.
    if (!listFinished && failed.kind == FailureKind::checksumsCannotBeWritten &&
        prepared.site.way == OutputWay::create && !output.nameWasTaken())
        failed.cause = withoutListText(prepared, frames);
    output.letReplacedGo();
    return failed;
}

Failure runJoin(PreparedJoin prepared, const Console &console, int64_t &frames) {
    frames = 0;
    const std::string &outputName = prepared.plan.outputName;
    OutputFile &output = *prepared.output;
    int error = 0;
    // An output replaced keeps its old frames when the join does not end
    // whole, and its checksums stay as they were too.
    const bool keptOnFailure = prepared.site.way == OutputWay::replace;
    std::unique_ptr<ChecksumFile> checksums = std::move(prepared.checksums);
    OwnedFile writing = output.openForJoin(outputName, error);
    if (!writing.isOpen()) {
        Failure failed = failure(FailureKind::outputCannotOpen, outputName);
        failed.cause = causeOfOpenError(error);
        return failed;
    }
    Failure failed =
        writeJoin(prepared, std::move(writing), checksums.get(), keptOnFailure, console, frames);
    if (!failed && prepared.sync && !output.syncData())
        failed = failure(FailureKind::outputCannotBeWritten, outputName);
    // The list is made whole before anything changes hands, so that a late
    // write error leaves the output as it was too.
    bool listFinished = true;
    if (checksums != nullptr) {
        listFinished = checksums->finish(prepared.sync);
        if (!listFinished && !failed) {
            failed = failure(FailureKind::checksumsCannotBeWritten, prepared.checksumName);
            failed.cause = causeOfWriteError(errno);
        }
    }
    failed = putInPlace(prepared, checksums.get(), listFinished, std::move(failed), frames);
    if (!failed && prepared.sync && !output.syncFolder())
        failed = failure(FailureKind::outputCannotBeWritten, outputName);
    return failed;
}
