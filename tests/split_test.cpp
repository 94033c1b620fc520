// --split=N: the join's frames in successive files of N frames, each named
// from the output name's number and put in place as an output is; frames
// stamped with clip and index show which frame went where.
#include "clips.h"
#include "tool_runner.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string frameOf = std::to_string(testFrameSize);

struct SplitCase {
    std::string name;
    int chunkFrames;
    int aFrames, bFrames;
    std::string pattern;
    std::vector<std::string> chunks; // names, in order
    std::vector<int> framesInEach;
};

TEST(Split, PutsEachRunOfFramesInAFileOfItsOwn) {
    const SplitCase cases[] = {
        {"exact multiple", 2, 2, 2, "c%d.yuv", {"c0.yuv", "c1.yuv"}, {2, 2}},
        {"remainder, crossing inputs", 3, 2, 3, "c%03d.yuv", {"c000.yuv", "c001.yuv"}, {3, 2}},
        {"a file a frame", 1, 2, 1, "f%02d.yuv", {"f00.yuv", "f01.yuv", "f02.yuv"}, {1, 1, 1}},
        {"percent sign", 4, 1, 2, "100%%_%d.yuv", {"100%_0.yuv"}, {3}},
    };
    for (const SplitCase &c : cases) {
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, c.aFrames));
        writeFile(dir.path("b.yuv"), clipBytes(2, c.bFrames));
        RunResult run = runTool(
            {"--split=" + std::to_string(c.chunkFrames), c.pattern, "a.yuv", "b.yuv"}, {dir.root});
        EXPECT_EQ(run.status, 0) << c.name << run.err;
        EXPECT_EQ(withoutProgress(run.out), banner + doneText(c.aFrames + c.bFrames)) << c.name;
        const std::string joined = clipBytes(1, c.aFrames) + clipBytes(2, c.bFrames);
        size_t at = 0;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const size_t bytes = c.framesInEach[i] * testFrameSize;
            EXPECT_EQ(firstDifference(readFile(dir.path(c.chunks[i])), joined.substr(at, bytes)),
                      "")
                << c.name << " " << c.chunks[i];
            at += bytes;
        }
        // No chunk more: the last one ends the join.
        const std::string next = c.pattern == "c%d.yuv" ? "c2.yuv" : "c002.yuv";
        EXPECT_EQ(fileSize(dir.path(next)), -1) << c.name;
    }
}

// Ranges with a step, crossing a chunk boundary: each chunk holds the
// frames the steps take, in order, whichever input they come from.
TEST(Split, TakesTheFramesOfRangesWithAStepAcrossChunks) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 9));
    writeFile(dir.path("b.yuv"), clipBytes(2, 5));
    RunResult run = runTool({"--split=3", "c%d.yuv", "a.yuv:1-/2", "b.yuv:0-4/3"}, {dir.root});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(withoutProgress(run.out), banner + doneText(6));
    EXPECT_EQ(firstDifference(readFile(dir.path("c0.yuv")),
                              stampedFrame(1, 1) + stampedFrame(1, 3) + stampedFrame(1, 5)),
              "");
    EXPECT_EQ(firstDifference(readFile(dir.path("c1.yuv")),
                              stampedFrame(1, 7) + stampedFrame(2, 0) + stampedFrame(2, 3)),
              "");
    EXPECT_EQ(fileSize(dir.path("c2.yuv")), -1);
}

// Each y4m chunk has the join's header, and its own checksum file equals
// ffmpeg's framemd5 of it; a plain checksum name lists the whole join.
TEST(Split, GivesEveryY4mChunkItsHeaderAndChecksums) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 3));
    RunResult run = runTool(
        {"--size=" + std::to_string(TEST_FRAME_WIDTH) + "x" + std::to_string(TEST_FRAME_HEIGHT),
         "--split=2", "--framemd5=sums%d.md5", "c%d.y4m", "a.yuv"},
        {dir.root});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *chunk : {"0", "1"}) {
        const std::string name = std::string("c") + chunk + ".y4m";
        ASSERT_EQ(readFile(dir.path(name)).substr(0, 10), "YUV4MPEG2 ") << name;
        ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -y -i " + name +
                                         " -fflags +bitexact -f framemd5 reference.md5"),
                  0);
        EXPECT_EQ(readFile(dir.path(std::string("sums") + chunk + ".md5")),
                  readFile(dir.path("reference.md5")))
            << name;
    }
}

// A split joined back is the join, byte for byte, and its checksums, taken
// as one list over the chunks, are those of the join.
TEST(Split, JoinedBackIsTheJoin) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 3));
    writeFile(dir.path("b.yuv"), clipBytes(2, 2));
    ASSERT_EQ(runTool({"--framemd5=whole.md5", "take.y4m", "a.yuv", "b.yuv"}, {dir.root}).status,
              0);
    RunResult split =
        runTool({"--split=2", "--framemd5=split.md5", "c%d.y4m", "take.y4m"}, {dir.root});
    ASSERT_EQ(split.status, 0) << split.err;
    EXPECT_EQ(readFile(dir.path("split.md5")), readFile(dir.path("whole.md5")));
    RunResult back =
        runTool({"--framemd5=back.md5", "back.y4m", "c0.y4m", "c1.y4m", "c2.y4m"}, {dir.root});
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(readFile(dir.path("back.y4m")), readFile(dir.path("take.y4m")));
    EXPECT_EQ(readFile(dir.path("back.md5")), readFile(dir.path("whole.md5")));
}

struct RefusalCase {
    std::vector<std::string> args;
    int status;
    std::string text;
};

// Refused before anything is written: no chunk file is made.
TEST(Split, RefusesBeforeWritingAnything) {
    const RefusalCase cases[] = {
        {{"--split=2", "c.yuv", "a.yuv"},
         1,
         "Name \"c.yuv\" holds no number such as %03d to number the files of --split\n"},
        {{"--split=2", "c%d_%d.yuv", "a.yuv"},
         1,
         "Name \"c%d_%d.yuv\" holds more than one number to number the files of --split\n"},
        {{"--split=0", "c%d.yuv", "a.yuv"},
         1,
         "Chunk size \"0\" is not a number of frames above 0\n"},
        {{"--split=two", "c%d.yuv", "a.yuv"},
         1,
         "Chunk size \"two\" is not a number of frames above 0\n"},
        {{"--split=1", "c%d.yuv", "a.yuv", "./c1.yuv"}, 2, notFound("./c1.yuv")},
    };
    for (const RefusalCase &c : cases) {
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 2));
        writeFile(dir.path("c1.yuv"), clipBytes(3, 1));
        RunResult run = runTool(c.args, {dir.root});
        EXPECT_EQ(run.status, c.status) << c.text;
        EXPECT_EQ(run.out, banner + c.text);
        EXPECT_EQ(fileSize(dir.path("c0.yuv")), -1) << c.text;
        EXPECT_EQ(readFile(dir.path("c1.yuv")), clipBytes(3, 1)) << c.text;
    }
    for (bool append : {false, true}) {
        TempDir dir;
        writeFile(dir.path("a.yuv"), clipBytes(1, 2));
        RunOptions options(dir.root);
        options.stdoutFile = "out.yuv";
        options.append = append;
        RunResult run = runTool({"--split=1", "-", "a.yuv"}, options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, banner +
                               "Output \"-\" is standard output, which --split cannot write into "
                               "files\n");
        EXPECT_EQ(readFile(dir.path("out.yuv")), "");
    }
}

// A failure in the second chunk (a stream there of other frames) leaves
// the first finished and named on standard error, and the existing second
// chunk as it was.
TEST(Split, KeepsFinishedChunksAndAnExistingOneOnAFailure) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 2));
    ASSERT_EQ(runTool({"a.y4m", "a.yuv"}, {dir.root}).status, 0);
    writeFile(dir.path("c1.y4m"), "old");
    ASSERT_EQ(mkfifo(dir.path("later.y4m").c_str(), 0600), 0);
    RunningTool tool = startTool({"--split=2", "c%d.y4m", "a.y4m", "later.y4m"}, {dir.root});
    const int fifo = open(dir.path("later.y4m").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(writeAll(fifo, "YUV4MPEG2 W16 H16 F25:1 Ip A1:1 C420jpeg\n"));
    close(fifo);
    RunResult run = finishTool(tool);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Input file \"later.y4m\" has frames of 16x16"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "Chunk file \"c0.y4m\" is finished\n");
    EXPECT_EQ(readFile(dir.path("c0.y4m")), readFile(dir.path("a.y4m")));
    EXPECT_EQ(readFile(dir.path("c1.y4m")), "old");
}

// A stop while the second chunk waits on a FIFO: the first stays, named on
// standard error; the second, new, keeps its whole frames, as an output does.
TEST(Split, KeepsFinishedChunksOnAStopSignal) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 3));
    ASSERT_EQ(mkfifo(dir.path("later.yuv").c_str(), 0600), 0);
    RunningTool tool = startTool({"--split=2", "c%d.yuv", "a.yuv", "later.yuv"}, {dir.root});
    const int fifo = open(dir.path("later.yuv").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(waitFor([&] {
        return fileSize(dir.path("c0.yuv")) == static_cast<off_t>(2 * testFrameSize) &&
               isBlockedInRead(tool.pid);
    }));
    ASSERT_EQ(kill(tool.pid, SIGTERM), 0);
    RunResult run = finishTool(tool);
    close(fifo);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.err, "Chunk file \"c0.yuv\" is finished\n");
    EXPECT_EQ(firstDifference(readFile(dir.path("c0.yuv")), clipBytes(1, 2)), "");
    EXPECT_EQ(firstDifference(readFile(dir.path("c1.yuv")), stampedFrame(1, 2)), "");
}

TEST(Split, DryRunListsEachChunk) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 5));
    writeFile(dir.path("c1.yuv"), "old");
    RunResult run = runTool({"--dry-run", "--split=2", "c%d.yuv", "a.yuv"}, {dir.root});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Chunk file \"c0.yuv\": frames 0-1, new, put in place when the join "
                           "ends\nChunk file \"c1.yuv\": frames 2-3, exists, replaced once the "
                           "join is complete\nChunk file \"c2.yuv\": frames 4-4, new"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(fileSize(dir.path("c0.yuv")), -1);
}

} // namespace
