#include "input_probe.h"

#include "file_open.h"

#include <algorithm>
#include <cerrno>

namespace {

// The whole records of a y4m file from its header on, up to `limit`.
void countY4mRecords(FrameReader &reader, int64_t limit, InputProbe &probe) {
    FrameDescription frames;
    if (limit == 0 || describeFrames(probe.header.size, probe.header.pixelFormat, frames) !=
                          DescriptionResult::described)
        return;
    reader.setFrameBytes(frames.frameBytes);
    int64_t records = 0;
    const ReadResult stop = reader.skipFrames(limit, nullptr, records);
    probe.y4mRecords = records;
    probe.bytesAfterRecords = probe.size - reader.wholeRecordsEnd();
    probe.y4mCorrupt = stop == ReadResult::corrupt || stop == ReadResult::readFailed;
}

// A run counts as far as the join will read: to the last frame of a range
// that has one, else to the end, so that a damaged record the join would
// meet is refused before the output is touched, as its dry run refuses it.
int64_t recordLimit(const InputProbe &probe, LookFor purpose) {
    const FrameSpan &span = probe.argument.span;
    return purpose == LookFor::dryRun || span.last < 0 ? INT64_MAX : span.last + 1;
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
void lookIntoFile(OwnedFile file, const struct stat &info, LookFor purpose, InputProbe &probe) {
    probe.isRegular = true;
    probe.size = info.st_size;
    probe.device = info.st_dev;
    probe.inode = info.st_ino;
    FrameReader reader(std::move(file));
    probe.kind = kindOfStart(reader.start(info));
    if (probe.kind == InputKind::y4m) {
        probe.header = reader.header();
        countY4mRecords(reader, recordLimit(probe, purpose), probe);
    }
}

} // namespace

bool InputProbe::isFile(const struct stat &info) const {
    return isRegular && S_ISREG(info.st_mode) && device == info.st_dev && inode == info.st_ino;
}

InputProbe probeInput(const char *text, LookFor purpose) {
    InputProbe probe;
    const FifoOpening fifos = purpose == LookFor::run ? FifoOpening::open : FifoOpening::leave;
    OwnedFile file = openNamedInput(text, fifos, probe.argument);
    probe.name = declaredByName(probe.argument.path);
    struct stat info;
    if (!file.isOpen() || fstat(file.fd(), &info) != 0 || S_ISDIR(info.st_mode))
        return probe;
    if (S_ISREG(info.st_mode) && !probe.argument.isStandardInput()) {
        lookIntoFile(std::move(file), info, purpose, probe);
        return probe;
    }
    probe.kind = InputKind::stream;
    probe.stream = std::move(file);
    return probe;
}

StartedStream readStreamStart(InputProbe stream) {
    StartedStream started;
    auto reader = std::make_unique<FrameReader>(waitForStream(std::move(stream.stream)));
    started.probe = std::move(stream);
    started.probe.kind = kindOfStart(reader->start());
    if (started.probe.kind == InputKind::y4m)
        started.probe.header = reader->header();
    started.reader = std::move(reader);
    return started;
}

SampleCheck lookAtSamples(const InputProbe &probe, const FrameDescription &frames) {
    OwnedFile file = openInputAgain(probe.argument.path);
    struct stat info;
    if (!file.isOpen() || fstat(file.fd(), &info) != 0 || !probe.isFile(info))
        return {};
    std::string first(std::min(sampleCheckBytes, frames.frameBytes), '\0');
    const ssize_t got = file.readFullAt(first.data(), first.size(), 0);
    if (got <= 0)
        return {};
    return checkSamples(frames.pixelFormat, reinterpret_cast<const uint8_t *>(first.data()),
                        static_cast<size_t>(got));
}
