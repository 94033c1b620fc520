// The join planned once, before the output is touched: its frames chosen
// from headers and names, every input checked against them, a stream that
// comes first read before the output is opened, and each input opened no
// more often than the check and the join need.
#include "clips.h"
#include "file_join_case.h"
#include "tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const size_t wvgaFrame = yuv420pFrameSize(416, 240);
// yuv420p10le: two bytes a sample.
const size_t wvga10Frame = 2 * wvgaFrame;
const std::string oldOutput = "an output from before";

const std::string tango = "Tango_416x240_30fps_10bit.yuv";
const std::string raceHorses = "RaceHorses_416x240_30.yuv";
const std::string tenBitHeader = "YUV4MPEG2 W416 H240 F30:1 Ip A0:0 C420p10 XYSCSS=420P10\n";
const std::string eightBitHeader = "YUV4MPEG2 W416 H240 F30:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";

std::string namedOtherwise(const std::string &input, const std::string &found,
                           const std::string &wanted) {
    return "Input file \"" + input + "\" is named as " + found + " frames, not " + wanted +
           ", aborting\n";
}

// --- Inputs of another depth or size ----------------------------------------

class PlanMisfitTest : public testing::TestWithParam<FileJoinCase> {};

TEST_P(PlanMisfitTest, IsRefusedBeforeTheOutputIsTouched) {
    expectJoin(GetParam());
}

// An 8-bit and a 10-bit sequence of one size are refused in either order,
// whether the first one is a raw file named for its depth or a y4m file.
INSTANTIATE_TEST_SUITE_P(
    Depths, PlanMisfitTest,
    testing::Values(
        FileJoinCase{
            "TenBitNameThenEightBitName",
            {{tango, clipBytes(1, 2, 0, wvga10Frame)}, {raceHorses, clipBytes(2, 2, 0, wvgaFrame)}},
            {"out.yuv", tango, raceHorses},
            namedOtherwise(raceHorses, "416x240 yuv420p", "416x240 yuv420p10le"),
            2,
            oldOutput,
            "out.yuv",
            oldOutput},
        FileJoinCase{
            "EightBitNameThenTenBitName",
            {{raceHorses, clipBytes(2, 2, 0, wvgaFrame)}, {tango, clipBytes(1, 2, 0, wvga10Frame)}},
            {"out.yuv", raceHorses, tango},
            namedOtherwise(tango, "416x240 yuv420p10le", "416x240 yuv420p"),
            2,
            oldOutput,
            "out.yuv",
            oldOutput},
        FileJoinCase{"TenBitHeaderThenEightBitName",
                     {{"ten.y4m", tenBitHeader + y4mRecords(3, 0, 1, wvga10Frame)},
                      {raceHorses, clipBytes(2, 2, 0, wvgaFrame)}},
                     {"out.yuv", "ten.y4m", raceHorses},
                     namedOtherwise(raceHorses, "416x240 yuv420p", "416x240 yuv420p10le"),
                     2,
                     oldOutput,
                     "out.yuv",
                     oldOutput},
        FileJoinCase{"EightBitHeaderThenTenBitName",
                     {{"eight.y4m", eightBitHeader + y4mRecords(4, 0, 1, wvgaFrame)},
                      {tango, clipBytes(1, 2, 0, wvga10Frame)}},
                     {"out.yuv", "eight.y4m", tango},
                     namedOtherwise(tango, "416x240 yuv420p10le", "416x240 yuv420p"),
                     2,
                     oldOutput,
                     "out.yuv",
                     oldOutput}),
    FileJoinCaseName());

// A raw name that declares other frames than a y4m header gave the join.
INSTANTIATE_TEST_SUITE_P(
    Y4mAndRaw, PlanMisfitTest,
    testing::Values(
        FileJoinCase{
            "RawNamedForAnotherSize",
            {{"intro1080.y4m", "YUV4MPEG2 W1920 H1080 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                                   y4mRecords(5, 0, 1, yuv420pFrameSize(1920, 1080))},
             {raceHorses, clipBytes(2, 2, 0, wvgaFrame)}},
            {"j.y4m", "intro1080.y4m", raceHorses},
            namedOtherwise(raceHorses, "416x240 yuv420p", "1920x1080 yuv420p"),
            2,
            "<missing>",
            "j.y4m"},
        FileJoinCase{
            "RawNamedForAnotherDepth",
            {{"cif8.y4m", "YUV4MPEG2 W352 H288 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                              y4mRecords(6, 0, 1, yuv420pFrameSize(352, 288))},
             {"c_352x288_10bit_420.yuv", clipBytes(7, 1, 0, 2 * yuv420pFrameSize(352, 288))}},
            {"out.yuv", "cif8.y4m", "c_352x288_10bit_420.yuv"},
            namedOtherwise("c_352x288_10bit_420.yuv", "352x288 yuv420p10le", "352x288 yuv420p"),
            2,
            oldOutput,
            "out.yuv",
            oldOutput}),
    FileJoinCaseName());

// --- A y4m stream first -----------------------------------------------------

const std::string header32 = "YUV4MPEG2 W32 H32 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
const size_t frame32 = yuv420pFrameSize(32, 32);
const size_t frame16 = yuv420pFrameSize(16, 16);

struct StreamFirstCase {
    const char *title;
    std::string fifoName;
    SharedBytes streamed; // what the test writes into the FIFO
    std::vector<std::pair<std::string, SharedBytes>> files;
    std::vector<std::string> args;
    std::string text; // what follows the banner, less progress lines
    int status;
    SharedBytes output; // out.yuv afterwards; it holds oldOutput before
};

void PrintTo(const StreamFirstCase &c, std::ostream *os) {
    *os << c.title;
}

class PlanStreamFirstTest : public testing::TestWithParam<StreamFirstCase> {};

TEST_P(PlanStreamFirstTest, GivesTheFramesThatLaterInputsMustFit) {
    const StreamFirstCase &c = GetParam();
    signal(SIGPIPE, SIG_IGN); // a refused run stops reading the FIFO
    TempDir dir;
    for (const auto &[name, bytes] : c.files)
        writeFile(dir.path(name), bytes);
    writeFile(dir.path("out.yuv"), oldOutput);
    ASSERT_EQ(mkfifo(dir.path(c.fifoName).c_str(), 0600), 0);

    RunningTool tool = startTool(c.args, {dir.root});
    int fifo = openWriterWhileRunning(dir.path(c.fifoName), tool);
    EXPECT_GE(fifo, 0) << "the run ended without opening the FIFO";
    if (fifo >= 0) {
        (void)writeAll(fifo, c.streamed); // cut short when the run refuses
        close(fifo);
    }
    RunResult run = finishTool(tool);

    EXPECT_EQ(withoutProgress(run.out), banner + c.text);
    EXPECT_EQ(run.err, adviceAfter(c.text));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), c.output, qcifFrameSize), "");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, PlanStreamFirstTest,
    testing::Values(
        StreamFirstCase{"ThenARawRange",
                        "live.y4m",
                        qcifHeader + y4mRecords(1, 0, 2),
                        {{"clip.yuv", clipBytes(2, 100, 0, qcifFrameSize)}},
                        {"out.yuv", "live.y4m", "clip.yuv:0-99"},
                        doneText(102),
                        0,
                        clipBytes(1, 2, 0, qcifFrameSize) + clipBytes(2, 100, 0, qcifFrameSize)},
        // Its header says 176x144 whatever its name says; the raw name after
        // it agrees with the header.
        StreamFirstCase{"JudgedByItsHeaderNotItsName",
                        "cam_416x240.y4m",
                        qcifHeader + y4mRecords(1, 0, 2),
                        {{"b_176x144.yuv", clipBytes(2, 3, 0, qcifFrameSize)}},
                        {"out.yuv", "cam_416x240.y4m", "b_176x144.yuv"},
                        doneText(5),
                        0,
                        clipBytes(1, 2, 0, qcifFrameSize) + clipBytes(2, 3, 0, qcifFrameSize)},
        StreamFirstCase{"ThenARawNameOfAnotherSize",
                        "fifo",
                        header32 + y4mRecords(1, 0, 2, frame32),
                        {{"r_16x16.yuv", clipBytes(2, 2, 0, frame32)}},
                        {"out.yuv", "fifo", "r_16x16.yuv:0-3"},
                        namedOtherwise("r_16x16.yuv:0-3", "16x16 yuv420p", "32x32 yuv420p"),
                        2,
                        oldOutput},
        // Two frames of 32x32 are 96 frames of 16x16: only the stream's
        // frames make this range too long.
        StreamFirstCase{"ThenARawRangePastTheEnd",
                        "fifo",
                        header32 + y4mRecords(1, 0, 2, frame32),
                        {{"r.yuv", clipBytes(2, 2, 0, frame32)}},
                        {"out.yuv", "fifo", "r.yuv:0-3"},
                        "Input file \"r.yuv:0-3\" ends before frame 2, aborting\n",
                        2,
                        oldOutput},
        StreamFirstCase{"ThenAY4mFileOfAnotherSize",
                        "fifo",
                        header32 + y4mRecords(1, 0, 2, frame32),
                        {{"a16.y4m", "YUV4MPEG2 W16 H16 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n" +
                                         y4mRecords(2, 0, 2, frame16)}},
                        {"out.yuv", "fifo", "a16.y4m"},
                        "Input file \"a16.y4m\" has frames of 16x16 yuv420p, not 32x32 yuv420p, "
                        "aborting\n",
                        2,
                        oldOutput}),
    [](const testing::TestParamInfo<StreamFirstCase> &info) {
        return std::string(info.param.title);
    });

// Bytes written into a pipe and not read yet.
int unreadBytes(int pipeFd) {
    int bytes = -1;
    return ioctl(pipeFd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

// The output is cut only once the stream's header has been read whole.
TEST(PlanStreamFirst, OutputIsUntouchedUntilTheStreamsStartIsRead) {
    TempDir dir;
    writeFile(dir.path("out.yuv"), oldOutput);
    ASSERT_EQ(mkfifo(dir.path("live.y4m").c_str(), 0600), 0);
    RunningTool tool = startTool({"out.yuv", "live.y4m"}, {dir.root});
    int fifo = openWriterWhileRunning(dir.path("live.y4m"), tool);
    ASSERT_GE(fifo, 0) << "the run ended without opening the FIFO";

    ASSERT_TRUE(waitFor([&] { return isBlockedInRead(tool.pid); }));
    EXPECT_EQ(readFile(dir.path("out.yuv")), oldOutput) << "nothing was written to the FIFO";

    const std::string start = qcifHeader.substr(0, 20);
    ASSERT_TRUE(writeAll(fifo, start));
    ASSERT_TRUE(waitFor([&] { return unreadBytes(fifo) == 0 && isBlockedInRead(tool.pid); }));
    EXPECT_EQ(readFile(dir.path("out.yuv")), oldOutput) << "part of the header was read";

    ASSERT_TRUE(writeAll(fifo, qcifHeader.substr(start.size()) + y4mRecords(1, 0, 2)));
    close(fifo);
    RunResult run = finishTool(tool);

    EXPECT_EQ(run.out, banner + doneText(2));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), clipBytes(1, 2, 0, qcifFrameSize),
                              qcifFrameSize),
              "");
}

// --- Console text when standard output is the output ------------------------

struct RedirectedCase {
    const char *title;
    bool append;        // ">>" rather than ">"
    std::string output; // out.yuv afterwards; it holds oldOutput before
};

void PrintTo(const RedirectedCase &c, std::ostream *os) {
    *os << c.title;
}

class PlanOptionErrorTest : public testing::TestWithParam<RedirectedCase> {};

// The output's name is found past an option error, so that the error's
// text goes to standard error rather than into the output.
TEST_P(PlanOptionErrorTest, WritesNoTextIntoTheOutput) {
    const RedirectedCase &c = GetParam();
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 1));
    writeFile(dir.path("out.yuv"), oldOutput);
    RunOptions options{dir.root};
    options.stdoutFile = "out.yuv";
    options.append = c.append;

    RunResult run = runTool({"--colour", "out.yuv", "a.yuv"}, options);

    EXPECT_EQ(readFile(dir.path("out.yuv")), c.output);
    EXPECT_EQ(run.err, banner + "Option \"--colour\" is not known\n");
    EXPECT_EQ(run.status, 1);
}

INSTANTIATE_TEST_SUITE_P(Redirections, PlanOptionErrorTest,
                         testing::Values(RedirectedCase{"Cut", false, ""},
                                         RedirectedCase{"Appended", true, oldOutput}),
                         [](const testing::TestParamInfo<RedirectedCase> &info) {
                             return std::string(info.param.title);
                         });

// --- Memory -------------------------------------------------------------------

// 100,000 one-letter names take about 1 MB of arguments, well inside the
// 2 MB that an 8 MB stack allows, while the list of inputs they make takes
// tens of megabytes, far past the limit; the 16x16 frame buffer and the
// tool itself fit in it many times over, as the first run shows.
TEST(PlanMemory, InputsPastTheDataLimitAreShortOfMemory) {
#if FRAMESPLICE_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more memory than the limit allows";
#endif
    const size_t names = 100000;
    if (sysconf(_SC_ARG_MAX) < static_cast<long>(names * (2 + sizeof(char *)) + (64 << 10)))
        GTEST_SKIP() << "the stack limit leaves too little room for the arguments";
    TempDir dir;
    writeFile(dir.path("a"), clipBytes(1, 1, 0, frame16));
    writeFile(dir.path("out.yuv"), oldOutput);
    RunOptions options{dir.root};
    options.dataLimit = 8L << 20;

    RunResult few = runTool({"--size=16x16", "few.yuv", "a", "a"}, options);
    ASSERT_EQ(few.out, banner + doneText(2)) << "the limit is too tight for the tool itself";

    std::vector<std::string> args = {"--size=16x16", "out.yuv"};
    args.resize(args.size() + names, "a");
    RunResult run = runTool(args, options);

    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.out, banner + "Not enough memory for the frame buffer, aborting\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 2);
    // The inputs are listed before the output is opened; the frame buffer
    // is made after it.
    EXPECT_EQ(readFile(dir.path("out.yuv")), oldOutput);
}

// --- How often each input is opened -----------------------------------------

// Lines of an strace log that open `name`.
int opensOf(const std::string &log, const std::string &name) {
    std::istringstream lines(log);
    int opens = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("openat(") != std::string::npos &&
            line.find("\"" + name + "\"") != std::string::npos)
            ++opens;
    }
    return opens;
}

// The strace log of a run of the tool in `dir` with `arguments`, the tool
// and strace started by `launcher` (a command that runs the rest).
std::string openatLog(const TempDir &dir, const std::string &launcher,
                      const std::string &arguments) {
    // LeakSanitizer cannot run under ptrace: a sanitized build would fail
    // at exit for that alone.
    EXPECT_EQ(runShell(dir.root, "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
                                     launcher + " strace -f -e trace=openat -o LOG '" +
                                     FRAMESPLICE_PATH + "' " + arguments + " > console 2>&1"),
              0)
        << readFile(dir.path("console"));
    return readFile(dir.path("LOG"));
}

// Once, to look at it before the output is touched: the join reads what
// the look opened. A range is counted from that look, not from more opens.
TEST(PlanOpens, EachRegularInputIsOpenedOnce) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or cannot trace";
    TempDir dir;
    writeFile(dir.path("a.y4m"), qcifHeader + y4mRecords(1, 0, 12));
    writeFile(dir.path("b.y4m"), qcifHeader + y4mRecords(2, 0, 12));

    const std::string log = openatLog(dir, "env", "out.y4m a.y4m b.y4m:5-9");
    EXPECT_EQ(opensOf(log, "a.y4m"), 1) << log;
    EXPECT_EQ(opensOf(log, "b.y4m"), 1) << log;
    EXPECT_EQ(firstDifference(readFile(dir.path("out.y4m")),
                              qcifHeader + y4mRecords(1, 0, 12) + y4mRecords(2, 5, 5),
                              qcifFrameSize),
              "");
}

// A run holds its inputs' files open as far as its limit of open files
// allows, less a few dozen for the rest: the inputs past that are opened
// again to be joined, and joined all the same.
TEST(PlanOpens, InputsPastTheOpenFileLimitAreOpenedAgain) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or cannot trace";
    TempDir dir;
    std::string names, joined;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i) + ".yuv";
        writeFile(dir.path(name), clipBytes(i, 1, 0, frame16));
        names += " " + name;
        joined += clipBytes(i, 1, 0, frame16);
    }

    // 80 open files, soft and hard, 64 of them left for the rest: the
    // first inputs, up to descriptor 15, are held, and the later ones opened
    // again, as the run never raises the hard limit.
    const std::string launcher = "sh -c 'ulimit -n 80 && exec \"$0\" \"$@\"' env";
    const std::string log = openatLog(dir, launcher, "--size=16x16 out.yuv" + names);
    int held = 0;
    while (held < 40 && opensOf(log, "f" + std::to_string(held) + ".yuv") == 1)
        ++held;
    EXPECT_GT(held, 0) << log;
    EXPECT_LE(held, 13) << log;
    for (int i = held; i < 40; ++i)
        EXPECT_EQ(opensOf(log, "f" + std::to_string(i) + ".yuv"), 2) << i;
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), joined, frame16), "");
}

// --- One thread ------------------------------------------------------------

// The threads a run with `arguments` starts, counted by strace in the run's
// folder; the run must end with status 0. -1 where strace did not see the
// run end, so that a trace that saw nothing counts no thread.
int threadsOfRun(const TempDir &dir, const std::string &arguments) {
    EXPECT_EQ(runShell(dir.root, "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                                 "strace -f -e trace=clone,clone3,fork,vfork -o THREADS '" +
                                     std::string(FRAMESPLICE_PATH) + "' --quiet " + arguments +
                                     " > console 2>&1"),
              0)
        << readFile(dir.path("console"));
    const std::string log = readFile(dir.path("THREADS"));
    if (log.find("+++ exited with 0 +++") == std::string::npos)
        return -1;
    std::istringstream lines(log);
    int threads = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("clone") != std::string::npos || line.find("fork(") != std::string::npos)
            ++threads;
    }
    return threads;
}

// Every run is one thread: a join of thousands of small inputs, the same
// from a list, its dry run, and a join with checksums, on any number of
// cores.
TEST(OneThread, NoRunStartsAThread) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or cannot trace";
    TempDir dir;
    std::string names, list, joined;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "f" + std::to_string(i) + ".yuv";
        writeFile(dir.path(name), clipBytes(i, 1, 0, frame16));
        names += " " + name;
        list += name + "\n";
        joined += clipBytes(i, 1, 0, frame16);
    }
    writeFile(dir.path("list"), list);
    const struct {
        const char *what;
        std::string arguments;
        bool writes;
    } runs[] = {
        {"names", "--size=16x16 out.yuv" + names, true},
        {"a list", "--size=16x16 --inputs-from=list out.yuv", true},
        {"a dry run", "--size=16x16 --dry-run out.yuv" + names, false},
        {"checksums", "--size=16x16 --framemd5=sums out.yuv" + names, true},
    };
    for (const auto &run : runs) {
        std::remove(dir.path("out.yuv").c_str());
        EXPECT_EQ(threadsOfRun(dir, run.arguments), 0) << run.what;
        if (run.writes) {
            EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), joined, frame16), "")
                << run.what;
        }
    }
}

// Each system call's count in an strace log, by name; a stat that names a
// file, rather than one of a descriptor (newfstatat(3, "", ...)), counts as
// "stat by name".
std::map<std::string, int> callsIn(const std::string &log) {
    std::istringstream lines(log);
    std::map<std::string, int> calls;
    for (std::string line; std::getline(lines, line);) {
        // "PID  name(arguments) = result"
        const size_t start = line.find_first_not_of(' ', line.find(' '));
        const size_t paren = line.find('(', start);
        if (start == std::string::npos || paren == std::string::npos)
            continue;
        const std::string name = line.substr(start, paren - start);
        const bool byName = (name == "newfstatat" || name == "statx" || name == "stat") &&
                            line.find("\"\"") == std::string::npos;
        ++calls[byName ? "stat by name" : name];
    }
    return calls;
}

// The calls of a join of `inputs` one-frame raw inputs.
std::map<std::string, int> callsOfJoin(const TempDir &dir, int inputs) {
    std::string names;
    for (int i = 0; i < inputs; ++i)
        names += " in" + std::to_string(i) + ".yuv";
    const std::string command =
        std::string("ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" strace -f -o "
                    "LOG '") +
        FRAMESPLICE_PATH + "' --size=176x144 out.yuv" + names + " > console 2>&1";
    EXPECT_EQ(runShell(dir.root, command), 0) << readFile(dir.path("console"));
    return callsIn(readFile(dir.path("LOG")));
}

// What each more input costs, from two joins that differ by 40 inputs: cat
// opens, fstats, reads, writes and closes an input. The tool opens it once,
// to look at it before the output is touched (open, fstat, one read of its
// start), and joins it from that descriptor: one stat by name, which tells
// a file removed or replaced since, one read of its frame and the close.
// The frames of small inputs are written several at a time, fewer writes
// than inputs; no read-ahead advice for a file within the read-ahead
// window, no second read of the start, no read past the end that fstat
// gave. The tool's fstat is a statx, which also gives the birth time that
// tells a replaced input apart.
TEST(PlanCalls, EachInputCostsLessThanCatDoes) {
    if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace is not installed or cannot trace";
    TempDir dir;
    for (int i = 0; i < 80; ++i)
        writeFile(dir.path("in" + std::to_string(i) + ".yuv"), clipBytes(1, 1, 0, qcifFrameSize));
    std::map<std::string, int> fewer = callsOfJoin(dir, 40);
    std::map<std::string, int> more = callsOfJoin(dir, 80);

    // Whole calls per input: a progress line every tenth frame is not one.
    std::map<std::string, int> perInput;
    for (const auto &[name, count] : more) {
        if ((count - fewer[name]) / 40 > 0)
            perInput[name] = (count - fewer[name]) / 40;
    }
    const std::map<std::string, int> allowed = {
        {"openat", 1},
        {"statx", 1},
        {"stat by name", 1},
        {"close", 1},
        {"fadvise64", 0},
        // The look's read of the start, then the frame's.
        {"pread64", 2},
    };
    int calls = 0;
    for (const auto &[name, count] : perInput) {
        const auto limit = allowed.find(name);
        EXPECT_TRUE(limit != allowed.end() && count <= limit->second)
            << count << " " << name << " per input";
        calls += count;
    }
    // cat's openat, fstat, fadvise, read, write, read at the end, close.
    EXPECT_LT(calls, 7);
}

} // namespace
