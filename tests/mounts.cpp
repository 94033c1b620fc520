/*
 * Makes fresh file systems for tests inside the process's own mount namespace and takes them down
 * again. The TestMount constructor checks for root, enters the namespace once through
 * ownMountNamespace and makes a scratch folder. mountKind then picks one of three paths: a tmpfs
 * is mounted directly; ext4, XFS and btrfs are made by mkfs in a sparse image and mounted from a
 * self-clearing loop device; the FUSE kinds run as a child daemon, and the wait for its mount
 * polls /proc/self/mountinfo. Child tools write their output to a log whose tail becomes why_ on
 * failure. unmount, called by the destructor and by move assignment, undoes the mount, ends the
 * daemon and removes the scratch folder.
 */
#include "mounts.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/loop.h>
#include <memory>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The mkfs tools and FUSE daemons are waited for this long at most: an
// rclone mount on a loaded machine takes a few seconds.
constexpr std::chrono::seconds mountTimeout{20};
// How long unmount waits at each step for a daemon to end: first on its own, then again after
// SIGTERM, before it is killed.
constexpr std::chrono::seconds daemonExitTimeout{5};

#ifdef FRAMESPLICE_FAULT_FS_PATH
// Set only when the build defines the path; otherwise startDaemon reports the fault file system as
// not built.
const char faultFsPath[] = FRAMESPLICE_FAULT_FS_PATH;
#else
const char faultFsPath[] = "";
#endif

// Elapsed time from a steady clock, so a change to the wall clock cannot skew secondsToMount.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The smallest image each mkfs takes.
long smallestImage(FileSystemKind kind) {
    // 300L << 20 is 300 MiB. The default of 0 sets no floor, so std::max in mountKind keeps the
    // requested bytes for ext4.
    switch (kind) {
    case FileSystemKind::xfs:
        return 300L << 20;
    case FileSystemKind::btrfs:
        return 114294784L;
    default:
        return 0;
    }
}

std::string errorText(int error) {
    return std::strerror(error);
}

// The child's side of a start: its output appended to `log`, and a SIGTERM
// should this process die first, so that no daemon outlives its mount's
// namespace (it would hold the namespace, and so its own mount, forever).
[[noreturn]] void execLogged(const std::vector<std::string> &command, int logFd) {
    // The pointers borrow command's strings. execvp wants non-const char pointers but does not
    // change them.
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    const int devNull = open("/dev/null", O_RDONLY);
    // Any setup failure exits with 126, which is kept apart from the 127 that runLogged reads as
    // "not installed". Stdin comes from /dev/null, so a tool that reads it gets end of file at
    // once.
    if (devNull < 0 || dup2(devNull, 0) < 0 || dup2(logFd, 1) < 0 || dup2(logFd, 2) < 0 ||
        prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        _exit(126);
    // execvp searches PATH and returns only on failure.
    execvp(argv[0], argv.data());
    _exit(127);
}

// Starts `command` with its output appended to `log`; -1 if it cannot.
pid_t startLogged(const std::vector<std::string> &command, const std::string &log) {
    // O_APPEND lets each tool's output add to the same log. O_CLOEXEC keeps this descriptor out of
    // exec'd programs, while the dup2 copies on 1 and 2 in the child stay open.
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0)
        return -1;
    // A failed fork returns -1 with errno set, which the callers report. The parent closes its
    // copy of the log because the child holds its own.
    const pid_t pid = fork();
    if (pid == 0)
        execLogged(command, logFd);
    close(logFd);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // Retries on EINTR so that a signal does not lose the child's status. On any other error it
    // returns -1, which WIFEXITED rejects, so runLogged reports a failure.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

std::string lastLines(const std::string &path) {
    std::ifstream file(path);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Only the last 400 bytes of the log go into why_, so a long log still gives a short reason. A
    // log that cannot be read gives empty text.
    constexpr size_t kept = 400;
    return text.size() > kept ? text.substr(text.size() - kept) : text;
}

// Runs `command` to its end; empty if it succeeded, else why not.
std::string runLogged(const std::vector<std::string> &command, const std::string &log) {
    const pid_t pid = startLogged(command, log);
    if (pid < 0)
        return "cannot start " + command[0] + ": " + errorText(errno);
    const int status = waitFor(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return "";
    // execLogged exits with 127 only when execvp fails, which is read as the tool missing from
    // PATH.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return command[0] + " is not installed";
    return command[0] + " failed: " + lastLines(log);
}

std::string makeSparseImage(const std::string &path, long bytes) {
    // O_EXCL requires the image to be new. ftruncate gives it its size without writing blocks.
    // errno is saved before close, which could overwrite it.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return "cannot make the image " + path + ": " + errorText(errno);
    const bool sized = ftruncate(fd, bytes) == 0;
    const int error = errno;
    close(fd);
    return sized ? "" : "cannot size the image " + path + ": " + errorText(error);
}

// A loop device on `image` that goes by itself once nothing holds it open:
// `fd`, held until the mount holds it too. Empty `path` and the reason in
// `why` when none can be had.
struct LoopDevice {
    std::string path;
    int fd = -1;
    std::string why;

    // Both descriptors are closed once attach is done. After LOOP_CONFIGURE the device refers to
    // the image itself, and `fd` keeps the device alive until the mount holds it.
    explicit LoopDevice(const std::string &image) {
        const int imageFd = open(image.c_str(), O_RDWR | O_CLOEXEC);
        const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (imageFd >= 0 && control >= 0)
            attach(imageFd, control);
        else
            why = "cannot open " + std::string(imageFd < 0 ? image : "/dev/loop-control") + ": " +
                  errorText(errno);
        if (imageFd >= 0)
            close(imageFd);
        if (control >= 0)
            close(control);
    }
    ~LoopDevice() {
        if (fd >= 0)
            close(fd);
    }
    LoopDevice(const LoopDevice &) = delete;
    LoopDevice &operator=(const LoopDevice &) = delete;

  private:
    // Another process may take the free device between the asking and the
    // configuring: then another is asked for.
    void attach(int imageFd, int control) {
        // Up to 20 tries. Only EBUSY from LOOP_CONFIGURE, meaning the free device was taken in
        // between, leads to another try; any other failure stops with its errno.
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            const std::string device = "/dev/loop" + std::to_string(number);
            fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                break;
            loop_config config{};
            config.fd = static_cast<__u32>(imageFd);
            // With autoclear the device detaches itself when its last holder closes it, so unmount
            // has no loop teardown to do.
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
                path = device;
                return;
            }
            const int error = errno;
            close(fd);
            fd = -1;
            if (error != EBUSY) {
                errno = error;
                break;
            }
        }
        // Reached on every failure path, including 20 EBUSY results in a row; errno is the last
        // failure's.
        why = "no loop device: " + errorText(errno);
    }
};

// How many mounts /proc/self/mountinfo shows on `target`, a canonical path
// with no character that the file escapes.
int mountsOn(const std::string &target) {
    // The fifth field of mountinfo is the mount point. Counting, rather than testing for presence,
    // lets waitForDaemonMount see a new mount stacked on a target that was already mounted.
    std::ifstream mountInfo("/proc/self/mountinfo");
    int count = 0;
    for (std::string line; std::getline(mountInfo, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && point == target)
            ++count;
    }
    return count;
}

// Falls back to the path as given when it cannot be resolved, for example when it does not exist,
// so the constructor still has a target to report on.
std::string canonical(const std::string &path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

// With links and statfs set this gives "--refuse=links,statfs"; with none set it gives empty text
// and startDaemon adds no argument. The two fail-* names are passed as separate options.
std::string refusalOption(const FaultFsRefusals &refusals) {
    std::string option;
    const std::pair<bool, const char *> named[] = {
        {refusals.links, "links"},     {refusals.chown, "chown"},
        {refusals.chmod, "chmod"},     {refusals.renameFlags, "rename-flags"},
        {refusals.tmpfile, "tmpfile"}, {refusals.statfs, "statfs"}};
    for (const auto &[refused, name] : named) {
        if (refused)
            option += (option.empty() ? "" : ",") + std::string(name);
    }
    return option.empty() ? "" : "--refuse=" + option;
}

// These kinds run as a daemon. The constructor skips its chmod for them because their mount
// options already open the root.
bool isFuse(FileSystemKind kind) {
    return kind == FileSystemKind::exfat || kind == FileSystemKind::ntfs ||
           kind == FileSystemKind::rclone || kind == FileSystemKind::faultFs;
}

} // namespace

// Listed in the order of the enum.
const FileSystemKind everyFileSystemKind[8] = {
    FileSystemKind::ext4,  FileSystemKind::tmpfs, FileSystemKind::xfs,    FileSystemKind::btrfs,
    FileSystemKind::exfat, FileSystemKind::ntfs,  FileSystemKind::rclone, FileSystemKind::faultFs};

const char *nameOf(FileSystemKind kind) {
    switch (kind) {
    case FileSystemKind::ext4:
        return "ext4";
    case FileSystemKind::tmpfs:
        return "tmpfs";
    case FileSystemKind::xfs:
        return "XFS";
    case FileSystemKind::btrfs:
        return "btrfs";
    case FileSystemKind::exfat:
        return "exFAT";
    case FileSystemKind::ntfs:
        return "NTFS";
    case FileSystemKind::rclone:
        return "rclone";
    case FileSystemKind::faultFs:
        return "faultFs";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

bool mountsRequired() {
    return std::getenv("FRAMESPLICE_REQUIRE_MOUNTS") != nullptr;
}

bool ownMountNamespace() {
    // The static runs the unshare and the private remount once, on the first call, and every later
    // call gets the same result; a failure is never retried.
    static const bool owned =
        unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return owned;
}

TestMount::TestMount(FileSystemKind kind, const std::string &target, const std::string &scratch,
                     long bytes, FaultFsRefusals refusals)
    : target_(canonical(target)) {
    // Each early return leaves mounted_ false and folder_ empty, so unmount in the destructor has
    // nothing to undo.
    if (geteuid() != 0) {
        why_ = "not root";
        return;
    }
    if (!ownMountNamespace()) {
        why_ = "cannot make a mount namespace of its own: " + errorText(errno);
        return;
    }
    // mkdtemp fills in the XXXXXX in place, which is why it gets the string's writable buffer.
    std::string folder = scratch + "/mount-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        why_ = "cannot make a folder in " + scratch + ": " + errorText(errno);
        return;
    }
    folder_ = folder;
    const Clock::time_point start = Clock::now();
    mountKind(kind, bytes, refusals);
    // Covers mkfs, loop setup and the daemon wait, and is set even when mounting failed.
    secondsToMount_ = secondsSince(start);
    // Left for every user to write in, so that the tool can be run as
    // another; FUSE kinds are given that by their options.
    if (mounted_ && !isFuse(kind) && chmod(target_.c_str(), 0777) != 0) {
        why_ = "cannot open the root to every user: " + errorText(errno);
        unmount();
    }
}

// The target is used as given, not made canonical, and root is not checked. A failure leaves errno
// from whichever of unshare, the private remount or this mount failed. folder_ stays empty, so
// unmount only unmounts.
TestMount::TestMount(const std::string &source, const std::string &target, const char *type,
                     unsigned long flags, const std::string &options)
    : target_(target) {
    mounted_ = ownMountNamespace() &&
               mount(source.c_str(), target.c_str(), type, flags, options.c_str()) == 0;
    why_ = mounted_ ? "" : errorText(errno);
}

TestMount::~TestMount() {
    unmount();
}

// The moved-from value is left with nothing to undo, so its destructor does not touch the mount it
// handed over.
TestMount::TestMount(TestMount &&other) noexcept
    : target_(std::move(other.target_)), folder_(std::move(other.folder_)),
      mounted_(other.mounted_), why_(std::move(other.why_)), daemon_(other.daemon_),
      secondsToMount_(other.secondsToMount_) {
    other.folder_.clear();
    other.mounted_ = false;
    other.daemon_ = -1;
}

TestMount &TestMount::operator=(TestMount &&other) noexcept {
    if (this != &other) {
        // The mount this value already holds is undone first, so replacing it does not leak the
        // mount or its daemon.
        unmount();
        target_ = std::move(other.target_);
        folder_ = std::move(other.folder_);
        mounted_ = other.mounted_;
        why_ = std::move(other.why_);
        daemon_ = other.daemon_;
        secondsToMount_ = other.secondsToMount_;
        other.folder_.clear();
        other.mounted_ = false;
        other.daemon_ = -1;
    }
    return *this;
}

bool TestMount::mounted() const {
    return mounted_;
}

const std::string &TestMount::why() const {
    return why_;
}

bool TestMount::remountReadOnly() {
    // A bind remount with MS_RDONLY changes only this mount's read-only flag, not the file
    // system's own options. Returns false when not mounted.
    return mounted_ &&
           mount(nullptr, target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

double TestMount::secondsToMount() const {
    return secondsToMount_;
}

void TestMount::mountKind(FileSystemKind kind, long bytes, const FaultFsRefusals &refusals) {
    switch (kind) {
    case FileSystemKind::tmpfs: {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        mounted_ = mount("tmpfs", target_.c_str(), "tmpfs", 0, options.c_str()) == 0;
        why_ = mounted_ ? "" : "cannot mount a tmpfs: " + errorText(errno);
        return;
    }
    case FileSystemKind::ext4:
    case FileSystemKind::xfs:
    case FileSystemKind::btrfs:
        // For example, btrfs at the default 64 MiB is raised to its floor, while ext4 keeps the
        // requested bytes.
        mountImage(kind, std::max(bytes, smallestImage(kind)));
        return;
    default:
        startDaemon(kind, bytes, refusals);
    }
}

// A kernel file system made in a sparse image and mounted from a loop
// device that goes with the mount.
void TestMount::mountImage(FileSystemKind kind, long bytes) {
    const std::string image = folder_ + "/image";
    const std::string log = folder_ + "/mkfs.log";
    const std::vector<std::string> mkfs[] = {{"mkfs.ext4", "-F", "-q", image},
                                             {"mkfs.xfs", "-f", "-q", "-m", "reflink=1", image},
                                             {"mkfs.btrfs", "-f", "-q", image}};
    // Any kind that is not ext4 or XFS picks btrfs. mountKind sends only these three kinds here.
    const std::vector<std::string> &command = mkfs[kind == FileSystemKind::ext4  ? 0
                                                   : kind == FileSystemKind::xfs ? 1
                                                                                 : 2];
    why_ = makeSparseImage(image, bytes);
    if (why_.empty())
        why_ = runLogged(command, log);
    if (!why_.empty())
        return;
    LoopDevice loop(image);
    if (loop.path.empty()) {
        why_ = loop.why;
        return;
    }
    // "mkfs.xfs" becomes "xfs", the type name that mount(2) takes.
    const std::string type = command[0].substr(std::strlen("mkfs."));
    // `loop` closes its descriptor when this function returns; with autoclear the device then
    // lasts only as long as the mount.
    mounted_ = mount(loop.path.c_str(), target_.c_str(), type.c_str(), 0, nullptr) == 0;
    why_ = mounted_ ? "" : "cannot mount " + loop.path + ": " + errorText(errno);
}

// A FUSE file system, its daemon kept in the foreground as our child so
// that it can be stopped and waited for.
void TestMount::startDaemon(FileSystemKind kind, long bytes, const FaultFsRefusals &refusals) {
    const std::string image = folder_ + "/image";
    const std::string backing = folder_ + "/backing";
    const std::string log = folder_ + "/daemon.log";
    std::vector<std::string> command;
    std::unique_ptr<LoopDevice> loop;
    // exFAT and NTFS need a formatted image, while rclone and faultFs pass through to a backing
    // folder. The chmod after mkdir restores any permission bits that the umask removed.
    if (kind == FileSystemKind::exfat || kind == FileSystemKind::ntfs) {
        why_ = makeSparseImage(image, bytes);
        if (why_.empty())
            why_ = runLogged(kind == FileSystemKind::exfat
                                 ? std::vector<std::string>{"mkfs.exfat", image}
                                 : std::vector<std::string>{"mkntfs", "-F", "-Q", image},
                             log);
        if (!why_.empty())
            return;
    } else if (mkdir(backing.c_str(), 0777) != 0 || chmod(backing.c_str(), 0777) != 0) {
        why_ = "cannot make " + backing + ": " + errorText(errno);
        return;
    }
    switch (kind) {
    case FileSystemKind::exfat:
        // exfat-fuse mounts a block device only; -d keeps it in the
        // foreground (and logs every request).
        loop = std::make_unique<LoopDevice>(image);
        if (loop->path.empty()) {
            why_ = loop->why;
            return;
        }
        command = {"mount.exfat-fuse", "-d", "-o", "dmask=0000,fmask=0111", loop->path, target_};
        break;
    case FileSystemKind::ntfs:
        // Its defaults: every file 0777 for every user, allow_other.
        command = {"ntfs-3g", "-o", "no_detach", image, target_};
        break;
    case FileSystemKind::rclone: {
        // Writes go through a local cache and are uploaded when closed: the
        // mode that makes writes, truncation and renames work.
        const std::string config = folder_ + "/rclone.conf";
        // An empty config file in the scratch folder, so no configuration from outside it is read.
        std::ofstream(config).close();
        command = {"rclone",
                   "mount",
                   "--config",
                   config,
                   "--cache-dir",
                   folder_ + "/cache",
                   "--vfs-cache-mode",
                   "writes",
                   "--allow-other",
                   "--umask",
                   "0",
                   backing,
                   target_};
        break;
    }
    default:
        // faultFs arrives through the default branch, and the refusals go only onto its command
        // line.
        command = {faultFsPath, backing, target_};
        if (const std::string option = refusalOption(refusals); !option.empty())
            command.push_back(option);
        if (!refusals.failRenameTo.empty())
            command.push_back("--fail-rename-to=" + refusals.failRenameTo);
        if (!refusals.failCloseOf.empty())
            command.push_back("--fail-close-of=" + refusals.failCloseOf);
        // Checked after the command is built, because faultFsPath is empty when the fault file
        // system was not compiled in.
        if (command[0].empty()) {
            why_ = "framesplice_fault_fs is not built (libfuse3 was not found)";
            return;
        }
    }
    // Counted before the daemon starts, so the wait sees the daemon's own mount rather than one
    // already on the target.
    const int mountsBefore = mountsOn(target_);
    daemon_ = startLogged(command, log);
    if (daemon_ < 0) {
        why_ = "cannot start " + command[0] + ": " + errorText(errno);
        return;
    }
    waitForDaemonMount(mountsBefore);
}

// Until the daemon's mount shows on the target, the daemon ends, or the
// time is up.
void TestMount::waitForDaemonMount(int mountsBefore) {
    const std::string log = folder_ + "/daemon.log";
    const Clock::time_point start = Clock::now();
    // Polls every 5 ms. If the daemon exits it is reaped here and daemon_ is set to -1, so unmount
    // does not wait for it. On timeout daemon_ is kept, so the destructor stops it.
    while (Clock::now() - start < mountTimeout) {
        if (mountsOn(target_) > mountsBefore) {
            mounted_ = true;
            return;
        }
        int status = 0;
        if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
            daemon_ = -1;
            why_ = WIFEXITED(status) && WEXITSTATUS(status) == 127
                       ? "its FUSE daemon is not installed"
                       : "its FUSE daemon ended: " + lastLines(log);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    why_ = "not mounted after " + std::to_string(mountTimeout.count()) + " s: " + lastLines(log);
}

namespace {

// Whether `pid` ended within the daemon's time to end.
bool endsInTime(pid_t pid) {
    // Polls every 2 ms. Returns true once waitpid reaps the child or fails, and false at timeout.
    const Clock::time_point start = Clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           Clock::now() - start < daemonExitTimeout)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ended != 0;
}

} // namespace

// A daemon ends by itself once its mount is gone; one that does not is
// stopped, then killed.
void TestMount::unmount() {
    // When a plain unmount fails, for example because the mount is busy, it is detached lazily and
    // goes once its last user lets go.
    if (mounted_ && umount2(target_.c_str(), 0) != 0)
        umount2(target_.c_str(), MNT_DETACH);
    mounted_ = false;
    // First waits for the daemon to end on its own now that its mount is gone. If it does not,
    // sends SIGTERM and waits again. If the kill fails or the wait times out, sends SIGKILL and
    // blocks in waitpid, so no zombie is left.
    if (daemon_ > 0 && !endsInTime(daemon_) &&
        (kill(daemon_, SIGTERM) != 0 || !endsInTime(daemon_))) {
        kill(daemon_, SIGKILL);
        waitFor(daemon_);
    }
    daemon_ = -1;
    if (!folder_.empty()) {
        std::error_code ignored;
        // Errors are ignored so the destructor cannot throw. The folder is removed only after the
        // daemon has ended, so nothing is still writing its log or image.
        std::filesystem::remove_all(folder_, ignored);
        folder_.clear();
    }
}
