#include "join_room.h"

#include <algorithm>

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
