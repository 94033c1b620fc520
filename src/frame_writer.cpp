#include "frame_writer.h"

#include "signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// A record that reaches a pipe is whole: a stop signal that comes while it
// is written waits until it is.
class WholeRecordInPipe {
  public:
    explicit WholeRecordInPipe(bool pipe) : pipe_(pipe) {
        if (pipe_)
            holdStopSignals();
    }
    ~WholeRecordInPipe() {
        if (pipe_)
            releaseStopSignals();
    }
    WholeRecordInPipe(const WholeRecordInPipe &) = delete;
    WholeRecordInPipe &operator=(const WholeRecordInPipe &) = delete;

  private:
    bool pipe_;
};

// Cuts a regular output back to its last whole record: a record written or
// moved in part goes. From a stop signal's handler: async-signal-safe.
void cutBackOnStop(const void *context) {
    const auto &mark = *static_cast<const WholeRecordsMark *>(context);
    const int fd = mark.fd.load();
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    const off_t end = mark.wholeEnd.load();
    const off_t record = mark.recordBytes.load();
    if (info.st_size <= end)
        return;
    const off_t whole = record > 0 ? end + (info.st_size - end) / record * record : end;
    // Nothing more can be done or said about a cut that fails here.
    if (info.st_size > whole)
        (void)ftruncate(fd, whole);
}

off_t startOfRegular(int fd, const struct stat &info, bool appending) {
    const off_t at = appending ? info.st_size : lseek(fd, 0, SEEK_CUR);
    return at > 0 ? at : 0;
}

} // namespace

off_t writingStartOf(int fd) {
    struct stat info;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0)
        return 0;
    return startOfRegular(fd, info, (flags & O_APPEND) != 0);
}

FrameWriter::FrameWriter(OwnedFile file, std::string header, std::string prefix, size_t frameBytes)
    : file_(std::move(file)), header_(std::move(header)), prefix_(std::move(prefix)) {
    layout_.headerBytes = static_cast<off_t>(header_.size());
    layout_.prefixBytes = static_cast<off_t>(prefix_.size());
    layout_.frameBytes = static_cast<off_t>(frameBytes);
    struct stat info;
    if (fstat(file_.fd(), &info) == 0) {
        regular_ = S_ISREG(info.st_mode);
        blockSize_ = info.st_blksize;
    }
    struct statfs system;
    if (regular_ && fstatfs(file_.fd(), &system) == 0)
        fileSystem_ = static_cast<uint32_t>(system.f_type);
    const int flags = fcntl(file_.fd(), F_GETFL);
    appending_ = flags >= 0 && (flags & O_APPEND) != 0;
    if (regular_)
        start_ = startOfRegular(file_.fd(), info, appending_);
    position_ = start_;
}

FrameWriter::~FrameWriter() {
    (void)placeOffsetAfterRecords();
    stopGuarding();
}

void FrameWriter::guardOnSignals() {
    mark_.wholeEnd.store(position_);
    mark_.recordBytes.store(recordsUnderWay());
    mark_.fd.store(file_.fd());
    guarded_ = addStopStep(cutBackOnStop, &mark_);
}

// A closed descriptor may be given to another file, which must not be cut
// on a signal.
void FrameWriter::stopGuarding() {
    if (guarded_)
        removeStopStep(cutBackOnStop, &mark_);
    guarded_ = false;
}

// Every record made whole moves the end the signal handling keeps. The end
// goes first: for a moment the step may see the new end with the old
// record size, which keeps no more than the new pair would (the old end
// with the new size could take a header for records).
void FrameWriter::recordsEndAt(off_t end) {
    position_ = end;
    if (guarded_) {
        mark_.wholeEnd.store(end);
        mark_.recordBytes.store(recordsUnderWay());
    }
}

// Before the header is whole, nothing after the run's start is.
off_t FrameWriter::recordsUnderWay() const {
    return headerWritten_ ? layout_.recordBytes() : 0;
}

// Writes at offsets leave the descriptor's offset where the run found it.
// Standard output shares that offset with the shell, whose next command
// writes there: it must follow the join, as it follows cat's output.
bool FrameWriter::placeOffsetAfterRecords() {
    if (!file_.isOpen() || !regular_ || appending_)
        return true;
    return lseek(file_.fd(), position_, SEEK_SET) == position_;
}

// A regular output is written at its offsets, so that moves inside the
// kernel and writes from the buffer interleave (an appended one goes to its
// end, which is the same place); anything else in order.
bool FrameWriter::writeAt(const void *bytes, size_t length, off_t offset) {
    return regular_ ? file_.writeFullAt(bytes, length, offset) : file_.writeFull(bytes, length);
}

bool FrameWriter::writeHeader() {
    if (headerWritten_)
        return true;
    WholeRecordInPipe whole(!regular_);
    if (!writeAt(header_.data(), header_.size(), start_)) {
        (void)cutToWholeRecords();
        return false;
    }
    headerWritten_ = true;
    recordsEndAt(start_ + layout_.headerBytes);
    return true;
}

bool FrameWriter::writeRecord(const unsigned char *frame) {
    const size_t frameBytes = static_cast<size_t>(layout_.frameBytes);
    if (!writeHeader())
        return false;
    WholeRecordInPipe whole(!regular_);
    if (!writePrefix() || !writeAt(frame, frameBytes, position_ + layout_.prefixBytes)) {
        (void)cutToWholeRecords();
        return false;
    }
    recordsEndAt(position_ + layout_.recordBytes());
    return true;
}

bool FrameWriter::dropLastRecord() {
    if (!regular_)
        return false;
    recordsEndAt(position_ - layout_.recordBytes());
    return cutToWholeRecords();
}

bool FrameWriter::writeFrames(const unsigned char *frames, int64_t count) {
    if (!writeHeader())
        return false;
    WholeRecordInPipe whole(!regular_);
    const off_t bytes = count * layout_.frameBytes;
    if (!writeAt(frames, static_cast<size_t>(bytes), position_)) {
        (void)cutToWholeRecords();
        return false;
    }
    recordsEndAt(position_ + bytes);
    return true;
}

bool FrameWriter::writePrefix() {
    return prefix_.empty() || writeAt(prefix_.data(), prefix_.size(), position_);
}

bool FrameWriter::takesKernelFramesFrom(const FrameReader &reader) const {
    return regular_ && !appending_ && reader.hasKnownSize();
}

bool FrameWriter::takesKernelMovesFrom(const FrameReader &reader) const {
    return regular_ && !appending_ && reader.isRegular() &&
           reader.layout().prefixBytes == layout_.prefixBytes;
}

FrameWriter::KernelMove FrameWriter::moveFrameInKernel(const FrameReader &reader, off_t frameAt,
                                                       CopyMethod method) {
    if (!writeHeader())
        return KernelMove::cutFailed;
    const off_t frameStart = position_ + layout_.prefixBytes;
    if (writePrefix() && moveBytes(method, reader.fd(), frameAt, frameStart, layout_.frameBytes) ==
                             layout_.frameBytes) {
        recordsEndAt(position_ + layout_.recordBytes());
        return KernelMove::allMoved;
    }
    return cutToWholeRecords() ? KernelMove::stopped : KernelMove::cutFailed;
}

FrameWriter::KernelMove FrameWriter::moveInKernel(const FrameReader &reader, int64_t wanted,
                                                  CopyMethod method, int64_t &moved) {
    moved = 0;
    const int64_t records = reader.recordsInKernelReach(wanted);
    if (records == 0)
        return KernelMove::noneInReach;
    if (!writeHeader())
        return KernelMove::cutFailed;
    const off_t recordBytes = layout_.recordBytes();
    moved = moveBytes(method, reader.fd(), reader.position(), position_, records * recordBytes) /
            recordBytes;
    recordsEndAt(position_ + moved * recordBytes);
    if (moved == records)
        return KernelMove::allMoved;
    // A record moved in part must not stay behind the whole ones.
    return cutToWholeRecords() ? KernelMove::stopped : KernelMove::cutFailed;
}

// Between two file systems the kernel copies by sendfile, at the output's
// file offset, which the writer places for it.
off_t FrameWriter::moveBytes(CopyMethod method, int inFd, off_t inPos, off_t outPos, off_t length) {
    bool acrossFileSystems = false;
    off_t moved = kernelCopy_.move(method, inFd, inPos, file_.fd(), outPos, length, blockSize_,
                                   acrossFileSystems);
    const off_t rest = outPos + moved;
    if (acrossFileSystems && lseek(file_.fd(), rest, SEEK_SET) == rest)
        moved += sendAtFileOffset(inFd, inPos + moved, file_.fd(), length - moved);
    return moved;
}

bool FrameWriter::cutToWholeRecords() {
    struct stat info;
    if (!regular_)
        return true;
    if (fstat(file_.fd(), &info) != 0)
        return false;
    return info.st_size == position_ || ftruncate(file_.fd(), position_) == 0;
}

bool FrameWriter::close() {
    if (!file_.isOpen())
        return true;
    const bool headerWritten = writeHeader() && placeOffsetAfterRecords();
    stopGuarding();
    return file_.close() && headerWritten;
}
