// The file the frame checksums (--framemd5) are written into. It is an
// output like the join's: a regular file is written beside itself and takes
// its name when the join ends, so that a reader never sees half a list, and
// then lists exactly the frames the output holds; "-" is standard output.
#pragma once

#include "frame_hashing.h"
#include "output_site.h"
#include "owned_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// What a stop signal needs to settle the checksums, made before it can come.
struct ChecksumPlacement;

class ChecksumFile {
  public:
    ChecksumFile();
    // A file beside the name not yet put in place goes.
    ~ChecksumFile();
    ChecksumFile(const ChecksumFile &) = delete;
    ChecksumFile &operator=(const ChecksumFile &) = delete;

    // Makes the file the checksums are written into: standard output for
    // "-"; a file beside `name`, in its folder, where the name is a regular
    // file or none; else the name itself (a FIFO, a device), opened where it
    // stands. 0, or the error that keeps it from being written.
    int open(const std::string &name, const OutputSite &site);
    // Where the frame lines start counting, and what each says of its size.
    void startLines(int64_t firstIndex, size_t frameBytes) {
        nextIndex_ = firstIndex;
        frameBytes_ = frameBytes;
    }
    const std::string &name() const {
        return name_;
    }
    // Appends text; false when it cannot be written whole.
    bool write(const std::string &text);
    // Appends the next frame's line.
    bool writeFrame(const FrameDigest &digest);

    // From now until it is settled, a stop signal removes the file written
    // beside the name, until its list has begun.
    void guardOnSignals();
    // Its header is written: from now on a stop signal puts it in place,
    // unless `keptAsItWas` (the output it lists stays as it was on a stop,
    // and so does the list).
    void listHasBegun(bool keptAsItWas);
    // Puts the file written beside the name in place (its data on the disk
    // first with `sync`), or removes it when `keptAsItWas` or its list has
    // not begun; closes it. False when that fails.
    bool settle(bool keptAsItWas, bool sync);

  private:
    void stopGuarding();

    OwnedFile file_;
    std::string name_;
    std::string beside_; // the file written beside the name; empty when in place
    std::string placed_; // the path it is renamed to: the name, its symlinks followed
    std::unique_ptr<ChecksumPlacement> placement_;
    bool guarded_ = false;
    bool listed_ = false;
    bool regular_ = false;
    off_t end_ = 0;
    int64_t nextIndex_ = 0;
    size_t frameBytes_ = 0;
};
