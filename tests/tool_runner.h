// Runs the built tool as a child process and collects what it shows.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// The first line of every run.
inline const std::string banner = "Tolvane Framesplice (10-29-2014)\n";
// The warning a run gives on standard error for bytes after an input's
// last whole frame at the default frame size; `lastWhole` -1 for none.
// Nothing where the suite gives every run its size as an option.
inline std::string leftOverWarning(const std::string &input, long bytes, int lastWhole) {
    if (std::string(TEST_SIZE_OPTION) != "")
        return "";
    const std::string where =
        lastWhole >= 0 ? " after frame " + std::to_string(lastWhole) : ", less than a frame,";
    return "Input file \"" + input + "\": " + std::to_string(bytes) + " bytes" + where +
           " were left out; its frame size is the default " + std::to_string(TEST_FRAME_WIDTH) +
           "x" + std::to_string(TEST_FRAME_HEIGHT) + "\n";
}

// The last line of a complete run.
inline std::string doneText(int frames) {
    return "Done writing " + std::to_string(frames) + " frames.\n";
}
// The line on standard error after a refusal for an input's name.
inline const std::string ignoreNamesAdvice =
    "Give --ignore-names to take the frames from the options and y4m headers, not the names\n";
// What standard error holds after a run whose console text is `text`, on
// another stream: the advice after a refusal for a name, else nothing.
inline std::string adviceAfter(const std::string &text) {
    return text.find("\" is named as ") != std::string::npos ? ignoreNamesAdvice : "";
}

// The refusal of an input that cannot be opened, whatever the cause.
inline std::string notFound(const std::string &name) {
    return "Input file \"" + name + "\" not found, aborting\n";
}

// The same command as a dry run.
std::vector<std::string> withDryRun(const std::vector<std::string> &args);

// A run's console text without its progress lines ("frame N   \r"), whose
// number depends on how the join moves its frames, not on what it plans.
std::string withoutProgress(const std::string &text);

// The user and group "nobody", which tests run the tool as to see what a
// user who is not root meets.
constexpr int nobody = 65534;
// Whether a run as nobody can be tried here: the tests run as root, and
// nobody must be able to run the built tool.
bool nobodyCanRunTheTool();

struct RunOptions {
    RunOptions(std::string dir = ".") : workDir(std::move(dir)) {}
    std::string workDir;
    long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes, -1 for none
    long dataLimit = -1;         // RLIMIT_DATA in bytes, -1 for none
    long addressSpaceLimit = -1; // RLIMIT_AS in bytes, -1 for none
    long openFilesLimit = -1;    // RLIMIT_NOFILE, soft and hard, -1 for as it is
    bool newSession = false;     // run without a controlling terminal
    int userId = -1;             // user and group the tool runs as, with no other groups
    int otherGroup = -1;         // with userId, one group it is also a member of; -1 for none
    int stdinFd = -1;            // the child's standard input; -1 for /dev/null
    int stdoutFd = -1;           // the child's standard output; -1 for a pipe to the test
    // When set, standard output (and with stderrToo standard error) is this
    // file in workDir, opened as a shell's ">" or, with append, ">>" would.
    std::string stdoutFile;
    bool append = false;
    bool stderrToo = false;
    std::vector<int> closedFds; // closed in the child just before exec
    // When set, the tool runs under strace, which logs its moves inside the
    // kernel to this file (in workDir when relative): the proof of which
    // copy method a run took. strace's own writes obey the limits above, so
    // a traced run sets none.
    std::string traceLog;
};

struct RunResult {
    int status = -1; // exit status, or -1 when the child did not exit normally
    int signal = 0;  // the signal that ended the child, or 0
    std::string out;
    std::string err;
};

// A run still going: its standard output can be read while it works. A test
// that closes outFd early sets it to -1.
struct RunningTool {
    pid_t pid = -1; // the tool's, or strace's for a traced run
    int outFd = -1;
    int errFd = -1;
    bool traced = false;
};

RunningTool startTool(const std::vector<std::string> &args, const RunOptions &options = {});
// Reads from the run's standard output until it holds `wanted` or the
// timeout passes; returns all it read.
std::string readOutputUntil(RunningTool &run, const std::string &wanted, int timeoutMs);
bool isStillRunning(const RunningTool &run);
RunResult finishTool(RunningTool &run, std::string outSoFar = "");
RunResult runTool(const std::vector<std::string> &args, const RunOptions &options = {});

// The tool's own process, to be signalled: a traced run's is strace's
// child, waited for until strace has started it; -1 when it never does.
pid_t toolProcess(const RunningTool &run);

// Whether strace is installed and may trace here, in a build without
// sanitizers.
bool canTrace();

// The calls a traced run made of each kind that moves bytes inside the
// kernel.
struct KernelMoves {
    int copyFileRange = 0;
    int sendfile = 0;
    int splice = 0;
};
KernelMoves kernelMovesIn(const std::string &traceLog);

// The copy methods the moves show, as --copy-method names them: "kernel"
// (copy_file_range, or sendfile between file systems), "pipe" (splice),
// both joined by "+", or "buffer" when the kernel moved nothing.
std::string copyMethodsShownBy(const KernelMoves &moves);

// A dry run's text without its line on the output's file, which shows the
// free space of a file system, different from one run to the next.
std::string withoutOutputFileLine(const std::string &text);

// Writes all of `bytes` to a pipe or file; false if a write fails.
bool writeAll(int fd, const std::string &bytes);

// How long a test waits for a run to reach a state before it fails.
constexpr int patienceMs = 20000;

// The length of a file, or -1 when there is none.
off_t fileSize(const std::string &path);
// The length of the file a run writes its join into, as /proc shows the
// run's descriptors: a regular file open for writing that `outputPath`
// does not name (the new file beside the output), else the output itself
// where the run writes it in place; -1 when the run has neither open.
off_t sizeOfJoinBeingWritten(const RunningTool &run, const std::string &outputPath);
// True when the process sits in a read call, as /proc shows it.
bool isBlockedInRead(pid_t pid);
// True when the process sits in a write call, as /proc shows it.
bool isBlockedInWrite(pid_t pid);
// True when the process sits in a write into the pipe whose other end is
// this process's descriptor `pipeEnd`: the call's descriptor, as /proc
// shows it, leads to that pipe and not to another (standard error, say).
bool isBlockedWritingInto(pid_t pid, int pipeEnd);

// Polls `condition` every millisecond until it holds or patience runs out.
template <typename Condition> bool waitFor(Condition condition) {
    for (int waited = 0; waited < patienceMs; ++waited) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// Opens the FIFO for writing once the tool has opened it for reading, and
// makes the descriptor blocking; -1 when the tool ends first.
int openWriterWhileRunning(const std::string &fifo, const RunningTool &tool);

// ffmpeg, the peer whose output joins are checked against, where installed.
bool hasFfmpeg();
// Runs a shell command in `dir`; its exit status as system() gives it.
int runShell(const std::string &dir, const std::string &command);
