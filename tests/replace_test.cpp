// The output replaced only by a finished join: written beside itself and
// renamed into place, so that a join that fails or is interrupted leaves an
// existing output exactly as it was (bytes, mode, inode) and a new one with
// the whole frames written; written in place where a rename cannot serve;
// held against a second run; and standard output refused as an input when
// it is the same file.
#include "clips.h"
#include "mounts.h"
#include "tool_runner.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <set>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

const std::string sixteen = "--size=16x16";
const size_t frame16 = yuv420pFrameSize(16, 16);
const std::string header16 = "YUV4MPEG2 W16 H16 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";

std::string frames16(int clip, int count, size_t tailBytes = 0) {
    return clipBytes(clip, count, tailBytes, frame16);
}

const std::string a3 = frames16(1, 3);

// --- An output from before the run --------------------------------------------

const std::string oldBytes = frames16(9, 2);
const mode_t oldMode = 0640;

struct OldOutput {
    std::string bytes;
    mode_t mode = 0;
    ino_t inode = 0;
};

OldOutput placeOldOutput(const std::string &path) {
    writeFile(path, oldBytes);
    EXPECT_EQ(chmod(path.c_str(), oldMode), 0);
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return {oldBytes, oldMode, info.st_ino};
}

// Exactly as it was: its bytes, its mode and its inode, the same file.
void expectUnchanged(const std::string &path, const OldOutput &old) {
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path << " is gone";
    EXPECT_EQ(info.st_ino, old.inode) << "replaced";
    EXPECT_EQ(info.st_mode & 07777, old.mode);
    EXPECT_EQ(firstDifference(readFile(path), old.bytes, frame16), "");
}

// --- A join that does not complete ---------------------------------------------

enum class Fault {
    damagedRecordInAPipe, // the second input, read only by the join
    damagedRecordInAFile, // the look finds it: refused before the output
    fullTmpfs,            // the output on a small tmpfs, most of the join from a stream
    fullExt4,             // the output on a small ext4 image
    readError,            // a socket whose peer went away with bytes unread
    sigint,
    sigterm,
    sigquit,
    sigkill,
};

struct FaultCase {
    const char *title;
    Fault fault;
};

void PrintTo(const FaultCase &c, std::ostream *os) {
    *os << c.title;
}

bool isSignal(Fault fault) {
    return fault == Fault::sigint || fault == Fault::sigterm || fault == Fault::sigquit ||
           fault == Fault::sigkill;
}

int signalOf(Fault fault) {
    switch (fault) {
    case Fault::sigint:
        return SIGINT;
    case Fault::sigterm:
        return SIGTERM;
    case Fault::sigquit:
        return SIGQUIT;
    default:
        return SIGKILL;
    }
}

// The second input and what a new output keeps: the frames written before
// the fault, "<missing>" where none is made, or "<whole frames>" where it
// is whatever whole frames of the join the file system took.
struct FaultSetup {
    std::vector<std::string> args;
    int stdinFd = -1;
    std::string text;
    std::string newOutputKeeps;
};

const std::string wholeFramesOfTheJoin = "<whole frames>";
const std::string big = frames16(3, 2000); // more than either small file system holds

std::string damagedStream() {
    return header16 + y4mRecords(2, 0, 2, frame16) + "FRAMEX\n" + std::string(frame16, 'x');
}

// Standard input from a pipe that holds `bytes` and is closed.
int pipeHolding(const std::string &bytes) {
    int feed[2];
    if (pipe2(feed, O_CLOEXEC) != 0 || !writeAll(feed[1], bytes))
        return -1;
    close(feed[1]);
    return feed[0];
}

// Standard input from a socket that holds `bytes`, whose peer went away
// with a byte of its own unread: once the bytes are read, a read fails with
// ECONNRESET.
int socketFailingAfter(const std::string &bytes) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0 || !writeAll(ends[0], "x") ||
        !writeAll(ends[1], bytes))
        return -1;
    close(ends[1]);
    return ends[0];
}

FaultSetup setUp(Fault fault, const TempDir &dir, const std::string &output) {
    writeFile(dir.path("a.yuv"), a3);
    const std::string twoFrames = frames16(2, 2);
    switch (fault) {
    case Fault::damagedRecordInAPipe:
        return {{sixteen, output, "a.yuv", "-"},
                pipeHolding(damagedStream()),
                "Input file \"-\" is not a y4m file that can be read, aborting\n",
                a3 + twoFrames};
    case Fault::damagedRecordInAFile:
        writeFile(dir.path("bad.y4m"), damagedStream());
        return {{sixteen, output, "a.yuv", "bad.y4m"},
                -1,
                "Input file \"bad.y4m\" is not a y4m file that can be read, aborting\n",
                "<missing>"};
    case Fault::fullTmpfs:
        // Read from standard input, its bytes are not known before the join:
        // the disk is found full during it.
        writeFile(dir.path("big.yuv"), big);
        return {{sixteen, output, "a.yuv", "-"},
                open(dir.path("big.yuv").c_str(), O_RDONLY | O_CLOEXEC),
                "Output file \"" + output + "\" cannot be written, aborting\n",
                wholeFramesOfTheJoin};
    case Fault::fullExt4:
        // The room is reserved before the first frame: nothing is made.
        writeFile(dir.path("big.yuv"), big);
        return {{sixteen, output, "a.yuv", "big.yuv"},
                -1,
                "Output file \"" + output + "\" cannot be written, aborting\n",
                "<missing>"};
    case Fault::readError:
        return {{sixteen, output, "a.yuv", "-"},
                socketFailingAfter(twoFrames + std::string(frame16 / 2, 'h')),
                "Input file \"-\" cannot be read, aborting\n",
                a3 + twoFrames};
    case Fault::sigint:
    case Fault::sigterm:
    case Fault::sigquit:
    case Fault::sigkill:
        EXPECT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
        return {{sixteen, output, "a.yuv", "live.yuv"},
                -1,
                "",
                fault == Fault::sigkill ? "<missing>" : a3 + frames16(2, 1)};
    }
    return {};
}

// Feeds the FIFO a frame and half of the next, waits until the run has
// written every frame before the half and sits in a read for the rest,
// checks that the output's name still shows the old file whole, and stops
// the run with `signalNumber`.
void stopInsideAFrame(RunningTool &tool, const TempDir &dir, const std::string &outputPath,
                      const OldOutput *old, int signalNumber) {
    int fifo = openWriterWhileRunning(dir.path("live.yuv"), tool);
    ASSERT_GE(fifo, 0) << "the run ended before it read the FIFO";
    EXPECT_TRUE(writeAll(fifo, frames16(2, 1, frame16 / 2)));
    const off_t fourFrames = static_cast<off_t>(4 * frame16);
    const bool waiting = waitFor([&] {
        return sizeOfJoinBeingWritten(tool, outputPath) == fourFrames && isBlockedInRead(tool.pid);
    });
    if (old != nullptr)
        expectUnchanged(outputPath, *old);
    else
        EXPECT_EQ(readFile(outputPath), "<missing>") << "a new output is named only at the end";
    EXPECT_EQ(kill(tool.pid, signalNumber), 0);
    close(fifo);
    ASSERT_TRUE(waiting) << "the run never waited inside the frame";
}

class JoinThatDoesNotComplete : public testing::TestWithParam<std::tuple<FaultCase, bool>> {};

TEST_P(JoinThatDoesNotComplete, KeepsAnExistingOutputAndGivesANewOneItsWholeFrames) {
    const auto &[c, outputExists] = GetParam();
    TempDir dir;
    std::string folder = dir.root;
    std::unique_ptr<TestMount> small;
    if (c.fault == Fault::fullTmpfs || c.fault == Fault::fullExt4) {
        ASSERT_EQ(mkdir(dir.path("small").c_str(), 0755), 0);
        folder = dir.path("small");
        small =
            c.fault == Fault::fullTmpfs
                ? std::make_unique<TestMount>("none", folder, "tmpfs", 0, "size=64k")
                : std::make_unique<TestMount>(FileSystemKind::ext4, folder, dir.root, 512 << 10);
        if (!small->mounted() && mountsRequired())
            FAIL() << "cannot mount: " << small->why();
        if (!small->mounted())
            GTEST_SKIP() << "cannot mount here: " << small->why();
    }
    const std::string output = folder == dir.root ? "out.yuv" : "small/out.yuv";
    const std::string outputPath = dir.path(output);
    FaultSetup setup = setUp(c.fault, dir, output);
    OldOutput old;
    if (outputExists)
        old = placeOldOutput(outputPath);
    const std::set<std::string> namesBefore = namesIn(folder);
    RunOptions options{dir.root};
    options.stdinFd = setup.stdinFd;
    struct statfs room = {};
    statfs(folder.c_str(), &room);
    if (c.fault == Fault::fullExt4) {
        // The dry run refuses what the run refuses before the first frame.
        std::vector<std::string> dryArgs = setup.args;
        dryArgs.insert(dryArgs.begin(), "--dry-run");
        RunResult dry = runTool(dryArgs, {dir.root});
        EXPECT_EQ(dry.out, banner + setup.text);
        EXPECT_EQ(dry.status, 2);
        EXPECT_NE(dry.err.find("\": no room: "), std::string::npos) << dry.err;
    }

    RunningTool tool = startTool(setup.args, options);
    if (setup.stdinFd >= 0)
        close(setup.stdinFd);
    if (isSignal(c.fault))
        stopInsideAFrame(tool, dir, outputPath, outputExists ? &old : nullptr, signalOf(c.fault));
    RunResult run = finishTool(tool);

    if (isSignal(c.fault)) {
        EXPECT_EQ(run.signal, signalOf(c.fault)) << "status " << run.status;
        EXPECT_EQ(run.out.substr(0, banner.size()), banner);
    } else {
        EXPECT_EQ(withoutProgress(run.out), banner + setup.text);
        EXPECT_EQ(run.status, 2);
    }
    // A full disk says so: met before the first frame where room is
    // reserved, during the join where it is not.
    if (c.fault == Fault::fullExt4) {
        EXPECT_NE(run.err.find("\": no room: "), std::string::npos) << run.err;
        struct statfs roomAfter = {};
        statfs(folder.c_str(), &roomAfter);
        EXPECT_EQ(roomAfter.f_bfree, room.f_bfree) << "a failed reservation kept blocks";
    }
    if (c.fault == Fault::fullTmpfs) {
        EXPECT_NE(run.err.find("\": no space left on the device"), std::string::npos) << run.err;
    }
    std::set<std::string> namesAfter = namesBefore;
    if (outputExists) {
        expectUnchanged(outputPath, old);
    } else if (setup.newOutputKeeps == wholeFramesOfTheJoin) {
        const std::string kept = readFile(outputPath);
        EXPECT_EQ(kept.size() % frame16, 0u) << kept.size() << " bytes";
        EXPECT_EQ(firstDifference(kept, (a3 + big).substr(0, kept.size()), frame16), "");
        namesAfter.insert("out.yuv");
    } else {
        EXPECT_EQ(firstDifference(readFile(outputPath), setup.newOutputKeeps, frame16), "");
        if (setup.newOutputKeeps != "<missing>")
            namesAfter.insert("out.yuv");
    }
    EXPECT_EQ(namesIn(folder), namesAfter) << "a file was left beside the output";
}

const FaultCase faultCases[] = {
    {"DamagedRecordInAPipe", Fault::damagedRecordInAPipe},
    {"DamagedRecordInAFile", Fault::damagedRecordInAFile},
    {"FullTmpfs", Fault::fullTmpfs},
    {"FullExt4", Fault::fullExt4},
    {"ReadError", Fault::readError},
    {"Sigint", Fault::sigint},
    {"Sigterm", Fault::sigterm},
    {"Sigquit", Fault::sigquit},
    {"Sigkill", Fault::sigkill},
};

INSTANTIATE_TEST_SUITE_P(Faults, JoinThatDoesNotComplete,
                         testing::Combine(testing::ValuesIn(faultCases), testing::Bool()),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).title) +
                                    (std::get<1>(info.param) ? "_ExistingOutput" : "_NewOutput");
                         });

// --- A join that completes ------------------------------------------------------

// The new file takes the output's name, mode and owner; whoever held the
// old file open still reads it whole.
TEST(CompleteJoin, ReplacesTheOutputAndKeepsItsModeAndOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root, to give the output another owner";
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    const OldOutput old = placeOldOutput(dir.path("out.yuv"));
    ASSERT_EQ(chmod(dir.path("out.yuv").c_str(), 0604), 0);
    ASSERT_EQ(chown(dir.path("out.yuv").c_str(), 1234, 5678), 0);
    const int reader = open(dir.path("out.yuv").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const std::set<std::string> namesBefore = namesIn(dir.root);

    RunResult run = runTool({sixteen, "out.yuv", "a.yuv"}, {dir.root});

    EXPECT_EQ(run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    struct stat info;
    ASSERT_EQ(stat(dir.path("out.yuv").c_str(), &info), 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), a3, frame16), "");
    EXPECT_NE(info.st_ino, old.inode);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
    std::string before(oldBytes.size() + 1, '\0');
    EXPECT_EQ(pread(reader, before.data(), before.size(), 0),
              static_cast<ssize_t>(oldBytes.size()));
    before.resize(oldBytes.size());
    EXPECT_EQ(before, oldBytes);
    close(reader);
    EXPECT_EQ(namesIn(dir.root), namesBefore);
}

// --- Written in place where a rename cannot serve -------------------------------

// What a case makes before the run, in `dir`; false where it cannot be made
// here, and `why` says why.
using Setup = bool (*)(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &mounts,
                       std::string &why);

struct InPlaceCase {
    const char *title;
    Setup setup;
    std::vector<std::string> args; // a.yuv holds 3 frames
    std::string stdoutFile;        // standard output, as ">" opens it; "" for a pipe
    std::string joinedIn;          // what must hold the join: a file, "-" for standard output
    std::string sameFile;          // what must stay the same file; "" for nothing
    bool consoleOnStandardError;   // the output is standard output
    bool asNobody = false;
};

void PrintTo(const InPlaceCase &c, std::ostream *os) {
    *os << c.title;
}

bool oldOutputIn(const std::string &path) {
    writeFile(path, oldBytes);
    return true;
}

bool makeNothing(const TempDir &, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return true;
}

bool makeOutput(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return oldOutputIn(dir.path("out.yuv"));
}

bool makeHardLink(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return oldOutputIn(dir.path("out.yuv")) &&
           link(dir.path("out.yuv").c_str(), dir.path("twin.yuv").c_str()) == 0;
}

// A file bind-mounted on the output's name, as a container is given one.
bool mountFileOnOutput(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &mounts,
                       std::string &why) {
    oldOutputIn(dir.path("out.yuv"));
    oldOutputIn(dir.path("source.yuv"));
    mounts.push_back(
        std::make_unique<TestMount>(dir.path("source.yuv"), dir.path("out.yuv"), nullptr, MS_BIND));
    why = mounts.back()->why();
    return mounts.back()->mounted();
}

// A folder bind-mounted read-only, with the output in it bind-mounted
// writable: the run may write the output but make no file beside it.
bool mountReadOnlyFolder(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &mounts,
                         std::string &why) {
    if (mkdir(dir.path("real").c_str(), 0755) != 0 || mkdir(dir.path("ro").c_str(), 0755) != 0)
        return false;
    oldOutputIn(dir.path("real/out.yuv"));
    oldOutputIn(dir.path("source.yuv"));
    mounts.push_back(
        std::make_unique<TestMount>(dir.path("real"), dir.path("ro"), nullptr, MS_BIND));
    why = mounts.back()->why();
    if (!mounts.back()->mounted() || !mounts.back()->remountReadOnly())
        return false;
    mounts.push_back(std::make_unique<TestMount>(dir.path("source.yuv"), dir.path("ro/out.yuv"),
                                                 nullptr, MS_BIND));
    why = mounts.back()->why();
    return mounts.back()->mounted();
}

// A folder nobody may write in, holding a file anybody may write.
bool makeLockedFolder(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &,
                      std::string &) {
    return mkdir(dir.path("locked").c_str(), 0755) == 0 &&
           oldOutputIn(dir.path("locked/out.yuv")) &&
           chmod(dir.path("locked/out.yuv").c_str(), 0666) == 0 &&
           chmod(dir.path("locked").c_str(), 0555) == 0;
}

// A sticky folder anybody may write in, holding root's file that anybody
// may write: another user may write it, but not rename a file over it.
bool makeStickyFolder(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &,
                      std::string &) {
    return mkdir(dir.path("sticky").c_str(), 0755) == 0 &&
           chmod(dir.path("sticky").c_str(), 01777) == 0 &&
           oldOutputIn(dir.path("sticky/out.yuv")) &&
           chmod(dir.path("sticky/out.yuv").c_str(), 0666) == 0;
}

// A folder anybody may write in, not sticky, holding root's file that
// anybody may write: another user may replace it, but a new file of theirs
// cannot take root as its owner, so it is written in place, as cat writes.
bool makeOpenFolder(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return mkdir(dir.path("open").c_str(), 0755) == 0 &&
           chmod(dir.path("open").c_str(), 0777) == 0 && oldOutputIn(dir.path("open/out.yuv")) &&
           chmod(dir.path("open/out.yuv").c_str(), 0666) == 0;
}

ino_t inodeOf(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

class InPlaceTest : public testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceTest, WritesTheOutputWhereItIsAndMakesNoFile) {
    const InPlaceCase &c = GetParam();
    if (c.asNobody && !nobodyCanRunTheTool())
        GTEST_SKIP() << "cannot run the tool as another user here";
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    std::vector<std::unique_ptr<TestMount>> mounts;
    std::string why;
    const bool made = c.setup(dir, mounts, why);
    if (!made && mountsRequired())
        FAIL() << "cannot set the case up: " << why;
    if (!made)
        GTEST_SKIP() << "cannot set the case up here: " << why;
    const std::string samePath =
        c.sameFile.empty() || c.sameFile[0] == '/' ? c.sameFile : dir.path(c.sameFile);
    const ino_t inodeBefore = samePath.empty() ? 0 : inodeOf(samePath);
    const std::set<std::string> namesBefore = namesIn(dir.root);
    RunOptions options{dir.root};
    options.stdoutFile = c.stdoutFile;
    options.userId = c.asNobody ? nobody : -1;

    RunResult run = runTool(c.args, options);

    EXPECT_EQ(c.consoleOnStandardError ? run.err : run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    if (c.joinedIn == "-") {
        EXPECT_EQ(firstDifference(run.out, a3, frame16), "");
    } else if (!c.joinedIn.empty()) {
        EXPECT_EQ(firstDifference(readFile(dir.path(c.joinedIn)), a3, frame16), "");
    }
    if (!samePath.empty()) {
        EXPECT_EQ(inodeOf(samePath), inodeBefore) << c.sameFile << " was replaced";
    }
    EXPECT_EQ(namesIn(dir.root), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, InPlaceTest,
    testing::Values(
        InPlaceCase{
            "StandardOutputIntoAPipe", makeNothing, {sixteen, "-", "a.yuv"}, "", "-", "", true},
        InPlaceCase{"StandardOutputIntoAFile",
                    makeOutput,
                    {sixteen, "-", "a.yuv"},
                    "out.yuv",
                    "out.yuv",
                    "out.yuv",
                    true},
        InPlaceCase{"DevStdoutIntoAPipe",
                    makeNothing,
                    {sixteen, "/dev/stdout", "a.yuv"},
                    "",
                    "-",
                    "",
                    true},
        // These names stand for the file the caller opened, not for a path
        // to replace: the file stays the file.
        InPlaceCase{"DevStdoutIntoAFile",
                    makeOutput,
                    {sixteen, "/dev/stdout", "a.yuv"},
                    "out.yuv",
                    "out.yuv",
                    "out.yuv",
                    true},
        InPlaceCase{"ProcSelfFdIntoAFile",
                    makeOutput,
                    {sixteen, "/proc/self/fd/1", "a.yuv"},
                    "out.yuv",
                    "out.yuv",
                    "out.yuv",
                    true},
        InPlaceCase{
            "DevNull", makeNothing, {sixteen, "/dev/null", "a.yuv"}, "", "", "/dev/null", false},
        // Replacing it would cut the other name off: that name must see the
        // join.
        InPlaceCase{"SecondHardLink",
                    makeHardLink,
                    {sixteen, "out.yuv", "a.yuv"},
                    "",
                    "twin.yuv",
                    "out.yuv",
                    false},
        InPlaceCase{"FileMountedOnItsName",
                    mountFileOnOutput,
                    {sixteen, "out.yuv", "a.yuv"},
                    "",
                    "source.yuv",
                    "out.yuv",
                    false},
        InPlaceCase{"ReadOnlyBindMountedFolder",
                    mountReadOnlyFolder,
                    {sixteen, "ro/out.yuv", "a.yuv"},
                    "",
                    "source.yuv",
                    "ro/out.yuv",
                    false},
        InPlaceCase{"FolderNobodyMayWriteIn",
                    makeLockedFolder,
                    {sixteen, "locked/out.yuv", "a.yuv"},
                    "",
                    "locked/out.yuv",
                    "locked/out.yuv",
                    false,
                    true},
        InPlaceCase{"RootsFileInAFolderAnybodyMayWriteIn",
                    makeOpenFolder,
                    {sixteen, "open/out.yuv", "a.yuv"},
                    "",
                    "open/out.yuv",
                    "open/out.yuv",
                    false,
                    true},
        InPlaceCase{"RootsFileInAStickyFolder",
                    makeStickyFolder,
                    {sixteen, "sticky/out.yuv", "a.yuv"},
                    "",
                    "sticky/out.yuv",
                    "sticky/out.yuv",
                    false,
                    true}),
    [](const testing::TestParamInfo<InPlaceCase> &info) { return std::string(info.param.title); });

// A user who is not root re-running a join keeps the output's group, which
// the lab's readers read it by: a member of the group may give it to the
// new file. The dry run says the output is replaced, and it is.
TEST(ReplacedOutputOfAnotherUser, KeepsTheGroupTheRunnerIsAMemberOf) {
    if (!nobodyCanRunTheTool())
        GTEST_SKIP() << "needs root, to run the tool as another user with another group";
    const gid_t lab = 4242;
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.path("work").c_str(), 0755), 0);
    ASSERT_EQ(chown(dir.path("work").c_str(), nobody, nobody), 0);
    const OldOutput old = placeOldOutput(dir.path("work/out.yuv"));
    ASSERT_EQ(chown(dir.path("work/out.yuv").c_str(), nobody, lab), 0);
    RunOptions options{dir.root};
    options.userId = nobody;
    options.otherGroup = static_cast<int>(lab);

    RunResult dry = runTool({"--dry-run", sixteen, "work/out.yuv", "a.yuv"}, options);
    RunResult run = runTool({sixteen, "work/out.yuv", "a.yuv"}, options);

    EXPECT_EQ(dry.status, 0);
    EXPECT_NE(dry.out.find("exists, replaced once the join is complete"), std::string::npos)
        << dry.out;
    EXPECT_EQ(run.out, banner + doneText(3));
    struct stat info;
    ASSERT_EQ(stat(dir.path("work/out.yuv").c_str(), &info), 0);
    EXPECT_NE(info.st_ino, old.inode) << "written in place";
    EXPECT_EQ(info.st_gid, lab);
    EXPECT_EQ(info.st_uid, static_cast<uid_t>(nobody));
    EXPECT_EQ(info.st_mode & 07777, old.mode);
    EXPECT_EQ(firstDifference(readFile(dir.path("work/out.yuv")), a3, frame16), "");
}

// Where the new file cannot take the output's owner, the dry run says so
// and why, and the run writes in place as the dry run said.
TEST(ReplacedOutputOfAnotherUser, IsWrittenInPlaceWhereItsOwnerCannotBeKeptAsTheDryRunSays) {
    if (!nobodyCanRunTheTool())
        GTEST_SKIP() << "needs root, to run the tool as another user";
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    std::vector<std::unique_ptr<TestMount>> none;
    std::string why;
    ASSERT_TRUE(makeOpenFolder(dir, none, why));
    RunOptions options{dir.root};
    options.userId = nobody;

    RunResult dry = runTool({"--dry-run", sixteen, "open/out.yuv", "a.yuv"}, options);

    EXPECT_EQ(dry.status, 0);
    EXPECT_NE(dry.out.find("Output file \"open/out.yuv\": its owner cannot be given to a new "
                           "file here, cut and written in place;"),
              std::string::npos)
        << dry.out;
}

// --sync: the join's data is on the disk before the new file takes the
// output's name, as a trace of the run shows.
TEST(SyncedOutput, IsOnTheDiskBeforeItTakesItsName) {
    if (!canTrace())
        GTEST_SKIP() << "strace cannot trace here";
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    placeOldOutput(dir.path("out.yuv"));
    RunOptions options{dir.root};
    options.traceLog = "trace.log";

    RunResult run = runTool({"--sync", sixteen, "out.yuv", "a.yuv"}, options);

    EXPECT_EQ(run.out, banner + doneText(3));
    const std::string trace = readFile(dir.path("trace.log"));
    const size_t synced = trace.find("fdatasync(");
    const size_t renamed = trace.find("rename");
    ASSERT_NE(synced, std::string::npos) << trace;
    ASSERT_NE(renamed, std::string::npos) << trace;
    EXPECT_LT(synced, renamed);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), a3, frame16), "");
}

// A FIFO is written as a pipe is, and stays a FIFO.
TEST(FifoOutput, IsWrittenInPlace) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkfifo(dir.path("out.yuv").c_str(), 0600), 0);

    RunningTool tool = startTool({sixteen, "out.yuv", "a.yuv"}, {dir.root});
    const int reader = open(dir.path("out.yuv").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::string joined;
    char chunk[4096];
    for (ssize_t got; (got = read(reader, chunk, sizeof chunk)) > 0;)
        joined.append(chunk, static_cast<size_t>(got));
    close(reader);
    RunResult run = finishTool(tool);

    EXPECT_EQ(run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(joined, a3, frame16), "");
    struct stat info;
    ASSERT_EQ(lstat(dir.path("out.yuv").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// The symlink's target is replaced, in the target's folder; the symlink
// stays as it was.
TEST(SymlinkedOutput, ReplacesItsTargetAndStaysASymlink) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkdir(dir.path("sub").c_str(), 0755), 0);
    const OldOutput old = placeOldOutput(dir.path("sub/out.yuv"));
    ASSERT_EQ(symlink("sub/out.yuv", dir.path("link.yuv").c_str()), 0);
    const std::set<std::string> namesBefore = namesIn(dir.root);

    RunResult run = runTool({sixteen, "link.yuv", "a.yuv"}, {dir.root});

    EXPECT_EQ(run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    struct stat info;
    ASSERT_EQ(lstat(dir.path("link.yuv").c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(std::filesystem::read_symlink(dir.path("link.yuv")), "sub/out.yuv");
    EXPECT_EQ(firstDifference(readFile(dir.path("sub/out.yuv")), a3, frame16), "");
    ASSERT_EQ(stat(dir.path("sub/out.yuv").c_str(), &info), 0);
    EXPECT_NE(info.st_ino, old.inode);
    EXPECT_EQ(info.st_mode & 07777, old.mode);
    EXPECT_EQ(namesIn(dir.root), namesBefore);
}

// --- Every file system raw video is kept on ---------------------------------------

// The promise on each: an existing output replaced only by a finished join
// (or, where a new file cannot take its attributes, written in place as
// the dry run says), a new output with its whole frames however the join
// ends, and nothing left beside it.
struct FileSystemCase {
    const char *title;
    FileSystemKind kind;
    FaultFsRefusals refusals;
    std::string existingWay; // the dry run's words for an existing output there
};

void PrintTo(const FileSystemCase &c, std::ostream *os) {
    *os << c.title;
}

enum class Ending { complete, damagedPipe, stopSignal };

const char *titleOf(Ending ending) {
    return ending == Ending::complete      ? "complete"
           : ending == Ending::damagedPipe ? "damaged"
                                           : "stopped";
}

const std::string replacedWay = "exists, replaced once the join is complete";

// Feeds the FIFO a frame and half of the next, and stops the run by SIGTERM
// once it has written four whole frames and sits in a read for the rest.
void stopWhileReading(RunningTool &tool, const TempDir &dir, const std::string &outputPath) {
    const int fifo = openWriterWhileRunning(dir.path("live.yuv"), tool);
    ASSERT_GE(fifo, 0) << "the run ended before it read the FIFO";
    EXPECT_TRUE(writeAll(fifo, frames16(2, 1, frame16 / 2)));
    const off_t fourFrames = static_cast<off_t>(4 * frame16);
    const bool waiting = waitFor([&] {
        return sizeOfJoinBeingWritten(tool, outputPath) == fourFrames && isBlockedInRead(tool.pid);
    });
    EXPECT_EQ(kill(tool.pid, SIGTERM), 0);
    close(fifo);
    ASSERT_TRUE(waiting) << "the run never waited inside the frame";
}

bool writeNewFile(const std::string &path, const std::string &bytes, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const bool written = fd >= 0 && writeAll(fd, bytes);
    return fd >= 0 && close(fd) == 0 && written;
}

class OutputOnEveryFileSystem : public testing::TestWithParam<FileSystemCase> {};

TEST_P(OutputOnEveryFileSystem, KeepsThePromiseTheDryRunGives) {
    const FileSystemCase &c = GetParam();
    TempDir dir;
    ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.path("mnt").c_str(), 0755), 0);
    TestMount fs(c.kind, dir.path("mnt"), dir.root, 64L << 20, c.refusals);
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount " << c.title << ": " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount " << c.title << ": " << fs.why();
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    const bool inPlace = c.existingWay != replacedWay;

    for (const bool exists : {false, true}) {
        for (const Ending ending : {Ending::complete, Ending::damagedPipe, Ending::stopSignal}) {
            const std::string name =
                std::string("mnt/") + titleOf(ending) + (exists ? "-old" : "-new") + ".yuv";
            SCOPED_TRACE(name);
            const std::string path = dir.path(name);
            OldOutput old;
            if (exists) {
                // Made with its mode, not changed to it: a share that
                // refuses chmod takes a mode only when a file is made.
                ASSERT_TRUE(writeNewFile(path, oldBytes, oldMode)) << std::strerror(errno);
                old = {oldBytes, oldMode, inodeOf(path)};
            }
            struct stat before = {};
            stat(path.c_str(), &before);
            std::vector<std::string> args = {sixteen, name, "a.yuv"};
            if (ending == Ending::damagedPipe)
                args.push_back("-");
            if (ending == Ending::stopSignal)
                args.push_back("live.yuv");
            const std::set<std::string> namesBefore = namesIn(dir.path("mnt"));

            std::vector<std::string> dryArgs = args;
            dryArgs.insert(dryArgs.begin(), "--dry-run");
            RunOptions dryOptions{dir.root};
            dryOptions.stdinFd = pipeHolding("");
            RunResult dry = runTool(dryArgs, dryOptions);
            close(dryOptions.stdinFd);
            EXPECT_EQ(dry.status, 0) << dry.out;
            const std::string way = exists ? c.existingWay : "new, put in place when the join ends";
            EXPECT_NE(dry.out.find("Output file \"" + name + "\": " + way), std::string::npos)
                << dry.out;
            EXPECT_EQ(namesIn(dir.path("mnt")), namesBefore) << "the dry run left a file";

            RunOptions options{dir.root};
            if (ending == Ending::damagedPipe)
                options.stdinFd = pipeHolding(damagedStream());
            RunningTool tool = startTool(args, options);
            if (options.stdinFd >= 0)
                close(options.stdinFd);
            if (ending == Ending::stopSignal)
                stopWhileReading(tool, dir, path);
            RunResult run = finishTool(tool);

            std::string expected = a3;
            if (ending == Ending::complete) {
                EXPECT_EQ(run.out, banner + doneText(3));
                EXPECT_EQ(run.status, 0);
            } else if (ending == Ending::damagedPipe) {
                EXPECT_EQ(run.status, 2);
                expected += frames16(2, 2);
            } else {
                EXPECT_EQ(run.signal, SIGTERM);
                expected += frames16(2, 1);
            }
            if (exists && !inPlace && ending != Ending::complete) {
                expectUnchanged(path, {oldBytes, before.st_mode & 07777, old.inode});
            } else {
                EXPECT_EQ(firstDifference(readFile(path), expected, frame16), "");
            }
            if (exists && ending == Ending::complete) {
                // rclone numbers inodes by path: a file renamed over
                // another takes its number.
                if (c.kind != FileSystemKind::rclone) {
                    EXPECT_EQ(inodeOf(path) == old.inode, inPlace);
                }
                struct stat after = {};
                EXPECT_EQ(stat(path.c_str(), &after), 0);
                EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
                EXPECT_EQ(after.st_uid, before.st_uid);
                EXPECT_EQ(after.st_gid, before.st_gid);
            }
            std::set<std::string> namesAfter = namesBefore;
            namesAfter.insert(name.substr(4));
            EXPECT_EQ(namesIn(dir.path("mnt")), namesAfter) << "a file was left beside it";
        }
    }
}

FaultFsRefusals refusing(bool links, bool attributes, bool renameFlags) {
    FaultFsRefusals refusals;
    refusals.links = links;
    refusals.chown = attributes;
    refusals.chmod = attributes;
    refusals.renameFlags = renameFlags;
    refusals.tmpfile = true;
    return refusals;
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, OutputOnEveryFileSystem,
    testing::Values(FileSystemCase{"ext4", FileSystemKind::ext4, {}, replacedWay},
                    FileSystemCase{"tmpfs", FileSystemKind::tmpfs, {}, replacedWay},
                    FileSystemCase{"XFS", FileSystemKind::xfs, {}, replacedWay},
                    FileSystemCase{"btrfs", FileSystemKind::btrfs, {}, replacedWay},
                    FileSystemCase{"exFAT", FileSystemKind::exfat, {}, replacedWay},
                    FileSystemCase{"NTFS", FileSystemKind::ntfs, {}, replacedWay},
                    FileSystemCase{"rclone", FileSystemKind::rclone, {}, replacedWay},
                    // Neither a link nor a rename that refuses to replace.
                    FileSystemCase{"NoLinksNoRenameFlags", FileSystemKind::faultFs,
                                   refusing(true, false, true), replacedWay},
                    // A rename that refuses to replace, but no link.
                    FileSystemCase{"NoLinks", FileSystemKind::faultFs, refusing(true, false, false),
                                   replacedWay},
                    // A share that refuses chown and chmod: the new file (0644 from
                    // the umask) cannot take the old one's mode.
                    FileSystemCase{
                        "NoChownNoChmod", FileSystemKind::faultFs, refusing(false, true, false),
                        "its mode cannot be given to a new file here, cut and written in place"}),
    [](const testing::TestParamInfo<FileSystemCase> &info) {
        return std::string(info.param.title);
    });

// --- Two runs on one output -----------------------------------------------------

class HeldOutput : public testing::TestWithParam<bool> {};

// The first run waits on a FIFO with a frame written; a second run on the
// output, by its name or a symlink to it, is refused before it writes
// anything; the first run's join then completes whole.
TEST_P(HeldOutput, RefusesASecondRunAndKeepsTheFirstJoin) {
    const bool outputExists = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    writeFile(dir.path("b.yuv"), frames16(2, 2));
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    ASSERT_EQ(symlink("out.yuv", dir.path("link.yuv").c_str()), 0);
    OldOutput old;
    if (outputExists)
        old = placeOldOutput(dir.path("out.yuv"));
    RunningTool first = startTool({sixteen, "out.yuv", "a.yuv", "live.yuv"}, {dir.root});
    int fifo = openWriterWhileRunning(dir.path("live.yuv"), first);
    ASSERT_GE(fifo, 0);
    const off_t threeFrames = static_cast<off_t>(3 * frame16);
    ASSERT_TRUE(
        waitFor([&] { return sizeOfJoinBeingWritten(first, dir.path("out.yuv")) == threeFrames; }));

    for (const char *name : {"out.yuv", "link.yuv"}) {
        SCOPED_TRACE(name);
        RunResult second = runTool({sixteen, name, "b.yuv"}, {dir.root});
        EXPECT_EQ(second.out,
                  banner + "Output file \"" + name + "\" cannot be opened for writing\n");
        EXPECT_EQ(second.err,
                  "\"" + std::string(name) + "\": another framesplice run is writing it\n");
        EXPECT_EQ(second.status, 2);
        if (outputExists)
            expectUnchanged(dir.path("out.yuv"), old);
        else
            EXPECT_EQ(readFile(dir.path("out.yuv")), "<missing>");
    }
    EXPECT_TRUE(writeAll(fifo, frames16(3, 1)));
    close(fifo);
    RunResult firstResult = finishTool(first);

    EXPECT_EQ(firstResult.out, banner + doneText(4));
    EXPECT_EQ(firstResult.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), a3 + frames16(3, 1), frame16), "");
}

INSTANTIATE_TEST_SUITE_P(Outputs, HeldOutput, testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "Existing" : "New");
});

// --- A file made under a new output's name during the join ----------------------

// Another program makes a file under the name of a new output while the
// join waits on a FIFO. The finished join does not take the name from it:
// that file stays, the run says that its output could not be written, and
// the join is kept beside it under the hidden name the cause gives.
TEST(NameTakenDuringTheJoin, KeepsTheFileThatTookItAndTheJoinBesideIt) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    RunningTool tool = startTool({sixteen, "out.yuv", "a.yuv", "live.yuv"}, {dir.root});
    const int fifo = openWriterWhileRunning(dir.path("live.yuv"), tool);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(waitFor([&] {
        return sizeOfJoinBeingWritten(tool, dir.path("out.yuv")) == static_cast<off_t>(3 * frame16);
    }));
    writeFile(dir.path("out.yuv"), oldBytes);

    EXPECT_TRUE(writeAll(fifo, frames16(3, 1)));
    close(fifo);
    RunResult run = finishTool(tool);

    EXPECT_EQ(run.out, banner + "Output file \"out.yuv\" cannot be written, aborting\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(dir.path("out.yuv")), oldBytes);
    // The finished join is kept beside it, under the name the cause gives.
    std::set<std::string> names = namesIn(dir.root);
    for (const char *name : {"a.yuv", "live.yuv", "out.yuv"})
        EXPECT_EQ(names.erase(name), 1u) << name;
    ASSERT_EQ(names.size(), 1u);
    const std::string kept = *names.begin();
    EXPECT_EQ(kept.rfind(".out.yuv.framesplice-", 0), 0u) << kept;
    EXPECT_NE(run.err.find("another file took the name while the join ran; the join is kept as "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(kept + "\"\n"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(dir.path(kept)), a3 + frames16(3, 1));
}

// --- No new file beside an existing output ---------------------------------------

// A file system with no inode left takes no new file beside the output. The
// output is not cut to be written in place instead, where a join that then
// failed would lose it: the run is refused, and says why.
TEST(NoNewFileBeside, LeavesTheExistingOutputAsItWas) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkdir(dir.path("t").c_str(), 0755), 0);
    // Two inodes: the folder's and the output's.
    TestMount small("none", dir.path("t"), "tmpfs", 0, "size=64k,nr_inodes=2");
    if (!small.mounted() && mountsRequired())
        FAIL() << "cannot mount: " << small.why();
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount here: " << small.why();
    const OldOutput old = placeOldOutput(dir.path("t/out.yuv"));

    RunResult run = runTool({sixteen, "t/out.yuv", "a.yuv"}, {dir.root});

    EXPECT_EQ(run.out, banner + "Output file \"t/out.yuv\" cannot be opened for writing\n");
    EXPECT_EQ(run.err, "\"t/out.yuv\": " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(run.status, 2);
    expectUnchanged(dir.path("t/out.yuv"), old);
}

// --- Where no /proc links an unnamed file ----------------------------------------

// The names in `folder` that start with a dot.
std::vector<std::string> hiddenNamesIn(const std::string &folder) {
    std::vector<std::string> hidden;
    for (const std::string &name : namesIn(folder)) {
        if (name[0] == '.')
            hidden.push_back(name);
    }
    return hidden;
}

class HiddenNewFile : public testing::TestWithParam<bool> {};

// With /proc hidden from the run, the new file is a hidden, named one
// beside the output. A stop signal leaves an existing output as it was and
// a new one with the whole frames written, and no hidden file behind; a
// join that completes takes the output's name.
TEST_P(HiddenNewFile, IsRemovedOrPutInPlace) {
    const bool outputExists = GetParam();
    TestMount noProc("none", "/proc", "tmpfs", 0, "size=4k");
    if (!noProc.mounted() && mountsRequired())
        FAIL() << "cannot hide /proc: " << noProc.why();
    if (!noProc.mounted())
        GTEST_SKIP() << "cannot hide /proc here: " << noProc.why();
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    OldOutput old;
    if (outputExists)
        old = placeOldOutput(dir.path("out.yuv"));
    std::set<std::string> names = namesIn(dir.root);

    RunningTool tool = startTool({sixteen, "out.yuv", "a.yuv", "live.yuv"}, {dir.root});
    int fifo = openWriterWhileRunning(dir.path("live.yuv"), tool);
    ASSERT_GE(fifo, 0);
    EXPECT_TRUE(writeAll(fifo, frames16(2, 1, frame16 / 2)));
    const off_t fourFrames = static_cast<off_t>(4 * frame16);
    const bool written = waitFor([&] {
        const std::vector<std::string> hidden = hiddenNamesIn(dir.root);
        return hidden.size() == 1 && fileSize(dir.path(hidden[0])) == fourFrames;
    });
    if (outputExists)
        expectUnchanged(dir.path("out.yuv"), old);
    EXPECT_EQ(kill(tool.pid, SIGTERM), 0);
    close(fifo);
    RunResult run = finishTool(tool);

    ASSERT_TRUE(written) << "no hidden file with the frames written";
    EXPECT_EQ(run.signal, SIGTERM) << "status " << run.status;
    if (outputExists) {
        expectUnchanged(dir.path("out.yuv"), old);
    } else {
        EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), a3 + frames16(2, 1), frame16), "");
        names.insert("out.yuv");
    }
    EXPECT_EQ(namesIn(dir.root), names);

    RunResult complete = runTool({sixteen, "out.yuv", "a.yuv"}, {dir.root});
    EXPECT_EQ(complete.out, banner + doneText(3));
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), a3, frame16), "");
    EXPECT_EQ(namesIn(dir.root), names);
}

INSTANTIATE_TEST_SUITE_P(Outputs, HiddenNewFile, testing::Bool(), [](const auto &info) {
    return std::string(info.param ? "Existing" : "New");
});

// --- The dry run's promise, kept by the run ------------------------------------

// A symlink whose target does not exist yet, in a folder only root may
// write in.
bool makeDanglingSymlinkIntoLockedFolder(const TempDir &dir,
                                         std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return mkdir(dir.path("locked").c_str(), 0755) == 0 &&
           symlink("locked/out.yuv", dir.path("link.yuv").c_str()) == 0;
}

// A symlink whose target does not exist yet, in a folder the run may write.
bool makeDanglingSymlink(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &,
                         std::string &) {
    return mkdir(dir.path("sub").c_str(), 0777) == 0 && chmod(dir.path("sub").c_str(), 0777) == 0 &&
           symlink("sub/out.yuv", dir.path("link.yuv").c_str()) == 0;
}

// nobody's own file, which nobody may not write, in nobody's folder: a
// new file may take its place, keeping the mode, as editors write it.
bool makeReadOnlyOwnFile(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &,
                         std::string &) {
    return mkdir(dir.path("mine").c_str(), 0755) == 0 && oldOutputIn(dir.path("mine/out.yuv")) &&
           chmod(dir.path("mine/out.yuv").c_str(), 0444) == 0 &&
           chown(dir.path("mine/out.yuv").c_str(), nobody, nobody) == 0 &&
           chown(dir.path("mine").c_str(), nobody, nobody) == 0;
}

struct AgreementCase {
    const char *title;
    Setup setup;
    std::string output; // the name given; it may be a symlink
    std::string target; // the file the join lands in
    bool asNobody;
    std::string way; // what the dry run says of the output, in part
};

void PrintTo(const AgreementCase &c, std::ostream *os) {
    *os << c.title;
}

// The line under the output's, which says how its file is written, or the
// refusal of the output.
std::string outputFileLine(const std::string &shown) {
    const size_t at = shown.find("Output file \"");
    return at == std::string::npos ? "" : shown.substr(at, shown.find('\n', at) - at);
}

class DryRunAgreementTest : public testing::TestWithParam<AgreementCase> {};

// Whatever the dry run says of the output (refused with the run's text,
// replaced by a new file, new, or written in place in the same file), the
// run then does, as the same user.
TEST_P(DryRunAgreementTest, PromisesWhatTheRunDoes) {
    const AgreementCase &c = GetParam();
    if (c.asNobody && !nobodyCanRunTheTool())
        GTEST_SKIP() << "needs root, to run the tool as another user";
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.path("a.yuv").c_str(), 0644), 0);
    std::vector<std::unique_ptr<TestMount>> mounts;
    std::string why;
    ASSERT_TRUE(c.setup(dir, mounts, why)) << why;
    const std::string target = dir.path(c.target);
    const ino_t inodeBefore = inodeOf(target);
    const std::string bytesBefore = readFile(target);
    RunOptions options{dir.root};
    options.userId = c.asNobody ? nobody : -1;

    RunResult dry = runTool({"--dry-run", sixteen, c.output, "a.yuv"}, options);
    EXPECT_EQ(readFile(target), bytesBefore) << "the dry run wrote";
    RunResult run = runTool({sixteen, c.output, "a.yuv"}, options);

    EXPECT_EQ(run.status, dry.status) << dry.out << run.out;
    const std::string promise = outputFileLine(dry.out);
    EXPECT_NE(promise.find(c.way), std::string::npos) << promise;
    if (dry.status != 0) {
        EXPECT_EQ(dry.out, run.out);
        EXPECT_EQ(dry.err, run.err);
        EXPECT_EQ(readFile(target), bytesBefore);
    } else if (promise.find("written in place") != std::string::npos) {
        EXPECT_EQ(inodeOf(target), inodeBefore) << promise;
        EXPECT_EQ(firstDifference(readFile(target), a3, frame16), "") << promise;
    } else if (promise.find("exists, replaced") != std::string::npos) {
        EXPECT_NE(inodeOf(target), inodeBefore) << promise;
        EXPECT_EQ(firstDifference(readFile(target), a3, frame16), "") << promise;
    } else {
        EXPECT_NE(promise.find("new, put in place"), std::string::npos) << dry.out;
        EXPECT_EQ(inodeBefore, 0u) << promise;
        EXPECT_EQ(firstDifference(readFile(target), a3, frame16), "") << promise;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, DryRunAgreementTest,
    testing::Values(
        // As cat > would be: the folder takes no file of this user's.
        AgreementCase{"DanglingSymlinkIntoAFolderTheUserMayNotWrite",
                      makeDanglingSymlinkIntoLockedFolder, "link.yuv", "locked/out.yuv", true,
                      "Output file \"link.yuv\" cannot be opened for writing"},
        AgreementCase{"DanglingSymlink", makeDanglingSymlink, "link.yuv", "sub/out.yuv", true,
                      "new, put in place when the join ends"},
        // The user made it read-only; cat > would be refused too.
        AgreementCase{"ReadOnlyFileOfTheUser", makeReadOnlyOwnFile, "mine/out.yuv", "mine/out.yuv",
                      true, "Output file \"mine/out.yuv\" cannot be opened for writing"},
        AgreementCase{"ReadOnlyFileAsRoot", makeReadOnlyOwnFile, "mine/out.yuv", "mine/out.yuv",
                      false, "exists, replaced once the join is complete"},
        AgreementCase{"AnotherUsersFileInAStickyFolder", makeStickyFolder, "sticky/out.yuv",
                      "sticky/out.yuv", true, "another user's file in a sticky folder"},
        AgreementCase{"AnotherUsersFileInAFolderAnybodyMayWriteIn", makeOpenFolder, "open/out.yuv",
                      "open/out.yuv", true, "its owner cannot be given to a new file here"},
        AgreementCase{"HardLinkedOutput", makeHardLink, "out.yuv", "out.yuv", false,
                      "has 2 hard links, cut and written in place"}),
    [](const testing::TestParamInfo<AgreementCase> &info) {
        return std::string(info.param.title);
    });

// --- What a dry run says of the output's file -------------------------------------

struct DryRunFileCase {
    const char *title;
    Setup setup;                   // makes what the case needs in t/, a small tmpfs
    std::vector<std::string> args; // --dry-run and --size=16x16 go before
    std::string line;              // FREE stands for t/'s free bytes
};

void PrintTo(const DryRunFileCase &c, std::ostream *os) {
    *os << c.title;
}

bool makeOutputInT(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return oldOutputIn(dir.path("t/out.yuv"));
}

bool makeSymlinkInT(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return mkdir(dir.path("t/sub").c_str(), 0755) == 0 && oldOutputIn(dir.path("t/sub/out.yuv")) &&
           symlink("sub/out.yuv", dir.path("t/link.yuv").c_str()) == 0;
}

bool makeHardLinkInT(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return oldOutputIn(dir.path("t/out.yuv")) &&
           link(dir.path("t/out.yuv").c_str(), dir.path("t/twin.yuv").c_str()) == 0;
}

bool makeFifoInT(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return mkfifo(dir.path("t/out.yuv").c_str(), 0600) == 0;
}

bool makeFifoInput(const TempDir &dir, std::vector<std::unique_ptr<TestMount>> &, std::string &) {
    return mkfifo(dir.path("live.yuv").c_str(), 0600) == 0;
}

class DryRunFileTest : public testing::TestWithParam<DryRunFileCase> {};

// Under the output's line; nothing is made.
TEST_P(DryRunFileTest, SaysHowTheOutputIsWrittenAndWhatRoomThereIs) {
    const DryRunFileCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkdir(dir.path("t").c_str(), 0755), 0);
    TestMount small("none", dir.path("t"), "tmpfs", 0, "size=64k");
    if (!small.mounted() && mountsRequired())
        FAIL() << "cannot mount: " << small.why();
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount here: " << small.why();
    std::vector<std::unique_ptr<TestMount>> mounts;
    std::string why;
    ASSERT_TRUE(c.setup(dir, mounts, why)) << why;
    struct statfs system;
    ASSERT_EQ(statfs(dir.path("t").c_str(), &system), 0);
    const std::string freeBytes = std::to_string(system.f_bavail * system.f_bsize);
    std::string line = c.line;
    if (line.find("FREE") != std::string::npos)
        line.replace(line.find("FREE"), 4, freeBytes);
    const std::set<std::string> namesBefore = namesIn(dir.root);
    std::vector<std::string> args = {"--dry-run", sixteen};
    args.insert(args.end(), c.args.begin(), c.args.end());

    RunResult run = runTool(args, {dir.root});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string shown = run.out + run.err;
    const size_t outputLine = shown.find("\nOutput \"");
    ASSERT_NE(outputLine, std::string::npos) << shown;
    const size_t fileLine = shown.find('\n', outputLine + 1) + 1;
    EXPECT_EQ(shown.substr(fileLine, shown.find('\n', fileLine) + 1 - fileLine), line);
    EXPECT_EQ(namesIn(dir.root), namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, DryRunFileTest,
    testing::Values(
        DryRunFileCase{"ExistingOutput",
                       makeOutputInT,
                       {"t/out.yuv", "a.yuv"},
                       "Output file \"t/out.yuv\": exists, replaced once the join is complete; "
                       "1152 bytes to write, FREE bytes free\n"},
        DryRunFileCase{"NewOutput",
                       makeNothing,
                       {"t/out.yuv", "a.yuv"},
                       "Output file \"t/out.yuv\": new, put in place when the join ends; 1152 "
                       "bytes to write, FREE bytes free\n"},
        DryRunFileCase{"NewY4mOutput",
                       makeNothing,
                       {"t/out.y4m", "a.yuv"},
                       "Output file \"t/out.y4m\": new, put in place when the join ends; " +
                           std::to_string(header16.size() + 3 * (6 + frame16)) +
                           " bytes to write, FREE bytes free\n"},
        DryRunFileCase{"Symlink",
                       makeSymlinkInT,
                       {"t/link.yuv", "a.yuv"},
                       "Output file \"t/link.yuv\" (a symlink to \"t/sub/out.yuv\"): exists, "
                       "replaced once the join is complete; 1152 bytes to write, FREE bytes "
                       "free\n"},
        DryRunFileCase{"SecondHardLink",
                       makeHardLinkInT,
                       {"t/out.yuv", "a.yuv"},
                       "Output file \"t/out.yuv\": has 2 hard links, cut and written in place; "
                       "1152 bytes to write, FREE bytes free\n"},
        DryRunFileCase{"Fifo",
                       makeFifoInT,
                       {"t/out.yuv", "a.yuv"},
                       "Output file \"t/out.yuv\": a FIFO, written in place; 1152 bytes to "
                       "write\n"},
        DryRunFileCase{"StandardOutput",
                       makeNothing,
                       {"-", "a.yuv"},
                       "Output file \"-\": standard output, written where it stands; 1152 bytes "
                       "to write\n"},
        DryRunFileCase{"DevStdout",
                       makeNothing,
                       {"/dev/stdout", "a.yuv"},
                       "Output file \"/dev/stdout\": the name of an open file, written in place; "
                       "1152 bytes to write\n"},
        DryRunFileCase{"DevNull",
                       makeNothing,
                       {"/dev/null", "a.yuv"},
                       "Output file \"/dev/null\": a device, written in place; 1152 bytes to "
                       "write\n"},
        DryRunFileCase{"LaterPipe",
                       makeFifoInput,
                       {"t/out.yuv", "a.yuv", "live.yuv"},
                       "Output file \"t/out.yuv\": new, put in place when the join ends; 1152 "
                       "bytes to write and what the pipes hold, FREE bytes free\n"}),
    [](const testing::TestParamInfo<DryRunFileCase> &info) {
        return std::string(info.param.title);
    });

// --- Standard output as an input ---------------------------------------------

struct StandardOutputCase {
    const char *title;
    std::vector<std::string> args;      // f2.yuv is standard output, appended to
    std::string refused;                // the input refused, or "" for a join
    bool readFromStandardInput = false; // f2.yuv is standard input too
};

void PrintTo(const StandardOutputCase &c, std::ostream *os) {
    *os << c.title;
}

class StandardOutputAsInput : public testing::TestWithParam<StandardOutputCase> {};

// Appending to a file the join reads would read back the frames it
// appends; it is refused before anything is written, as every other name
// of the output is.
TEST_P(StandardOutputAsInput, IsRefusedWithTheFileUnchanged) {
    const StandardOutputCase &c = GetParam();
    TempDir dir;
    const std::string f2 = frames16(2, 3);
    writeFile(dir.path("f2.yuv"), f2);
    writeFile(dir.path("a.yuv"), frames16(1, 2));
    RunOptions options{dir.root};
    options.stdoutFile = "f2.yuv";
    options.append = true;
    const int input =
        c.readFromStandardInput ? open(dir.path("f2.yuv").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    options.stdinFd = input;

    RunResult run = runTool(c.args, options);
    if (input >= 0)
        close(input);

    if (c.refused.empty()) {
        EXPECT_EQ(run.err, banner + doneText(2));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(firstDifference(readFile(dir.path("f2.yuv")), f2 + frames16(1, 2), frame16), "");
        return;
    }
    EXPECT_EQ(run.err, banner + notFound(c.refused) + "\"" + c.refused + "\": it is the output\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("f2.yuv")), f2, frame16), "");
}

INSTANTIATE_TEST_SUITE_P(
    Appends, StandardOutputAsInput,
    testing::Values(StandardOutputCase{"Alone", {sixteen, "-", "f2.yuv"}, "f2.yuv"},
                    StandardOutputCase{
                        "AfterAnotherInput", {sixteen, "-", "a.yuv", "f2.yuv"}, "f2.yuv"},
                    StandardOutputCase{
                        "ThroughItsDescriptorName", {sixteen, "/dev/stdout", "f2.yuv"}, "f2.yuv"},
                    StandardOutputCase{"AsStandardInput", {sixteen, "-", "-"}, "-", true},
                    // The control: another file is appended as cat would append it.
                    StandardOutputCase{"AnotherFileIsAppended", {sixteen, "-", "a.yuv"}, ""}),
    [](const testing::TestParamInfo<StandardOutputCase> &info) {
        return std::string(info.param.title);
    });

} // namespace
