// Inputs named in a list (--inputs-from) rather than on the command line:
// each line read as an input argument is, refused as one is, the run and
// its dry run agreeing; and a join of many one-frame files from a list is
// their bytes joined as cat joins them.
#include "clips.h"
#include "tool_runner.h"

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

const std::string sixteen = "--size=16x16";
const size_t frame16 = yuv420pFrameSize(16, 16);
const std::string a1 = clipBytes(1, 1, 0, frame16);
const std::string b3 = clipBytes(2, 3, 5, frame16);
const std::string c2 = clipBytes(3, 2, 0, frame16);
const std::string oldOutput = clipBytes(9, 2, 0, frame16);

// How the list reaches the run.
enum class ListKind {
    file,         // list.txt, written before the run
    fifo,         // list.txt, a FIFO the test writes once the run opens it
    standardInput // the run's standard input
};

struct ListCase {
    const char *title;
    Files files;
    ListKind kind;
    std::string list;              // the list's bytes
    std::vector<std::string> args; // after the size; out.yuv is the output
    std::string text;              // what follows the banner
    int status;
    std::string output;             // the run's output; an existing one stays as it was
    std::vector<std::string> shown; // the inputs a dry run shows, in order
    std::string err = "";           // on standard error
    bool outputExists = false;      // out.yuv holds oldOutput before the run
    std::string standardInput = ""; // the run's standard input, where the list is not
};

void PrintTo(const ListCase &c, std::ostream *os) {
    *os << c.title;
}

class ListTest : public testing::TestWithParam<ListCase> {
  protected:
    RunResult runCase(bool dryRun) {
        const ListCase &c = GetParam();
        TempDir dir;
        for (const auto &[name, bytes] : c.files) {
            if (bytes == aDirectory)
                EXPECT_EQ(mkdir(dir.path(name).c_str(), 0755), 0);
            else
                writeFile(dir.path(name), bytes);
        }
        if (c.outputExists)
            writeFile(dir.path("out.yuv"), oldOutput);
        std::vector<std::string> args = {sixteen};
        if (dryRun)
            args.push_back("--dry-run");
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunOptions options{dir.root};
        int stdinFd = -1;
        if (c.kind == ListKind::file)
            writeFile(dir.path("list.txt"), c.list);
        if (c.kind == ListKind::standardInput || !c.standardInput.empty()) {
            writeFile(dir.path("stdin"),
                      c.kind == ListKind::standardInput ? c.list : c.standardInput);
            stdinFd = open(dir.path("stdin").c_str(), O_RDONLY | O_CLOEXEC);
            options.stdinFd = stdinFd;
        }
        RunResult run;
        if (c.kind == ListKind::fifo) {
            EXPECT_EQ(mkfifo(dir.path("list.txt").c_str(), 0600), 0);
            RunningTool tool = startTool(args, options);
            const int writer = openWriterWhileRunning(dir.path("list.txt"), tool);
            EXPECT_GE(writer, 0) << "the run ended without opening the list";
            if (writer >= 0) {
                EXPECT_TRUE(writeAll(writer, c.list));
                close(writer);
            }
            run = finishTool(tool);
        } else {
            run = runTool(args, options);
        }
        if (stdinFd >= 0)
            close(stdinFd);
        const std::string untouched = c.outputExists ? oldOutput : "<missing>";
        EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")),
                                  dryRun || c.status != 0 ? untouched : c.output, frame16),
                  "");
        return run;
    }
};

TEST_P(ListTest, RunAndDryRunReadTheListAlike) {
    signal(SIGPIPE, SIG_IGN);
    const ListCase &c = GetParam();
    RunResult run = runCase(false);
    RunResult dry = runCase(true);

    EXPECT_EQ(run.out, banner + c.text);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(dry.status, run.status);
    if (c.status != 0) {
        EXPECT_EQ(dry.out, run.out);
        EXPECT_EQ(dry.err, run.err);
    }
    size_t at = 0;
    for (const std::string &input : c.shown) {
        at = dry.out.find("Input \"" + input + "\":", at);
        EXPECT_NE(at, std::string::npos) << input << " not shown in order in\n" << dry.out;
    }
}

const std::string joinedABC = a1 + clipBytes(2, 3, 0, frame16) + c2;

INSTANTIATE_TEST_SUITE_P(
    Lists, ListTest,
    testing::Values(ListCase{"NamesWithSpaces",
                             {{"a b.yuv", a1}, {" c.yuv ", c2}},
                             ListKind::file,
                             "a b.yuv\n c.yuv \n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             doneText(3),
                             0,
                             a1 + c2,
                             {"a b.yuv", " c.yuv "}},
                    // With --null a name may hold a line feed, and the list need not end
                    // with its separator.
                    ListCase{"NullSeparatedNamesWithLineFeeds",
                             {{"a\n1.yuv", a1}, {"b.yuv", b3}, {"c.yuv", c2}},
                             ListKind::file,
                             std::string("a\n1.yuv\0b.yuv\0c.yuv", 19),
                             {"--null", "--inputs-from", "list.txt", "out.yuv"},
                             doneText(6),
                             0,
                             joinedABC,
                             {"a\\n1.yuv", "b.yuv", "c.yuv"}},
                    // A name that is a file as it stands is that file, colons and all;
                    // else its range.
                    ListCase{"ColonsAndRanges",
                             {{"a:0.yuv", a1}, {"b.yuv", b3}},
                             ListKind::file,
                             "a:0.yuv\nb.yuv:1-2\nb.yuv:0\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             doneText(4),
                             0,
                             a1 + clipBytes(2, 3, 0, frame16).substr(frame16) +
                                 clipBytes(2, 1, 0, frame16),
                             {"a:0.yuv", "b.yuv:1-2", "b.yuv:0"}},
                    // After the command line's inputs, in the list's order.
                    ListCase{"AfterTheCommandLinesInputs",
                             {{"a.yuv", a1}, {"b.yuv", b3}, {"c.yuv", c2}},
                             ListKind::file,
                             "b.yuv\nc.yuv\n",
                             {"--inputs-from=list.txt", "out.yuv", "a.yuv"},
                             doneText(6),
                             0,
                             joinedABC,
                             {"a.yuv", "b.yuv", "c.yuv"}},
                    // "-" is standard input, "./-" a file of that name.
                    ListCase{"DashLines",
                             {{"-", c2}},
                             ListKind::file,
                             "./-\n-\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             doneText(3),
                             0,
                             c2 + a1,
                             {"./-", "-"},
                             "",
                             false,
                             a1},
                    ListCase{"EmptyLine",
                             {{"a.yuv", a1}, {"c.yuv", c2}},
                             ListKind::file,
                             "a.yuv\n\nc.yuv\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             notFound(""),
                             2,
                             "",
                             {}},
                    ListCase{"MissingName",
                             {{"a.yuv", a1}, {"c.yuv", c2}},
                             ListKind::file,
                             "a.yuv\nmissing.yuv\nc.yuv\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             notFound("missing.yuv"),
                             2,
                             "",
                             {}},
                    // A list written with CRLF line ends: each name ends in a carriage
                    // return, which the message shows; a file named so is joined.
                    ListCase{"LinesEndingInCarriageReturns",
                             {{"a.yuv", a1}, {"b.yuv", b3}},
                             ListKind::file,
                             "a.yuv\r\nb.yuv\r\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             notFound("a.yuv\\r"),
                             2,
                             "",
                             {}},
                    ListCase{"ANameEndingInACarriageReturn",
                             {{"a.yuv\r", a1}, {"b.yuv", b3}},
                             ListKind::file,
                             "a.yuv\r\nb.yuv\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             doneText(4),
                             0,
                             a1 + clipBytes(2, 3, 0, frame16),
                             {"a.yuv\\r", "b.yuv"}},
                    ListCase{"TheOutputInTheList",
                             {{"a.yuv", a1}},
                             ListKind::file,
                             "a.yuv\nout.yuv\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             notFound("out.yuv"),
                             2,
                             "",
                             {},
                             "\"out.yuv\": it is the output\n",
                             true},
                    ListCase{"ListThatIsAFifo",
                             {{"a.yuv", a1}, {"c.yuv", c2}},
                             ListKind::fifo,
                             "a.yuv\nc.yuv\n",
                             {"--inputs-from=list.txt", "out.yuv"},
                             doneText(3),
                             0,
                             a1 + c2,
                             {"a.yuv", "c.yuv"}},
                    ListCase{"ListOnStandardInput",
                             {{"a.yuv", a1}, {"c.yuv", c2}},
                             ListKind::standardInput,
                             "a.yuv\nc.yuv\n",
                             {"--inputs-from=-", "out.yuv"},
                             doneText(3),
                             0,
                             a1 + c2,
                             {"a.yuv", "c.yuv"}},
                    // The list took standard input: none is left to join.
                    ListCase{"ListOnStandardInputNamingIt",
                             {{"a.yuv", a1}},
                             ListKind::standardInput,
                             "a.yuv\n-\n",
                             {"--inputs-from=-", "out.yuv"},
                             "Standard input \"-\" can be given as an input only once\n",
                             1,
                             "",
                             {}},
                    // The same, with standard input named as a file.
                    ListCase{"ListOnDevStdinNamingIt",
                             {{"a.yuv", a1}},
                             ListKind::standardInput,
                             "a.yuv\n-\n",
                             {"--inputs-from=/dev/stdin", "out.yuv"},
                             "Standard input \"-\" can be given as an input only once\n",
                             1,
                             "",
                             {}},
                    ListCase{"MissingList",
                             {{"a.yuv", a1}},
                             ListKind::standardInput,
                             "",
                             {"--inputs-from=missing.txt", "out.yuv", "a.yuv"},
                             notFound("missing.txt"),
                             2,
                             "",
                             {}},
                    ListCase{"ListThatIsADirectory",
                             {{"a.yuv", a1}, {"lists", aDirectory}},
                             ListKind::standardInput,
                             "",
                             {"--inputs-from=lists", "out.yuv", "a.yuv"},
                             notFound("lists"),
                             2,
                             "",
                             {},
                             "\"lists\": it is a directory\n"},
                    // Opened, but its first read fails (EIO at offset 0).
                    ListCase{"ListThatCannotBeRead",
                             {{"a.yuv", a1}},
                             ListKind::standardInput,
                             "",
                             {"--inputs-from=/proc/self/mem", "out.yuv", "a.yuv"},
                             "Input file \"/proc/self/mem\" cannot be read, aborting\n",
                             2,
                             "",
                             {}},
                    // A name no file can have: the part before the NUL is another file.
                    ListCase{"NameWithANulByte",
                             {{"a.yuv", a1}},
                             ListKind::file,
                             std::string("a.yuv\0tail\n", 11),
                             {"--inputs-from=list.txt", "out.yuv"},
                             notFound("a.yuv\\0tail"),
                             2,
                             "",
                             {},
                             "\"a.yuv\\0tail\": its name holds a NUL byte\n"},
                    // An empty list and no input: nothing to join.
                    ListCase{"EmptyListAndNoInput",
                             {},
                             ListKind::file,
                             "",
                             {"--inputs-from=list.txt", "out.yuv"},
                             "Concatenates two or more .yuv files given\n"
                             "Parameter 1: output filename with .yuv extension\n"
                             "Parameters 2 through n: names of files to combine\n",
                             1,
                             "",
                             {}}),
    [](const testing::TestParamInfo<ListCase> &info) { return info.param.title; });

// The run's end, where `change` was made while the run waited on the FIFO
// `fifo`, which was then fed two frames (c2).
RunResult changedWhileWaiting(RunningTool &tool, const std::string &fifo,
                              const std::function<void()> &change) {
    const int writer = openWriterWhileRunning(fifo, tool);
    EXPECT_GE(writer, 0) << "the run ended without opening the FIFO";
    if (writer < 0)
        return finishTool(tool);
    EXPECT_TRUE(waitFor([&] { return isBlockedInRead(tool.pid); }));
    change();
    EXPECT_TRUE(writeAll(writer, c2));
    close(writer);
    return finishTool(tool);
}

// Raw frames read from a one-frame file each, as a frame dump or a capture
// writes them: a list of them joins to exactly what cat joins, and inputs
// written to while the run waits on a FIFO before them are still judged as
// they were: one that grew gives the frame it had, one written anew is
// refused, and the output keeps every frame before it.
TEST(ManyOneFrameFiles, JoinAsCatJoinsThemAndChangedOnesAreStillRefused) {
    signal(SIGPIPE, SIG_IGN);
    const int count = 1000;
    TempDir dir;
    std::string list;
    std::string catted;
    for (int i = 0; i < count; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".yuv";
        const std::string bytes = clipBytes(i, 1, i % 3 == 0 ? 7 : 0, frame16);
        writeFile(dir.path(name), bytes);
        list += name + "\n";
        catted += bytes.substr(0, frame16);
    }
    writeFile(dir.path("list.txt"), list);
    RunResult run = runTool({sixteen, "--quiet", "--inputs-from=list.txt", "out.yuv"}, {dir.root});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, doneText(count));
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), catted, frame16), "");

    // The same join waiting on a FIFO first, while two files change.
    ASSERT_EQ(mkfifo(dir.path("first").c_str(), 0600), 0);
    RunningTool tool =
        startTool({sixteen, "--quiet", "--inputs-from=list.txt", "again.yuv", "first"}, {dir.root});
    RunResult changed = changedWhileWaiting(tool, dir.path("first"), [&] {
        // Frame 500 grows by a frame, as a capture still written; frame 700
        // is written anew, one frame longer.
        writeFile(dir.path("frame500.yuv"),
                  clipBytes(500, 1, 0, frame16) + clipBytes(77, 1, 0, frame16));
        writeFile(dir.path("frame700.yuv"), clipBytes(88, 2, 0, frame16));
    });

    EXPECT_EQ(changed.out, "Input file \"frame700.yuv\" changed before it was joined, aborting\n");
    EXPECT_EQ(changed.status, 2);
    EXPECT_EQ(firstDifference(readFile(dir.path("again.yuv")), c2 + catted.substr(0, 700 * frame16),
                              frame16),
              "");
}

// A FIFO among many small inputs: past it, the join asks an input's name,
// or opens it again, only once it gets there, not while it waits on the
// FIFO, whether the look held the input's file or the join opens it again
// (a limit of open files that holds 64 of them). The input written anew in
// place while the run waits, a few inputs after the FIFO, is refused: read
// from a file asked about before it changed, it would give its new frames
// as if it were the file looked at. The one that grew gives the frame it had.
struct StreamAmongMany {
    const char *title;
    long openFilesLimit;
};

class ManyInputsPastAStream : public testing::TestWithParam<StreamAmongMany> {};

TEST_P(ManyInputsPastAStream, AreAskedOnceTheJoinGetsThere) {
    signal(SIGPIPE, SIG_IGN);
    const int count = 1000;
    const int fifoAfter = 500;
    TempDir dir;
    std::string list;
    std::vector<std::string> frames;
    for (int i = 0; i < count; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".yuv";
        frames.push_back(clipBytes(i, 1, 0, frame16));
        writeFile(dir.path(name), frames.back());
        list += name + "\n";
        if (i == fifoAfter)
            list += "middle\n";
    }
    writeFile(dir.path("list.txt"), list);
    ASSERT_EQ(mkfifo(dir.path("middle").c_str(), 0600), 0);
    RunOptions options(dir.root);
    options.openFilesLimit = GetParam().openFilesLimit;
    RunningTool tool =
        startTool({sixteen, "--quiet", "--inputs-from=list.txt", "out.yuv"}, options);
    RunResult run = changedWhileWaiting(tool, dir.path("middle"), [&] {
        writeFile(dir.path("frame503.yuv"), frames[503] + clipBytes(77, 1, 0, frame16));
        writeFile(dir.path("frame505.yuv"), clipBytes(88, 2, 0, frame16));
    });

    EXPECT_EQ(run.out, "Input file \"frame505.yuv\" changed before it was joined, aborting\n");
    EXPECT_EQ(run.status, 2);
    std::string joined;
    for (int i = 0; i <= fifoAfter; ++i)
        joined += frames[static_cast<size_t>(i)];
    joined += c2 + frames[501] + frames[502] + frames[503] + frames[504];
    EXPECT_EQ(firstDifference(readFile(dir.path("out.yuv")), joined, frame16), "");
}

INSTANTIATE_TEST_SUITE_P(Inputs, ManyInputsPastAStream,
                         testing::Values(StreamAmongMany{"HeldByTheLook", -1},
                                         StreamAmongMany{"OpenedAgain", 160}),
                         [](const testing::TestParamInfo<StreamAmongMany> &info) {
                             return std::string(info.param.title);
                         });

} // namespace
