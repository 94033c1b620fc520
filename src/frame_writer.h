// The output written as a stream of frames: a header, then records of a
// prefix and a frame. The writer alone moves the output's position, by its
// own writes and by moves inside the kernel from a reader, and so alone
// knows where its last whole record ends and how far the output may be cut
// back.
#pragma once

#include "copy_method.h"
#include "frame_reader.h"
#include "kernel_copy.h"
#include "owned_file.h"
#include "stream_layout.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>

// Where a guarded output's whole records end, for a stop signal's step to
// cut it back to: the records its writer last said were whole, and those a
// move under way inside the kernel (record after record, in order) has
// completed since.
struct WholeRecordsMark {
    std::atomic<int> fd{-1};
    std::atomic<off_t> wholeEnd{0};
    std::atomic<off_t> recordBytes{0}; // 0 where no record is under way
};

class FrameWriter {
  public:
    // Writes go where `file` stands: the header there, records after it, as
    // for an empty file, or standard output appended to (with no header,
    // where it continues a y4m stream there). `prefix` goes before every frame. Nothing is written
    // until the first record or the close.
    FrameWriter(OwnedFile file, std::string header, std::string prefix, size_t frameBytes);
    // Leaves the output's offset after the last whole record, as close()
    // does, and takes the output back from the signal handling.
    ~FrameWriter();
    FrameWriter(const FrameWriter &) = delete;
    FrameWriter &operator=(const FrameWriter &) = delete;

    // Hands the output to the signal handling, which cuts it back to the
    // last whole record on a stop signal, until the close or destruction.
    void guardOnSignals();

    // Writes the header, once: the first record, or the close, asks for it.
    bool writeHeader();
    // A prefix and a frame; on a failure the output is cut back to its last
    // whole record.
    bool writeRecord(const unsigned char *frame);
    // Takes back the last record written, as a record whose checksum line
    // could not be written must not stay: cut off a regular file; false
    // where it cannot be (a pipe, which cannot be cut back).
    bool dropLastRecord();
    // `count` frames back to back in one write, for records without a
    // prefix; on a failure the output is cut back to its last whole record.
    bool writeFrames(const unsigned char *frames, int64_t count);

    enum class KernelMove { allMoved, noneInReach, stopped, cutFailed };
    // Moves up to `wanted` records of `reader` inside the kernel by `method`
    // (kernel or pipe), where both ends lay records out alike; `moved` says
    // how many it moved whole, which the reader has yet to pass. It stops at
    // the first record it cannot move whole, for whatever reason, and leaves
    // the output at its last whole record, so that a copy through a buffer
    // can go on from there.
    KernelMove moveInKernel(const FrameReader &reader, int64_t wanted, CopyMethod method,
                            int64_t &moved);
    // Whether records can be moved into this output inside the kernel: a
    // regular file not opened for appending, laid out as `reader`.
    bool takesKernelMovesFrom(const FrameReader &reader) const;
    // Writes a record's prefix and moves the frame at `frameAt` of
    // `reader`'s file into it inside the kernel by `method`; a frame
    // not moved whole is cut away again (`stopped`).
    KernelMove moveFrameInKernel(const FrameReader &reader, off_t frameAt, CopyMethod method);
    // Whether frames can be moved one at a time into this output inside the
    // kernel, whatever the two layouts: a regular file not opened for
    // appending, from a regular file of known size.
    bool takesKernelFramesFrom(const FrameReader &reader) const;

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
    // The statfs magic number of the output's file system; 0 when unknown.
    uint32_t fileSystem() const {
        return fileSystem_;
    }
    // Where the run's writing began: 0, or where standard output stood.
    off_t startOffset() const {
        return start_;
    }
    const StreamLayout &layout() const {
        return layout_;
    }

  private:
    bool placeOffsetAfterRecords();
    void recordsEndAt(off_t end);
    off_t recordsUnderWay() const;
    void stopGuarding();
    bool writePrefix();
    bool writeAt(const void *bytes, size_t length, off_t offset);
    off_t moveBytes(CopyMethod method, int inFd, off_t inPos, off_t outPos, off_t length);

    OwnedFile file_;
    KernelCopy kernelCopy_;
    std::string header_;
    std::string prefix_;
    StreamLayout layout_;
    bool regular_ = false;
    bool appending_ = false;
    blksize_t blockSize_ = 0;
    uint32_t fileSystem_ = 0;
    bool headerWritten_ = false;
    bool guarded_ = false;
    WholeRecordsMark mark_; // what a stop signal's step reads
    off_t start_ = 0;       // where the run's writing began: 0, or where standard output stood
    off_t position_ = 0;    // where the last whole record ends
};

// Where a writer of `fd` would begin: at the end of a regular file appended
// to, at the offset of any other regular file, at 0 for anything else.
off_t writingStartOf(int fd);
