#include "tool_runner.h"

#include "clips.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <initializer_list>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The calls that move bytes inside the kernel, as strace names them.
const std::string traceCalls =
    "trace=splice,copy_file_range,sendfile,fdatasync,rename,renameat,renameat2";

void setLimit(int resource, long bytes) {
    if (bytes < 0)
        return;
    struct rlimit limit = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    if (setrlimit(resource, &limit) != 0)
        _exit(126);
}

[[noreturn]] void execTool(const std::vector<std::string> &args, const RunOptions &options,
                           int outFd, int errFd) {
    if (chdir(options.workDir.c_str()) != 0)
        _exit(126);
    // Opened close-on-exec: the tool gets them as descriptors 0 to 2 only,
    // as a shell would leave them.
    int inFd = options.stdinFd >= 0 ? options.stdinFd : open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (options.stdoutFd >= 0)
        outFd = options.stdoutFd;
    if (!options.stdoutFile.empty()) {
        int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.append ? O_APPEND : O_TRUNC);
        outFd = open(options.stdoutFile.c_str(), flags, 0666);
        if (options.stderrToo)
            errFd = outFd;
    }
    if (outFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
        _exit(126);
    for (int fd : options.closedFds)
        close(fd);
    // Nothing else the test process holds reaches the tool, as a shell
    // gives a command nothing but 0 to 2: a file that ctest, or what runs
    // ctest, left open for writing would otherwise be taken for the join
    // the tool writes (sizeOfJoinBeingWritten).
    if (close_range(3, ~0U, 0) != 0)
        _exit(126);
    if (options.newSession && setsid() < 0)
        _exit(126);
    // Opened while still root: the build tree may lie where another user
    // cannot reach it (a checkout under a folder of mode 0700), and the run
    // as that user still needs the tool.
    const int toolForOtherUser = options.userId >= 0 && options.traceLog.empty()
                                     ? open(FRAMESPLICE_PATH, O_PATH | O_CLOEXEC)
                                     : -1;
    if (options.userId >= 0) {
        const auto id = static_cast<uid_t>(options.userId);
        const auto other = static_cast<gid_t>(options.otherGroup);
        if (setgroups(options.otherGroup >= 0 ? 1 : 0, &other) != 0 || setgid(id) != 0 ||
            setuid(id) != 0)
            _exit(126);
    }
    // Left at their defaults, as a shell leaves them: the tool itself must
    // keep a write past the file-size limit or to a closed pipe from killing
    // it, and must itself handle the signals that stop it.
    for (int signalNumber : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM, SIGHUP})
        signal(signalNumber, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char *> argv;
    std::string tool = FRAMESPLICE_PATH;
    std::vector<std::string> tracer = {"strace",   "-f", "-qq",           "-e",
                                       traceCalls, "-o", options.traceLog};
    if (!options.traceLog.empty())
        for (std::string &word : tracer)
            argv.push_back(word.data());
    argv.push_back(tool.data());
    std::string sizeOption = TEST_SIZE_OPTION;
    if (!sizeOption.empty())
        argv.push_back(sizeOption.data());
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    // Set last: a run with many arguments builds a large argv, and this
    // process, a copy of the test's, may already hold more data than the
    // tool is allowed.
    setLimit(RLIMIT_FSIZE, options.fileSizeLimit);
    setLimit(RLIMIT_DATA, options.dataLimit);
    setLimit(RLIMIT_AS, options.addressSpaceLimit);
    setLimit(RLIMIT_NOFILE, options.openFilesLimit);
    if (toolForOtherUser >= 0)
        fexecve(toolForOtherUser, argv.data(), environ);
    execvp(argv[0], argv.data());
    _exit(127);
}

void readAll(int fd, std::string &into) {
    char chunk[65536];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR))
        if (got > 0)
            into.append(chunk, static_cast<size_t>(got));
}

} // namespace

RunningTool startTool(const std::vector<std::string> &args, const RunOptions &options) {
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
        execTool(args, options, outPipe[1], errPipe[1]);
    close(outPipe[1]);
    close(errPipe[1]);
    return RunningTool{pid, outPipe[0], errPipe[0], !options.traceLog.empty()};
}

std::string readOutputUntil(RunningTool &run, const std::string &wanted, int timeoutMs) {
    std::string out;
    const int stepMs = 50;
    for (int waited = 0; waited < timeoutMs && out.find(wanted) == std::string::npos;) {
        struct pollfd ready = {run.outFd, POLLIN, 0};
        int n = poll(&ready, 1, stepMs);
        if (n == 0) {
            waited += stepMs;
            continue;
        }
        char chunk[4096];
        ssize_t got = read(run.outFd, chunk, sizeof chunk);
        if (got <= 0)
            break;
        out.append(chunk, static_cast<size_t>(got));
    }
    return out;
}

bool isStillRunning(const RunningTool &run) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(run.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

RunResult finishTool(RunningTool &run, std::string outSoFar) {
    RunResult result;
    result.out = std::move(outSoFar);
    if (run.outFd >= 0) {
        readAll(run.outFd, result.out);
        close(run.outFd);
    }
    readAll(run.errFd, result.err);
    close(run.errFd);
    int wstatus = 0;
    while (waitpid(run.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    return result;
}

RunResult runTool(const std::vector<std::string> &args, const RunOptions &options) {
    RunningTool run = startTool(args, options);
    return finishTool(run);
}

namespace {

// The path a process runs, or "" once it is gone.
std::string programOf(pid_t pid) {
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

} // namespace

pid_t toolProcess(const RunningTool &run) {
    if (!run.traced)
        return run.pid;
    // strace forks a child or two of its own to try ptrace before it starts
    // the tool: the one wanted runs the tool's program.
    char *resolved = realpath(FRAMESPLICE_PATH, nullptr);
    const std::string tool = resolved != nullptr ? resolved : FRAMESPLICE_PATH;
    free(resolved);
    const std::string children =
        "/proc/" + std::to_string(run.pid) + "/task/" + std::to_string(run.pid) + "/children";
    pid_t found = -1;
    waitFor([&] {
        std::ifstream list(children);
        for (pid_t child; list >> child;) {
            if (programOf(child) == tool)
                found = child;
        }
        return found > 0 || !isStillRunning(run);
    });
    return found;
}

bool canTrace() {
    // A sanitized tool under ptrace does not run as it does alone: its
    // calls are traced in the build without sanitizers.
    if (FRAMESPLICE_SANITIZED)
        return false;
    return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
}

KernelMoves kernelMovesIn(const std::string &traceLog) {
    KernelMoves moves;
    std::istringstream log(readFile(traceLog));
    // "PID name(arguments) = result"; a call that another process's
    // interrupted is logged again as "PID <... name resumed>", not counted.
    for (std::string line; std::getline(log, line);) {
        // strace pads the PID to a width of its own: one space or more.
        const size_t start = line.find_first_not_of(' ', line.find(' '));
        const size_t paren = line.find('(');
        if (start == std::string::npos || paren == std::string::npos || paren < start)
            continue;
        const std::string name = line.substr(start, paren - start);
        moves.copyFileRange += name == "copy_file_range";
        moves.sendfile += name == "sendfile";
        moves.splice += name == "splice";
    }
    return moves;
}

std::string copyMethodsShownBy(const KernelMoves &moves) {
    const bool kernel = moves.copyFileRange + moves.sendfile > 0;
    const bool pipe = moves.splice > 0;
    if (kernel && pipe)
        return "kernel+pipe";
    return kernel ? "kernel" : pipe ? "pipe" : "buffer";
}

std::string withoutOutputFileLine(const std::string &text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        const bool fileLine =
            line.rfind("Output file \"", 0) == 0 && line.find("\" cannot be ") == std::string::npos;
        if (!fileLine)
            kept += line + (lines.eof() ? "" : "\n");
    }
    return kept;
}

bool writeAll(int fd, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

off_t fileSize(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

namespace {

// Whether descriptor `fd` of process `pid` was opened for writing: the
// access mode in the flags its fdinfo shows, in octal.
bool isOpenForWriting(pid_t pid, const std::string &fd) {
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
    std::string field;
    while (info >> field) {
        if (field == "flags:") {
            int flags = 0;
            info >> std::oct >> flags;
            return (flags & O_ACCMODE) != O_RDONLY;
        }
    }
    return false;
}

} // namespace

off_t sizeOfJoinBeingWritten(const RunningTool &run, const std::string &outputPath) {
    const std::string fds = "/proc/" + std::to_string(run.pid) + "/fd";
    struct stat output;
    const bool outputExists = stat(outputPath.c_str(), &output) == 0;
    off_t besideOutput = -1, inPlace = -1;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(fds, ignored)) {
        struct stat file;
        const std::string fd = entry.path().filename().string();
        if (stat(entry.path().c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
            !isOpenForWriting(run.pid, fd))
            continue;
        const bool isOutput =
            outputExists && file.st_dev == output.st_dev && file.st_ino == output.st_ino;
        (isOutput ? inPlace : besideOutput) = file.st_size;
    }
    return besideOutput >= 0 ? besideOutput : inPlace;
}

namespace {

bool isBlockedIn(pid_t pid, std::initializer_list<long> calls) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::ostringstream syscall;
    syscall << file.rdbuf();
    for (long waiting : calls) {
        if (syscall.str().rfind(std::to_string(waiting) + " ", 0) == 0)
            return true;
    }
    return false;
}

} // namespace

bool isBlockedInRead(pid_t pid) {
    return isBlockedIn(pid, {SYS_read, SYS_poll, SYS_ppoll});
}

bool isBlockedInWrite(pid_t pid) {
    return isBlockedIn(pid, {SYS_write, SYS_pwrite64});
}

bool isBlockedWritingInto(pid_t pid, int pipeEnd) {
    // "NUMBER FIRST-ARGUMENT ..." in hexadecimal, or "running".
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    std::string fd;
    if (!(file >> call >> fd) || call != SYS_write)
        return false;
    struct stat pipe;
    if (fstat(pipeEnd, &pipe) != 0 || !S_ISFIFO(pipe.st_mode))
        return false;
    char *end = nullptr;
    const long number = std::strtol(fd.c_str(), &end, 16);
    if (end == fd.c_str() || *end != '\0')
        return false;
    char target[64];
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(number);
    const ssize_t length = readlink(link.c_str(), target, sizeof target);
    return length > 0 && std::string(target, static_cast<size_t>(length)) ==
                             "pipe:[" + std::to_string(pipe.st_ino) + "]";
}

// Opens the FIFO for writing once the tool has opened it for reading, and
// makes the descriptor blocking; -1 when the tool ends first.
int openWriterWhileRunning(const std::string &fifo, const RunningTool &tool) {
    int fd = -1;
    waitFor([&] {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd >= 0 || !isStillRunning(tool);
    });
    if (fd >= 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool hasFfmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

int runShell(const std::string &dir, const std::string &command) {
    return std::system(("cd '" + dir + "' && " + command).c_str());
}

std::vector<std::string> withDryRun(const std::vector<std::string> &args) {
    std::vector<std::string> dry = {"--dry-run"};
    dry.insert(dry.end(), args.begin(), args.end());
    return dry;
}

std::string withoutProgress(const std::string &text) {
    return std::regex_replace(text, std::regex("frame [0-9]+ +\r"), "");
}

bool nobodyCanRunTheTool() {
    if (geteuid() != 0)
        return false;
    RunOptions options;
    options.userId = nobody;
    RunResult run = runTool({"--version"}, options);
    return run.status == 0 && run.out.rfind(banner, 0) == 0;
}
