#include "new_file.h"

#include "signals.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool refusesFlags(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// A name no other file in the folder has, starting with a dot so that
// listings pass over it: the output's name in it where that fits.
std::string hiddenNameFor(const std::string &name, int attempt) {
    std::string suffix = ".framesplice-" + std::to_string(getpid());
    if (attempt > 0)
        suffix += "-" + std::to_string(attempt);
    const std::string withName = "." + name + suffix;
    return withName.size() <= NAME_MAX ? withName : suffix;
}

constexpr int hiddenNameAttempts = 100;

// An unnamed file in the folder, which nothing but this run sees until it
// is linked, and which goes with the run however it ends. Not open where
// the file system makes none, or where /proc, the way to link it, is not
// there.
OwnedFile makeUnnamedFile(int folder, std::string &unnamedPath) {
    OwnedFile file(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666), "");
    struct stat opened, linked;
    if (!file.isOpen() || fstat(file.fd(), &opened) != 0)
        return OwnedFile();
    unnamedPath = "/proc/self/fd/" + std::to_string(file.fd());
    if (stat(unnamedPath.c_str(), &linked) != 0 || linked.st_ino != opened.st_ino ||
        linked.st_dev != opened.st_dev)
        return OwnedFile();
    return file;
}

// A hidden name already taken (left by a run killed with the same process
// number) is passed over for the next.
OwnedFile makeHiddenFile(int folder, const std::string &name, std::string &hiddenName) {
    for (int attempt = 0; attempt < hiddenNameAttempts; ++attempt) {
        hiddenName = hiddenNameFor(name, attempt);
        OwnedFile file(
            openat(folder, hiddenName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666), "");
        if (file.isOpen() || errno != EEXIST)
            return file;
    }
    return OwnedFile();
}

} // namespace

OwnedFile makeNewFile(int folder, const std::string &name, NewFilePlacement &placement) {
    placement.folder = folder;
    placement.name = name;
    OwnedFile file = makeUnnamedFile(folder, placement.unnamedPath);
    if (!file.isOpen()) {
        placement.unnamedPath.clear();
        file = makeHiddenFile(folder, name, placement.hiddenName);
    }
    placement.file = file.fd();
    return file;
}

namespace {

// An unnamed file takes a free hidden name, from which a rename puts it
// over the existing output: a link cannot replace a name.
bool linkUnnamedHidden(NewFilePlacement &placement) {
    for (int attempt = 0; attempt < hiddenNameAttempts; ++attempt) {
        placement.hiddenName = hiddenNameFor(placement.name, attempt);
        if (linkat(AT_FDCWD, placement.unnamedPath.c_str(), placement.folder,
                   placement.hiddenName.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

bool swapInNewFile(NewFilePlacement &placement, bool &swapped) {
    swapped = false;
    const bool unnamed = !placement.unnamedPath.empty();
    if (unnamed && !linkUnnamedHidden(placement))
        return false;
    if (renameat2(placement.folder, placement.hiddenName.c_str(), placement.folder,
                  placement.name.c_str(), RENAME_EXCHANGE) == 0) {
        swapped = true;
        return true;
    }
    if (renameat(placement.folder, placement.hiddenName.c_str(), placement.folder,
                 placement.name.c_str()) == 0)
        return true;
    (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
    return false;
}

bool swapBack(const NewFilePlacement &placement) {
    if (renameat2(placement.folder, placement.hiddenName.c_str(), placement.folder,
                  placement.name.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
    return true;
}

void removeReplaced(const NewFilePlacement &placement) {
    (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
}

bool keepUnderHiddenName(NewFilePlacement &placement) {
    if (placement.unnamedPath.empty())
        return true;
    if (!linkUnnamedHidden(placement))
        return false;
    // Named now: it no longer goes with the run.
    placement.unnamedPath.clear();
    return true;
}

void chooseHiddenName(NewFilePlacement &placement) {
    if (placement.unnamedPath.empty())
        return;
    for (int attempt = 0; attempt < hiddenNameAttempts; ++attempt) {
        placement.hiddenName = hiddenNameFor(placement.name, attempt);
        struct stat there;
        if (fstatat(placement.folder, placement.hiddenName.c_str(), &there, AT_SYMLINK_NOFOLLOW) !=
                0 &&
            errno == ENOENT)
            return;
    }
}

bool replaceWithNewFileOnStop(const NewFilePlacement &placement) {
    if (!placement.unnamedPath.empty() &&
        linkat(AT_FDCWD, placement.unnamedPath.c_str(), placement.folder,
               placement.hiddenName.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    if (renameat(placement.folder, placement.hiddenName.c_str(), placement.folder,
                 placement.name.c_str()) == 0)
        return true;
    (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
    return false;
}

// The finished file over the existing one.
bool replaceWithNewFile(NewFilePlacement &placement) {
    const bool unnamed = !placement.unnamedPath.empty();
    if (unnamed && !linkUnnamedHidden(placement))
        return false;
    if (renameat(placement.folder, placement.hiddenName.c_str(), placement.folder,
                 placement.name.c_str()) == 0)
        return true;
    (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
    return false;
}

namespace {

// A hidden new file takes the name only while no file has it, so that a
// file another program made under it meanwhile is not lost.
bool nameHiddenFile(const NewFilePlacement &placement) {
    const int folder = placement.folder;
    const char *name = placement.name.c_str();
    const char *hidden = placement.hiddenName.c_str();
    switch (placement.naming) {
    case NamingMethod::renameNoReplace:
        return renameat2(folder, hidden, folder, name, RENAME_NOREPLACE) == 0;
    case NamingMethod::link:
        if (linkat(folder, hidden, folder, name, 0) != 0)
            return false;
        (void)unlinkat(folder, hidden, 0);
        return true;
    case NamingMethod::renameIfFree: {
        // The file system can do no better: a file made in between the
        // look and the rename would be replaced.
        struct stat there;
        if (fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
            return false;
        return renameat(folder, hidden, folder, name) == 0;
    }
    }
    return false;
}

} // namespace

bool nameNewFile(const NewFilePlacement &placement) {
    if (placement.unnamedPath.empty())
        return nameHiddenFile(placement);
    return linkat(AT_FDCWD, placement.unnamedPath.c_str(), placement.folder, placement.name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// Room reserved and not written is given back before the file is put in
// place. Only then: a cut, even to the same length, makes ext4 write the
// whole file back when it is closed.
void giveBackReservedRoom(const NewFilePlacement &placement) {
    struct stat written;
    if (placement.reservedBytes > 0 && fstat(placement.file, &written) == 0 &&
        written.st_size < placement.reservedBytes)
        (void)ftruncate(placement.file, written.st_size);
}

// An unnamed file goes with its last descriptor; a hidden one by its name.
void removeNewFile(const NewFilePlacement &placement) {
    if (placement.unnamedPath.empty())
        (void)unlinkat(placement.folder, placement.hiddenName.c_str(), 0);
}

namespace {

// A new file with the whole frames written takes its name; where it
// cannot, it goes, so that no file is left beside the name.
void nameNewFileOrRemove(const NewFilePlacement &placement) {
    giveBackReservedRoom(placement);
    if (!nameNewFile(placement))
        removeNewFile(placement);
}

} // namespace

// What a stop leaves: an existing file as it was, a new one with the
// whole frames written (the writer's step has cut it back to them).
void settleNewFileOnStop(const void *context) {
    const auto &placement = *static_cast<const NewFilePlacement *>(context);
    if (placement.outputExisted || !placement.written.load())
        removeNewFile(placement);
    else
        nameNewFileOrRemove(placement);
}

// How a hidden new file can take a name no file has: by a rename that
// refuses to replace, else by a link, else by a rename once the name is
// seen to be free. Each is tried on the hidden file itself.
NamingMethod learnNaming(NewFilePlacement &placement) {
    if (!placement.unnamedPath.empty())
        return placement.naming = NamingMethod::link;
    const int folder = placement.folder;
    for (int attempt = 1; attempt < hiddenNameAttempts; ++attempt) {
        const std::string next = hiddenNameFor(placement.name, attempt);
        if (next == placement.hiddenName)
            continue;
        {
            // The stop step reads the hidden name: it changes with signals held.
            SignalsBlocked blocked;
            if (renameat2(folder, placement.hiddenName.c_str(), folder, next.c_str(),
                          RENAME_NOREPLACE) == 0) {
                placement.hiddenName = next;
                return placement.naming = NamingMethod::renameNoReplace;
            }
        }
        if (errno == EEXIST)
            continue;
        if (!refusesFlags(errno))
            break;
        if (linkat(folder, placement.hiddenName.c_str(), folder, next.c_str(), 0) == 0) {
            (void)unlinkat(folder, next.c_str(), 0);
            return placement.naming = NamingMethod::link;
        }
        if (errno != EEXIST)
            break;
    }
    return placement.naming = NamingMethod::renameIfFree;
}
