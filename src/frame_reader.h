// An input read as a stream of frames: raw video, or y4m, told apart by how
// the input starts.
#pragma once

#include "owned_file.h"
#include "sample_check.h"
#include "stream_layout.h"
#include "y4m_format.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

enum class StartResult { raw, y4m, badHeader, readFailed };
enum class ReadResult { frame, ended, corrupt, readFailed };

class FrameReader {
  public:
    explicit FrameReader(OwnedFile file) : file_(std::move(file)) {}

    // Reads how the input starts: a y4m header, or the first bytes of a raw
    // frame, which are then kept for the first frame. `info` is the input's
    // fstat. This, or startAsLookedAt, comes before any other call, and
    // setFrameBytes before any read of frames.
    StartResult start(const struct stat &info);
    StartResult start();
    // For a regular file whose start the look read already: takes what it
    // showed (its y4m header, or null for raw) instead of reading it again.
    void startAsLookedAt(const struct stat &info, const Y4mHeader *header);
    bool isY4m() const {
        return y4m_;
    }
    // Of a regular file: the bytes its start read gave, up to
    // max(y4mLineLimit, startSampleBytes), for the sample hint of a raw
    // one and the digest of either's start.
    const std::string &startBytes() const {
        return startBytes_;
    }
    const Y4mHeader &header() const {
        return header_;
    }
    // The length of each frame: the join's.
    void setFrameBytes(size_t frameBytes) {
        layout_.frameBytes = static_cast<off_t>(frameBytes);
    }
    size_t frameBytes() const {
        return static_cast<size_t>(layout_.frameBytes);
    }

    // The next frame into `frame`. `ended` when the input ends, a frame cut
    // short included; `corrupt` when a y4m input holds something other than
    // a FRAME line where one should start.
    ReadResult readFrame(unsigned char *frame);
    // Passes over up to `count` frames; `skipped` says how many there were.
    // `buffer` takes frames of a pipe, which cannot be passed over without
    // reading them; a regular file needs none.
    ReadResult skipFrames(int64_t count, unsigned char *buffer, int64_t &skipped);

    // For a regular file: how many of the next `wanted` records lie whole in
    // the file with a bare FRAME line each, so that the kernel can move them
    // as they are; 0 for anything else.
    int64_t recordsInKernelReach(int64_t wanted) const;
    // For a regular file of known size: reads the next record's FRAME line,
    // if it has one, and gives in `frameAt` where its frame's bytes lie, so
    // that the kernel can move them; passFrame then counts the frame read.
    // `ended` when no whole frame is left.
    ReadResult frameInFile(off_t &frameAt);
    void passFrame() {
        position_ += layout_.frameBytes;
        wholeRecordsEnd_ = position_;
    }
    // Back to the end of the last whole record, so that a frame the kernel
    // could not move is read again.
    void backToWholeRecord() {
        position_ = wholeRecordsEnd_;
    }
    bool hasKnownSize() const {
        return regular_ && size_ > 0 && pending_.empty();
    }
    // Passes over records that the kernel moved.
    void passRecords(int64_t count) {
        position_ += count * layout_.recordBytes();
        wholeRecordsEnd_ = position_;
    }
    // Where the last whole record read or passed over ends (the header's end
    // before the first).
    off_t wholeRecordsEnd() const {
        return wholeRecordsEnd_;
    }

    bool isRegular() const {
        return regular_;
    }
    // The device of the input's file system, as its fstat gave it.
    dev_t device() const {
        return device_;
    }
    int fd() const {
        return file_.fd();
    }
    // The file read, given back once reading is done.
    OwnedFile takeFile() {
        return std::move(file_);
    }
    off_t position() const {
        return position_;
    }
    const StreamLayout &layout() const {
        return layout_;
    }

  private:
    ssize_t readBytes(void *into, size_t length);
    void takeFileInfo(const struct stat &info);
    StartResult startOfFile();
    StartResult readHeader();
    StartResult takeHeader(const std::string &line);
    bool endsBeforeRecord() const;
    ReadResult readUpToFrame();
    ReadResult readFrameLine();
    ReadResult skipFrameInFile();

    OwnedFile file_;
    bool regular_ = false;
    dev_t device_ = 0;
    off_t size_ = 0; // of a regular file, when the reading started
    bool y4m_ = false;
    Y4mHeader header_;
    std::string pending_; // bytes read from a pipe to tell raw from y4m
    std::string startBytes_;
    off_t position_ = 0; // of the next byte to read, from the input's start
    off_t wholeRecordsEnd_ = 0;
    StreamLayout layout_;
};
