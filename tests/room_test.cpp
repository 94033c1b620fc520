// Room known before the first frame on every file system: the output's
// bytes and its checksum file's (its header and a line a frame) are
// reserved where that pays (ext4) and checked against the free room the
// file system reports where it cannot reserve (exFAT and NTFS through
// FUSE) or reserving does not pay (tmpfs). A join that cannot fit is
// refused before its first frame, by the run and its dry run alike, with an
// existing output and checksum file kept as they were; on XFS a join whose
// frames can share an input's blocks is not refused. Each file system is a
// fresh image, filled until exactly the room a row asks for is left. Needs
// root and the file systems' tools; skipped without them, or failed where
// FRAMESPLICE_REQUIRE_MOUNTS is set (CI sets it).
#include "clips.h"
#include "mounts.h"
#include "tool_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const std::string sixteen = "--size=16x16";
constexpr int64_t frame16 = static_cast<int64_t>(yuv420pFrameSize(16, 16));

// The checksum file of a join of 16x16 frames: this header, then a line of
// 80 bytes a frame ("0,          0,          0,        1,      384, " and
// 32 hex digits).
const std::string listHeader = "#format: frame checksums\n"
                               "#version: 2\n"
                               "#hash: MD5\n"
                               "#tb 0: 1/25\n"
                               "#media_type 0: video\n"
                               "#codec_id 0: rawvideo\n"
                               "#dimensions 0: 16x16\n"
                               "#sar 0: 0/1\n"
                               "#stream#, dts,        pts, duration,     size, hash\n";
constexpr int64_t listLineBytes = 80;

int64_t listBytes(int frames) {
    return static_cast<int64_t>(listHeader.size()) + frames * listLineBytes;
}

int64_t wholeBlocks(int64_t bytes, int64_t block) {
    return (bytes + block - 1) / block;
}

ino_t inodeOf(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::set<std::string> namesIn(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The room a user without privilege may take, as df shows it, and the
// size of the blocks it comes in.
int64_t roomIn(const std::string &folder, int64_t &block) {
    struct statvfs room;
    if (statvfs(folder.c_str(), &room) != 0)
        return -1;
    block = static_cast<int64_t>(room.f_frsize);
    return static_cast<int64_t>(room.f_bavail) * block;
}

// Free blocks, whoever may take them: the same before and after a run
// that took none.
uint64_t freeBlocks(const std::string &folder) {
    struct statvfs room = {};
    statvfs(folder.c_str(), &room);
    return room.f_bfree;
}

// Grows `fd` by `bytes`: blocks allocated where the file system can, else
// zeros written (FUSE file systems).
bool grow(int fd, off_t bytes) {
    const off_t end = lseek(fd, 0, SEEK_END);
    if (fallocate(fd, 0, end, bytes) == 0)
        return true;
    const std::string zeros(64 << 10, '\0');
    for (off_t at = end; at < end + bytes;) {
        const auto step = static_cast<size_t>(std::min<off_t>(zeros.size(), end + bytes - at));
        const ssize_t written = pwrite(fd, zeros.data(), step, at);
        if (written <= 0)
            return false;
        at += written;
    }
    return true;
}

// Fills the file system of `folder` with a file until exactly `wanted`
// bytes are left; the file's own blocks of metadata are found by measuring
// again. Empty when done, else why not.
std::string leaveRoom(const std::string &folder, int64_t wanted) {
    const int fd = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string("cannot make the filler: ") + std::strerror(errno);
    int64_t block = 1;
    int64_t left = -1;
    for (int step = 0; step < 20; ++step) {
        if (fsync(fd) != 0 || (left = roomIn(folder, block)) == wanted)
            break;
        const off_t size = lseek(fd, 0, SEEK_END);
        const bool done = left > wanted
                              ? grow(fd, left - wanted)
                              : ftruncate(fd, std::max<off_t>(0, size - (wanted - left))) == 0;
        if (!done)
            break;
    }
    close(fd);
    return left == wanted ? ""
                          : "cannot leave " + std::to_string(wanted) +
                                " bytes free: " + std::to_string(left) + " left";
}

// --- The table -------------------------------------------------------------------

// Where the checksum file goes, if anywhere: beside the output, or alone
// on the row's file system with the output outside it.
enum class List { none, besideOutput, alone };
// What the row leaves free, in the file system's whole blocks: less than
// the output takes; what the output takes and one block less than the
// checksum file's (so that their bytes, not their blocks, would fit); both.
enum class Leave { lessThanOutput, outputNotList, both, unknown };
// What the dry run says and the run does.
enum class Outcome { joined, outputRefused, listRefused };

struct RoomCase {
    const char *title;
    FileSystemKind kind;
    long imageBytes;
    List list;
    Leave leave;
    Outcome outcome;
    int frames = 50;
    bool existing = false; // an output and a checksum file there before the run
    bool asNobody = false;
    bool inputThere = false; // the input on the row's file system
    FaultFsRefusals refusals = {};
};

void PrintTo(const RoomCase &c, std::ostream *os) {
    *os << c.title;
}

// The room a row leaves, from the blocks the output and the checksum file
// take there.
int64_t roomLeft(const RoomCase &c, int64_t block) {
    const int64_t output = c.list == List::alone ? 0 : wholeBlocks(c.frames * frame16, block);
    const int64_t list = c.list == List::none ? 0 : wholeBlocks(listBytes(c.frames), block);
    switch (c.leave) {
    case Leave::lessThanOutput:
        return (output - 1) * block;
    case Leave::outputNotList:
        return (output + list - 1) * block;
    case Leave::unknown:
        return -1;
    case Leave::both:
        break;
    }
    return (output + list) * block;
}

class RoomBeforeTheFirstFrame : public testing::TestWithParam<RoomCase> {};

TEST_P(RoomBeforeTheFirstFrame, IsKnownToTheDryRunAndKeptByTheRun) {
    const RoomCase &c = GetParam();
    if (c.asNobody && !nobodyCanRunTheTool())
        GTEST_SKIP() << "needs root, to run the tool as another user";
    TempDir dir;
    ASSERT_EQ(chmod(dir.root.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.path("mnt").c_str(), 0755), 0);
    TestMount fs(c.kind, dir.path("mnt"), dir.root, c.imageBytes, c.refusals);
    if (!fs.mounted() && mountsRequired())
        FAIL() << "cannot mount " << nameOf(c.kind) << ": " << fs.why();
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount " << nameOf(c.kind) << ": " << fs.why();

    const std::string frames = clipBytes(1, c.frames, 0, frame16);
    const std::string input = c.inputThere ? "mnt/a.yuv" : "a.yuv";
    writeFile(dir.path(input), frames);
    const std::string output = c.list == List::alone ? "out.yuv" : "mnt/out.yuv";
    const std::string list = "mnt/sums.md5";
    const std::string oldOutput = clipBytes(9, 2, 0, frame16);
    const std::string oldList = "#format: frame checksums\n";
    if (c.existing) {
        writeFile(dir.path(output), oldOutput);
        writeFile(dir.path(list), oldList);
        if (c.asNobody) {
            ASSERT_EQ(chown(dir.path(output).c_str(), nobody, nobody), 0);
            ASSERT_EQ(chown(dir.path(list).c_str(), nobody, nobody), 0);
        }
    }
    const ino_t outputInode = inodeOf(dir.path(output));
    int64_t block = 1;
    int64_t left = -1;
    if (c.leave != Leave::unknown) {
        ASSERT_GE(roomIn(dir.path("mnt"), block), 0);
        left = roomLeft(c, block);
        ASSERT_EQ(leaveRoom(dir.path("mnt"), left), "");
    }
    const std::set<std::string> namesBefore = namesIn(dir.path("mnt"));
    const uint64_t blocksBefore = freeBlocks(dir.path("mnt"));

    std::vector<std::string> args = {sixteen};
    if (c.list != List::none)
        args.push_back("--framemd5=" + list);
    args.insert(args.end(), {output, input});
    RunOptions options{dir.root};
    options.userId = c.asNobody ? nobody : -1;
    RunResult dry = runTool(withDryRun(args), options);
    EXPECT_EQ(freeBlocks(dir.path("mnt")), blocksBefore) << "the dry run kept blocks";
    RunResult run = runTool(args, options);

    const int64_t outputBytes = c.frames * frame16;
    const std::string outputSize = std::to_string(outputBytes);
    const std::string listSize = std::to_string(listBytes(c.frames));
    if (c.outcome == Outcome::joined) {
        EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
        // The room, whatever way the output is written.
        const std::string room =
            " bytes to write, " +
            (left >= 0 ? std::to_string(left) + " bytes free" : std::string("free room not known"));
        const size_t at = dry.out.find("Output file \"" + output + "\": ");
        ASSERT_NE(at, std::string::npos) << dry.out;
        const std::string line = dry.out.substr(at, dry.out.find('\n', at) - at);
        const std::string end = "; " + outputSize + room;
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), end.size())), end);
        if (c.list != List::none) {
            EXPECT_NE(dry.out.find("Checksum file \"" + list +
                                   "\": framemd5 of the output's frames, written beside it and "
                                   "put in place when the join ends; " +
                                   listSize + room + "\n"),
                      std::string::npos)
                << dry.out;
        }
        EXPECT_NE(dry.out.find("Would write " + std::to_string(c.frames) + " frames.\n"),
                  std::string::npos)
            << dry.out;
        EXPECT_EQ(withoutProgress(run.out), banner + doneText(c.frames));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(firstDifference(readFile(dir.path(output)), frames, frame16), "");
        if (c.list != List::none) {
            const std::string sums = readFile(dir.path(list));
            EXPECT_EQ(static_cast<int64_t>(sums.size()), listBytes(c.frames));
            EXPECT_EQ(sums.substr(0, listHeader.size()), listHeader);
        }
        return;
    }
    // Refused: the dry run says what the run says, and the run writes
    // nothing, takes no block and leaves what was there as it was.
    const bool listRefused = c.outcome == Outcome::listRefused;
    const std::string name = listRefused ? list : output;
    const int64_t outputTakes = wholeBlocks(outputBytes, block) * block;
    const std::string room =
        listRefused && c.list == List::besideOutput
            ? std::to_string(left - outputTakes) + " free after the output's " + outputSize
            : std::to_string(left) + " free";
    EXPECT_EQ(dry.out, banner + (listRefused ? "Checksum" : "Output") + " file \"" + name +
                           "\" cannot be written, aborting\n");
    EXPECT_EQ(dry.err, "\"" + name + "\": no room: " + (listRefused ? listSize : outputSize) +
                           " bytes to write, " + room + "\n");
    EXPECT_EQ(dry.status, 2);
    EXPECT_EQ(withoutProgress(run.out), dry.out);
    EXPECT_EQ(run.err, dry.err);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(namesIn(dir.path("mnt")), namesBefore) << "a file was left";
    EXPECT_EQ(freeBlocks(dir.path("mnt")), blocksBefore) << "the run kept blocks";
    if (c.existing) {
        EXPECT_EQ(inodeOf(dir.path(output)), outputInode);
        EXPECT_EQ(firstDifference(readFile(dir.path(output)), oldOutput, frame16), "");
        EXPECT_EQ(readFile(dir.path(list)), oldList);
    } else {
        EXPECT_EQ(readFile(dir.path(output)), "<missing>");
        EXPECT_EQ(readFile(dir.path(list)), "<missing>");
    }
}

constexpr long small = 4L << 20;

FaultFsRefusals noRoomFigures() {
    FaultFsRefusals refusals;
    refusals.statfs = true;
    return refusals;
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, RoomBeforeTheFirstFrame,
    testing::Values(
        // The output's room is reserved, and the checksum file's checked
        // against what that leaves: 50 frames take 19200 bytes and a list
        // of 4188, one block too many for the room, whose bytes would hold
        // both.
        RoomCase{"Ext4ListDoesNotFit", FileSystemKind::ext4, small, List::besideOutput,
                 Leave::outputNotList, Outcome::listRefused, 50, true},
        RoomCase{"Ext4ListDoesNotFitAsNobody", FileSystemKind::ext4, small, List::besideOutput,
                 Leave::outputNotList, Outcome::listRefused, 50, true, true},
        RoomCase{"Ext4Fits", FileSystemKind::ext4, small, List::besideOutput, Leave::both,
                 Outcome::joined, 50, true},
        // exFAT through FUSE cannot reserve: what it reports is checked.
        RoomCase{"ExfatTooLittleRoom", FileSystemKind::exfat, small, List::none,
                 Leave::lessThanOutput, Outcome::outputRefused},
        RoomCase{"ExfatTooLittleRoomForBoth", FileSystemKind::exfat, small, List::besideOutput,
                 Leave::lessThanOutput, Outcome::outputRefused, 50, true},
        RoomCase{"ExfatListDoesNotFit", FileSystemKind::exfat, small, List::besideOutput,
                 Leave::outputNotList, Outcome::listRefused},
        RoomCase{"ExfatFits", FileSystemKind::exfat, small, List::besideOutput, Leave::both,
                 Outcome::joined},
        // A checksum file on a file system of its own is checked against
        // that one's room alone.
        RoomCase{"ExfatListAlone", FileSystemKind::exfat, small, List::alone, Leave::outputNotList,
                 Outcome::listRefused},
        // Where the file system says nothing of its room, the join goes on.
        RoomCase{"RoomNotKnown", FileSystemKind::faultFs, 0, List::besideOutput, Leave::unknown,
                 Outcome::joined, 50, false, false, false, noRoomFigures()},
        RoomCase{"NtfsTooLittleRoom", FileSystemKind::ntfs, small, List::none,
                 Leave::lessThanOutput, Outcome::outputRefused, 50, true},
        // On tmpfs reserving does not pay: its room is checked.
        RoomCase{"TmpfsTooLittleRoom", FileSystemKind::tmpfs, 1L << 20, List::besideOutput,
                 Leave::lessThanOutput, Outcome::outputRefused},
        // XFS shares the blocks of an input there with the output's
        // aligned frames: 2000 frames in less room than they take.
        RoomCase{"XfsSharesTheInputsBlocks", FileSystemKind::xfs, 0, List::none,
                 Leave::lessThanOutput, Outcome::joined, 2000, false, false, true},
        // From another file system nothing can be shared.
        RoomCase{"XfsInputElsewhere", FileSystemKind::xfs, 0, List::none, Leave::lessThanOutput,
                 Outcome::outputRefused, 2000}),
    [](const testing::TestParamInfo<RoomCase> &info) { return std::string(info.param.title); });

// --- The checksum file's bytes ---------------------------------------------------

const std::string header16 = "YUV4MPEG2 W16 H16 F25:1 Ip A128:117 C420jpeg XYSCSS=420JPEG\n";

struct ListBytesCase {
    const char *title;
    Files files;
    std::vector<std::string> args; // after --framemd5=sums.md5
    std::string appendedTo = {};   // the file standard output appends to (">>"), or none
};

void PrintTo(const ListBytesCase &c, std::ostream *os) {
    *os << c.title;
}

// The bytes the dry run says the checksum file takes.
std::string listBytesSaid(const std::string &shown) {
    const std::string before = "put in place when the join ends; ";
    const size_t at = shown.find("Checksum file \"sums.md5\": ");
    const size_t bytes = shown.find(before, at);
    if (at == std::string::npos || bytes == std::string::npos)
        return "";
    const size_t from = bytes + before.size();
    return shown.substr(from, shown.find(' ', from) - from);
}

class ChecksumFileBytes : public testing::TestWithParam<ListBytesCase> {};

// What the dry run counts of the checksum file is what the run writes, to
// the byte: its header, with a y4m output's aspect, and a line a frame,
// numbered on after the frames already there.
TEST_P(ChecksumFileBytes, AreCountedToTheByte) {
    const ListBytesCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(writeFiles(dir, c.files));
    std::vector<std::string> args = {"--framemd5=sums.md5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunOptions options{dir.root};
    options.stdoutFile = c.appendedTo;
    options.append = !c.appendedTo.empty();

    RunResult dry = runTool(withDryRun(args), options);
    RunResult run = runTool(args, options);

    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(listBytesSaid(dry.out + dry.err), std::to_string(fileSize(dir.path("sums.md5"))))
        << dry.out << dry.err << readFile(dir.path("sums.md5"));
}

INSTANTIATE_TEST_SUITE_P(
    Joins, ChecksumFileBytes,
    testing::Values(ListBytesCase{"Raw",
                                  {{"a.yuv", clipBytes(1, 3, 0, frame16)}},
                                  {sixteen, "out.yuv", "a.yuv"}},
                    ListBytesCase{"Ranges",
                                  {{"a.yuv", clipBytes(1, 30, 0, frame16)}},
                                  {sixteen, "out.yuv", "a.yuv:2-11", "a.yuv:25-"}},
                    ListBytesCase{"Y4mWithItsAspect",
                                  {{"a.y4m", header16 + y4mRecords(1, 0, 4, frame16)}},
                                  {"out.y4m", "a.y4m"}},
                    ListBytesCase{"Frameless", {{"e.y4m", header16}}, {"out.y4m", "e.y4m"}},
                    // Numbered from 5, and from 3.
                    ListBytesCase{"RawAppended",
                                  {{"a.yuv", clipBytes(1, 3, 0, frame16)},
                                   {"out.yuv", clipBytes(2, 5, 0, frame16)}},
                                  {sixteen, "-", "a.yuv"},
                                  "out.yuv"},
                    ListBytesCase{"Y4mContinued",
                                  {{"a.y4m", header16 + y4mRecords(1, 0, 4, frame16)},
                                   {"out.y4m", header16 + y4mRecords(2, 0, 3, frame16)}},
                                  {"-", "a.y4m"},
                                  "out.y4m"}),
    [](const testing::TestParamInfo<ListBytesCase> &info) {
        return std::string(info.param.title);
    });

} // namespace
