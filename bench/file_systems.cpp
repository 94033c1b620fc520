#include "file_systems.h"

#include "mounts.h"
#include "scenarios.h"

#include <cerrno>
#include <cstring>
#include <linux/magic.h>
#include <stdexcept>
#include <sys/statfs.h>

namespace bench {

namespace {

// Room for a measured file system: inputs of 1 GB and six outputs as big.
const long fileSystemBytes = 12L << 30;

FileSystemKind kindNamed(const std::string &name) {
    const std::pair<const char *, FileSystemKind> named[] = {{"ext4", FileSystemKind::ext4},
                                                             {"tmpfs", FileSystemKind::tmpfs},
                                                             {"xfs", FileSystemKind::xfs},
                                                             {"btrfs", FileSystemKind::btrfs}};
    for (const auto &[known, kind] : named) {
        if (name == known)
            return kind;
    }
    throw std::runtime_error("no file system named " + name);
}

} // namespace

// A directory on one kind of file system: ext4 is the parent directory's
// own where that is ext4; everything else is mounted for the run, tmpfs
// directly, XFS, btrfs and ext4 from a sparse image file. Members go in
// reverse order, so the mount goes before the mount point.
class MeasuredFileSystem {
  public:
    MeasuredFileSystem(const std::string &kind, const std::string &parent) {
        struct statfs parentInfo;
        if (kind == "ext4" && statfs(parent.c_str(), &parentInfo) == 0 &&
            parentInfo.f_type == EXT4_SUPER_MAGIC) {
            directory = parent;
            return;
        }
        const FileSystemKind named = kindNamed(kind);
        mountPoint = std::make_unique<WorkDir>(parent);
        directory = mountPoint->root;
        mounted = std::make_unique<TestMount>(named, directory, parent, fileSystemBytes);
        if (!mounted->mounted())
            throw std::runtime_error("cannot mount " + kind + " (needs root): " + mounted->why());
    }
    MeasuredFileSystem(const MeasuredFileSystem &) = delete;
    MeasuredFileSystem &operator=(const MeasuredFileSystem &) = delete;

    std::string directory;

  private:
    std::unique_ptr<WorkDir> mountPoint;
    std::unique_ptr<TestMount> mounted;
};

std::string Pairing::name() const {
    return input == output ? input : input + ">" + output;
}

const Pairing everyPairing[10] = {
    {"ext4", "ext4"},  {"tmpfs", "tmpfs"}, {"xfs", "xfs"},  {"btrfs", "btrfs"}, {"tmpfs", "ext4"},
    {"ext4", "tmpfs"}, {"ext4", "xfs"},    {"xfs", "ext4"}, {"ext4", "btrfs"},  {"btrfs", "ext4"}};

Pairing pairingNamed(const std::string &name) {
    for (const Pairing &pairing : everyPairing)
        if (pairing.name() == name)
            return pairing;
    throw std::runtime_error("no pairing named " + name);
}

void mountPrivately() {
    if (!ownMountNamespace())
        throw std::runtime_error("cannot make a mount namespace of its own (needs root): " +
                                 std::string(std::strerror(errno)));
}

MountedPairing::MountedPairing(const Pairing &pairing, const std::string &parent)
    : inputSide(std::make_unique<MeasuredFileSystem>(pairing.input, parent)) {
    if (pairing.output != pairing.input)
        outputSide = std::make_unique<MeasuredFileSystem>(pairing.output, parent);
}

MountedPairing::~MountedPairing() = default;

const std::string &MountedPairing::inputDirectory() const {
    return inputSide->directory;
}

const std::string &MountedPairing::outputDirectory() const {
    return outputSide ? outputSide->directory : inputSide->directory;
}

} // namespace bench
