#include "input_probe.h"

#include "file_open.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

namespace {

// The whole records of a y4m file from its header on, up to `limit`.
void countY4mRecords(FrameReader &reader, int64_t limit, off_t size, Y4mLook &look) {
    FrameDescription frames;
    if (limit == 0 || describeFrames(look.header.size, look.header.pixelFormat, frames) !=
                          DescriptionResult::described)
        return;
    reader.setFrameBytes(frames.frameBytes);
    int64_t records = 0;
    const ReadResult stop = reader.skipFrames(limit, nullptr, records);
    look.records = records;
    look.bytesAfterRecords = size - reader.wholeRecordsEnd();
    look.corrupt = stop == ReadResult::corrupt || stop == ReadResult::readFailed;
}

// A run counts as far as the join will read: to the last frame a range
// that has one asks for, else to the end, so that a damaged record the join
// would meet is refused before the output is touched, as its dry run
// refuses it.
int64_t recordLimit(const InputProbe &probe, LookFor purpose) {
    const FrameSpan &span = probe.argument.span;
    return purpose == LookFor::dryRun || span.last < 0 ? INT64_MAX : span.framesNeeded();
}

InputKind kindOfStart(StartResult start) {
    switch (start) {
    case StartResult::raw:
        return InputKind::raw;
    case StartResult::y4m:
        return InputKind::y4m;
    case StartResult::badHeader:
        return InputKind::badHeader;
    case StartResult::readFailed:
        break;
    }
    return InputKind::unreadable;
}

// A regular file's start, read once, and its records counted as far as
// asked.
// The file is handed back to `file` when done.
void lookIntoFile(OwnedFile &file, const FileStatus &status, LookFor purpose, InputProbe &probe) {
    probe.isRegular = true;
    probe.file = FileIdentity::of(status);
    FrameReader reader(std::move(file));
    probe.kind = kindOfStart(reader.start(status.info));
    const std::string &start = reader.startBytes();
    static_assert(std::max(y4mLineLimit, startSampleBytes) <= UINT16_MAX,
                  "a start's length fits a probe");
    probe.startBytes = static_cast<uint16_t>(start.size());
    probe.startDigest = startDigestOf(start.data(), start.size());
    if (probe.kind == InputKind::raw)
        probe.startEvidence =
            tenBitEvidenceOf(reinterpret_cast<const uint8_t *>(start.data()), start.size());
    if (probe.kind == InputKind::y4m) {
        Y4mLook look;
        look.header = reader.header();
        countY4mRecords(reader, recordLimit(probe, purpose), probe.file.size, look);
        probe.setY4m(look);
    }
    // Where the file system keeps birth times (ext4, XFS, btrfs, tmpfs) a
    // read moves no change time; elsewhere the status is asked again.
    if (!status.bornKnown && readMovedChangeTime(reader.fd(), status))
        probe.file.changedNs = FileIdentity::movingChange;
    file = reader.takeFile();
}

} // namespace

const Y4mHeader &InputProbe::header() const {
    static const Y4mHeader none;
    return y4m != nullptr ? y4m->header : none;
}

bool startsAsLookedAt(const InputProbe &probe, int fd) {
    std::string now(probe.startBytes, '\0');
    const ssize_t got = pread(fd, now.data(), now.size(), 0);
    return got == static_cast<ssize_t>(now.size()) &&
           startDigestOf(now.data(), now.size()) == probe.startDigest;
}

bool stillAsLookedAt(const InputProbe &probe, int fd, const FileStatus &now, uint32_t fileSystem) {
    switch (probe.file.since(now)) {
    case FileIdentity::Since::unchanged:
        return !probe.file.timesMayHideAWrite(fileSystem) || startsAsLookedAt(probe, fd);
    case FileIdentity::Since::grown:
    case FileIdentity::Since::sameSize:
        return startsAsLookedAt(probe, fd);
    case FileIdentity::Since::changed:
        break;
    }
    return false;
}

InputProbe probeInput(const char *text, LookFor purpose, OwnedFile &opened) {
    InputProbe probe;
    const FifoOpening fifos = purpose == LookFor::run ? FifoOpening::open : FifoOpening::leave;
    OwnedFile file = openNamedInput(text, fifos, probe.argument);
    probe.openError = errno;
    probe.name = declaredByName(probe.argument.text.substr(0, probe.argument.pathLength));
    FileStatus status;
    if (!file.isOpen())
        return probe;
    if (!statusOf(file.fd(), status)) {
        probe.openError = errno;
        return probe;
    }
    const struct stat &info = status.info;
    if (S_ISDIR(info.st_mode)) {
        probe.openError = EISDIR;
        return probe;
    }
    if (S_ISREG(info.st_mode) && !probe.argument.isStandardInput()) {
        lookIntoFile(file, status, purpose, probe);
        opened = std::move(file);
        return probe;
    }
    probe.kind = InputKind::notReadYet;
    opened = std::move(file);
    return probe;
}

bool askInputAgain(const InputProbe &probe, OwnedFile &file, FileStatus &now) {
    if (!file.isOpen()) {
        file = openInputAgain(probe.argument.path());
        return file.isOpen() && statusOf(file.fd(), now);
    }
    // The name's text is followed by a NUL where it has no range.
    const std::string_view text = probe.argument.text;
    if (probe.argument.pathLength == text.size())
        return statusOfName(text.data(), now);
    return statusOfName(probe.argument.path().c_str(), now);
}

StartedStream readStreamStart(const InputProbe &probe, OwnedFile stream) {
    StartedStream started;
    auto reader = std::make_unique<FrameReader>(waitForStream(std::move(stream)));
    started.probe = probe;
    started.probe.kind = kindOfStart(reader->start());
    if (started.probe.kind == InputKind::y4m)
        started.probe.setY4m(Y4mLook{reader->header()});
    started.reader = std::move(reader);
    return started;
}

SampleCheck lookAtSamples(const InputProbe &probe, const FrameDescription &frames) {
    // The first frame the join takes: none of a file shorter than a frame.
    const FrameSpan &span = probe.argument.span;
    const off_t frameBytes = static_cast<off_t>(frames.frameBytes);
    if (frameBytes == 0 || span.framesTaken(probe.file.size / frameBytes) == 0)
        return {};
    OwnedFile file = openInputAgain(probe.argument.path());
    FileStatus now;
    if (!file.isOpen() || !statusOf(file.fd(), now) || !probe.isRegular ||
        probe.file.since(now) == FileIdentity::Since::changed)
        return {};
    std::string first(std::min(sampleCheckBytes, frames.frameBytes), '\0');
    const ssize_t got = file.readFullAt(first.data(), first.size(), span.first * frameBytes);
    if (got <= 0)
        return {};
    return checkSamples(frames.pixelFormat, reinterpret_cast<const uint8_t *>(first.data()),
                        static_cast<size_t>(got));
}

SampleCheck lookAtStartSamples(const InputProbe &probe, const FrameDescription &frames) {
    if (probe.argument.span.first != 0)
        return lookAtSamples(probe, frames);
    if (frames.frameBytes == 0 || static_cast<size_t>(probe.file.size) < frames.frameBytes)
        return {};
    const size_t bytes = std::min<size_t>(probe.startBytes, frames.frameBytes);
    return checkStartSamples(frames.pixelFormat, probe.startEvidence, bytes);
}
