#include "frame_reader.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

StartResult FrameReader::start() {
    struct stat info;
    if (fstat(file_.fd(), &info) != 0)
        return StartResult::readFailed;
    return start(info);
}

void FrameReader::takeFileInfo(const struct stat &info) {
    regular_ = S_ISREG(info.st_mode);
    device_ = info.st_dev;
    size_ = info.st_size;
}

StartResult FrameReader::start(const struct stat &info) {
    takeFileInfo(info);
    if (regular_)
        return startOfFile();
    std::string first(y4mMagic.size(), '\0');
    ssize_t got = readBytes(first.data(), first.size());
    if (got < 0)
        return StartResult::readFailed;
    first.resize(static_cast<size_t>(got));
    if (first == y4mMagic)
        return readHeader();
    pending_ = first;
    return StartResult::raw;
}

// One read at the start of a regular file gives its header, if any, or the
// first samples of a raw file: as many bytes as a header line may have, or
// the sample hint needs, or as the size says there are, so that no read
// meets the end; that much where the size says none, as files of /proc do.
StartResult FrameReader::startOfFile() {
    const size_t wanted = std::max(y4mLineLimit, startSampleBytes);
    std::string first(size_ > 0 ? std::min<size_t>(wanted, static_cast<size_t>(size_)) : wanted,
                      '\0');
    const ssize_t got = file_.readFullAt(first.data(), first.size(), 0);
    if (got < 0)
        return StartResult::readFailed;
    first.resize(static_cast<size_t>(got));
    startBytes_ = std::move(first);
    if (startBytes_.compare(0, y4mMagic.size(), y4mMagic) != 0)
        return StartResult::raw;
    const size_t lineFeed = startBytes_.find('\n');
    if (lineFeed == std::string::npos)
        return StartResult::badHeader;
    return takeHeader(startBytes_.substr(0, lineFeed + 1));
}

void FrameReader::startAsLookedAt(const struct stat &info, const Y4mHeader *header) {
    takeFileInfo(info);
    if (header != nullptr)
        (void)takeHeader(header->line);
}

// The rest of the header line, a byte at a time from a pipe, so that not a
// byte of the first frame is taken with it.
StartResult FrameReader::readHeader() {
    std::string line(y4mMagic);
    char byte = '\0';
    while (line.back() != '\n' && line.size() < y4mLineLimit) {
        ssize_t got = readBytes(&byte, 1);
        if (got < 0)
            return StartResult::readFailed;
        if (got == 0)
            break;
        line += byte;
    }
    if (line.back() != '\n')
        return StartResult::badHeader;
    return takeHeader(line);
}

StartResult FrameReader::takeHeader(const std::string &line) {
    if (!parseY4mHeader(line, header_))
        return StartResult::badHeader;
    y4m_ = true;
    position_ = static_cast<off_t>(line.size());
    wholeRecordsEnd_ = position_;
    layout_.headerBytes = position_;
    layout_.prefixBytes = static_cast<off_t>(bareFrameLine.size());
    return StartResult::y4m;
}

ssize_t FrameReader::readBytes(void *into, size_t length) {
    auto *bytes = static_cast<unsigned char *>(into);
    const size_t taken = std::min(length, pending_.size());
    std::memcpy(bytes, pending_.data(), taken);
    pending_.erase(0, taken);
    ssize_t more = 0;
    if (taken < length) {
        more = regular_ ? file_.readFullAt(bytes + taken, length - taken, position_ + taken)
                        : file_.readFull(bytes + taken, length - taken);
        if (more < 0)
            return -1;
    }
    position_ += static_cast<off_t>(taken) + more;
    return static_cast<ssize_t>(taken) + more;
}

ReadResult FrameReader::readFrameLine() {
    std::string line(bareFrameLine.size(), '\0');
    ssize_t got = readBytes(line.data(), line.size());
    if (got < 0)
        return ReadResult::readFailed;
    bool atEnd = static_cast<size_t>(got) < line.size();
    line.resize(static_cast<size_t>(got));
    while (true) {
        switch (scanFrameLine(line, atEnd).kind) {
        case FrameLineScan::complete:
            return ReadResult::frame;
        case FrameLineScan::cutShort:
            return ReadResult::ended;
        case FrameLineScan::corrupt:
            return ReadResult::corrupt;
        case FrameLineScan::needMore:
            break;
        }
        char byte = '\0';
        got = readBytes(&byte, 1);
        if (got < 0)
            return ReadResult::readFailed;
        if (got == 0)
            atEnd = true;
        else
            line += byte;
    }
}

// A regular file ends where its size, as fstat gave it, says; a size of 0
// says nothing for files of /proc and /sys, which are read to their end. A
// y4m record cut short is read all the same, as it may be corrupt rather
// than cut.
bool FrameReader::endsBeforeRecord() const {
    if (!regular_ || size_ == 0)
        return false;
    const off_t left = size_ - position_;
    return y4m_ ? left <= 0 : left < layout_.frameBytes;
}

// Up to the next frame's bytes: `ended` where the input ends before another
// record, else past the record's FRAME line, if it has one.
ReadResult FrameReader::readUpToFrame() {
    if (endsBeforeRecord())
        return ReadResult::ended;
    return y4m_ ? readFrameLine() : ReadResult::frame;
}

ReadResult FrameReader::readFrame(unsigned char *frame) {
    const ReadResult upToFrame = readUpToFrame();
    if (upToFrame != ReadResult::frame)
        return upToFrame;
    const size_t frameBytes = static_cast<size_t>(layout_.frameBytes);
    ssize_t got = readBytes(frame, frameBytes);
    if (got < 0)
        return ReadResult::readFailed;
    if (static_cast<size_t>(got) != frameBytes)
        return ReadResult::ended;
    wholeRecordsEnd_ = position_;
    return ReadResult::frame;
}

ReadResult FrameReader::frameInFile(off_t &frameAt) {
    const ReadResult upToFrame = readUpToFrame();
    if (upToFrame != ReadResult::frame)
        return upToFrame;
    if (size_ - position_ < layout_.frameBytes)
        return ReadResult::ended;
    frameAt = position_;
    return ReadResult::frame;
}

ReadResult FrameReader::skipFrames(int64_t count, unsigned char *buffer, int64_t &skipped) {
    skipped = 0;
    while (skipped < count) {
        int64_t passable = recordsInKernelReach(count - skipped);
        if (passable > 0) {
            passRecords(passable);
            skipped += passable;
            continue;
        }
        ReadResult result = regular_ ? skipFrameInFile() : readFrame(buffer);
        if (result != ReadResult::frame)
            return result;
        ++skipped;
    }
    return ReadResult::frame;
}

// A frame of a regular file after a FRAME line with parameters: its bytes
// need no reading to be passed over.
ReadResult FrameReader::skipFrameInFile() {
    off_t frameAt = 0;
    ReadResult result = frameInFile(frameAt);
    if (result == ReadResult::frame)
        passFrame();
    return result;
}

int64_t FrameReader::recordsInKernelReach(int64_t wanted) const {
    if (!regular_ || !pending_.empty())
        return 0;
    const off_t record = layout_.recordBytes();
    if (!y4m_)
        return std::min<int64_t>(wanted, std::max<off_t>(0, size_ - position_) / record);
    int64_t records = 0;
    char line[bareFrameLine.size()];
    for (off_t at = position_; records < wanted && size_ - at >= record; at += record) {
        if (file_.readFullAt(line, sizeof line, at) != static_cast<ssize_t>(sizeof line) ||
            std::string_view(line, sizeof line) != bareFrameLine)
            break;
        ++records;
    }
    return records;
}
