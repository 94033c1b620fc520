// Runs the built tool as a child process and collects what it shows.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

// The first line of every run.
inline const std::string banner = "Tolvane Framesplice (10-29-2014)\n";
// The last line of a complete run.
inline std::string doneText(int frames) {
    return "Done writing " + std::to_string(frames) + " frames.\n";
}

struct RunOptions {
    RunOptions(std::string dir = ".") : workDir(std::move(dir)) {}
    std::string workDir;
    long fileSizeLimit = -1;     // RLIMIT_FSIZE in bytes, -1 for none
    long dataLimit = -1;         // RLIMIT_DATA in bytes, -1 for none
    long addressSpaceLimit = -1; // RLIMIT_AS in bytes, -1 for none
    bool newSession = false;     // run without a controlling terminal
    int userId = -1;             // user and group the tool runs as, with no other groups
    int stdinFd = -1;            // the child's standard input; -1 for /dev/null
    int stdoutFd = -1;           // the child's standard output; -1 for a pipe to the test
    // When set, standard output (and with stderrToo standard error) is this
    // file in workDir, opened as a shell's ">" or, with append, ">>" would.
    std::string stdoutFile;
    bool append = false;
    bool stderrToo = false;
    std::vector<int> closedFds; // closed in the child just before exec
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
    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
};

RunningTool startTool(const std::vector<std::string> &args, const RunOptions &options = {});
// Reads from the run's standard output until it holds `wanted` or the
// timeout passes; returns all it read.
std::string readOutputUntil(RunningTool &run, const std::string &wanted, int timeoutMs);
bool isStillRunning(const RunningTool &run);
RunResult finishTool(RunningTool &run, std::string outSoFar = "");
RunResult runTool(const std::vector<std::string> &args, const RunOptions &options = {});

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
