// Where the output goes, the file the join is written into, and putting
// that file in place. A regular file is written beside the output, in its
// folder, and takes the output's name with one rename once the join is
// complete: until then every reader of the name sees the old file whole,
// and a join that fails or is interrupted leaves it exactly as it was. A
// new output is put in place with the whole frames written when the join
// ends, however it ends. Where a rename cannot serve, the output is
// written in place, as openOutput opens it.
#pragma once

#include "owned_file.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

// How the output is written.
enum class OutputWay {
    replace,        // an existing regular file, replaced once the join is complete
    create,         // no file has the name yet: it gets one when the join ends
    standardOutput, // "-", written where it stands
    descriptorName, // /dev/stdout, /dev/fd/N, /proc/self/fd/N: a file the caller opened
    fifo,
    device,
    hardLinks,          // replacing it would cut its other names off
    mountPoint,         // a file mounted on its name, which no rename replaces
    othersInSticky,     // another user's file in a sticky folder, which we may not replace
    folderTakesNoFiles, // the run may not make a file beside it
    unusable, // a directory, a socket, a missing folder: opened in place, to fail as before
};

// Where the output's name leads, found without creating anything or
// opening anything for writing: how it is written, and the folder and name
// of the file it stands for, symlinks at its end followed.
struct OutputSite {
    OutputWay way = OutputWay::unusable;
    std::string folder;
    std::string name;
    std::string symlinkTarget; // where a symlink led; "" when the name is none
    nlink_t links = 0;         // of an existing file
    uint32_t fileSystem = 0;   // the folder's statfs magic number; 0 when not known
    int64_t freeBytes = -1;    // free to an ordinary user, as df says; -1 when not known
    int64_t heldBytes = 0;     // the blocks of a file written in place, freed as it is cut

    bool writtenBeside() const {
        return way == OutputWay::replace || way == OutputWay::create;
    }
};

OutputSite lookAtOutput(const std::string &outputName);

// Whether files on a file system of this statfs magic number can share
// blocks (XFS, btrfs), so that a join may take no room of its own.
bool sharesBlocks(uint32_t fileSystem);

// What a stop signal needs to settle the file written beside the output,
// prepared before the signal can come.
struct OutputPlacement;

// From the handler of a stop signal, with async-signal-safe calls only: an
// existing output stays as it was and the new file goes; a new output gets
// the whole frames written.
void settleAfterStop(const OutputPlacement &placement);

class OutputFile {
  public:
    // Takes the output as `site` says: a new file beside it, with the mode
    // (and, as root, the owner) of the one it replaces, or the output itself
    // in place. Not open when it cannot be had: another run holds it, or no
    // new file can be made beside an existing output (no free inode), which
    // is never cut to be written in place instead.
    OutputFile(const OutputSite &site, const std::string &outputName);
    // Settles an output not settled, as a failed join.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool isOpen() const {
        return file_.isOpen();
    }
    // Why the output could not be had, as an errno value: EWOULDBLOCK or
    // EADDRINUSE where another run holds it; 0 when open.
    int openError() const {
        return openError_;
    }
    // A descriptor of the file the join is written into, for its writer;
    // not open when none can be had.
    OwnedFile forWriting() const;
    // Reserves `bytes` for the new file before the join, where its file
    // system cannot share blocks and reserving pays, so that a full disk
    // is met before a frame is copied; false when there is not the room.
    bool reserve(int64_t bytes);
    // Once the join and its writer are done: when `complete`, the new file
    // takes the output's name; else an existing output stays as it was and
    // a new one gets the whole frames written. False when the new file
    // cannot be put in place. Nothing to do for an output written in place.
    bool settle(bool complete);

  private:
    enum class Opening { beside, inPlace, refused };
    Opening openBeside(const OutputSite &site);
    bool makeNewFile(const OutputSite &site, OutputPlacement &placement);
    Opening holdExisting(const OutputSite &site);
    void dropNewFile();

    OwnedFile file_;     // the file the join is written into
    OwnedFile folder_;   // the output's folder, for a file written beside it
    OwnedFile existing_; // an output being replaced, held against other runs
    OwnedFile nameHold_; // the output's name, held against other runs
    std::unique_ptr<OutputPlacement> placement_; // until settled; none in place
    int openError_ = 0;
};
