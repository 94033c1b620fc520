#include "join_room.h"

#include "frame_writer.h"
#include "framemd5.h"
#include "join.h"

#include <algorithm>
#include <cstdint>
#include <unistd.h>

namespace {

// The lines of `count` frames from `first` on: a line is as long as any
// other until its index outgrows the ten places its field pads it to.
int64_t framemd5LinesBytes(int64_t first, int64_t count, size_t frameBytes) {
    const FrameDigest digest{};
    const int64_t end = first + count;
    int64_t bytes = 0;
    for (int64_t index = first; index < end;) {
        // The next index with one digit more.
        int64_t longer = 10;
        while (longer <= index && longer <= INT64_MAX / 10)
            longer *= 10;
        const int64_t upTo = longer > index ? std::min(end, longer) : end;
        bytes +=
            (upTo - index) * static_cast<int64_t>(framemd5Line(index, frameBytes, digest).size());
        index = upTo;
    }
    return bytes;
}

} // namespace

JoinBytes checksumFileBytes(const JoinPlan &plan, const std::vector<InputProbe> &probes) {
    const JoinBytes output = plannedBytes(plan, probes);
    // Only a join to standard output starts past the file's start.
    const off_t outputStart = plan.outputName == standardStream ? writingStartOf(STDOUT_FILENO) : 0;
    JoinBytes list = output;
    const int64_t first = firstChecksumIndex(plan, outputStart);
    const bool holdsFrames = first > 0 || output.frames > 0;
    list.bytes = static_cast<int64_t>(framemd5Header(checksumStreamOf(plan, holdsFrames)).size()) +
                 framemd5LinesBytes(first, output.frames, plan.frames.frameBytes);
    return list;
}

bool outputTakesRoom(const OutputSite &site, const std::vector<InputProbe> &probes, dev_t device) {
    if (!takesRoom(site.way))
        return false;
    if (!sharesBlocks(site.fileSystem))
        return true;
    return std::none_of(probes.begin(), probes.end(), [device](const InputProbe &probe) {
        return probe.isRegular && probe.file.device == device;
    });
}

int64_t bytesFreedByCut(const OutputSite &site) {
    return site.exists && !site.writtenBeside() ? static_cast<int64_t>(site.file.st_blocks) * 512
                                                : 0;
}
