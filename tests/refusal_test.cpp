// Refusals made before the output is touched: an existing output stays byte
// for byte as it was, a missing one is not created, and a dry run answers as
// the run does. Then the faults a run can only meet during the join, and
// memory running short anywhere.
#include "clips.h"
#include "tool_runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string sixteen = "--size=16x16";
const size_t frame16 = yuv420pFrameSize(16, 16);
const std::string header16 = "YUV4MPEG2 W16 H16 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";
const std::string oldOutput = clipBytes(9, 2, 5, frame16);

std::string endsBefore(const std::string &name, int frame) {
    return "Input file \"" + name + "\" ends before frame " + std::to_string(frame) +
           ", aborting\n";
}

std::string cannotOpenOutput(const std::string &name) {
    return "Output file \"" + name + "\" cannot be opened for writing\n";
}

// --- Refused before the output is touched ------------------------------------

enum class RunAs {
    root,
    nobody,    // user and group 65534, with no other groups
    noTerminal // in a session of its own, which has no controlling terminal
};

struct RefusalCase {
    const char *title;
    Files files;
    std::vector<std::string> args; // out.yuv is the output
    std::string text;              // what follows the banner
    int status;
    RunAs runAs = RunAs::root;
    std::string unreadable = ""; // a file only its owner, root, may read
    std::string err = "";        // the cause a fixed text hides, on standard error
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.title;
}

class BeforeTheOutputTest : public testing::TestWithParam<RefusalCase> {
  protected:
    void SetUp() override {
        const RefusalCase &c = GetParam();
        struct stat tty;
        if (c.runAs == RunAs::noTerminal && (stat("/dev/tty", &tty) != 0 || !S_ISCHR(tty.st_mode)))
            GTEST_SKIP() << "no /dev/tty here";
        if (c.runAs == RunAs::nobody && (geteuid() != 0 || !nobodyCanRunTheTool()))
            GTEST_SKIP() << "cannot run the tool as another user here";
    }

    // One run of the case, with or without an existing output.
    RunResult runCase(const std::vector<std::string> &args, bool outputExists) {
        const RefusalCase &c = GetParam();
        TempDir dir;
        EXPECT_TRUE(writeFiles(dir, c.files));
        if (outputExists)
            writeFile(dir.path("out.yuv"), oldOutput);
        RunOptions options{dir.root};
        if (c.runAs == RunAs::nobody) {
            // Everything but the unreadable input open to nobody, the output
            // too: only the order of the checks can keep it.
            EXPECT_EQ(chmod(dir.root.c_str(), 0777), 0);
            EXPECT_EQ(chmod(dir.path(c.unreadable).c_str(), 0600), 0);
            if (outputExists) {
                EXPECT_EQ(chmod(dir.path("out.yuv").c_str(), 0666), 0);
            }
            options.userId = nobody;
        }
        options.newSession = c.runAs == RunAs::noTerminal;
        RunResult run = runTool(args, options);
        EXPECT_EQ(readFile(dir.path("out.yuv")), outputExists ? oldOutput : "<missing>");
        return run;
    }
};

TEST_P(BeforeTheOutputTest, LeavesTheOutputAsItWasAndTheDryRunAgrees) {
    const RefusalCase &c = GetParam();
    for (const bool outputExists : {true, false}) {
        SCOPED_TRACE(outputExists ? "existing output" : "missing output");
        RunResult run = runCase(c.args, outputExists);
        RunResult dry = runCase(withDryRun(c.args), outputExists);

        EXPECT_EQ(run.out, banner + c.text);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(dry.out, run.out);
        EXPECT_EQ(dry.err, run.err);
        EXPECT_EQ(dry.status, run.status);
    }
}

const std::string a3 = clipBytes(1, 3, 0, frame16);
const std::string b2 = clipBytes(2, 2, 7, frame16);
const std::string y4m3 = header16 + y4mRecords(3, 0, 3, frame16);

INSTANTIATE_TEST_SUITE_P(
    Refusals, BeforeTheOutputTest,
    testing::Values(RefusalCase{"MissingInputFirst",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "missing.yuv", "a.yuv"},
                                notFound("missing.yuv"),
                                2},
                    RefusalCase{"MissingInputInTheMiddle",
                                {{"a.yuv", a3}, {"b.yuv", b2}},
                                {sixteen, "out.yuv", "a.yuv", "missing.yuv", "b.yuv"},
                                notFound("missing.yuv"),
                                2},
                    RefusalCase{"MissingInputLast",
                                {{"a.yuv", a3}, {"b.yuv", b2}},
                                {sixteen, "out.yuv", "a.yuv", "b.yuv", "missing.yuv"},
                                notFound("missing.yuv"),
                                2},
                    // A name on the command line is shown exactly as given, its
                    // carriage return too.
                    RefusalCase{"MissingInputWithACarriageReturn",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "a.yuv", "a.yuv\r"},
                                notFound("a.yuv\r"),
                                2},
                    RefusalCase{"RangeThatDoesNotParse",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "a.yuv", "a.yuv:-5"},
                                notFound("a.yuv:-5"),
                                2},
                    RefusalCase{"Directory",
                                {{"a.yuv", a3}, {"clips", aDirectory}},
                                {sixteen, "out.yuv", "a.yuv", "clips", "a.yuv"},
                                notFound("clips"),
                                2,
                                RunAs::root,
                                "",
                                "\"clips\": it is a directory\n"},
                    RefusalCase{"FileItMayNotRead",
                                {{"a.yuv", a3}, {"secret.yuv", b2}},
                                {sixteen, "out.yuv", "a.yuv", "secret.yuv"},
                                notFound("secret.yuv"),
                                2,
                                RunAs::nobody,
                                "secret.yuv",
                                "\"secret.yuv\": permission denied\n"},
                    // Without a controlling terminal, opening /dev/tty fails with ENXIO.
                    RefusalCase{"FirstStreamThatCannotBeOpened",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "/dev/tty", "a.yuv"},
                                notFound("/dev/tty"),
                                2,
                                RunAs::noTerminal,
                                "",
                                "\"/dev/tty\": No such device or address\n"},
                    RefusalCase{"UnknownOptionAfterTheOutput",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "-z", "a.yuv"},
                                "Option \"-z\" is not known\n",
                                1},
                    // The first frame asked for that is missing, not where the file ends.
                    RefusalCase{"RawRangeWhollyPastTheEnd",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "a.yuv:0", "a.yuv:40-50"},
                                endsBefore("a.yuv:40-50", 40),
                                2},
                    RefusalCase{"RawRangePartlyPastTheEnd",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "a.yuv:1-5"},
                                endsBefore("a.yuv:1-5", 3),
                                2},
                    RefusalCase{"Y4mRangeWhollyPastTheEnd",
                                {{"a.y4m", y4m3}},
                                {"out.yuv", "a.y4m:7-"},
                                endsBefore("a.y4m:7-", 7),
                                2},
                    RefusalCase{"Y4mRangePartlyPastTheEnd",
                                {{"a.y4m", y4m3}},
                                {"out.yuv", "a.y4m:2-4"},
                                endsBefore("a.y4m:2-4", 3),
                                2},
                    // Which refusal wins: the command line first, then ranges that are
                    // empty, then each input in order, all it is found to lack at once.
                    RefusalCase{"UnknownOptionBeforeAMissingInput",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "missing.yuv", "-z"},
                                "Option \"-z\" is not known\n",
                                1},
                    RefusalCase{"EmptyRangeBeforeAnEarlierMissingInput",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "missing.yuv", "a.yuv:2-1"},
                                "Frame range \"a.yuv:2-1\" is empty\n",
                                1},
                    RefusalCase{"RangePastTheEndBeforeALaterMissingInput",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "a.yuv:5", "missing.yuv"},
                                endsBefore("a.yuv:5", 5),
                                2},
                    RefusalCase{"MissingInputBeforeALaterRangePastTheEnd",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "missing.yuv", "a.yuv:5"},
                                notFound("missing.yuv"),
                                2},
                    // Then by step, whatever the order of the inputs: standard input
                    // twice before an empty range, the plan before any input's check,
                    // and every input's frames before any input's samples.
                    RefusalCase{"StandardInputTwiceBeforeAnEarlierEmptyRange",
                                {{"a.yuv", a3}},
                                {sixteen, "out.yuv", "a.yuv:2-1", "-", "-"},
                                "Standard input \"-\" can be given as an input only once\n",
                                1},
                    RefusalCase{"PlanBeforeAnEarlierMissingInput",
                                {{"a.yuv", a3}},
                                {sixteen, "--pixel-format=uyvy422", "--output-format=y4m",
                                 "out.yuv", "missing.yuv", "a.yuv"},
                                "Pixel format \"uyvy422\" cannot be written as y4m\n",
                                1},
                    RefusalCase{
                        "RangePastTheEndBeforeAnEarlierInputsSamples",
                        {{"high.yuv", std::string(frame16 * 2, '\xff')}, {"a.yuv", a3}},
                        {sixteen, "--pixel-format=yuv420p10le", "out.yuv", "high.yuv", "a.yuv:9"},
                        endsBefore("a.yuv:9", 9),
                        2}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.title); });

// --- An output that cannot be opened ------------------------------------------

// Asks the run and its dry run to write `outputName`; both refuse alike.
void expectOutputRefused(const TempDir &dir, const std::string &outputName) {
    RunResult run = runTool({sixteen, outputName, "a.yuv"}, {dir.root});
    RunResult dry = runTool(withDryRun({sixteen, outputName, "a.yuv"}), {dir.root});

    EXPECT_EQ(run.out, banner + cannotOpenOutput(outputName));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(dry.out, run.out);
    EXPECT_EQ(dry.err, run.err);
    EXPECT_EQ(dry.status, run.status);
}

// The fixed text hides the cause; standard error names it.
TEST(OutputThatCannotBeOpened, IsADirectory) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkdir(dir.path("clips").c_str(), 0755), 0);
    expectOutputRefused(dir, "clips");
    RunResult run = runTool({sixteen, "clips", "a.yuv"}, {dir.root});
    EXPECT_EQ(run.err, "\"clips\": it is a directory\n");
}

TEST(OutputThatCannotBeOpened, InAMissingFolder) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);

    expectOutputRefused(dir, "nowhere/out.yuv");

    EXPECT_EQ(fileSize(dir.path("nowhere")), -1);
}

// A tmpfs mounted over a folder, unmounted on every path.
struct Mount {
    explicit Mount(const std::string &folder) : path(folder) {
        mounted = mount("none", path.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~Mount() {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    Mount(const Mount &) = delete;
    Mount &operator=(const Mount &) = delete;
    bool makeReadOnly() {
        return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    std::string path;
    bool mounted = false;
};

TEST(OutputThatCannotBeOpened, OnAReadOnlyMount) {
    TempDir dir;
    writeFile(dir.path("a.yuv"), a3);
    ASSERT_EQ(mkdir(dir.path("ro").c_str(), 0777), 0);
    Mount readOnly(dir.path("ro"));
    if (!readOnly.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    writeFile(dir.path("ro/old.yuv"), oldOutput);
    ASSERT_TRUE(readOnly.makeReadOnly()) << strerror(errno);
    // Root may write anything but a read-only file system.
    ASSERT_EQ(open(dir.path("ro/old.yuv").c_str(), O_WRONLY | O_CLOEXEC), -1);
    ASSERT_EQ(errno, EROFS);

    for (const char *name : {"ro/old.yuv", "ro/new.yuv"}) {
        SCOPED_TRACE(name);
        expectOutputRefused(dir, name);
    }
    EXPECT_EQ(readFile(dir.path("ro/old.yuv")), oldOutput);
    EXPECT_EQ(fileSize(dir.path("ro/new.yuv")), -1);
}

// --- Inputs that change during the join ---------------------------------------

// Starts `args` with a FIFO `fifo` among the inputs, and waits until the
// run waits on it: every input has been looked at by then.
RunningTool startWaitingOn(const TempDir &dir, const std::string &fifo,
                           const std::vector<std::string> &args, int &writer) {
    EXPECT_EQ(mkfifo(dir.path(fifo).c_str(), 0600), 0);
    RunningTool tool = startTool(args, {dir.root});
    writer = openWriterWhileRunning(dir.path(fifo), tool);
    EXPECT_GE(writer, 0) << "the run ended without opening the FIFO";
    EXPECT_TRUE(waitFor([&] { return isBlockedInRead(tool.pid); }));
    return tool;
}

// Writes `bytes` into the FIFO a run waits on, and closes it: true when
// every byte went in, or there was no FIFO (startWaitingOn has said so). A
// run that refuses the stream stops reading it and cuts the write short.
bool feedAndClose(int fifo, const std::string &bytes) {
    if (fifo < 0)
        return true;
    const bool written = writeAll(fifo, bytes);
    close(fifo);
    return written;
}

// The control: an input removed after the look still ends the run when the
// join reaches it. An existing output stays as it was; a new one keeps
// every frame before it.
TEST(InputChangedDuringTheJoin, RemovedKeepsTheFramesBeforeIt) {
    for (const bool outputExists : {true, false}) {
        SCOPED_TRACE(outputExists ? "existing output" : "missing output");
        TempDir dir;
        writeFile(dir.path("a.yuv"), a3);
        writeFile(dir.path("b.yuv"), b2);
        if (outputExists)
            writeFile(dir.path("out.yuv"), oldOutput);
        int fifo = -1;
        RunningTool tool = startWaitingOn(dir, "live.yuv",
                                          {sixteen, "out.yuv", "a.yuv", "live.yuv", "b.yuv"}, fifo);
        EXPECT_TRUE(waitFor([&] {
            return sizeOfJoinBeingWritten(tool, dir.path("out.yuv")) ==
                   3 * static_cast<off_t>(frame16);
        }));

        ASSERT_EQ(unlink(dir.path("b.yuv").c_str()), 0);
        EXPECT_TRUE(feedAndClose(fifo, clipBytes(4, 2, 0, frame16)));
        RunResult run = finishTool(tool);

        EXPECT_EQ(run.out, banner + notFound("b.yuv"));
        EXPECT_EQ(run.status, 2);
        const std::string kept = outputExists ? oldOutput : a3 + clipBytes(4, 2, 0, frame16);
        EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), kept, frame16), "");
    }
}

// Small inputs' frames are read ahead and written several at a time: an
// input refused after them still finds their frames written before the
// run ends, as one refused after any other input does.
TEST(InputChangedDuringTheJoin, RefusedAfterSmallInputsKeepsTheirFrames) {
    signal(SIGPIPE, SIG_IGN);
    // A frame and part of one, which is left out.
    const std::string c1 = clipBytes(3, 1, 4, frame16);
    const std::string piped = clipBytes(4, 2, 0, frame16);
    struct Case {
        const char *title;
        bool removed; // else cut to one frame
        std::string out;
    } cases[] = {
        {"removed", true, banner + notFound("b.yuv")},
        {"cut", false, banner + "Input file \"b.yuv\" changed before it was joined, aborting\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        writeFile(dir.path("a.yuv"), a3);
        writeFile(dir.path("c.yuv"), c1);
        writeFile(dir.path("b.yuv"), b2);
        int fifo = -1;
        RunningTool tool = startWaitingOn(
            dir, "live.yuv", {sixteen, "out.yuv", "live.yuv", "a.yuv", "c.yuv", "b.yuv"}, fifo);

        if (c.removed)
            ASSERT_EQ(unlink(dir.path("b.yuv").c_str()), 0);
        else
            writeFile(dir.path("b.yuv"), clipBytes(2, 1, 7, frame16));
        EXPECT_TRUE(feedAndClose(fifo, piped));
        RunResult run = finishTool(tool);

        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")),
                                  piped + a3 + clipBytes(3, 1, 0, frame16), frame16),
                  "");
    }
}

// A FIFO put in a regular input's place is found changed, not waited on;
// a dry run then shows it as the pipe it now is, and does not wait either.
TEST(InputChangedDuringTheJoin, ReplacedByAFifoIsNotWaitedOn) {
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    writeFile(dir.path("b.yuv"), std::string(2304, '\0'));
    int fifo = -1;
    RunningTool tool = startWaitingOn(dir, "p", {sixteen, "out.yuv", "p", "b.yuv"}, fifo);

    ASSERT_EQ(unlink(dir.path("b.yuv").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.path("b.yuv").c_str(), 0600), 0);
    RunResult dry = runTool(withDryRun({sixteen, "out.yuv", "p", "b.yuv"}), {dir.root});
    EXPECT_TRUE(feedAndClose(fifo, clipBytes(4, 1, 0, frame16)));
    const bool ended = waitFor([&] { return !isStillRunning(tool); });
    if (!ended)
        kill(tool.pid, SIGKILL);
    RunResult run = finishTool(tool);

    EXPECT_TRUE(ended) << "the run waited on the FIFO";
    EXPECT_EQ(run.out, banner + "Input file \"b.yuv\" changed before it was joined, aborting\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), clipBytes(4, 1, 0, frame16), frame16),
              "");
    EXPECT_EQ(withoutOutputFileLine(dry.out),
              banner + "Output \"out.yuv\": raw, frames not known until \"p\" is read\n"
                       "Input \"p\": a pipe, read when joined\n"
                       "Input \"b.yuv\": a pipe, read when joined\n"
                       "Would write frames not known until \"p\" is read.\n");
    EXPECT_EQ(dry.status, 0);
}

// --- What a dry run and its run agree on ----------------------------------------

// With a pipe first, the frames are not known until it is read: a later
// name chooses nothing, and the dry run refuses nothing that needs them.
// The run reads the pipe's header, then refuses the name before the output
// is touched.
TEST(DryRunAgrees, PipeFirstAndALaterNameOfAnotherFormat) {
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    writeFile(dir.path("cap_16x16_nv12.yuv"), std::string(frame16, 'n'));
    writeFile(dir.path("out.y4m"), oldOutput);
    const std::vector<std::string> args = {"out.y4m", "p", "cap_16x16_nv12.yuv"};

    int fifo = -1;
    RunningTool tool = startWaitingOn(dir, "p", args, fifo);
    RunResult dry = runTool(withDryRun(args), {dir.root});
    (void)feedAndClose(fifo, header16 + y4mRecords(1, 0, 1, frame16)); // cut short when refused
    RunResult run = finishTool(tool);

    EXPECT_EQ(withoutOutputFileLine(dry.out),
              banner + "Output \"out.y4m\": y4m, frames not known until \"p\" is read\n"
                       "Input \"p\": a pipe, read when joined\n"
                       "Input \"cap_16x16_nv12.yuv\": raw, 384 bytes\n"
                       "Would write frames not known until \"p\" is read.\n");
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(run.out, banner + "Input file \"cap_16x16_nv12.yuv\" is named as 16x16 nv12 "
                                "frames, not 16x16 yuv420p, aborting\n");
    EXPECT_EQ(run.err, ignoreNamesAdvice);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(dir.path("out.y4m")), oldOutput);
}

// With a pipe first, what does not need the pipe's frames is refused by
// the dry run as by the run: a y4m input's own records, and what the
// options alone decide.
TEST(DryRunAgrees, PipeFirstAndARefusalThatNeedsNoFramesOfIt) {
    signal(SIGPIPE, SIG_IGN);
    struct Case {
        const char *title;
        std::vector<std::string> args;
        std::string piped;
        std::string text;
        int status;
    } cases[] = {
        {"a y4m range past its end",
         {"out.y4m", "p", "a.y4m:5"},
         header16 + y4mRecords(4, 0, 1, frame16),
         endsBefore("a.y4m:5", 5),
         2},
        {"a format the y4m output cannot carry",
         {sixteen, "--pixel-format=uyvy422", "out.y4m", "p", "a.yuv"},
         std::string(frame16, 'u'),
         "Pixel format \"uyvy422\" cannot be written as y4m\n",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        writeFile(dir.path("a.y4m"), y4m3);
        writeFile(dir.path("a.yuv"), a3);
        writeFile(dir.path("out.y4m"), oldOutput);
        int fifo = -1;
        RunningTool tool = startWaitingOn(dir, "p", c.args, fifo);
        RunResult dry = runTool(withDryRun(c.args), {dir.root});
        (void)feedAndClose(fifo, c.piped); // cut short when refused
        RunResult run = finishTool(tool);

        EXPECT_EQ(run.out, banner + c.text);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(dry.out, run.out);
        EXPECT_EQ(dry.status, run.status);
        EXPECT_EQ(readFile(dir.path("out.y4m")), oldOutput);
    }
}

// A file removed and written anew under the same name can get the inode
// number the old one had: the join still finds it changed, by its size and
// change time, rather than joining a y4m header and FRAME lines as picture
// bytes.
TEST(InputChangedDuringTheJoin, ReplacedUnderTheSameInodeNumberIsRefused) {
    signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    writeFile(dir.path("b.yuv"), b2);
    struct stat before;
    ASSERT_EQ(stat(dir.path("b.yuv").c_str(), &before), 0);
    int fifo = -1;
    RunningTool tool = startWaitingOn(dir, "p", {sixteen, "out.yuv", "p", "b.yuv"}, fifo);

    // The freed number is usually the next one given out on ext4; a few
    // tries make the case, and the refusal is checked whichever number the
    // new file got.
    const std::string replacement = header16 + y4mRecords(6, 0, 1, frame16);
    bool sameInode = false;
    for (int attempt = 0; attempt < 20 && !sameInode; ++attempt) {
        ASSERT_EQ(unlink(dir.path("b.yuv").c_str()), 0);
        writeFile(dir.path("b.yuv"), replacement);
        struct stat after;
        ASSERT_EQ(stat(dir.path("b.yuv").c_str(), &after), 0);
        sameInode = after.st_ino == before.st_ino;
    }
    EXPECT_TRUE(feedAndClose(fifo, clipBytes(4, 1, 0, frame16)));
    RunResult run = finishTool(tool);

    EXPECT_EQ(run.out, banner + "Input file \"b.yuv\" changed before it was joined, aborting\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), clipBytes(4, 1, 0, frame16), frame16),
              "");
    if (!sameInode)
        std::cout << "note: the file system gave the replacement another inode number\n";
}

// An input written to between the look and the join: one that grew, as a
// capture still being written does, gives the frames it held when it was
// looked at, as its dry run showed them; one cut shorter would end before
// the frames the run counted on, and one written anew holds other frames:
// both are refused before any of them is joined.
TEST(InputChangedDuringTheJoin, GrownGivesWhatItHeldAndCutIsRefused) {
    signal(SIGPIPE, SIG_IGN);
    const std::string piped = clipBytes(4, 1, 0, frame16);
    struct Case {
        const char *title;
        std::string now; // b.yuv's bytes when the join reaches it
        std::string out;
        int status;
        std::string output;
    } cases[] = {
        {"grown", b2 + clipBytes(3, 2, 0, frame16), banner + doneText(3), 0,
         piped + clipBytes(2, 2, 0, frame16)},
        {"cut", clipBytes(2, 1, 0, frame16),
         banner + "Input file \"b.yuv\" changed before it was joined, aborting\n", 2, piped},
        // Emptied and written again: longer, but not what was looked at.
        {"written anew", clipBytes(5, 4, 0, frame16),
         banner + "Input file \"b.yuv\" changed before it was joined, aborting\n", 2, piped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        writeFile(dir.path("b.yuv"), b2);
        int fifo = -1;
        RunningTool tool = startWaitingOn(dir, "p", {sixteen, "out.yuv", "p", "b.yuv"}, fifo);

        // Written in place, as a capture or a copy in progress writes it.
        const int b = open(dir.path("b.yuv").c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(b, 0);
        EXPECT_TRUE(writeAll(b, c.now));
        close(b);
        EXPECT_TRUE(feedAndClose(fifo, piped));
        RunResult run = finishTool(tool);

        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), c.output, frame16), "");
    }
}

// "-" on a standard stream that was closed when the run started is no file:
// not the /dev/null that holds its number meanwhile.
TEST(ClosedStandardStream, IsNoOutputAndNoInput) {
    struct Case {
        const char *title;
        std::vector<std::string> args;
        int closed;
        std::string text;
    } cases[] = {
        {"output", {sixteen, "-", "a.yuv"}, STDOUT_FILENO, cannotOpenOutput("-")},
        {"input", {sixteen, "out.yuv", "-", "a.yuv"}, STDIN_FILENO, notFound("-")},
    };
    // Standard error names the cause the fixed text hides.
    const std::string cause = "\"-\": it is closed\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        TempDir dir;
        writeFile(dir.path("a.yuv"), a3);
        RunOptions options{dir.root};
        options.closedFds = {c.closed};
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE(dryRun ? "dry run" : "run");
            RunResult run = runTool(dryRun ? withDryRun(c.args) : c.args, options);
            EXPECT_EQ(run.status, 2);
            // With "-" as the output, the console text goes to standard error.
            if (c.closed == STDOUT_FILENO) {
                EXPECT_EQ(run.err, banner + c.text + cause);
            } else {
                EXPECT_EQ(run.out, banner + c.text);
                EXPECT_EQ(run.err, cause);
            }
            EXPECT_EQ(readFile(dir.path("out.yuv")), "<missing>");
        }
    }
}

struct AgreementCase {
    const char *title;
    Files files;
    std::vector<std::string> args; // out.yuv or out.y4m is the output
    std::string runText;           // what follows the banner
    int status;                    // of both
    std::string output;            // "<missing>" for none
    std::string dryText = "";      // "" when the same as the run's
};

void PrintTo(const AgreementCase &c, std::ostream *os) {
    *os << c.title;
}

class DryRunAgreementTest : public testing::TestWithParam<AgreementCase> {};

TEST_P(DryRunAgreementTest, RunAndDryRunAgree) {
    const AgreementCase &c = GetParam();
    TempDir dir;
    ASSERT_TRUE(writeFiles(dir, c.files));
    const std::string outputName = c.args.front();

    RunResult dry = runTool(withDryRun(c.args), {dir.root});
    EXPECT_EQ(readFile(dir.path(outputName)), "<missing>");
    RunResult run = runTool(c.args, {dir.root});

    EXPECT_EQ(run.out, banner + c.runText);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(firstDifference(readFile(dir.path(outputName)), c.output, frame16), "");
    EXPECT_EQ(withoutOutputFileLine(dry.out), banner + (c.dryText.empty() ? c.runText : c.dryText));
    EXPECT_EQ(dry.status, c.status);
}

const std::string rawOutput16 = "Output \"out.yuv\": raw, 16x16 yuv420p, 384 bytes a frame\n";
std::string fromHeaderOf(const std::string &input) {
    return "Size from the header of \"" + input + "\", pixel format from the header of \"" + input +
           "\"\n";
}
// Three good records, then bytes that are not a record: fewer than a record
// holds, or more. Both are read as a record would be, and are corrupt.
const std::string shortJunk = y4m3 + "JUNK";
const std::string longJunk = y4m3 + "JUNK" + std::string(2 * frame16, 'j');
// An input header of 1,024 bytes, the most a y4m line may have, with no
// frame rate: a y4m output adds " F25:1" to it.
const std::string longHeaderLine = [] {
    const std::string start = "YUV4MPEG2 W16 H16 C420jpeg X";
    return start + std::string(1023 - start.size(), 'x') + "\n";
}();

INSTANTIATE_TEST_SUITE_P(
    Agreements, DryRunAgreementTest,
    testing::Values(
        AgreementCase{"Y4mCorruptAfterTheRange",
                      {{"a.y4m", longJunk}},
                      {"out.yuv", "a.y4m:0-1"},
                      doneText(2),
                      0,
                      clipBytes(3, 2, 0, frame16),
                      rawOutput16 + fromHeaderOf("a.y4m:0-1") +
                          "Input \"a.y4m:0-1\": y4m, 3 whole frames, then something that is not "
                          "a y4m frame, takes 0-1\nWould write 2 frames.\n"},
        AgreementCase{"Y4mCorruptRightAfterTheRange",
                      {{"a.y4m", longJunk}},
                      {"out.yuv", "a.y4m:1-2"},
                      doneText(2),
                      0,
                      clipBytes(3, 3, 0, frame16).substr(frame16),
                      rawOutput16 + fromHeaderOf("a.y4m:1-2") +
                          "Input \"a.y4m:1-2\": y4m, 3 whole frames, then something that is not "
                          "a y4m frame, takes 1-2\nWould write 2 frames.\n"},
        // Where the join would read it, the run refuses it before the
        // output is made, as its dry run does: a range to the end, or the
        // whole file.
        AgreementCase{"Y4mCorruptWithinARangeToTheEnd",
                      {{"a.y4m", longJunk}},
                      {"out.yuv", "a.y4m:1-"},
                      "Input file \"a.y4m:1-\" is not a y4m file that can be read, aborting\n",
                      2,
                      "<missing>"},
        AgreementCase{"Y4mCorruptInAWholeFile",
                      {{"a.y4m", longJunk}},
                      {"out.yuv", "a.y4m"},
                      "Input file \"a.y4m\" is not a y4m file that can be read, aborting\n",
                      2,
                      "<missing>"},
        // Not taken for a record cut short: a cut record starts as one.
        AgreementCase{"Y4mWithLessThanARecordOfJunk",
                      {{"a.y4m", shortJunk}},
                      {"out.yuv", "a.y4m:0-"},
                      "Input file \"a.y4m:0-\" is not a y4m file that can be read, aborting\n",
                      2,
                      "<missing>"},
        AgreementCase{"Y4mRangeIntoLessThanARecordOfJunk",
                      {{"a.y4m", shortJunk}},
                      {"out.yuv", "a.y4m:3"},
                      "Input file \"a.y4m:3\" is not a y4m file that can be read, aborting\n",
                      2,
                      "<missing>"},
        AgreementCase{"Y4mRangeBeforeLessThanARecordOfJunk",
                      {{"a.y4m", shortJunk}},
                      {"out.yuv", "a.y4m:0-1"},
                      doneText(2),
                      0,
                      clipBytes(3, 2, 0, frame16),
                      rawOutput16 + fromHeaderOf("a.y4m:0-1") +
                          "Input \"a.y4m:0-1\": y4m, 3 whole frames, then something that is not "
                          "a y4m frame, takes 0-1\nWould write 2 frames.\n"},
        AgreementCase{"HeaderTooLongToBeWrittenAgain",
                      {{"h.y4m", longHeaderLine + y4mRecords(5, 0, 2, frame16)}},
                      {"out.y4m", "h.y4m"},
                      "Input file \"h.y4m\" has a y4m header too long to be written again, "
                      "aborting\n",
                      2,
                      "<missing>"},
        AgreementCase{"HeaderTooLongForAY4mOutputIntoRaw",
                      {{"h.y4m", longHeaderLine + y4mRecords(5, 0, 2, frame16)}},
                      {"out.yuv", "h.y4m"},
                      doneText(2),
                      0,
                      clipBytes(5, 2, 0, frame16),
                      rawOutput16 + fromHeaderOf("h.y4m") +
                          "Input \"h.y4m\": y4m, 2 whole frames, takes 0-1\n"
                          "Would write 2 frames.\n"}),
    [](const testing::TestParamInfo<AgreementCase> &info) {
        return std::string(info.param.title);
    });

// A header that is written as long as a y4m line may be is read back.
TEST(DryRunAgrees, LongestHeaderWrittenIsReadBack) {
    TempDir dir;
    const std::string start = "YUV4MPEG2 W16 H16 C420jpeg X";
    const std::string line = start + std::string(1017 - start.size(), 'x') + "\n";
    writeFile(dir.path("g.y4m"), line + y4mRecords(5, 0, 2, frame16));

    RunResult first = runTool({"out.y4m", "g.y4m"}, {dir.root});
    RunResult again = runTool({"again.yuv", "out.y4m"}, {dir.root});

    EXPECT_EQ(first.out, banner + doneText(2));
    EXPECT_EQ(readFile(dir.path("out.y4m")).find('\n'), 1023u);
    EXPECT_EQ(again.out, banner + doneText(2));
    EXPECT_EQ(
        firstDifference(readFile(dir.path("again.yuv")), clipBytes(5, 2, 0, frame16), frame16), "");
}

// --- Memory -----------------------------------------------------------------

// How a run under an address-space limit ended: it could not start, before
// a word of the tool's (a dynamic loader fails with status 127; the C
// library of a statically linked tool, whose first allocation fails, dies
// by SIGSEGV), it joined, or it was short of memory, with its text and
// status 2; never by a signal once it started.
enum class LimitedRun { notStarted, joined, shortOfMemory, other };

LimitedRun outcomeOf(const RunResult &run) {
    if (run.out.empty() && (run.status == 127 || (run.signal == SIGSEGV && run.err.empty())))
        return LimitedRun::notStarted;
    if (run.signal != 0)
        return LimitedRun::other;
    if (!run.err.empty())
        return LimitedRun::other;
    if (run.status == 0 && run.out == banner + doneText(2))
        return LimitedRun::joined;
    if (run.status == 2 && run.out == banner + "Not enough memory for the frame buffer, aborting\n")
        return LimitedRun::shortOfMemory;
    return LimitedRun::other;
}

// Every limit from 2 to 12 MiB in steps of 8 KiB. Between 3,832 and 3,904
// KiB the tool loaded but libstdc++ could not take its emergency pool for
// exceptions, and the first bad_alloc ended the run by SIGABRT. Frames of
// 176x144 make the frame buffer run short too. Runs go four at a time.
TEST(MemoryShortage, EveryLimitEndsWithTheTextOrJoins) {
#if FRAMESPLICE_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than any of these limits";
#endif
    TempDir dir;
    writeFile(dir.path("a.yuv"), clipBytes(1, 1, 0, qcifFrameSize));
    writeFile(dir.path("b.yuv"), clipBytes(2, 1, 9, qcifFrameSize));
    const long first = 2L << 20, last = 12L << 20, step = 8L << 10;
    const int together = 4;
    std::map<LimitedRun, int> counts;
    long largestNotStarted = 0, smallestStarted = last + 1;
    for (long limit = first; limit <= last; limit += together * step) {
        std::vector<std::pair<long, RunningTool>> runs;
        for (long each = limit; each < limit + together * step && each <= last; each += step) {
            RunOptions options{dir.root};
            options.addressSpaceLimit = each;
            // Each its own output: the runs go at once.
            const std::string output = "out" + std::to_string(each) + ".yuv";
            runs.emplace_back(each,
                              startTool({"--size=176x144", output, "a.yuv", "b.yuv"}, options));
        }
        for (auto &[each, tool] : runs) {
            RunResult run = finishTool(tool);
            const LimitedRun outcome = outcomeOf(run);
            ++counts[outcome];
            if (outcome == LimitedRun::notStarted)
                largestNotStarted = std::max(largestNotStarted, each);
            else
                smallestStarted = std::min(smallestStarted, each);
            EXPECT_NE(outcome, LimitedRun::other)
                << each / 1024 << " KiB: status " << run.status << ", signal " << run.signal << "\n"
                << run.out << run.err;
        }
    }
    // Too little room to start is a floor: a silent death above a limit at
    // which the tool ran would be the tool's own.
    EXPECT_LT(largestNotStarted, smallestStarted);
    // The scan must have crossed from shortage to joins.
    EXPECT_GT(counts[LimitedRun::shortOfMemory], 0);
    EXPECT_GT(counts[LimitedRun::joined], 0);
}

} // namespace
