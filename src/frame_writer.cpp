#include "frame_writer.h"

#include "signals.h"

#include <sys/stat.h>
#include <unistd.h>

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
    cutOutputOnSignal(file_.fd(), layout_);
}

// A run that stops early leaves what it wrote, and adds nothing.
FrameWriter::~FrameWriter() {
    if (file_.isOpen())
        cutOutputOnSignal(-1, layout_);
}

// A regular output is written at its offsets, so that moves inside the
// kernel and writes from the buffer interleave; anything else in order.
bool FrameWriter::writeAt(const void *bytes, size_t length, off_t offset) {
    return regular_ ? file_.writeFullAt(bytes, length, offset) : file_.writeFull(bytes, length);
}

bool FrameWriter::writeHeader() {
    if (headerWritten_)
        return true;
    if (!writeAt(header_.data(), header_.size(), 0)) {
        (void)cutToWholeRecords();
        return false;
    }
    headerWritten_ = true;
    position_ = layout_.headerBytes;
    return true;
}

bool FrameWriter::writeRecord(const unsigned char *frame) {
    const size_t frameBytes = static_cast<size_t>(layout_.frameBytes);
    if (!writeHeader() || !writePrefix() ||
        !writeAt(frame, frameBytes, position_ + layout_.prefixBytes)) {
        (void)cutToWholeRecords();
        return false;
    }
    passRecords(1);
    return true;
}

bool FrameWriter::writePrefix() {
    return prefix_.empty() || writeAt(prefix_.data(), prefix_.size(), position_);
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
    const bool headerWritten = writeHeader();
    // A closed descriptor may be given to another file, which must not be
    // cut on a signal.
    cutOutputOnSignal(-1, layout_);
    return file_.close() && headerWritten;
}
