/*
 * Works out what an output file opened for appending already holds: a non-empty regular file is
 * reopened for reading through /proc/self/fd, probed as a dry run reads an input, and judged
 * either whole y4m records, with their header and count, or not y4m, with its cause. Anything else
 * counts as fresh.
 */
#include "appended_output.h"

#include "failure.h"
#include "input_probe.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Any fcntl or fstat failure reads as fresh; `info` is filled for the size and the later same-file
// check.
bool isNonEmptyFileAppendedTo(int fd, struct stat &info) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_APPEND) != 0 && fstat(fd, &info) == 0 &&
           S_ISREG(info.st_mode) && info.st_size > 0;
}

AppendedOutput notY4m(std::string cause, const struct stat &info, bool startsAsY4m = true) {
    AppendedOutput appended;
    appended.kind = AppendedOutput::notY4m;
    appended.cause = std::move(cause);
    appended.bytes = info.st_size;
    appended.startsAsY4m = startsAsY4m;
    return appended;
}

} // namespace

AppendedOutput lookAtAppendedOutput(int fd) {
    struct stat info;
    if (!isNonEmptyFileAppendedTo(fd, info))
        return {};
    // Read as a dry run reads an input: every record counted, to the end.
    OwnedFile unused;
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const InputProbe probe = probeInput(name.c_str(), LookFor::dryRun, unused);
    if (probe.kind == InputKind::absent || probe.kind == InputKind::unreadable)
        return notY4m(probe.kind == InputKind::absent ? causeOfOpenError(probe.openError)
                                                      : "it cannot be read",
                      info, false);
    // The reopened path might reach another file; comparing with the fstat taken on `fd` keeps a
    // different file from being judged.
    if (!probe.file.isSameFileAs(info))
        return notY4m("it cannot be read", info, false);
    if (probe.kind == InputKind::raw)
        return notY4m("it does not start with a y4m header", info, false);
    if (probe.kind == InputKind::badHeader || probe.y4mRecords() < 0)
        return notY4m("its y4m header cannot be read", info);
    // Bytes past the last whole record would leave appended records unreadable behind them.
    if (probe.y4mCorrupt() || probe.bytesAfterRecords() != 0)
        return notY4m("it does not end with a whole frame", info);
    AppendedOutput appended;
    appended.kind = AppendedOutput::y4m;
    appended.startsAsY4m = true;
    appended.bytes = info.st_size;
    appended.header = probe.header();
    appended.records = probe.y4mRecords();
    return appended;
}
