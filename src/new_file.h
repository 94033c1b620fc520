// A new file made in a folder beside a name, written, and put in place
// under the name once it is finished: unnamed where the file system makes
// such files (it goes with the run however the run ends), else under a
// hidden name. The output and the checksum file are both made so. The
// steps that name or remove the file are async-signal-safe, so that a stop
// signal's handler can take them too.
#pragma once

#include "output_site.h"
#include "owned_file.h"

#include <atomic>
#include <cstdint>
#include <string>

// Everything a stop signal's step reads, made before the step may read it
// and left alone after: descriptors, and names whose characters are in
// place.
struct NewFilePlacement {
    int file = -1;   // the new file
    int folder = -1; // the output's folder
    std::string name;
    // "/proc/self/fd/N" of an unnamed new file, which linkat gives a name
    // through; "" for a hidden one.
    std::string unnamedPath;
    std::string hiddenName; // the hidden new file's name
    NamingMethod naming = NamingMethod::link;
    bool outputExisted = false; // kept as it was unless the join is complete
    int64_t reservedBytes = 0;  // room reserved for the join; 0 for none
    // The join has begun to write into the new file: before, a stop (in a
    // dry run, say) leaves no new output.
    std::atomic<bool> written{false};
};

// Makes the new file in `folder` for `name`, unnamed where the file system
// makes such files, else hidden, and fills `placement` (the file's
// descriptor stays `file`'s). Not open where neither can be made; errno
// says why.
OwnedFile makeNewFile(int folder, const std::string &name, NewFilePlacement &placement);

// How a hidden new file can take a name no file has, tried on the file
// itself; an unnamed one is linked, which never replaces. Signals are held
// while the hidden name changes.
NamingMethod learnNaming(NewFilePlacement &placement);

// The new file takes its name, which no file may have; false where it
// cannot. Async-signal-safe.
bool nameNewFile(const NewFilePlacement &placement);
// The finished file over the name's existing file. False where that fails,
// and the file is then no longer under a hidden name.
bool replaceWithNewFile(NewFilePlacement &placement);
// The finished file put over the name's existing file so that the old one
// can still be had back: swapped with it (renameat2 with RENAME_EXCHANGE),
// the old file then under the hidden name until swapBack or
// removeReplaced; where the file system cannot swap, renamed over it, and
// `swapped` is false. False where neither can be done.
bool swapInNewFile(NewFilePlacement &placement, bool &swapped);
// After swapInNewFile swapped: the old file under the name again, the new
// one under the hidden name, then removed. False where the swap fails.
bool swapBack(const NewFilePlacement &placement);
// After swapInNewFile swapped: the old file, now under the hidden name,
// goes.
void removeReplaced(const NewFilePlacement &placement);
// A new file the name was taken from during the join, given the hidden name
// (an unnamed one is linked to it) so that it is kept; false where it
// cannot be.
bool keepUnderHiddenName(NewFilePlacement &placement);
// Chooses now a free hidden name for an unnamed file, so that a stop
// signal's step can put it over an existing file without making a name.
void chooseHiddenName(NewFilePlacement &placement);
// A stop signal's way to put the new file over the name's existing file:
// an unnamed one linked to the hidden name chooseHiddenName chose first.
// Async-signal-safe.
bool replaceWithNewFileOnStop(const NewFilePlacement &placement);
// An unnamed file goes with its last descriptor; a hidden one by its name.
// Async-signal-safe.
void removeNewFile(const NewFilePlacement &placement);
// Room reserved and not written is given back. Async-signal-safe.
void giveBackReservedRoom(const NewFilePlacement &placement);
// A stop signal's step for a new file (context: its placement): an
// existing file under the name stays as it was, a new one is named with
// what was written, or removed where nothing was.
void settleNewFileOnStop(const void *context);
