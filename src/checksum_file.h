// The file the frame checksums (--framemd5) are written into. It is an
// output like the join's, made by the same steps: a regular file is written
// as a new file beside its name (unnamed where the file system makes such
// files, so that a killed run leaves nothing), with the owner, group and
// mode of the file it replaces, and takes its name when the join ends, so
// that a reader never sees half a list; it then lists exactly the frames
// the output holds. Where the owner, group or mode cannot be given to a new
// file, it is written in place, as the output is; "-" is standard output.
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
    // A new file not yet put in place goes.
    ~ChecksumFile();
    ChecksumFile(const ChecksumFile &) = delete;
    ChecksumFile &operator=(const ChecksumFile &) = delete;

    // Makes the file the checksums are written into: standard output for
    // "-"; a new file beside `name`, in its folder, where the name is a
    // regular file or none; else the name itself (a FIFO, a device, or a
    // file whose owner, group or mode a new file cannot take), opened where
    // it stands and cut only when the list begins. 0, or the error that
    // keeps it from being written.
    int open(const std::string &name, const OutputSite &site);
    // What of the file it replaces a new file could not take ("owner",
    // "group" or "mode"), so that it is written in place; empty otherwise.
    const std::string &attributeNotKept() const {
        return attributeNotKept_;
    }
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
    // Makes the list whole before anything changes hands: on the disk too
    // with `sync`, and closed, so that a late write error (a share reports
    // one when the file is closed) is met while the output and the list can
    // still both stay as they were. A new file is given its hidden name
    // first, as it cannot be named once closed. False when that fails.
    bool finish(bool sync);
    // Puts the new file in place, or removes it when `keptAsItWas` or its
    // list has not begun or was not finished; closes what is still open.
    // False when it cannot be put in place or closed.
    bool settle(bool keptAsItWas);

  private:
    int openBeside(const OutputSite &site);
    int openInPlace(const std::string &name);
    void stopGuarding();
    void dropNewFile();

    OwnedFile file_;
    OwnedFile folder_; // of a new file
    std::string name_;
    std::string attributeNotKept_;
    std::unique_ptr<ChecksumPlacement> placement_; // of a new file, until settled
    bool guarded_ = false;
    bool listed_ = false;
    bool finished_ = false;
    bool regular_ = false;    // written at offsets, so that a failed line can go
    bool cutPending_ = false; // a file written in place, cut when the list begins
    off_t end_ = 0;
    int64_t nextIndex_ = 0;
    size_t frameBytes_ = 0;
};
