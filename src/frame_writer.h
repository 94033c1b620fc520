// The output written as a stream of frames: a header, then records of a
// prefix and a frame. The writer alone knows where its last whole record
// ends, and so how far the output may be cut back.
#pragma once

#include "owned_file.h"
#include "stream_layout.h"

#include <cstdint>
#include <string>

class FrameWriter {
  public:
    // `file` is empty, as openOutput leaves it: the header goes at offset 0
    // and records after it. `prefix` goes before every frame; the layout is
    // handed to the signal handling at once, so that an interruption also
    // cuts to whole records. Nothing is written until the first record or
    // the close.
    FrameWriter(OwnedFile file, std::string header, std::string prefix, size_t frameBytes);
    ~FrameWriter();
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    // Writes the header, once: the first record, or the close, asks for it.
    bool writeHeader();
    // A prefix and a frame; on a failure the output is cut back to its last
    // whole record.
    bool writeRecord(const unsigned char *frame);
    // Takes in records that the kernel moved.
    void passRecords(int64_t count) {
        position_ += count * layout_.recordBytes();
    }
    // Cuts away everything after the last whole record.
    bool cutToWholeRecords();
    // Closes the output; false when that fails, which may mean lost data.
    bool close();

    const OwnedFile &file() const {
        return file_;
    }
    bool isRegular() const {
        return regular_;
    }
    blksize_t blockSize() const {
        return blockSize_;
    }
    off_t position() const {
        return position_;
    }
    const StreamLayout &layout() const {
        return layout_;
    }

  private:
    bool writePrefix();
    bool writeAt(const void *bytes, size_t length, off_t offset);

    OwnedFile file_;
    std::string header_;
    std::string prefix_;
    StreamLayout layout_;
    bool regular_ = false;
    blksize_t blockSize_ = 0;
    bool headerWritten_ = false;
    off_t position_ = 0; // where the last whole record ends
};
