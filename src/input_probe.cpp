#include "input_probe.h"

#include "file_open.h"

#include <sys/stat.h>

namespace {

// The whole records of a y4m file from its header on, up to `limit`.
void countY4mRecords(FrameReader &reader, int64_t limit, InputProbe &probe) {
    FrameDescription frames;
    if (limit == 0 || describeFrames(probe.header.size, probe.header.pixelFormat, frames) !=
                          DescriptionResult::described)
        return;
    reader.setFrameBytes(frames.frameBytes);
    int64_t records = 0;
    if (reader.skipFrames(limit, nullptr, records) == ReadResult::ended || records == limit) {
        probe.y4mRecords = records;
        probe.bytesAfterRecords = probe.size - reader.wholeRecordsEnd();
    }
}

// 0 when nothing needs counting.
int64_t recordLimit(const InputProbe &probe, RecordCount count) {
    if (count == RecordCount::all)
        return INT64_MAX;
    const FrameSpan &span = probe.argument.span;
    if (span.last >= 0)
        return span.last + 1;
    return span.first > 0 ? span.first + 1 : 0;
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

} // namespace

InputProbe probeInput(const char *text, RecordCount count) {
    InputProbe probe;
    probe.argument = resolveInputArgument(text);
    probe.name = declaredByName(probe.argument.path);
    struct stat info;
    if (stat(probe.argument.path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return probe;
    if (!S_ISREG(info.st_mode)) {
        probe.kind = InputKind::stream;
        return probe;
    }
    FrameReader reader(openRegularInput(probe.argument.path));
    if (reader.fd() < 0 || fstat(reader.fd(), &info) != 0)
        return probe;
    probe.isRegular = true;
    probe.size = info.st_size;
    probe.device = info.st_dev;
    probe.inode = info.st_ino;
    probe.kind = kindOfStart(reader.start());
    if (probe.kind == InputKind::y4m) {
        probe.header = reader.header();
        countY4mRecords(reader, recordLimit(probe, count), probe);
    }
    return probe;
}

void readStreamStart(InputProbe &probe) {
    auto reader = std::make_unique<FrameReader>(openInput(probe.argument.path, OwnedFile()));
    if (reader->fd() < 0) {
        probe.kind = InputKind::absent;
        return;
    }
    probe.kind = kindOfStart(reader->start());
    if (probe.kind == InputKind::y4m)
        probe.header = reader->header();
    probe.streamReader = std::move(reader);
}

bool isSameFile(const InputProbe &probe, dev_t device, ino_t inode) {
    return probe.device == device && probe.inode == inode;
}

const InputProbe *findInputThatIs(const std::vector<InputProbe> &probes, const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    for (const InputProbe &probe : probes) {
        if (probe.isRegular && isSameFile(probe, info.st_dev, info.st_ino))
            return &probe;
    }
    return nullptr;
}
