#include "file_systems.h"

#include "owned_file.h"
#include "scenarios.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

namespace {

// Runs a command to its end, its output discarded; throws unless it
// succeeds.
void runQuietly(std::vector<std::string> command) {
    std::vector<char *> argv;
    for (std::string &word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + command[0] + " " + command.back());
}

// A file removed with its owner.
struct ScratchFile {
    explicit ScratchFile(std::string path) : path(std::move(path)) {}
    ~ScratchFile() {
        unlink(path.c_str());
    }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    const std::string path;
};

// A mount undone with its owner, so that its image can go; detached lazily
// if something still holds it, so that the mount point can go.
struct Mount {
    explicit Mount(std::string point) : point(std::move(point)) {}
    ~Mount() {
        if (umount2(point.c_str(), 0) != 0)
            umount2(point.c_str(), MNT_DETACH);
    }
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    const std::string point;
};

// Room for a measured file system: inputs of 1 GB and six outputs as big.
const uintmax_t fileSystemBytes = 12ull << 30;

void makeSparseFile(const std::string &path, uintmax_t bytes) {
    OwnedFile file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644), path);
    if (!file.isOpen() || ftruncate(file.fd(), static_cast<off_t>(bytes)) != 0 || !file.close())
        throw std::runtime_error("cannot make the image " + path);
}

} // namespace

// A directory on one kind of file system: ext4 is the parent directory's
// own where that is ext4; everything else is mounted for the run, tmpfs
// directly, XFS, btrfs and ext4 from a sparse image file. Members go in
// reverse order, so the mount goes before the image and the mount point.
class MeasuredFileSystem {
  public:
    MeasuredFileSystem(const std::string &kind, const std::string &parent) {
        struct statfs parentInfo;
        if (kind == "ext4" && statfs(parent.c_str(), &parentInfo) == 0 &&
            parentInfo.f_type == EXT4_SUPER_MAGIC) {
            directory = parent;
            return;
        }
        if (kind != "ext4" && kind != "tmpfs" && kind != "xfs" && kind != "btrfs")
            throw std::runtime_error("no file system named " + kind);
        mountPoint = std::make_unique<WorkDir>(parent);
        directory = mountPoint->root;
        if (kind == "tmpfs") {
            const std::string size = "size=" + std::to_string(fileSystemBytes);
            if (mount("tmpfs", directory.c_str(), "tmpfs", 0, size.c_str()) != 0)
                throw std::runtime_error("cannot mount a tmpfs (needs root): " +
                                         std::string(std::strerror(errno)));
            mounted = std::make_unique<Mount>(directory);
            return;
        }
        image = std::make_unique<ScratchFile>(directory + ".img");
        makeSparseFile(image->path, fileSystemBytes);
        runQuietly({"mkfs." + kind, kind == "ext4" ? "-F" : "-f", "-q", image->path});
        runQuietly({"mount", "-o", "loop", image->path, directory});
        mounted = std::make_unique<Mount>(directory);
    }
    MeasuredFileSystem(const MeasuredFileSystem &) = delete;
    MeasuredFileSystem &operator=(const MeasuredFileSystem &) = delete;

    std::string directory;

  private:
    std::unique_ptr<WorkDir> mountPoint;
    std::unique_ptr<ScratchFile> image;
    std::unique_ptr<Mount> mounted;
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

// The root is made private too, recursively: a mount under a shared one
// would otherwise still show in, and outlive us in, the namespace we left.
void mountPrivately() {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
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
