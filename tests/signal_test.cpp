// SIGINT, SIGTERM and SIGHUP stop a run at once, leave whole frames, and end
// the process by the same signal; the output can be taken again at once.
#include "clips.h"
#include "tool_runner.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The output is free again: a new run takes it and writes it from the start.
void expectOutputCanBeTakenAgain(const TempDir &dir) {
    writeFile(dir.path("next.yuv"), clipBytes(7, 3));
    RunResult next = runTool({"out.yuv", "next.yuv"}, {dir.root});
    EXPECT_EQ(next.out, banner + "Done writing 3 frames.\n");
    EXPECT_EQ(next.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), clipBytes(7, 3)), "");
}

class StopSignalTest : public testing::TestWithParam<int> {};

// The run has written three frames and waits in a read for the rest of the
// fourth, half of which has arrived.
TEST_P(StopSignalTest, WhileWaitingInsideAFrameOnAFifo) {
    const int signalNumber = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2));
    ASSERT_EQ(mkfifo(dir.path("later.yuv").c_str(), 0600), 0);
    RunningTool tool = startTool({"out.yuv", "a.yuv", "later.yuv"}, {dir.root});
    int fifo = open(dir.path("later.yuv").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(writeAll(fifo, clipBytes(2, 1, testFrameSize / 2)));
    const off_t threeFrames = static_cast<off_t>(3 * testFrameSize);
    ASSERT_TRUE(waitFor([&] {
        return sizeOfJoinBeingWritten(tool, dir.path("out.yuv")) == threeFrames &&
               isBlockedInRead(tool.pid);
    }));

    ASSERT_EQ(kill(tool.pid, signalNumber), 0);
    RunResult run = finishTool(tool);
    close(fifo);

    EXPECT_EQ(run.signal, signalNumber) << "status " << run.status;
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), clipBytes(1, 2) + clipBytes(2, 1)),
              "");
    expectOutputCanBeTakenAgain(dir);
}

// A y4m join appended to a y4m stream (">>") writes records only; a signal
// while it waits inside a frame leaves the stream there and the whole
// records written, so that readers still read it to its last frame.
TEST_P(StopSignalTest, WhileAppendingToAY4mStream) {
    const int signalNumber = GetParam();
    TempDir dir;
    const std::string header = "YUV4MPEG2 W" + std::to_string(TEST_FRAME_WIDTH) + " H" +
                               std::to_string(TEST_FRAME_HEIGHT) + " F25:1 Ip C420jpeg\n";
    const std::string there = header + "FRAME\n" + stampedFrame(1, 0);
    writeFile(dir.path("app.y4m"), there);
    ASSERT_EQ(mkfifo(dir.path("later.yuv").c_str(), 0600), 0);
    RunOptions options{dir.root};
    options.stdoutFile = "app.y4m";
    options.append = true;
    RunningTool tool = startTool({"--output-format=y4m", "-", "later.yuv"}, options);
    const int fifo = openWriterWhileRunning(dir.path("later.yuv"), tool);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(writeAll(fifo, clipBytes(2, 1, testFrameSize / 2)));
    const off_t withOneRecord = static_cast<off_t>(there.size() + 6 + testFrameSize);
    ASSERT_TRUE(waitFor([&] {
        return fileSize(dir.path("app.y4m")) == withOneRecord && isBlockedInRead(tool.pid);
    }));

    ASSERT_EQ(kill(tool.pid, signalNumber), 0);
    RunResult run = finishTool(tool);
    close(fifo);

    EXPECT_EQ(run.signal, signalNumber) << "status " << run.status;
    EXPECT_EQ(run.err, banner);
    EXPECT_EQ(firstDifference(readFile(dir.path("app.y4m")), there + "FRAME\n" + stampedFrame(2, 0),
                              testFrameSize),
              "");
}

// The length of a y4m output's header line, read from its start.
off_t headerLineLength(const std::string &path) {
    char start[256] = {};
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = fd < 0 ? -1 : pread(fd, start, sizeof start, 0);
    if (fd >= 0)
        close(fd);
    const void *lineFeed = got > 0 ? memchr(start, '\n', static_cast<size_t>(got)) : nullptr;
    return lineFeed == nullptr ? -1 : static_cast<const char *>(lineFeed) - start + 1;
}

// A sparse input of 12 GiB (at most a quarter of the free space), in
// frames of any size, keeps the kernel copying
// for seconds; the signal comes as soon as the output holds more than a
// record, which is inside the copy of the first step. The run is forced to
// `method` (raw to raw in runs of records, raw to y4m a frame at a time
// after its FRAME line) and traced where strace can, to show that it was
// that method's calls the signal interrupted, and no other's.
void stopInTheMiddleOfAnInKernelCopy(int signalNumber, const std::string &parent,
                                     const std::string &output, const std::string &method) {
    const bool y4m = output.find(".y4m") != std::string::npos;
    TempDir dir(parent);
    const off_t oneFrame = static_cast<off_t>(testFrameSize);
    const off_t oneRecord = oneFrame + (y4m ? 6 : 0);
    // No more than a quarter of the free space: on ext4 the run reserves
    // room for the whole join before it copies.
    struct statvfs room;
    ASSERT_EQ(statvfs(dir.root.c_str(), &room), 0);
    const off_t quarterOfRoom = static_cast<off_t>(room.f_bavail * room.f_frsize / 4);
    const off_t inputLength = std::min(off_t{12} << 30, quarterOfRoom) / oneFrame * oneFrame;
    writeFile(dir.path("sparse.yuv"), "");
    ASSERT_EQ(truncate(dir.path("sparse.yuv").c_str(), inputLength), 0);
    RunOptions options(dir.root);
    const bool traced = canTrace();
    if (traced)
        options.traceLog = "trace";

    RunningTool tool = startTool({"--copy-method=" + method, output, "sparse.yuv"}, options);
    // The banner shows that the tool runs: before it, the process is still
    // the test's fork, whose descriptors are the test's own.
    const std::string started = readOutputUntil(tool, banner, patienceMs);
    const pid_t toolPid = toolProcess(tool);
    // The join is written beside the output's name, which it takes only
    // when whole: its size is read from the tool's own descriptor.
    RunningTool writer = tool;
    writer.pid = toolPid;
    bool growing = toolPid > 0 && waitFor([&] {
                       return sizeOfJoinBeingWritten(writer, dir.path(output)) > 2 * oneRecord;
                   });
    const bool runningAtSignal = isStillRunning(tool);
    if (toolPid > 0)
        kill(toolPid, signalNumber);
    RunResult run = finishTool(tool, started);

    ASSERT_GT(toolPid, 0) << "strace started no tool";
    ASSERT_TRUE(growing);
    ASSERT_TRUE(runningAtSignal) << "the join ended before the signal; use a larger input";
    EXPECT_EQ(run.signal, signalNumber) << "status " << run.status;
    // Small frames converted one at a time may pass ten before the signal:
    // progress, but never the summary of a finished run.
    ASSERT_EQ(run.out.substr(0, banner.size()), banner);
    EXPECT_TRUE(std::regex_match(run.out.substr(banner.size()), std::regex("(frame [0-9]+ +\r)*")))
        << run.out;
    const off_t header = y4m ? headerLineLength(dir.path(output)) : 0;
    ASSERT_GE(header, 0);
    const off_t records = fileSize(dir.path(output)) - header;
    EXPECT_GE(records, oneRecord) << run.err;
    EXPECT_LT(records, inputLength);
    EXPECT_EQ(records % oneRecord, 0)
        << records / oneRecord << " records and " << records % oneRecord << " bytes";
    if (traced) {
        EXPECT_EQ(copyMethodsShownBy(kernelMovesIn(dir.path("trace"))), method);
    }
    // Room reserved for the whole join is given back: the output takes the
    // blocks of what it holds.
    struct stat kept;
    ASSERT_EQ(stat(dir.path(output).c_str(), &kept), 0);
    EXPECT_LE(kept.st_blocks * 512, kept.st_size + (off_t{1} << 20));
    expectOutputCanBeTakenAgain(dir);
    if (!traced)
        GTEST_SKIP() << "strace is not installed or cannot trace: the run was forced to " << method
                     << ", but what it called is not seen";
}

// Within tmpfs the kernel copies a sparse input's holes page by page; the
// temporary folder might be on XFS or btrfs, which would share them at
// once and end the join before the signal.
TEST_P(StopSignalTest, InTheMiddleOfAnInKernelCopy) {
    stopInTheMiddleOfAnInKernelCopy(GetParam(), "/dev/shm", "out.yuv", "kernel");
}

TEST_P(StopSignalTest, InTheMiddleOfAConversionInTheKernel) {
    stopInTheMiddleOfAnInKernelCopy(GetParam(), "/dev/shm", "out.y4m", "kernel");
}

// splice copies on every file system: the temporary folder serves.
TEST_P(StopSignalTest, InTheMiddleOfACopyThroughAPipe) {
    stopInTheMiddleOfAnInKernelCopy(GetParam(), "", "out.yuv", "pipe");
}

TEST_P(StopSignalTest, InTheMiddleOfAConversionThroughAPipe) {
    stopInTheMiddleOfAnInKernelCopy(GetParam(), "", "out.y4m", "pipe");
}

INSTANTIATE_TEST_SUITE_P(Stops, StopSignalTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::string(sigabbrev_np(info.param));
                         });

} // namespace
