// The join engine in process, on memfd, pipe and socket fixtures: what it
// writes, and what it leaves when a read or a write fails part way.
#include "join.h"
#include "signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr size_t frameBytes = 16 * 16 * 3 / 2;
const std::string header = "YUV4MPEG2 W16 H16 F25:1 Ip A0:0 C420jpeg XYSCSS=420JPEG\n";

// A frame whose every byte depends on its clip, index and offset, so that a
// frame out of order, repeated or cut shows.
std::string stamped(int clip, int index) {
    std::string frame(frameBytes, '\0');
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<char>(clip * 61 + index * 7 + i);
    return frame;
}

std::string frames(int clip, int first, int count, const std::string &line = "") {
    std::string bytes;
    for (int i = first; i < first + count; ++i)
        bytes += line + stamped(clip, i);
    return bytes;
}

// An anonymous file in memory, named as /proc/self/fd/N.
struct MemFile {
    explicit MemFile(const std::string &bytes) : fd(memfd_create("fixture", MFD_CLOEXEC)) {
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~MemFile() {
        close(fd);
    }
    std::string path() const {
        return "/proc/self/fd/" + std::to_string(fd);
    }
    int fd;
};

// An output name in a folder of this test program's own: preparing a join
// makes a file beside its output and holds its name, which programs run
// side by side must not share.
std::string ownOutput(const std::string &name) {
    struct Folder {
        std::string path;
        Folder() {
            char dir[] = "/tmp/framesplice-unit-XXXXXX";
            path = mkdtemp(dir) != nullptr ? dir : "/tmp";
        }
        ~Folder() {
            rmdir(path.c_str());
        }
    };
    static const Folder folder;
    return folder.path + "/" + name;
}

void writeBytes(const std::string &path, const std::string &bytes) {
    FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}

std::string readBytes(const std::string &path) {
    std::string bytes;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char block[4096];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        bytes.append(block, got);
    std::fclose(file);
    return bytes;
}

std::string contents(int fd) {
    struct stat info;
    EXPECT_EQ(fstat(fd, &info), 0);
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), info.st_size);
    return bytes;
}

std::string methodName(CopyMethod method) {
    switch (method) {
    case CopyMethod::fileRange:
        return "by copy_file_range";
    case CopyMethod::pipe:
        return "through a pipe";
    case CopyMethod::buffer:
        break;
    }
    return "through the buffer";
}

struct Joined {
    Failure failure;
    std::string output;
    int64_t frames = 0;
};

JoinRequest sixteenBySixteen() {
    JoinRequest request;
    request.hasSize = parseFrameSize("16x16", request.size) == DescriptionResult::described;
    return request;
}

// Prepares as a run does, then joins into a memfd by `method`.
Joined joinAll(const std::vector<std::string> &names, const char *outName = "out.yuv",
               CopyMethod method = CopyMethod::fileRange) {
    Joined joined;
    PreparedJoin prepared;
    joined.failure = prepareJoin(sixteenBySixteen(), ownOutput(outName), names, prepared);
    if (joined.failure)
        return joined;
    const int out = memfd_create("output", MFD_CLOEXEC);
    {
        Join join(prepared.plan, OwnedFile(dup(out), outName), std::move(prepared.buffer),
                  Console(nullptr));
        join.forceCopyMethods({method, method});
        joined.failure = join.appendAll(prepared);
        if (!joined.failure)
            joined.failure = join.finish();
        joined.frames = join.framesWritten();
    }
    joined.output = contents(out);
    close(out);
    return joined;
}

TEST(Join, WritesTheWantedWholeFramesInOrder) {
    MemFile a(frames(1, 0, 3) + "tail"), b(frames(2, 0, 4)),
        c(header + frames(3, 0, 2, "FRAME\n") + "FRAME Ixyz\n" + stamped(3, 2) + "FRAME\n" +
          stamped(3, 3).substr(0, 100)),
        d(header + frames(4, 0, 20, "FRAME\n")), e(frames(5, 0, 20));
    struct Case {
        const char *title;
        std::vector<std::string> names;
        const char *output;
        std::string expected;
        int64_t frames;
    } cases[] = {
        {"raw with a range",
         {a.path(), b.path() + ":1-2"},
         "out.yuv",
         frames(1, 0, 3) + frames(2, 1, 2),
         5},
        {"raw to y4m",
         {b.path() + ":3", a.path()},
         "out.y4m",
         header + frames(2, 3, 1, "FRAME\n") + frames(1, 0, 3, "FRAME\n"),
         4},
        {"y4m with a FRAME line's parameters and a record cut short",
         {c.path()},
         "out.y4m",
         header + frames(3, 0, 3, "FRAME\n"),
         3},
        // Records past the first block, which the kernel moves in two
        // calls: up to the block boundary, then the rest, which ends before
        // the input does, so that a call taking more than its share shows.
        {"y4m to y4m over several blocks",
         {d.path() + ":0-14"},
         "out.y4m",
         header + frames(4, 0, 15, "FRAME\n"),
         15},
        {"y4m to raw",
         {c.path() + ":1-", a.path() + ":0"},
         "out.yuv",
         frames(3, 1, 2) + frames(1, 0, 1),
         3},
        // A step: each frame taken moved alone, those between passed over.
        {"raw with a step, then a range without",
         {e.path() + ":1-17/4", e.path() + ":2-3"},
         "out.yuv",
         frames(5, 1, 1) + frames(5, 5, 1) + frames(5, 9, 1) + frames(5, 13, 1) + frames(5, 17, 1) +
             frames(5, 2, 2),
         7},
        {"raw to y4m with a step to the end",
         {e.path() + ":3-/7"},
         "out.y4m",
         header + frames(5, 3, 1, "FRAME\n") + frames(5, 10, 1, "FRAME\n") +
             frames(5, 17, 1, "FRAME\n"),
         3},
        {"y4m with a step over a FRAME line's parameters",
         {c.path() + ":0-/2"},
         "out.y4m",
         header + frames(3, 0, 1, "FRAME\n") + frames(3, 2, 1, "FRAME\n"),
         2},
        {"y4m to y4m with a step",
         {d.path() + ":1-19/6"},
         "out.y4m",
         header + frames(4, 1, 1, "FRAME\n") + frames(4, 7, 1, "FRAME\n") +
             frames(4, 13, 1, "FRAME\n") + frames(4, 19, 1, "FRAME\n"),
         4},
        {"y4m to raw with a step",
         {d.path() + ":0-/5"},
         "out.yuv",
         frames(4, 0, 1) + frames(4, 5, 1) + frames(4, 10, 1) + frames(4, 15, 1),
         4},
    };
    for (const Case &c : cases) {
        for (CopyMethod method : {CopyMethod::fileRange, CopyMethod::pipe, CopyMethod::buffer}) {
            SCOPED_TRACE(methodName(method));
            Joined joined = joinAll(c.names, c.output, method);
            EXPECT_FALSE(joined.failure) << c.title << ": " << reportOf(joined.failure).text;
            EXPECT_TRUE(joined.output == c.expected) << c.title;
            EXPECT_EQ(joined.frames, c.frames) << c.title;
        }
    }
}

TEST(Join, TakesOverTheReaderOfAStreamReadBeforeIt) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string stream =
        "YUV4MPEG2 W16 H16 F30:1 It\n" + frames(4, 0, 2, "FRAME\n") + "FRAME\n";
    ASSERT_EQ(write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    close(ends[1]);
    MemFile b(frames(5, 0, 1));

    // The stream's header chooses the frames.
    PreparedJoin prepared;
    ASSERT_FALSE(prepareJoin(JoinRequest{}, ownOutput("out.y4m"),
                             {"/proc/self/fd/" + std::to_string(ends[0]), b.path() + ":0"},
                             prepared));
    close(ends[0]); // the reader holds its own descriptor now
    ASSERT_NE(prepared.firstReader, nullptr);
    ASSERT_EQ(prepared.probes[0].kind, InputKind::y4m);
    EXPECT_EQ(prepared.plan.outputHeader, "YUV4MPEG2 W16 H16 F30:1 It\n");

    const int out = memfd_create("output", MFD_CLOEXEC);
    {
        Join join(prepared.plan, OwnedFile(dup(out), "out.y4m"), std::move(prepared.buffer),
                  Console(nullptr));
        ASSERT_FALSE(join.appendAll(prepared));
        ASSERT_FALSE(join.finish());
    }
    EXPECT_TRUE(contents(out) == "YUV4MPEG2 W16 H16 F30:1 It\n" + frames(4, 0, 2, "FRAME\n") +
                                     frames(5, 0, 1, "FRAME\n"));
    close(out);
}

// A stream's frames left out by a step are read and dropped: the frames
// taken are those of the step, and the stream is read no further than the
// last of them, so that the rest is left for whoever reads on.
TEST(Join, TakesEveryStepthFrameOfAStream) {
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string stream = frames(6, 0, 12);
    ASSERT_EQ(write(ends[1], stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    close(ends[1]);
    const std::string pipePath = "/proc/self/fd/" + std::to_string(ends[0]);

    Joined joined = joinAll({pipePath + ":2-9/3"});
    EXPECT_FALSE(joined.failure) << reportOf(joined.failure).text;
    EXPECT_TRUE(joined.output == frames(6, 2, 1) + frames(6, 5, 1) + frames(6, 8, 1));
    std::string rest(stream.size(), '\0');
    EXPECT_EQ(read(ends[0], rest.data(), rest.size()), static_cast<ssize_t>(3 * frameBytes));
    EXPECT_TRUE(rest.substr(0, 3 * frameBytes) == frames(6, 9, 3));
    close(ends[0]);
}

// A Unix socket whose peer closes with bytes it never read makes reads fail
// with ECONNRESET once the bytes sent before are taken.
TEST(Join, AReadFailingInTheMiddleOfAnInputLeavesTheWholeFramesBeforeIt) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const std::string sent = frames(6, 0, 2) + stamped(6, 2).substr(0, 50);
    ASSERT_EQ(write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ASSERT_EQ(write(ends[0], "x", 1), 1);
    close(ends[1]);

    InputProbe probe;
    probe.argument = {"sock", 4, FrameSpan{}};
    auto reader = std::make_unique<FrameReader>(OwnedFile(ends[0], "sock"));
    ASSERT_EQ(reader->start(), StartResult::raw);
    probe.kind = InputKind::raw;
    std::vector<InputProbe> probes;
    probes.push_back(std::move(probe));
    JoinPlan plan;
    ASSERT_FALSE(planJoin(sixteenBySixteen(), probes, "out.yuv", plan));

    const int out = memfd_create("output", MFD_CLOEXEC);
    {
        Join join(plan, OwnedFile(dup(out), "out.yuv"), FrameBuffer(plan.frames.frameBytes),
                  Console(nullptr));
        EXPECT_EQ(reportOf(join.append(probes[0], OwnedFile(), std::move(reader))).text,
                  "Input file \"sock\" cannot be read, aborting\n");
        EXPECT_EQ(join.framesWritten(), 2);
    }
    EXPECT_TRUE(contents(out) == frames(6, 0, 2));
    close(out);
}

// Writes past RLIMIT_FSIZE fail with EFBIG once SIGXFSZ is ignored; the
// limit falls inside the third record, for moves inside the kernel (runs of
// records, or a frame at a time in a conversion) and copies through the
// buffer from a file (each method a join can pick), and from a pipe.
TEST(Join, AWriteFailingMidFrameLeavesWholeRecords) {
    MemFile a(frames(7, 0, 4)), y(header + frames(9, 0, 4, "FRAME Ixyz\n"));
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string piped = frames(8, 0, 4);
    ASSERT_EQ(write(ends[1], piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));
    close(ends[1]);
    const std::string pipePath = "/proc/self/fd/" + std::to_string(ends[0]);
    struct Case {
        std::string input;
        const char *output;
        std::string expected;
        CopyMethod method;
    };
    std::vector<Case> cases;
    for (CopyMethod method : {CopyMethod::fileRange, CopyMethod::pipe, CopyMethod::buffer}) {
        cases.push_back({a.path(), "out.yuv", frames(7, 0, 2), method});
        cases.push_back({a.path(), "out.y4m", header + frames(7, 0, 2, "FRAME\n"), method});
        cases.push_back({y.path(), "out.yuv", frames(9, 0, 2), method});
    }
    // A pipe is read once, through the buffer whatever the method.
    cases.push_back({pipePath, "out.yuv", frames(8, 0, 2), CopyMethod::fileRange});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input + " to " + c.output + " " + methodName(c.method));
        const bool y4m = std::string(c.output).find("y4m") != std::string::npos;
        const size_t headerBytes = y4m ? header.size() : 0;
        const size_t recordBytes = (y4m ? 6 : 0) + frameBytes;
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit limit = old;
        limit.rlim_cur = headerBytes + 2 * recordBytes + recordBytes / 2;
        void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        Joined joined = joinAll({c.input}, c.output, c.method);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(reportOf(joined.failure).text,
                  "Output file \"" + ownOutput(c.output) + "\" cannot be written, aborting\n");
        EXPECT_TRUE(joined.output == c.expected);
    }
    close(ends[0]);
}

// Each way a regular input can change between the look and its join: the
// file replaced by another of the same length (which may get the inode
// number the old one had), cut short, edited in place, and emptied and
// written again longer. (One written on at its end joins what it held.)
TEST(Join, RefusesAnInputChangedAfterItWasLookedAt) {
    struct Case {
        const char *title;
        void (*change)(const std::string &path);
    } cases[] = {
        {"replaced",
         [](const std::string &path) {
             ASSERT_EQ(unlink(path.c_str()), 0);
             writeBytes(path, frames(8, 0, 2));
         }},
        {"cut short", [](const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 10), 0); }},
        {"edited in place",
         [](const std::string &path) {
             const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, "edit", 4, 100), 4);
             close(fd);
         }},
        {"written again longer",
         [](const std::string &path) { writeBytes(path, frames(8, 0, 3)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        char dir[] = "/tmp/framesplice-join-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string a = std::string(dir) + "/a.yuv";
        writeBytes(a, frames(9, 0, 2));
        PreparedJoin prepared;
        ASSERT_FALSE(prepareJoin(sixteenBySixteen(), ownOutput("out.yuv"), {a}, prepared));
        c.change(a);

        const int out = memfd_create("output", MFD_CLOEXEC);
        {
            Join join(prepared.plan, OwnedFile(dup(out), "out.yuv"), std::move(prepared.buffer),
                      Console(nullptr));
            EXPECT_EQ(reportOf(join.appendAll(prepared)).text,
                      "Input file \"" + a + "\" changed before it was joined, aborting\n");
        }
        EXPECT_EQ(contents(out), "");
        close(out);
        unlink(a.c_str());
        rmdir(dir);
    }
}

// Where statx is filtered out, as some sandboxes do, files are still looked
// at and joined, by fstat, with no birth time: a file that only grew is then
// refused, as a new file under its inode number could not be told from it.
TEST(Join, JoinsByFstatWhereStatxIsFilteredOut) {
    MemFile a(frames(1, 0, 2));
    const std::string output = ownOutput("out.yuv"); // made here, not in the child
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_statx, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(3);
        FileStatus status;
        if (statusOf(a.fd, status) && status.bornKnown)
            _exit(4); // the filter did not hold
        const Joined joined = joinAll({a.path()});
        if (joined.failure || joined.output != frames(1, 0, 2))
            _exit(5);
        PreparedJoin prepared;
        if (prepareJoin(sixteenBySixteen(), output, {a.path()}, prepared))
            _exit(6);
        if (write(a.fd, "grown", 5) != 5)
            _exit(7);
        const int out = memfd_create("output", MFD_CLOEXEC);
        Join join(prepared.plan, OwnedFile(out, "out.yuv"), std::move(prepared.buffer),
                  Console(nullptr));
        _exit(join.appendAll(prepared).kind == FailureKind::inputChanged ? 0 : 8);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A join that fails and is dropped without its close must take its output
// back from the signal handling: the descriptor number goes to the next file
// opened, which a stop signal must leave as it is, partial frame and all.
TEST(Join, ADroppedJoinLeavesNoOtherFileToBeCutOnASignal) {
    char dir[] = "/tmp/framesplice-join-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string input = std::string(dir) + "/a.yuv", other = std::string(dir) + "/other";
    writeBytes(input, frames(1, 0, 2));
    const std::string otherBytes = frames(2, 0, 3) + "tail";
    const std::string output = ownOutput("out.yuv"); // made here, not in the child
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        stopOnSignals();
        PreparedJoin prepared;
        if (prepareJoin(sixteenBySixteen(), output, {input}, prepared))
            _exit(3);
        if (truncate(input.c_str(), 10) != 0) // changed since the look: the append fails
            _exit(6);
        const int out = memfd_create("output", MFD_CLOEXEC);
        int outNumber = -1;
        {
            OwnedFile output(dup(out), "out.yuv");
            outNumber = output.fd();
            Join join(prepared.plan, std::move(output), std::move(prepared.buffer),
                      Console(nullptr));
            join.guardOutputOnSignals();
            if (!join.appendAll(prepared))
                _exit(4);
        }
        // The output's number given to another file, whichever numbers the
        // join's inputs had.
        const int opened = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int reused = opened == outNumber ? opened : dup2(opened, outNumber);
        if (opened < 0 || reused != outNumber)
            _exit(5);
        if (write(reused, otherBytes.data(), otherBytes.size()) !=
            static_cast<ssize_t>(otherBytes.size()))
            _exit(6);
        raise(SIGTERM);
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(readBytes(other), otherBytes);
    unlink(input.c_str());
    unlink(other.c_str());
    rmdir(dir);
}

} // namespace

namespace {

// A hidden name left by a run killed with this process's number is passed
// over: the finished join still replaces the output, and that file stays.
TEST(OutputFile, PassesOverAHiddenNameAlreadyTaken) {
    char dir[] = "/tmp/framesplice-hidden-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string folder = dir, input = folder + "/a.yuv", output = folder + "/out.yuv";
    const std::string stale = folder + "/.out.yuv.framesplice-" + std::to_string(getpid());
    writeBytes(input, frames(1, 0, 2));
    writeBytes(output, frames(9, 0, 3));
    writeBytes(stale, "left by a run killed with SIGKILL");

    PreparedJoin prepared;
    ASSERT_FALSE(prepareJoin(sixteenBySixteen(), output, {input}, prepared));
    int64_t frameCount = 0;
    EXPECT_FALSE(runJoin(std::move(prepared), Console(nullptr), frameCount));

    EXPECT_EQ(frameCount, 2);
    EXPECT_EQ(readBytes(output), frames(1, 0, 2));
    EXPECT_EQ(readBytes(stale), "left by a run killed with SIGKILL");
    for (const std::string &path : {input, output, stale})
        unlink(path.c_str());
    EXPECT_EQ(rmdir(dir), 0) << "a file was left beside the output";
}

} // namespace
