// Where the output's name leads, and how the join is written there: decided
// once, before the join, for the run and the dry run alike, from what the
// name leads to and from what making a new file beside it showed.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// What the output's name leads to, its symlinks followed.
enum class OutputTarget {
    standardOutput, // "-"
    descriptorName, // /dev/stdout, /dev/fd/N, /proc/self/fd/N: a file the caller opened
    nothing,        // no file yet, in a folder that is there
    regular,
    fifo,
    device,
    unusable, // a directory, a socket, a missing folder, a name too long: `error` says why
};

// How the output is written: beside it and renamed, in place for one of
// the reasons listed, or not at all.
enum class OutputWay {
    replace, // an existing regular file, replaced once the join is complete
    create,  // no file has the name yet: it gets one when the join ends
    standardOutput,
    descriptorName,
    fifo,
    device,
    hardLinks,          // replacing it would cut its other names off
    mountPoint,         // a file mounted on its name, which no rename replaces
    othersInSticky,     // another user's file in a sticky folder, which we may not replace
    folderTakesNoFiles, // the run may not make a file beside it
    attributesNotKept,  // a new file there cannot take its owner, group or mode
    refused,            // it cannot be written: `error` says why
};

// How a finished new file takes a name no file has: where the file system
// can do neither a rename that refuses to replace nor a link (exFAT, many
// FUSE file systems), a rename once the name is seen to be free.
enum class NamingMethod { link, renameNoReplace, renameIfFree };

// What making a new file beside the output showed its file system can do.
struct NewFileTrial {
    bool tried = false;
    int error = 0; // why no new file could be made; 0 when one was
    // Why the existing output cannot be opened for writing, or EWOULDBLOCK
    // where another run holds it; 0 when it could be.
    int existingError = 0;
    bool unnamed = false;
    NamingMethod naming = NamingMethod::link;
    // What of the existing output the new file could not take: "owner",
    // "group" or "mode"; empty when it took them all.
    std::string attributeNotKept;
};

// The room on the file system of a folder, as statvfs reports it to a user
// without privilege (f_bavail, as df shows it), in its f_frsize blocks.
struct FreeRoom {
    dev_t device = 0;       // the folder's; 0 when it cannot be asked
    int64_t bytes = -1;     // -1 when not known: statvfs fails, or reports no blocks at all
    int64_t blockBytes = 1; // a file takes a whole number of these

    bool known() const {
        return bytes >= 0;
    }
};

FreeRoom freeRoomIn(const std::string &folder);

// The room a file of `bytes` takes there: its whole blocks.
int64_t inWholeBlocks(int64_t bytes, int64_t blockBytes);

struct OutputSite {
    OutputTarget target = OutputTarget::unusable;
    OutputWay way = OutputWay::refused;
    int error = 0;             // why the output cannot be written, as errno
    std::string folder;        // of the file the name stands for
    std::string name;          // its last part
    std::string symlinkTarget; // where a symlink led; "" when the name is none
    // What the name leads to, where it exists; standard output's file for
    // "-".
    bool exists = false;
    struct stat file = {};
    bool mountedOn = false;      // a file mounted on its name
    bool othersInSticky = false; // another user's, in a sticky folder, to a user not root
    uint32_t fileSystem = 0;     // the folder's statfs magic number; 0 when not known
    int64_t freeBytes = -1;      // free to a user without privilege; -1 when not known
    int64_t heldBytes = 0;       // the blocks of a file written in place, freed as it is cut
    NewFileTrial trial;

    bool writtenBeside() const {
        return way == OutputWay::replace || way == OutputWay::create;
    }
};

// Looks at where the output's name leads without creating, opening or
// changing anything; the way is left to chooseOutputWay.
OutputSite lookAtOutput(const std::string &outputName);

// The one choice of how the output is written, from what the name leads
// to and, where a new file beside it was tried, what that showed. Without
// a trial, a file the join could be written beside comes out as replace or
// create: a trial then says whether it can.
OutputWay chooseOutputWay(const OutputSite &site);

// Whether the output written this way takes room on a file system: a file
// the run makes or cuts does, a stream does not.
bool takesRoom(OutputWay way);

// Whether files on a file system of this statfs magic number can share
// blocks (XFS, btrfs), so that a join may take no room of its own.
bool sharesBlocks(uint32_t fileSystem);

// Why a refused output cannot be written, as errno.
int refusalError(const OutputSite &site);
