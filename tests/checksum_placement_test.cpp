// The output and its checksum file put in place as one: after a failure
// both are as they were (an existing output and its old list) or a new
// output keeps its whole frames and says what is in place; the checksum
// file is made as the output is (unnamed where the file system allows, its
// owner and mode kept, written in place where they cannot be); and a name
// another program takes during the join keeps that program's file.
#include "clips.h"
#include "mounts.h"
#include "tool_runner.h"

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t frame16 = yuv420pFrameSize(16, 16);
const std::string sixteen = "--size=16x16";

// A folder `mnt` in `dir`, reachable by every user, to mount on.
std::string mountPointIn(const TempDir &dir) {
    EXPECT_EQ(chmod(dir.root.c_str(), 0755), 0);
    const std::string point = dir.path("mnt");
    EXPECT_EQ(mkdir(point.c_str(), 0755), 0);
    return point;
}

// The names in `folder`, hidden ones included, but for . and ..
std::vector<std::string> entriesOf(const std::string &folder) {
    std::vector<std::string> names;
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr)
        return names;
    while (const dirent *entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// --- A list that cannot be put in place --------------------------------------

struct PlacementFault {
    const char *title;
    bool outputExists; // an output and its list are there before the run
    bool failRename;   // the rename onto the list's name fails, else its close
};

const PlacementFault placementFaults[] = {
    {"RenameOverAnExistingList", true, true},
    {"RenameOfANewList", false, true},
    {"CloseOfAListReplacingOne", true, false},
    {"CloseOfANewList", false, false},
};

class ListNotPlaced : public testing::TestWithParam<PlacementFault> {};

// Faults from the tests' own pass-through file system, with EIO: where an
// output was there, it and its old list stay exactly as they were; a new
// output keeps the frames joined and the message says it has no list.
// Neither run leaves a hidden file behind.
TEST_P(ListNotPlaced, LeavesBothAsTheyWereOrSaysWhatIsInPlace) {
    const PlacementFault &c = GetParam();
    TempDir dir;
    const std::string point = mountPointIn(dir);
    FaultFsRefusals faults;
    if (c.failRename)
        faults.failRenameTo = "/s.md5";
    else
        faults.failCloseOf = "/.s.md5.";
    TestMount fs(FileSystemKind::faultFs, point, dir.root, 0, faults);
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount the fault file system: " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount the fault file system: " << fs.why();
    writeFile(dir.path("a.yuv"), clipBytes(1, 3, 0, frame16));
    const std::string oldOutput = clipBytes(9, 2, 0, frame16);
    const std::string oldList = "an old list\n";
    if (c.outputExists) {
        writeFile(point + "/out.yuv", oldOutput);
        writeFile(point + "/s.md5", oldList);
    }

    RunResult run =
        runTool({sixteen, "--quiet", "--framemd5=" + point + "/s.md5", point + "/out.yuv", "a.yuv"},
                {dir.root});
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "Checksum file \"" + point + "/s.md5\" cannot be written, aborting\n");
    if (c.outputExists) {
        EXPECT_EQ(readFile(point + "/out.yuv"), oldOutput);
        EXPECT_EQ(readFile(point + "/s.md5"), oldList);
        EXPECT_EQ(entriesOf(point), (std::vector<std::string>{"out.yuv", "s.md5"}));
    } else {
        EXPECT_EQ(
            firstDifference(readFile(point + "/out.yuv"), clipBytes(1, 3, 0, frame16), frame16),
            "");
        EXPECT_FALSE(exists(point + "/s.md5"));
        EXPECT_NE(run.err.find("\"" + point +
                               "/out.yuv\" holds the 3 frames joined, without "
                               "their checksum file"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(entriesOf(point), (std::vector<std::string>{"out.yuv"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ListNotPlaced, testing::ValuesIn(placementFaults),
                         [](const auto &info) { return std::string(info.param.title); });

// --- Made as the output is ---------------------------------------------------

// Killed while it waits on a FIFO input, with its list begun, a run on a
// file system that makes unnamed files leaves nothing beside the names.
TEST(ChecksumFile, KilledRunLeavesNoFileBehind) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, frame16));
    ASSERT_EQ(mkfifo(dir.path("later").c_str(), 0600), 0);
    RunningTool tool = startTool(
        {sixteen, "--quiet", "--framemd5=s.md5", "out.yuv", "a.yuv", "later"}, {dir.root});
    const int writer = openWriterWhileRunning(dir.path("later"), tool);
    ASSERT_GE(writer, 0) << "the run ended without opening the FIFO";
    ASSERT_TRUE(waitFor([&] { return isBlockedInRead(toolProcess(tool)); }));
    ASSERT_EQ(kill(toolProcess(tool), SIGKILL), 0);
    RunResult killed = finishTool(tool);
    close(writer);
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(entriesOf(dir.root), (std::vector<std::string>{"a.yuv", "later"}));
}

// A share that refuses chmod: a list replacing one of another mode is
// written in place, keeping that mode, as the dry run says; the run lists
// the frames joined.
TEST(ChecksumFile, WhoseModeCannotBeKeptIsWrittenInPlace) {
    TempDir dir;
    const std::string point = mountPointIn(dir);
    FaultFsRefusals refusals;
    refusals.chmod = true;
    TestMount fs(FileSystemKind::faultFs, point, dir.root, 0, refusals);
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount the fault file system: " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount the fault file system: " << fs.why();
    writeFile(dir.path("a.yuv"), clipBytes(1, 3, 0, frame16));
    const std::string list = point + "/s.md5";
    // Made with a mode a new file gets under no usual umask; the mount
    // refuses chmod, not a mode given when a file is made.
    const mode_t oldMode = 0604;
    const mode_t mask = umask(0);
    const int fd = open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL, oldMode);
    umask(mask);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, "an old list\n"));
    close(fd);
    struct stat before;
    ASSERT_EQ(stat(list.c_str(), &before), 0);
    ASSERT_EQ(before.st_mode & 07777, oldMode);
    const std::vector<std::string> args = {sixteen, "--quiet", "--framemd5=" + list,
                                           point + "/out.yuv", "a.yuv"};
    RunResult dry = runTool(withDryRun(args), {dir.root});
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("Checksum file \"" + list +
                           "\": framemd5 of the output's frames, its mode cannot be given to a "
                           "new file here, cut and written in place"),
              std::string::npos)
        << dry.out;
    RunResult run = runTool(args, {dir.root});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    struct stat after;
    ASSERT_EQ(stat(list.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, oldMode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    const std::string written = readFile(list);
    EXPECT_EQ(written.find("an old list"), std::string::npos);
    int frameLines = 0;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != '#')
            ++frameLines;
    }
    EXPECT_EQ(frameLines, 3) << written;
}

// --- A name taken during the join --------------------------------------------

// Another program makes a file under a new output's name while the run
// waits on a FIFO input: that file stays, the cause is on standard error,
// and the finished join is kept under the name the message gives.
TEST(NewOutput, WhoseNameIsTakenDuringTheJoinIsKeptBesideIt) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2, 0, frame16));
    ASSERT_EQ(mkfifo(dir.path("later").c_str(), 0600), 0);
    RunningTool tool = startTool({sixteen, "--quiet", "race.yuv", "a.yuv", "later"}, {dir.root});
    const int writer = openWriterWhileRunning(dir.path("later"), tool);
    ASSERT_GE(writer, 0) << "the run ended without opening the FIFO";
    ASSERT_TRUE(waitFor([&] { return isBlockedInRead(toolProcess(tool)); }));
    writeFile(dir.path("race.yuv"), "another program's file\n");
    EXPECT_TRUE(writeAll(writer, clipBytes(2, 1, 0, frame16)));
    close(writer);
    RunResult run = finishTool(tool);

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "Output file \"race.yuv\" cannot be written, aborting\n");
    EXPECT_EQ(readFile(dir.path("race.yuv")), "another program's file\n");
    const std::string said =
        "another file took the name while the join ran; the join is kept as \"";
    const size_t at = run.err.find(said);
    ASSERT_NE(at, std::string::npos) << run.err;
    const size_t start = at + said.size();
    const std::string keptAs = run.err.substr(start, run.err.find('"', start) - start);
    EXPECT_EQ(firstDifference(readFile(dir.path(keptAs)),
                              clipBytes(1, 2, 0, frame16) + clipBytes(2, 1, 0, frame16), frame16),
              "");
}

} // namespace
