// The file systems the end-to-end tests mount (tests/mounts.h): each comes
// up fresh, takes a file written, renamed and read back, lets another user
// write in its root, and goes with its daemon; the project's own
// pass-through refuses exactly what it is told to. Needs root; skipped
// without it, or failed where FRAMESPLICE_REQUIRE_MOUNTS is set.
#include "clips.h"
#include "mounts.h"
#include "tool_runner.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const uid_t nobody = 65534;
const gid_t otherGroup = 100;

// A folder `mnt` in `dir`, reachable by every user, to mount on.
std::string mountPointIn(const TempDir &dir) {
    EXPECT_EQ(chmod(dir.root.c_str(), 0755), 0);
    const std::string point = dir.path("mnt");
    EXPECT_EQ(mkdir(point.c_str(), 0755), 0);
    return point;
}

// Whether a process running as nobody can make a file in `folder`.
bool nobodyCanCreateIn(const std::string &folder) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string name = folder + "/by-nobody";
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            _exit(2);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        _exit(fd >= 0 && close(fd) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

class EveryFileSystem : public testing::TestWithParam<FileSystemKind> {};

TEST_P(EveryFileSystem, TakesAFileRenamedAndGoesWithItsDaemon) {
    TempDir dir;
    const std::string point = mountPointIn(dir);
    struct stat before;
    ASSERT_EQ(stat(point.c_str(), &before), 0);
    {
        TestMount fs(GetParam(), point, dir.root);
        if (!fs.mounted() && mountsRequired())
            FAIL() << "cannot mount " << nameOf(GetParam()) << ": " << fs.why();
        if (!fs.mounted())
            GTEST_SKIP() << "cannot mount " << nameOf(GetParam()) << ": " << fs.why();
        struct stat root;
        ASSERT_EQ(stat(point.c_str(), &root), 0);
        EXPECT_NE(root.st_dev, before.st_dev) << "not mounted on " << point;
        EXPECT_EQ(root.st_mode & 0777, 0777u);
        // Bytes that differ frame to frame, so that a block misplaced shows.
        const std::string bytes = clipBytes(1, 3, 100, 4096);
        writeFile(point + "/a", bytes);
        ASSERT_EQ(std::rename((point + "/a").c_str(), (point + "/b").c_str()), 0)
            << std::strerror(errno);
        EXPECT_EQ(access((point + "/a").c_str(), F_OK), -1);
        EXPECT_EQ(firstDifference(readFile(point + "/b"), bytes, 4096), "");
        EXPECT_TRUE(nobodyCanCreateIn(point));
    }
    struct stat after;
    ASSERT_EQ(stat(point.c_str(), &after), 0);
    EXPECT_EQ(after.st_dev, before.st_dev) << "still mounted";
    EXPECT_EQ(access((point + "/b").c_str(), F_OK), -1);
    // The daemon, if there was one, has ended and been waited for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

INSTANTIATE_TEST_SUITE_P(Mounts, EveryFileSystem, testing::ValuesIn(everyFileSystemKind),
                         [](const auto &info) { return std::string(nameOf(info.param)); });

// --- Many small inputs kept there -------------------------------------------------

// A join of hundreds of one-frame files kept on each file system: held open
// by the looks, each name asked again right before its frames are read, the
// held files closed together. All of them join as cat joins them; and with a FIFO
// among them, a file written anew there while the run waits on the FIFO is
// refused, the frames before it kept.
TEST_P(EveryFileSystem, JoinsManySmallInputsKeptThere) {
    constexpr size_t frame16 = yuv420pFrameSize(16, 16);
    constexpr int count = 260;
    constexpr int fifoAfter = 100;
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const std::string point = mountPointIn(dir);
    TestMount fs(GetParam(), point, dir.root);
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount " << nameOf(GetParam()) << ": " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount " << nameOf(GetParam()) << ": " << fs.why();
    std::string list, withFifo, joined;
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i) {
        const std::string name = point + "/f" + std::to_string(i) + ".yuv";
        frames.push_back(clipBytes(i, 1, 0, frame16));
        writeFile(name, frames.back());
        list += name + "\n";
        withFifo += name + "\n";
        if (i == fifoAfter)
            withFifo += "middle\n";
        joined += frames.back();
    }
    writeFile(dir.path("list.txt"), list);
    writeFile(dir.path("fifo-list.txt"), withFifo);
    ASSERT_EQ(mkfifo(dir.path("middle").c_str(), 0600), 0);

    RunResult whole = runTool(
        {"--quiet", "--size=16x16", "--inputs-from=list.txt", point + "/all.yuv"}, {dir.root});
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_EQ(firstDifference(readFile(point + "/all.yuv"), joined, frame16), "");

    RunningTool tool = startTool(
        {"--quiet", "--size=16x16", "--inputs-from=fifo-list.txt", point + "/cut.yuv"}, {dir.root});
    const int writer = openWriterWhileRunning(dir.path("middle"), tool);
    ASSERT_GE(writer, 0) << "the run ended without opening the FIFO";
    EXPECT_TRUE(waitFor([&] { return isBlockedInRead(tool.pid); }));
    writeFile(point + "/f103.yuv", clipBytes(88, 2, 0, frame16));
    const std::string fed = clipBytes(3, 2, 0, frame16);
    EXPECT_TRUE(writeAll(writer, fed));
    close(writer);
    RunResult cut = finishTool(tool);
    EXPECT_EQ(cut.out,
              "Input file \"" + point + "/f103.yuv\" changed before it was joined, aborting\n");
    EXPECT_EQ(cut.status, 2);
    std::string kept =
        joined.substr(0, (fifoAfter + 1) * frame16) + fed + frames[101] + frames[102];
    EXPECT_EQ(firstDifference(readFile(point + "/cut.yuv"), kept, frame16), "");
}

// --- An input written anew at its size ------------------------------------------

const std::string header16 = "YUV4MPEG2 W16 H16 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";

enum class Change { writtenAnew, touched };

struct AtItsSizeCase {
    const char *title;
    bool y4m;
    bool heldByTheLook; // else opened again: a limit of open files that holds none
    Change change;
};

const AtItsSizeCase atItsSizeCases[] = {
    {"RawHeld", false, true, Change::writtenAnew},
    {"RawOpenedAgain", false, false, Change::writtenAnew},
    // The header stays as it was: the first frame differs.
    {"Y4mHeld", true, true, Change::writtenAnew},
    {"Y4mOpenedAgain", true, false, Change::writtenAnew},
    // Its bytes as they were, its times moved: a write as far as can be told.
    {"RawTouched", false, true, Change::touched},
};

// Clip `clip`'s first `frames` frames, as a raw or a y4m file.
std::string inputBytes(bool y4m, int clip, int frames) {
    constexpr size_t frame16 = yuv420pFrameSize(16, 16);
    return y4m ? header16 + y4mRecords(clip, 0, frames, frame16)
               : clipBytes(clip, frames, 0, frame16);
}

// Just past a whole second of the wall clock: what is written from then on,
// for the next few hundred milliseconds, has the same whole-second times.
// The daemon's time() is the kernel's coarse clock, a tick behind: 20 ms
// past the second it is there too.
void waitForANewSecond() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1020000000L - now.tv_nsec));
}

bool sameStatus(const struct statx &a, const struct statx &b) {
    return a.stx_size == b.stx_size && a.stx_ctime.tv_sec == b.stx_ctime.tv_sec &&
           a.stx_ctime.tv_nsec == b.stx_ctime.tv_nsec;
}

// Inputs written there and joined at once, with a FIFO before the last two,
// join as they are, whether the look held their files or the join opens
// them again: rclone's write cache moves the times of a file not yet
// uploaded when it is read. One written anew in place at the size it had,
// its modification time set back as cp -p and rsync -t leave it, while the
// run waits on the FIFO, is refused, the frames before it kept: on exFAT,
// written within the second its first bytes were (exfat-fuse keeps whole
// seconds and sets no time it is given), its status does not show it, its
// start does. One only touched is refused where the touch moved its change
// time, and joined where it moved nothing (exFAT); not tried on rclone,
// whose fresh files' times tell nothing.
TEST_P(EveryFileSystem, RefusesAnInputWrittenAnewAtItsSize) {
    constexpr size_t frame16 = yuv420pFrameSize(16, 16);
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const std::string point = mountPointIn(dir);
    TestMount fs(GetParam(), point, dir.root);
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount " << nameOf(GetParam()) << ": " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount " << nameOf(GetParam()) << ": " << fs.why();
    ASSERT_EQ(mkfifo(dir.path("p").c_str(), 0600), 0);
    const bool wholeSeconds = GetParam() == FileSystemKind::exfat;
    for (const AtItsSizeCase &c : atItsSizeCases) {
        SCOPED_TRACE(c.title);
        if (c.change == Change::touched && GetParam() == FileSystemKind::rclone)
            continue;
        const std::string ext = c.y4m ? ".y4m" : ".yuv";
        const std::string folder = point + "/" + c.title;
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        const std::string a = folder + "/a" + ext, b = folder + "/b" + ext, d = folder + "/d" + ext;
        const std::string fed = inputBytes(c.y4m, 3, 2);
        const auto strip = [&](const std::string &bytes) {
            return c.y4m ? bytes.substr(header16.size()) : bytes;
        };
        const std::string joined = inputBytes(c.y4m, 1, 2) + strip(fed) +
                                   strip(inputBytes(c.y4m, 2, 2)) + strip(inputBytes(c.y4m, 4, 1));
        RunOptions options(dir.root);
        if (!c.heldByTheLook)
            options.openFilesLimit = 64;
        // The run's end, its inputs written just before it, where `change`
        // was made while it waited on the FIFO.
        const auto joinWaiting = [&](const std::string &output,
                                     const std::function<void()> &change) {
            writeFile(a, inputBytes(c.y4m, 1, 2));
            writeFile(b, inputBytes(c.y4m, 2, 2));
            writeFile(d, inputBytes(c.y4m, 4, 1));
            std::vector<std::string> args = {"--quiet", output, a, dir.path("p"), b, d};
            if (!c.y4m)
                args.insert(args.begin(), "--size=16x16");
            RunningTool tool = startTool(args, options);
            const int writer = openWriterWhileRunning(dir.path("p"), tool);
            EXPECT_GE(writer, 0) << "the run ended without opening the FIFO";
            if (writer < 0)
                return finishTool(tool);
            EXPECT_TRUE(waitFor([&] { return isBlockedInRead(tool.pid); }));
            change();
            EXPECT_TRUE(writeAll(writer, fed));
            close(writer);
            return finishTool(tool);
        };

        RunResult whole = joinWaiting(folder + "/whole" + ext, [] {});
        EXPECT_EQ(whole.status, 0) << whole.out << whole.err;
        EXPECT_EQ(firstDifference(readFile(folder + "/whole" + ext), joined, frame16), "");

        // On exFAT a rewrite that crossed into another second shows in the
        // status: tried again, from the start of a second, until one did not.
        bool statusHidTheRewrite = false;
        for (int attempt = 0; attempt < 5 && !statusHidTheRewrite; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            const std::string output = folder + "/cut" + std::to_string(attempt) + ext;
            if (wholeSeconds)
                waitForANewSecond();
            struct statx before = {}, after = {};
            RunResult cut = joinWaiting(output, [&] {
                ASSERT_EQ(statx(AT_FDCWD, b.c_str(), 0, STATX_BASIC_STATS, &before), 0);
                if (c.change == Change::writtenAnew)
                    writeFile(b, inputBytes(c.y4m, 9, 2));
                // Touched back by a minute, so that even FAT's 2 s show it.
                const long moved = c.change == Change::touched ? 60 : 0;
                const struct timespec times[2] = {
                    {0, UTIME_OMIT}, {before.stx_mtime.tv_sec - moved, before.stx_mtime.tv_nsec}};
                ASSERT_EQ(utimensat(AT_FDCWD, b.c_str(), times, 0), 0) << std::strerror(errno);
                ASSERT_EQ(statx(AT_FDCWD, b.c_str(), 0, STATX_BASIC_STATS, &after), 0);
            });
            const bool hid = sameStatus(before, after);
            if (c.change == Change::touched && hid) {
                // Nothing changed: the join is whole.
                EXPECT_EQ(cut.status, 0) << cut.out << cut.err;
                EXPECT_EQ(firstDifference(readFile(output), joined, frame16), "");
                statusHidTheRewrite = true;
                break;
            }
            EXPECT_EQ(cut.out, "Input file \"" + b + "\" changed before it was joined, aborting\n");
            EXPECT_EQ(cut.status, 2);
            EXPECT_EQ(
                firstDifference(readFile(output), inputBytes(c.y4m, 1, 2) + strip(fed), frame16),
                "");
            statusHidTheRewrite = !wholeSeconds || c.change == Change::touched || hid;
        }
        EXPECT_TRUE(statusHidTheRewrite) << "every rewrite crossed into another second";
    }
}

// --- The pass-through's refusals -------------------------------------------------

// A call on the file `a` in `folder`; -1 with errno set where it fails.
using FileCall = int (*)(const std::string &folder);

int linkA(const std::string &folder) {
    return link((folder + "/a").c_str(), (folder + "/b").c_str());
}

int chownAToAnotherGroup(const std::string &folder) {
    return chown((folder + "/a").c_str(), static_cast<uid_t>(-1), otherGroup);
}

int chmodA(const std::string &folder) {
    return chmod((folder + "/a").c_str(), 0600);
}

int renameAWithoutReplacing(const std::string &folder) {
    return renameat2(AT_FDCWD, (folder + "/a").c_str(), AT_FDCWD, (folder + "/b").c_str(),
                     RENAME_NOREPLACE);
}

struct RefusalCase {
    const char *title;
    FaultFsRefusals refusals;
    FileCall call;
    int error;
};

const RefusalCase refusalCases[] = {
    {"Links", {true, false, false, false, false}, linkA, EPERM},
    {"Chown", {false, true, false, false, false}, chownAToAnotherGroup, EPERM},
    {"Chmod", {false, false, true, false, false}, chmodA, EPERM},
    {"RenameFlags", {false, false, false, true, false}, renameAWithoutReplacing, EINVAL},
};

class FaultFsRefusal : public testing::TestWithParam<std::tuple<RefusalCase, bool>> {};

// Refused, the call fails with its error and changes nothing; not refused,
// the same call succeeds on the backing folder.
TEST_P(FaultFsRefusal, FailsOnlyWhereRefused) {
    const auto &[c, refused] = GetParam();
    TempDir dir;
    const std::string point = mountPointIn(dir);
    TestMount fs(FileSystemKind::faultFs, point, dir.root, 0,
                 refused ? c.refusals : FaultFsRefusals{});
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount the fault file system: " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount the fault file system: " << fs.why();
    writeFile(point + "/a", "frame");
    struct stat before;
    ASSERT_EQ(stat((point + "/a").c_str(), &before), 0);

    errno = 0;
    const int returned = c.call(point);
    const int error = errno;

    if (refused) {
        EXPECT_EQ(returned, -1);
        EXPECT_EQ(error, c.error) << std::strerror(error);
        struct stat after;
        ASSERT_EQ(stat((point + "/a").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_nlink, before.st_nlink);
        EXPECT_EQ(access((point + "/b").c_str(), F_OK), -1);
    } else {
        EXPECT_EQ(returned, 0) << std::strerror(error);
    }
}

INSTANTIATE_TEST_SUITE_P(FaultFs, FaultFsRefusal,
                         testing::Combine(testing::ValuesIn(refusalCases), testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).title) +
                                    (std::get<1>(info.param) ? "Refused" : "Allowed");
                         });

// Refusing chown refuses a change: a chown to the owner and group the file
// has already is no change, and succeeds, as where owners cannot be set.
// No FUSE file system here makes an unnamed file, refused or not.
TEST(FaultFs, AllowsAChownThatChangesNothingAndMakesNoUnnamedFile) {
    TempDir dir;
    const std::string point = mountPointIn(dir);
    FaultFsRefusals everything{true, true, true, true, true};
    TestMount fs(FileSystemKind::faultFs, point, dir.root, 0, everything);
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount the fault file system: " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount the fault file system: " << fs.why();
    writeFile(point + "/a", "frame");
    struct stat info;
    ASSERT_EQ(stat((point + "/a").c_str(), &info), 0);

    EXPECT_EQ(chown((point + "/a").c_str(), info.st_uid, info.st_gid), 0) << std::strerror(errno);
    EXPECT_EQ(open(point.c_str(), O_TMPFILE | O_RDWR, 0600), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
}

} // namespace
