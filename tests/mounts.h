// Real file systems for the tests and the benchmark, each made fresh and
// mounted in a mount namespace of the process's own, so that it goes when
// the process ends, however it ends. Needs root; without it (or without a
// file system's tools) a mount is not made and says why.
#pragma once

#include <string>
#include <sys/types.h>

enum class FileSystemKind { ext4, tmpfs, xfs, btrfs, exfat, ntfs, rclone, faultFs };

// Every kind, for tables over all of them.
extern const FileSystemKind everyFileSystemKind[8];

// "ext4", "tmpfs", "XFS", "btrfs", "exFAT", "NTFS", "rclone", "faultFs".
const char *nameOf(FileSystemKind kind);

// What the project's own pass-through file system refuses.
struct FaultFsRefusals {
    bool links = false, chown = false, chmod = false, renameFlags = false, tmpfile = false;
    bool statfs = false; // answers with no blocks at all, saying nothing of its room
    // Faults made on purpose, with EIO: a rename onto this name (a path
    // below the mount, "/s.md5"), and the close of a file whose path holds
    // this text. Empty for none.
    std::string failRenameTo = {};
    std::string failCloseOf = {};
};

// FRAMESPLICE_REQUIRE_MOUNTS is set (as CI sets it): a mount that cannot be
// made is then a test failure, not a skip.
bool mountsRequired();

// From the first call on, the mounts this process and its children make are
// seen by them alone. The root is made private too, recursively: a mount
// under a shared one would otherwise still show in, and outlive us in, the
// namespace we left. False where that cannot be (needs root).
bool ownMountNamespace();

// A mount on a folder for the life of this value: undone (lazily where
// something still holds it) and its FUSE daemon, if any, stopped and waited
// for when it goes. Move-only.
class TestMount {
  public:
    // A fresh, empty file system of `kind` on `target`, an existing empty
    // folder, its root writable by every user. Its image, backing folder
    // and logs go in a folder of its own made in `scratch`, removed with it.
    // `bytes` sizes a tmpfs or a sparse image; XFS and btrfs images are
    // made no smaller than their mkfs takes.
    TestMount(FileSystemKind kind, const std::string &target, const std::string &scratch,
              long bytes = 64L << 20, FaultFsRefusals refusals = {});
    // One mount(2) call as given: a bind mount, or a tmpfs with options of
    // its own.
    TestMount(const std::string &source, const std::string &target, const char *type,
              unsigned long flags, const std::string &options = "");
    ~TestMount();
    TestMount(TestMount &&other) noexcept;
    TestMount &operator=(TestMount &&other) noexcept;
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;

    bool mounted() const;
    // Why it is not mounted: "not root", a tool not installed, the mount's
    // own error; empty when mounted.
    const std::string &why() const;
    // Made read-only where it is mounted (a bind mount's own flag).
    bool remountReadOnly();
    // How long the mount took to come up, in seconds.
    double secondsToMount() const;

  private:
    void mountKind(FileSystemKind kind, long bytes, const FaultFsRefusals &refusals);
    void mountImage(FileSystemKind kind, long bytes);
    void startDaemon(FileSystemKind kind, long bytes, const FaultFsRefusals &refusals);
    void waitForDaemonMount(int mountsBefore);
    void unmount();

    std::string target_;
    std::string folder_; // the mount's own scratch folder, or empty
    bool mounted_ = false;
    std::string why_;
    pid_t daemon_ = -1; // the FUSE daemon, or -1
    double secondsToMount_ = 0;
};
