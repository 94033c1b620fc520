// Joins on XFS and btrfs, each mounted from an image file: a run of frames
// that lies at the same place within a block in its input and in the
// output shares the input's blocks instead of copying them, as cat's copy
// of a whole file does. Needs root, loop devices and the two mkfs tools;
// without them the cases are skipped, or fail where
// FRAMESPLICE_REQUIRE_MOUNTS is set (CI sets it).
#include "clips.h"
#include "mounts.h"
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// 128x128 yuv420p: 24,576 bytes, six 4 KiB blocks, so that every raw frame
// starts on a block boundary and no y4m record after the first does.
const std::string size = "--size=128x128";
constexpr size_t frameSize = yuv420pFrameSize(128, 128);
const std::string header = "YUV4MPEG2 W128 H128 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";

// How many of the file's bytes share their blocks with another file, as
// FIEMAP gives them after the file's data is written out.
uint64_t sharedBytes(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    constexpr unsigned perCall = 64;
    std::vector<char> space(sizeof(fiemap) + perCall * sizeof(fiemap_extent));
    auto *map = reinterpret_cast<fiemap *>(space.data());
    uint64_t shared = 0;
    uint64_t from = 0;
    for (bool last = false; !last;) {
        std::fill(space.begin(), space.end(), 0);
        map->fm_start = from;
        map->fm_length = FIEMAP_MAX_OFFSET - from;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = perCall;
        if (ioctl(fd, FS_IOC_FIEMAP, map) != 0 || map->fm_mapped_extents == 0)
            break;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent &extent = map->fm_extents[i];
            if (extent.fe_flags & FIEMAP_EXTENT_SHARED)
                shared += extent.fe_length;
            from = extent.fe_logical + extent.fe_length;
            last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
        }
    }
    close(fd);
    return shared;
}

std::string rawFrames(int clip, int count) {
    return clipBytes(clip, count, 0, frameSize);
}

std::string y4mFile(int clip, int count) {
    return header + y4mRecords(clip, 0, count, frameSize);
}

struct SharingCase {
    const char *title;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> inputs;
    std::string output;
    std::string expected;
    // The output's first bytes whose whole blocks must be shared: all of
    // them, or all but the first, which holds the header the join wrote.
    uint64_t sharedSpan;
    bool firstBlockWritten;
    // The output exists before the run: the file written beside it, which
    // replaces it, shares the blocks.
    bool outputExists = false;
};

void PrintTo(const SharingCase &c, std::ostream *os) {
    *os << c.title;
}

const std::string a40 = rawFrames(1, 40);
const std::string b24 = rawFrames(2, 24);
const std::string c40 = y4mFile(3, 40);
const std::string d8 = y4mFile(4, 8);

const SharingCase sharingCases[] = {
    // Every input starts on a block boundary of the output: all is shared.
    {"RawInputsOnBlockBoundaries",
     {{"a.yuv", a40}, {"b.yuv", b24}},
     {"a.yuv", "b.yuv"},
     "out.yuv",
     a40 + b24,
     a40.size() + b24.size(),
     false},
    {"RawInputsOverAnExistingOutput",
     {{"a.yuv", a40}, {"b.yuv", b24}},
     {"a.yuv", "b.yuv"},
     "out.yuv",
     a40 + b24,
     a40.size() + b24.size(),
     false,
     true},
    // A range that starts on a block boundary of its input and the output.
    {"RawRangeOnBlockBoundaries",
     {{"a.yuv", a40}},
     {"a.yuv:8-31"},
     "out.yuv",
     a40.substr(8 * frameSize, 24 * frameSize),
     24 * frameSize,
     false},
    // The header the join writes puts the first input's records where they
    // lie in the input: all but the header's block and the last one shared.
    // The second input's records land elsewhere within their blocks.
    {"Y4mRecordsAfterTheSameHeader",
     {{"c.y4m", c40}, {"d.y4m", d8}},
     {"c.y4m", "d.y4m"},
     "out.y4m",
     c40 + y4mRecords(4, 0, 8, frameSize),
     c40.size(),
     true},
};

class BlockSharingTest : public testing::TestWithParam<std::tuple<std::string, SharingCase>> {};

TEST_P(BlockSharingTest, SharesTheRunsThatLieAlikeAndWritesTheFrames) {
    const auto &[type, c] = GetParam();
    TempDir dir;
    // XFS takes no less than 300 MiB; the image stays sparse.
    const std::string mountPoint = dir.path("mnt");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    TestMount disk(type == "xfs" ? FileSystemKind::xfs : FileSystemKind::btrfs, mountPoint,
                   dir.root, 320 << 20);
    if (!disk.mounted() && mountsRequired())
        FAIL() << "cannot make and mount " << type << ": " << disk.why();
    if (!disk.mounted())
        GTEST_SKIP() << "cannot make and mount " << type << " (root, mkfs." << type
                     << ", loop devices): " << disk.why();
    const auto path = [&mountPoint](const std::string &name) { return mountPoint + "/" + name; };
    for (const auto &[name, bytes] : c.files)
        writeFile(path(name), bytes);
    if (c.outputExists)
        writeFile(path(c.output), rawFrames(9, 3));
    std::vector<std::string> args = {size, path(c.output)};
    for (const std::string &input : c.inputs)
        args.push_back(path(input));

    const RunResult result = runTool(args);

    ASSERT_EQ(result.status, 0) << result.err;
    const std::string output = readFile(path(c.output));
    EXPECT_EQ(firstDifference(output, c.expected, frameSize), "");
    struct stat info;
    ASSERT_EQ(stat(path(c.output).c_str(), &info), 0);
    const uint64_t block = static_cast<uint64_t>(info.st_blksize);
    const uint64_t sharedAtLeast = c.sharedSpan / block * block - (c.firstBlockWritten ? block : 0);
    EXPECT_GE(sharedBytes(path(c.output)), sharedAtLeast);
}

INSTANTIATE_TEST_SUITE_P(OnXfsAndBtrfs, BlockSharingTest,
                         testing::Combine(testing::Values("xfs", "btrfs"),
                                          testing::ValuesIn(sharingCases)),
                         [](const auto &info) {
                             return std::get<0>(info.param) + "_" + std::get<1>(info.param).title;
                         });

// A raw join split into chunks whose boundaries fall on blocks: every
// chunk shares the blocks of the input it was cut from.
class SplitSharingTest : public testing::TestWithParam<std::string> {};

TEST_P(SplitSharingTest, SharesTheBlocksOfEveryChunk) {
    const std::string type = GetParam();
    TempDir dir;
    const std::string mountPoint = dir.path("mnt");
    ASSERT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
    TestMount disk(type == "xfs" ? FileSystemKind::xfs : FileSystemKind::btrfs, mountPoint,
                   dir.root, 320 << 20);
    if (!disk.mounted() && mountsRequired())
        FAIL() << "cannot make and mount " << type << ": " << disk.why();
    if (!disk.mounted())
        GTEST_SKIP() << "cannot make and mount " << type << ": " << disk.why();
    writeFile(mountPoint + "/a.yuv", a40);

    const RunResult result =
        runTool({size, "--split=16", mountPoint + "/c%d.yuv", mountPoint + "/a.yuv"});

    ASSERT_EQ(result.status, 0) << result.err;
    const int framesInEach[] = {16, 16, 8};
    for (int chunk = 0; chunk < 3; ++chunk) {
        const std::string name = mountPoint + "/c" + std::to_string(chunk) + ".yuv";
        const size_t first = static_cast<size_t>(chunk) * 16 * frameSize;
        const size_t bytes = static_cast<size_t>(framesInEach[chunk]) * frameSize;
        EXPECT_EQ(firstDifference(readFile(name), a40.substr(first, bytes), frameSize), "") << name;
        EXPECT_EQ(sharedBytes(name), bytes) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(OnXfsAndBtrfs, SplitSharingTest, testing::Values("xfs", "btrfs"),
                         [](const auto &info) { return info.param; });

} // namespace
