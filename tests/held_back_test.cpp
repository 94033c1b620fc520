// Inputs changed while the join is held back before them: by an output
// pipe whose reader stops reading, as `| (sleep 3; cat)` or a job stopped
// with Ctrl-Z does, or by a FIFO input it waits on. Each input is judged as
// it is when the join gets to it: one changed, renamed over, cut or removed
// meanwhile is refused with the frames before it kept, one that grew gives
// the frames it had.
#include "clips.h"
#include "tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {

// One-frame QCIF files, as a frame dump writes them. Raw inputs this small
// are gathered and written six frames a write, so that the join, held back
// in its first write to a pipe of one page, has asked about the first seven
// inputs and no more: input 20 is well ahead of it, and near enough that
// any look a few dozen inputs ahead of the join would reach it.
const std::string qcif = "--size=176x144";
constexpr int inputCount = 400;
constexpr int changedInput = 20;

std::string inputName(int input) {
    char name[16];
    std::snprintf(name, sizeof name, "g%03d.yuv", input);
    return name;
}

const std::string changedName = inputName(changedInput);

enum class Change { inPlace, renamedOver, cut, grown, removed };

struct ChangeCase {
    const char *title;
    Change change;
    std::string text; // the run's console text, with --quiet
    bool joinsAll;    // every input joined as looked at, else none from the changed one on
};

const std::string changedText =
    "Input file \"" + changedName + "\" changed before it was joined, aborting\n";

// Four bytes of the frame written over, the size kept.
const ChangeCase inPlace{"ChangedInPlace", Change::inPlace, changedText, false};
// Another file of the same size, renamed onto the name: the descriptor the
// look holds still reads the old one.
const ChangeCase renamedOver{"RenamedOver", Change::renamedOver, changedText, false};
const ChangeCase cut{"CutToHalfAFrame", Change::cut, changedText, false};
// A frame appended, as to a capture still written: the frame looked at is
// still there.
const ChangeCase grown{"Grown", Change::grown, doneText(inputCount), true};
const ChangeCase removed{"Removed", Change::removed, notFound(changedName), false};

void PrintTo(const ChangeCase &c, std::ostream *os) {
    *os << c.title;
}

// Whether the join holds its inputs' descriptors from the look, or opens
// each again, under a limit of open files that leaves no room to hold one.
struct Descriptors {
    const char *title;
    long openFilesLimit;
    bool held;
};

void PrintTo(const Descriptors &d, std::ostream *os) {
    *os << d.title;
}

const Descriptors heldByTheLook{"HeldByTheLook", -1, true};
const Descriptors openedAgain{"OpenedAgain", 64, false};

void makeChange(const TempDir &dir, Change change) {
    const std::string path = dir.path(changedName);
    switch (change) {
    case Change::inPlace: {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(pwrite(fd, "\xff\xff\xff\xff", 4, 100), 4);
        close(fd);
        break;
    }
    case Change::renamedOver:
        writeFile(dir.path("new.yuv"), clipBytes(1000, 1, 0, qcifFrameSize));
        ASSERT_EQ(rename(dir.path("new.yuv").c_str(), path.c_str()), 0);
        break;
    case Change::cut:
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(qcifFrameSize / 2)), 0);
        break;
    case Change::grown:
        writeFile(path, clipBytes(changedInput, 1, 0, qcifFrameSize) +
                            clipBytes(1001, 1, 0, qcifFrameSize));
        break;
    case Change::removed:
        ASSERT_EQ(unlink(path.c_str()), 0);
        break;
    }
}

// Writes the inputs; returns the arguments that name them, `stream` put
// before input `streamBefore` where one is given.
std::vector<std::string> writeInputs(const TempDir &dir, const std::string &stream = "",
                                     int streamBefore = -1) {
    std::vector<std::string> names;
    for (int input = 0; input < inputCount; ++input) {
        if (input == streamBefore)
            names.push_back(stream);
        names.push_back(inputName(input));
        writeFile(dir.path(names.back()), clipBytes(input, 1, 0, qcifFrameSize));
    }
    return names;
}

// The frames of inputs `first` to `end` - 1 as they were written.
std::string framesOf(int first, int end) {
    std::string frames;
    for (int input = first; input < end; ++input)
        frames += clipBytes(input, 1, 0, qcifFrameSize);
    return frames;
}

// Whether one of the process's descriptors is open on `path`.
bool holdsOpen(pid_t pid, const std::string &path) {
    std::error_code ignored;
    const std::filesystem::path wanted = std::filesystem::canonical(path, ignored);
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        if (std::filesystem::read_symlink(entry.path(), ignored) == wanted)
            return true;
    }
    return false;
}

std::string drain(int fd) {
    std::string bytes;
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            bytes.append(chunk, static_cast<size_t>(got));
    return bytes;
}

using HeldBackCase = std::tuple<ChangeCase, Descriptors>;

std::string caseName(const testing::TestParamInfo<HeldBackCase> &info) {
    return std::string(std::get<0>(info.param).title) + std::get<1>(info.param).title;
}

// The output is "-", a pipe the test does not read until the input is
// changed and the join sits in its write into that pipe.
class ChangedWhileTheOutputHoldsTheJoinBack : public testing::TestWithParam<HeldBackCase> {};

TEST_P(ChangedWhileTheOutputHoldsTheJoinBack, IsJudgedAsItIsWhenTheJoinGetsThere) {
    const auto &[c, descriptors] = GetParam();
    TempDir dir;
    std::vector<std::string> args = {qcif, "--quiet", "-"};
    const std::vector<std::string> inputs = writeInputs(dir);
    args.insert(args.end(), inputs.begin(), inputs.end());
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_GT(fcntl(ends[0], F_SETPIPE_SZ, 4096), 0);
    RunOptions options{dir.root};
    options.stdoutFd = ends[1];
    options.openFilesLimit = descriptors.openFilesLimit;
    RunningTool tool = startTool(args, options);
    close(ends[1]);

    const bool heldBack = waitFor([&] { return isBlockedWritingInto(tool.pid, ends[0]); });
    const bool changedHeld = holdsOpen(tool.pid, dir.path(changedName));
    if (heldBack)
        makeChange(dir, c.change);
    const std::string out = drain(ends[0]);
    close(ends[0]);
    RunResult run = finishTool(tool);

    ASSERT_TRUE(heldBack) << "the join never waited on its output: " << run.err;
    EXPECT_EQ(changedHeld, descriptors.held);
    EXPECT_EQ(run.err, c.text);
    EXPECT_EQ(run.status, c.joinsAll ? 0 : 2);
    EXPECT_EQ(
        firstDifference(out, framesOf(0, c.joinsAll ? inputCount : changedInput), qcifFrameSize),
        "");
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileTheOutputHoldsTheJoinBack,
                         testing::Combine(testing::Values(inPlace, renamedOver, cut, grown,
                                                          removed),
                                          testing::Values(heldByTheLook, openedAgain)),
                         caseName);

// A FIFO input before the changed one, waited on with the frames before it
// written; the FIFO then gives two frames. An input that grew, or was
// written anew at another size, while a FIFO before it was waited on, is
// in input_list_test.cpp (ManyInputsPastAStream).
class ChangedWhileAStreamHoldsTheJoinBack : public testing::TestWithParam<HeldBackCase> {};

TEST_P(ChangedWhileAStreamHoldsTheJoinBack, IsJudgedAsItIsWhenTheJoinGetsThere) {
    signal(SIGPIPE, SIG_IGN); // the run may end without reading the FIFO
    const auto &[c, descriptors] = GetParam();
    constexpr int streamBefore = 10;
    TempDir dir;
    std::vector<std::string> args = {qcif, "--quiet", "out.yuv"};
    const std::vector<std::string> inputs = writeInputs(dir, "live.yuv", streamBefore);
    args.insert(args.end(), inputs.begin(), inputs.end());
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    RunOptions options{dir.root};
    options.openFilesLimit = descriptors.openFilesLimit;
    RunningTool tool = startTool(args, options);

    const int writer = openWriterWhileRunning(dir.path("live.yuv"), tool);
    // Waiting on the FIFO: the frames before it written, and in a read.
    const off_t before = static_cast<off_t>(streamBefore * qcifFrameSize);
    const bool heldBack = writer >= 0 && waitFor([&] {
                              return sizeOfJoinBeingWritten(tool, dir.path("out.yuv")) == before &&
                                     isBlockedInRead(tool.pid);
                          });
    const bool changedHeld = holdsOpen(tool.pid, dir.path(changedName));
    if (heldBack)
        makeChange(dir, c.change);
    const std::string live = clipBytes(500, 2, 0, qcifFrameSize);
    if (writer >= 0) {
        EXPECT_TRUE(writeAll(writer, live));
        close(writer);
    }
    RunResult run = finishTool(tool);

    ASSERT_TRUE(heldBack) << "the join never waited on the FIFO: " << run.out;
    EXPECT_EQ(changedHeld, descriptors.held);
    EXPECT_EQ(run.out, c.text);
    EXPECT_EQ(run.status, c.joinsAll ? 0 : 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")),
                              framesOf(0, streamBefore) + live +
                                  framesOf(streamBefore, c.joinsAll ? inputCount : changedInput),
                              qcifFrameSize),
              "");
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedWhileAStreamHoldsTheJoinBack,
                         testing::Combine(testing::Values(inPlace, renamedOver, cut, removed),
                                          testing::Values(heldByTheLook, openedAgain)),
                         caseName);

} // namespace
