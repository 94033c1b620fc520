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
    probe.startEvidence =
        tenBitEvidenceOf(reinterpret_cast<const uint8_t *>(start.data()), start.size());
    if (probe.kind == InputKind::y4m) {
        Y4mLook look;
        look.header = reader.header();
        countY4mRecords(reader, recordLimit(probe, purpose), probe.file.size, look);
        probe.setY4m(look);
    }
    file = reader.takeFile();
}

} // namespace

namespace {

void takeStatx(const struct statx &made, FileStatus &status) {
    struct stat &info = status.info;
    info = {};
    info.st_dev = makedev(made.stx_dev_major, made.stx_dev_minor);
    info.st_ino = made.stx_ino;
    info.st_mode = made.stx_mode;
    info.st_nlink = made.stx_nlink;
    info.st_uid = made.stx_uid;
    info.st_gid = made.stx_gid;
    info.st_rdev = makedev(made.stx_rdev_major, made.stx_rdev_minor);
    info.st_size = static_cast<off_t>(made.stx_size);
    info.st_blksize = static_cast<blksize_t>(made.stx_blksize);
    info.st_blocks = static_cast<blkcnt_t>(made.stx_blocks);
    info.st_atim = {made.stx_atime.tv_sec, made.stx_atime.tv_nsec};
    info.st_mtim = {made.stx_mtime.tv_sec, made.stx_mtime.tv_nsec};
    info.st_ctim = {made.stx_ctime.tv_sec, made.stx_ctime.tv_nsec};
    status.bornKnown = (made.stx_mask & STATX_BTIME) != 0;
    status.born = {made.stx_btime.tv_sec, made.stx_btime.tv_nsec};
}

// A kernel, or a sandbox's filter, without statx.
bool statxMissing() {
    return errno == ENOSYS || errno == EPERM;
}

} // namespace

bool statusOf(int fd, FileStatus &status) {
    struct statx made;
    if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &made) != 0) {
        status.bornKnown = false;
        return statxMissing() && fstat(fd, &status.info) == 0;
    }
    takeStatx(made, status);
    return true;
}

bool statusOfName(const char *path, FileStatus &status) {
    struct statx made;
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &made) != 0) {
        status.bornKnown = false;
        return statxMissing() && stat(path, &status.info) == 0;
    }
    takeStatx(made, status);
    return true;
}

namespace {

int64_t nanoseconds(const struct timespec &time) {
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileIdentity FileIdentity::of(const FileStatus &status) {
    const struct stat &info = status.info;
    return {info.st_dev, info.st_ino, info.st_size, nanoseconds(info.st_ctim),
            status.bornKnown ? nanoseconds(status.born) : unknownBirth};
}

const Y4mHeader &InputProbe::header() const {
    static const Y4mHeader none;
    return y4m != nullptr ? y4m->header : none;
}

bool FileIdentity::isSameFileAs(const struct stat &info) const {
    return S_ISREG(info.st_mode) && device == info.st_dev && inode == info.st_ino;
}

FileIdentity::Since FileIdentity::since(const FileStatus &now) const {
    if (!isSameFileAs(now.info))
        return Since::changed;
    if (now.info.st_size == size && changedNs == nanoseconds(now.info.st_ctim))
        return Since::unchanged;
    // A file empty at the look took no frames; one with no birth time
    // cannot be told from a new file under the same inode number.
    const bool sameBirth =
        bornNs != unknownBirth && now.bornKnown && bornNs == nanoseconds(now.born);
    return sameBirth && size > 0 && now.info.st_size > size ? Since::grown : Since::changed;
}

namespace {

uint64_t mixed(uint64_t lane, uint64_t word) {
    lane ^= word * 0x9E3779B97F4A7C15u;
    lane = (lane << 31) | (lane >> 33);
    return lane * 0xC2B2AE3D27D4EB4Fu;
}

} // namespace

uint64_t startDigestOf(const char *bytes, size_t count) {
    // Four lanes of eight bytes at a time, so that the look at every input
    // of a join of many costs no more than reading its start.
    uint64_t lanes[4] = {count, 0x165667B19E3779F9u, 0x27D4EB2F165667C5u, 0x85EBCA77C2B2AE63u};
    size_t at = 0;
    for (; at + 32 <= count; at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + at + 8 * lane, 8);
            lanes[lane] = mixed(lanes[lane], word);
        }
    }
    uint64_t digest = lanes[0];
    for (int lane = 1; lane < 4; ++lane)
        digest = mixed(digest, lanes[lane]);
    for (; at < count; ++at)
        digest = mixed(digest, static_cast<unsigned char>(bytes[at]));
    return digest ^ (digest >> 32);
}

bool startsAsLookedAt(const InputProbe &probe, int fd) {
    const bool y4m = probe.kind == InputKind::y4m;
    const size_t length = y4m ? probe.header().line.size() : probe.startBytes;
    std::string now(length, '\0');
    const ssize_t got = pread(fd, now.data(), now.size(), 0);
    if (got != static_cast<ssize_t>(length))
        return false;
    return y4m ? now == probe.header().line
               : startDigestOf(now.data(), now.size()) == probe.startDigest;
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

HeldFiles::~HeldFiles() {
    closeAll();
}

HeldFiles::HeldFiles(HeldFiles &&other) noexcept
    : fds_(std::move(other.fds_)), lent_(std::move(other.lent_)),
      givenBack_(std::move(other.givenBack_)), ceiling_(other.ceiling_) {
    other.fds_.clear();
    other.givenBack_.clear();
}

HeldFiles &HeldFiles::operator=(HeldFiles &&other) noexcept {
    if (this != &other) {
        closeAll();
        fds_ = std::move(other.fds_);
        lent_ = std::move(other.lent_);
        givenBack_ = std::move(other.givenBack_);
        ceiling_ = other.ceiling_;
        other.fds_.clear();
        other.givenBack_.clear();
    }
    return *this;
}

namespace {

// Descriptors `first` to `last`, in one call where the kernel has
// close_range (Linux 5.9), else one by one. Read only: nothing is lost by a
// failed close.
void closeNumbers(int first, int last) {
    if (first == last || syscall(SYS_close_range, first, last, 0) != 0) {
        for (int fd = first; fd <= last; ++fd)
            (void)::close(fd);
    }
}

} // namespace

void HeldFiles::closeAll() {
    // Those never taken, and those given back, by number: the looks opened
    // them from the lowest number free, so they lie in a few runs.
    std::vector<bool> open = std::move(givenBack_);
    givenBack_.clear();
    for (const int fd : fds_) {
        if (fd >= 0) {
            if (static_cast<size_t>(fd) >= open.size())
                open.resize(static_cast<size_t>(fd) + 1);
            open[static_cast<size_t>(fd)] = true;
        }
    }
    fds_.clear();
    lent_.clear();
    for (size_t fd = 0; fd < open.size(); ++fd) {
        if (!open[fd])
            continue;
        size_t last = fd;
        while (last + 1 < open.size() && open[last + 1])
            ++last;
        closeNumbers(static_cast<int>(fd), static_cast<int>(last));
        fd = last;
    }
}

void HeldFiles::hold(size_t input, OwnedFile &file) {
    // Descriptors are numbered from the lowest free: the number tells how
    // many the run holds.
    if (!file.isOpen() || file.fd() >= ceiling_ || input >= fds_.size() || fds_[input] >= 0)
        return;
    // The descriptor changes hands: the OwnedFile let go of it closes
    // nothing.
    OwnedFile taken = std::move(file);
    fds_[input] = taken.release();
}

OwnedFile HeldFiles::take(size_t input) {
    if (input >= fds_.size() || fds_[input] < 0)
        return OwnedFile();
    // As far as the highest number held, which may lie far below the
    // ceiling where the limit of open files is high.
    if (lent_.empty())
        lent_.resize(static_cast<size_t>(*std::max_element(fds_.begin(), fds_.end())) + 1);
    const int fd = std::exchange(fds_[input], -1);
    lent_[static_cast<size_t>(fd)] = true;
    return OwnedFile(fd, std::string());
}

void HeldFiles::giveBack(OwnedFile &file) {
    const int fd = file.fd();
    if (fd < 0 || static_cast<size_t>(fd) >= lent_.size() || !lent_[static_cast<size_t>(fd)])
        return;
    lent_[static_cast<size_t>(fd)] = false;
    if (givenBack_.empty())
        givenBack_.resize(lent_.size());
    givenBack_[static_cast<size_t>(fd)] = true;
    (void)file.release();
}

int heldFilesCeiling(size_t inputs) {
    // The output and the file beside it, a checksum file and its own, the
    // copies' pipe, the standard streams, and what libraries open.
    constexpr rlim_t reserved = 64;
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    const rlim_t wanted = static_cast<rlim_t>(inputs) + reserved;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
        // Up to the hard limit, which a user may raise the soft one to; the
        // hard one is the system's or the administrator's, and stays.
        struct rlimit raised = {std::min(wanted, files.rlim_max), files.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    const rlim_t limit = std::min<rlim_t>(files.rlim_cur, INT32_MAX);
    return limit > reserved ? static_cast<int>(limit - reserved) : 0;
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
