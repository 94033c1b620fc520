// Ranges with a step, FIRST-LAST/STEP and FIRST-/STEP: every STEP-th frame
// of raw and y4m files, standard input and FIFOs, as ffmpeg's select filter
// takes them; the frames a file's step leaves out are not read; a step that
// is none is refused as an empty range is.
#include "clips.h"
#include "file_join_case.h"
#include "tool_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string qcif = "--size=176x144";
// Ten whole frames and part of an eleventh; six y4m records.
const std::string a = clipBytes(1, 10, 500, qcifFrameSize);
const std::string b = qcifHeader + y4mRecords(2, 0, 6);
const std::string oldOutput = "an output from before";

// Frames `first`, `first + step`, ... up to `last` of clip `clip`, raw.
std::string framesOf(int clip, int first, int last, int step = 1) {
    std::string bytes;
    for (int i = first; i <= last; i += step)
        bytes += stampedFrame(clip, i, qcifFrameSize);
    return bytes;
}

std::string recordsOf(int clip, int first, int last, int step) {
    std::string bytes;
    for (int i = first; i <= last; i += step)
        bytes += y4mRecords(clip, i, 1);
    return bytes;
}

std::string emptyRange(const std::string &text) {
    return "Frame range \"" + text + "\" is empty\n";
}

class StrideJoinTest : public testing::TestWithParam<FileJoinCase> {};

TEST_P(StrideJoinTest, PrintsExitsAndWritesAsExpected) {
    expectJoin(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StrideJoinTest,
    testing::Values(FileJoinCase{"EveryThirdFrameToTheLast",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-9/3"},
                                 doneText(4),
                                 0,
                                 framesOf(1, 0, 9, 3),
                                 "out.yuv"},
                    // LAST need not be there when the step does not take it: 0, 4, 8.
                    FileJoinCase{"LastPastTheEndThatTheStepDoesNotTake",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-11/4"},
                                 doneText(3),
                                 0,
                                 framesOf(1, 0, 8, 4),
                                 "out.yuv"},
                    FileJoinCase{"StepPastTheRangeTakesItsFirstFrame",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:3-9/100"},
                                 doneText(1),
                                 0,
                                 framesOf(1, 3, 3),
                                 "out.yuv"},
                    FileJoinCase{"StepOfOneIsTheRange",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:2-4/1"},
                                 doneText(3),
                                 0,
                                 framesOf(1, 2, 4),
                                 "out.yuv"},
                    FileJoinCase{"Y4mToTheEndWithAPlainRangeAfterIt",
                                 {{"b.y4m", b}},
                                 {"out.y4m", "b.y4m:1-/2", "b.y4m:0-1"},
                                 doneText(5),
                                 0,
                                 qcifHeader + recordsOf(2, 1, 5, 2) + y4mRecords(2, 0, 2)},
                    FileJoinCase{"Y4mToRawAfterAPlainRange",
                                 {{"a.yuv", a}, {"b.y4m", b}},
                                 {qcif, "out.yuv", "a.yuv:7-8", "b.y4m:0-/4"},
                                 doneText(4),
                                 0,
                                 framesOf(1, 7, 8) + framesOf(2, 0, 4, 4),
                                 "out.yuv"},
                    FileJoinCase{"ProgressCountsFramesWritten",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-8/1", "a.yuv:1-/2"},
                                 "frame 10    \r" + doneText(14),
                                 0,
                                 framesOf(1, 0, 8) + framesOf(1, 1, 9, 2),
                                 "out.yuv"},
                    FileJoinCase{
                        "FromAList",
                        {{"a.yuv", a}, {"b.y4m", b}, {"list", "a.yuv:0-/6\nb.y4m:1-5/3\n"}},
                        {qcif, "--inputs-from=list", "out.yuv"},
                        doneText(4),
                        0,
                        framesOf(1, 0, 6, 6) + framesOf(2, 1, 4, 3),
                        "out.yuv"},
                    // A name that is a file as it stands is that file: here one in a
                    // folder "take:0-3"; beside a file "take:0-3", the name is take's
                    // range.
                    FileJoinCase{"NameOfAFileInAFolderWithAColon",
                                 {{"take:0-3", aDirectory}, {"take:0-3/2", a}},
                                 {qcif, "out.yuv", "take:0-3/2"},
                                 "frame 10    \rframe 10    \r" + doneText(10),
                                 0,
                                 framesOf(1, 0, 9),
                                 "out.yuv"},
                    FileJoinCase{"NameBesideAFileNamedAsItsStart",
                                 {{"take", a}, {"take:0-3", b}},
                                 {qcif, "out.yuv", "take:0-3/2"},
                                 doneText(2),
                                 0,
                                 framesOf(1, 0, 2, 2),
                                 "out.yuv"},
                    // The first frame the step asks for that the input lacks: 2, 6, 10.
                    FileJoinCase{"EndsBeforeAFrameTheStepTakesWithTheOutputAsItWas",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-1", "a.yuv:2-14/4"},
                                 "Input file \"a.yuv:2-14/4\" ends before frame 10, aborting\n",
                                 2,
                                 oldOutput,
                                 "out.yuv",
                                 oldOutput},
                    FileJoinCase{"StartsPastTheEnd",
                                 {{"b.y4m", b}},
                                 {"out.y4m", "b.y4m:6-/2"},
                                 "Input file \"b.y4m:6-/2\" ends before frame 6, aborting\n",
                                 2,
                                 "<missing>"}),
    FileJoinCaseName());

// Refused before anything is written, as an empty range is, whatever
// follows: the output stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Refusals, StrideJoinTest,
    testing::Values(FileJoinCase{"NoStep",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-9/"},
                                 emptyRange("a.yuv:0-9/"),
                                 1,
                                 oldOutput,
                                 "out.yuv",
                                 oldOutput},
                    FileJoinCase{"StepNotANumber",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-9/x"},
                                 emptyRange("a.yuv:0-9/x"),
                                 1,
                                 oldOutput,
                                 "out.yuv",
                                 oldOutput},
                    FileJoinCase{"StepOfZero",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:0-/0"},
                                 emptyRange("a.yuv:0-/0"),
                                 1,
                                 oldOutput,
                                 "out.yuv",
                                 oldOutput},
                    FileJoinCase{"StepAfterOneFrame",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:5/2"},
                                 emptyRange("a.yuv:5/2"),
                                 1,
                                 oldOutput,
                                 "out.yuv",
                                 oldOutput},
                    FileJoinCase{"BeforeALaterInputThatIsNotFound",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "a.yuv:1", "a.yuv:0-9/0", "missing.yuv"},
                                 emptyRange("a.yuv:0-9/0"),
                                 1,
                                 "<missing>",
                                 "out.yuv"},
                    FileJoinCase{"OfStandardInput",
                                 {},
                                 {qcif, "out.yuv", "-:0-/x"},
                                 emptyRange("-:0-/x"),
                                 1,
                                 "<missing>",
                                 "out.yuv"},
                    FileJoinCase{"InAList",
                                 {{"a.yuv", a}, {"list", "a.yuv:0-3\na.yuv:0-3/-1\n"}},
                                 {qcif, "--inputs-from=list", "out.yuv"},
                                 emptyRange("a.yuv:0-3/-1"),
                                 1,
                                 "<missing>",
                                 "out.yuv"},
                    // As an empty range of a file that is not there is.
                    FileJoinCase{"OfAMissingFileIsNotFound",
                                 {{"a.yuv", a}},
                                 {qcif, "out.yuv", "missing.yuv:0-9/x"},
                                 notFound("missing.yuv:0-9/x"),
                                 2,
                                 "<missing>",
                                 "out.yuv"}),
    FileJoinCaseName());

// ffmpeg's select filter takes the frames a step takes, from every kind of
// input; the dry run shows each input's frames, and the count the run
// then writes.
struct PeerCase {
    const char *title;
    std::vector<std::string> inputs;
    // For each input, ffmpeg's way to read it and the frames it selects.
    std::vector<std::pair<std::string, std::string>> peers;
    std::vector<std::string> dryRunLines; // each input's line in the dry run
    bool standardInput = false;           // standard input is p.yuv
};

void PrintTo(const PeerCase &c, std::ostream *os) {
    *os << c.title;
}

const std::string rawPeer = "-f rawvideo -video_size 176x144 -pixel_format yuv420p -i p.yuv";

// Frames of files made for these cases alone: 23 raw, 17 y4m.
const std::string peerRaw = clipBytes(3, 23, 0, qcifFrameSize);
const std::string peerY4m = qcifHeader + y4mRecords(4, 0, 17);

class StridePeerTest : public testing::TestWithParam<PeerCase> {};

TEST_P(StridePeerTest, EqualsFfmpegsSelect) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const PeerCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("p.yuv"), peerRaw);
    writeFile(dir.path("p.y4m"), peerY4m);
    std::string peer;
    for (size_t i = 0; i < c.peers.size(); ++i) {
        const std::string name = "peer" + std::to_string(i) + ".yuv";
        ASSERT_EQ(runShell(dir.root, "ffmpeg -v error " + c.peers[i].first + " -vf \"select='" +
                                         c.peers[i].second +
                                         "'\" -fps_mode passthrough -f rawvideo " + name),
                  0);
        peer += readFile(dir.path(name));
    }
    const int frames = static_cast<int>(peer.size() / qcifFrameSize);
    ASSERT_GT(frames, 1);

    std::vector<std::string> args = {qcif, "out.yuv"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    RunOptions options(dir.root);
    const int input = c.standardInput ? open(dir.path("p.yuv").c_str(), O_RDONLY | O_CLOEXEC) : -1;
    options.stdinFd = input;
    const RunResult dry = runTool(withDryRun(args), options);
    const bool rewound = input < 0 || lseek(input, 0, SEEK_SET) == 0;
    const RunResult run = runTool(args, options);
    if (input >= 0)
        close(input);
    ASSERT_TRUE(rewound);

    EXPECT_EQ(withoutProgress(run.out), banner + doneText(frames));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), peer, qcifFrameSize), "");
    EXPECT_EQ(dry.status, 0);
    for (const std::string &line : c.dryRunLines)
        EXPECT_NE(dry.out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << dry.out;
    // Standard input first, a stream, is read only by the run.
    const std::string total =
        c.standardInput ? "Would write frames not known until \"" + c.inputs[0] + "\" is read.\n"
                        : "Would write " + std::to_string(frames) + " frames.\n";
    EXPECT_NE(dry.out.find(total), std::string::npos) << dry.out;
}

INSTANTIATE_TEST_SUITE_P(
    Peers, StridePeerTest,
    testing::Values(PeerCase{"Raw",
                             {"p.yuv:0-/3"},
                             {{rawPeer, "not(mod(n\\,3))"}},
                             {"Input \"p.yuv:0-/3\": raw, 23 whole frames, takes 0-21/3"}},
                    PeerCase{"RawFirstToLast",
                             {"p.yuv:2-19/4"},
                             {{rawPeer, "between(n\\,2\\,19)*not(mod(n-2\\,4))"}},
                             {"Input \"p.yuv:2-19/4\": raw, 23 whole frames, takes 2-18/4"}},
                    PeerCase{"Y4m",
                             {"p.y4m:0-/4"},
                             {{"-i p.y4m", "not(mod(n\\,4))"}},
                             {"Input \"p.y4m:0-/4\": y4m, 17 whole frames, takes 0-16/4"}},
                    PeerCase{"StandardInput",
                             {"-:0-/5"},
                             {{rawPeer, "not(mod(n\\,5))"}},
                             {"Input \"-:0-/5\": a pipe, read when joined"},
                             true},
                    PeerCase{"AfterAPlainRange",
                             {"p.yuv:3-5", "p.y4m:1-/2"},
                             {{rawPeer, "between(n\\,3\\,5)"},
                              {"-i p.y4m", "gte(n\\,1)*not(mod(n-1\\,2))"}},
                             {"Input \"p.yuv:3-5\": raw, 23 whole frames, takes 3-5",
                              "Input \"p.y4m:1-/2\": y4m, 17 whole frames, takes 1-15/2"}}),
    [](const testing::TestParamInfo<PeerCase> &info) { return std::string(info.param.title); });

// --framemd5 numbers the frames written, from a file (read in batches
// between the frames left out) and from standard input (read and dropped
// one at a time): ffmpeg's framemd5 of the frames ffmpeg selects.
TEST(StrideChecksums, EqualFfmpegsFramemd5OfTheSelectedFrames) {
    if (!hasFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    writeFile(dir.path("p.yuv"), peerRaw);
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error " + rawPeer +
                                     " -vf \"select='gte(n\\,1)*not(mod(n-1\\,4))'\" -fps_mode "
                                     "passthrough -f rawvideo peer.yuv"),
              0);
    ASSERT_EQ(runShell(dir.root, "ffmpeg -v error -f rawvideo -video_size 176x144 -pixel_format "
                                 "yuv420p -framerate 25 -i peer.yuv -fflags +bitexact -f framemd5 "
                                 "peer.md5"),
              0);
    const std::string expected = readFile(dir.path("peer.md5"));
    ASSERT_NE(expected.find("\n0,          5,          5,        1,    38016, "), std::string::npos)
        << expected;

    for (const char *input : {"p.yuv:1-/4", "-:1-/4"}) {
        SCOPED_TRACE(input);
        const int standardInput = open(dir.path("p.yuv").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(standardInput, 0);
        RunOptions options(dir.root);
        options.stdinFd = standardInput;
        const RunResult run =
            runTool({qcif, "--quiet", "--framemd5=sums.md5", "out.yuv", input}, options);
        close(standardInput);
        EXPECT_EQ(run.out, doneText(6));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(readFile(dir.path("sums.md5")), expected);
    }
}

// A FIFO's frames left out are read and dropped; one that ends first
// ends the run when the join gets there, naming the frame the step asked
// for, with the frames taken before it in the output.
TEST(StrideStreams, FifoThatEndsBeforeAFrameTheStepTakes) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    RunningTool tool = startTool({qcif, "out.yuv", "live.yuv:1-13/4"}, {dir.root});
    const int fifo = openWriterWhileRunning(dir.path("live.yuv"), tool);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(writeAll(fifo, clipBytes(2, 7, 100, qcifFrameSize)));
    close(fifo);
    const RunResult run = finishTool(tool);

    EXPECT_EQ(run.out, banner + "Input file \"live.yuv:1-13/4\" ends before frame 9, aborting\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), framesOf(2, 1, 5, 4), qcifFrameSize),
              "");
}

// A FIFO is read no further than the last frame the step takes: the join
// ends while its writer still holds it open.
TEST(StrideStreams, FifoIsReadNoFurtherThanTheLastFrameTaken) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.path("live.yuv").c_str(), 0600), 0);
    RunningTool tool = startTool({qcif, "out.yuv", "live.yuv:0-4/2"}, {dir.root});
    const int fifo = openWriterWhileRunning(dir.path("live.yuv"), tool);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(writeAll(fifo, clipBytes(2, 5, 0, qcifFrameSize)));
    const bool ended = waitFor([&] { return !isStillRunning(tool); });
    close(fifo);
    const RunResult run = finishTool(tool);

    EXPECT_TRUE(ended) << "the join waited for frames past frame 4";
    EXPECT_EQ(run.out, banner + doneText(3));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), framesOf(2, 0, 4, 2), qcifFrameSize),
              "");
}

// The bytes a traced run read from the file `name`, by every call that
// reads or moves bytes out of a descriptor, through every descriptor it
// opened on that file.
int64_t bytesReadFrom(const std::string &traceLog, const std::string &name) {
    std::set<long> descriptors;
    int64_t bytes = 0;
    std::istringstream log(readFile(traceLog));
    for (std::string line; std::getline(log, line);) {
        // "PID name(arguments) = result", strings cut to "" by -s 0.
        const size_t start = line.find_first_not_of(' ', line.find(' '));
        const size_t paren = line.find('(');
        const size_t equals = line.rfind(" = ");
        if (start == std::string::npos || paren == std::string::npos ||
            equals == std::string::npos || paren < start)
            continue;
        const std::string call = line.substr(start, paren - start);
        const std::string arguments = line.substr(paren + 1);
        const long result = std::strtol(line.c_str() + equals + 3, nullptr, 10);
        if (call == "openat" && arguments.find("\"" + name + "\"") != std::string::npos &&
            result >= 0)
            descriptors.insert(result);
        if (call == "close")
            descriptors.erase(std::strtol(arguments.c_str(), nullptr, 10));
        // The descriptor read from: the first argument, sendfile's second.
        const std::string from =
            call == "sendfile" ? arguments.substr(arguments.find(',') + 1) : arguments;
        const bool reads = call == "read" || call == "pread64" || call == "splice" ||
                           call == "copy_file_range" || call == "sendfile";
        if (reads && result > 0 && descriptors.count(std::strtol(from.c_str(), nullptr, 10)) > 0)
            bytes += result;
    }
    return bytes;
}

// Every 8th frame of a file reads about an eighth of it, whichever way the
// frames are moved: the frames left out are passed over, not read. What is
// read besides the frames taken is the start the look reads, and a y4m
// file's FRAME lines.
TEST(StrideReads, AFilesFramesLeftOutAreNotRead) {
    if (!canTrace())
        GTEST_SKIP() << "strace is not installed or cannot trace: what was read cannot be seen";
    TempDir dir;
    writeFile(dir.path("in.yuv"), clipBytes(5, 64, 0, qcifFrameSize));
    writeFile(dir.path("in.y4m"), qcifHeader + y4mRecords(5, 0, 64));
    const int64_t taken = 8 * static_cast<int64_t>(qcifFrameSize);
    const std::string tool = std::string("'") + FRAMESPLICE_PATH + "'";
    for (const char *input : {"in.yuv", "in.y4m"}) {
        for (const char *method : {"kernel", "pipe", "buffer"}) {
            SCOPED_TRACE(std::string(input) + " by " + method);
            ASSERT_EQ(runShell(dir.root,
                               "strace -f -qq -s 0 -o trace -e "
                               "trace=openat,close,read,pread64,splice,copy_file_range,sendfile " +
                                   tool + " --quiet " + qcif + " --copy-method=" + method +
                                   " out.yuv " + input + ":0-/8 >/dev/null"),
                      0);
            EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), framesOf(5, 0, 63, 8),
                                      qcifFrameSize),
                      "");
            const int64_t read = bytesReadFrom(dir.path("trace"), input);
            EXPECT_GE(read, taken);
            EXPECT_LE(read, taken + 16 * 1024) << "of " << 64 * qcifFrameSize;
        }
    }
}

} // namespace
