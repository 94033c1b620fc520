#include "frame_reader.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

StartResult FrameReader::start() {
    struct stat info;
    if (fstat(file_.fd(), &info) != 0)
        return StartResult::readFailed;
    regular_ = S_ISREG(info.st_mode);
    size_ = info.st_size;

    std::string first(y4mMagic.size(), '\0');
    ssize_t got = readBytes(first.data(), first.size());
    if (got < 0)
        return StartResult::readFailed;
    first.resize(static_cast<size_t>(got));
    if (first == y4mMagic)
        return readHeader();
    // A regular file is read again from its start; a pipe cannot be.
    if (regular_)
        position_ = 0;
    else
        pending_ = first;
    return StartResult::raw;
}

// The rest of the header line, a byte at a time from a pipe, so that not a
// byte of the first frame is taken with it.
StartResult FrameReader::readHeader() {
    std::string line(y4mMagic);
    if (regular_) {
        line.resize(y4mLineLimit);
        ssize_t got = file_.readFullAt(line.data(), line.size(), 0);
        if (got < 0)
            return StartResult::readFailed;
        line.resize(static_cast<size_t>(got));
        size_t lineFeed = line.find('\n');
        line.resize(lineFeed == std::string::npos ? 0 : lineFeed + 1);
    } else {
        char byte = '\0';
        while (line.back() != '\n' && line.size() < y4mLineLimit) {
            ssize_t got = readBytes(&byte, 1);
            if (got < 0)
                return StartResult::readFailed;
            if (got == 0)
                break;
            line += byte;
        }
    }
    if (line.empty() || line.back() != '\n' || !parseY4mHeader(line, header_))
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

ReadResult FrameReader::readFrame(unsigned char *frame) {
    if (y4m_) {
        ReadResult line = readFrameLine();
        if (line != ReadResult::frame)
            return line;
    }
    const size_t frameBytes = static_cast<size_t>(layout_.frameBytes);
    ssize_t got = readBytes(frame, frameBytes);
    if (got < 0)
        return ReadResult::readFailed;
    if (static_cast<size_t>(got) != frameBytes)
        return ReadResult::ended;
    wholeRecordsEnd_ = position_;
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
    if (y4m_) {
        ReadResult line = readFrameLine();
        if (line != ReadResult::frame)
            return line;
    }
    struct stat info;
    if (fstat(file_.fd(), &info) != 0)
        return ReadResult::readFailed;
    if (info.st_size - position_ < layout_.frameBytes)
        return ReadResult::ended;
    position_ += layout_.frameBytes;
    wholeRecordsEnd_ = position_;
    return ReadResult::frame;
}

int64_t FrameReader::recordsInKernelReach(int64_t wanted) {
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
