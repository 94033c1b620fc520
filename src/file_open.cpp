#include "file_open.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Takes the output for this run, then cuts it. A second run on the same
// output is refused before it can cut what this one writes. A file system
// without locks is used unlocked rather than refused.
bool claimOutput(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode))
        return true;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return false;
    // An empty file is left uncut: on ext4 a cut makes the final close write
    // back the whole output.
    return info.st_size == 0 || ftruncate(fd, 0) == 0;
}

// Not blocking: opening a FIFO must not wait for its writer, which would
// hang the look at every input.
OwnedFile openWithoutWaiting(const std::string &path) {
    return OwnedFile(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), path);
}

OwnedFile openOrHoldFifo(const std::string &path, FifoOpening fifos) {
    struct stat info;
    if (fifos == FifoOpening::leave && stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode))
        return OwnedFile(open(path.c_str(), O_PATH | O_CLOEXEC), path);
    return openWithoutWaiting(path);
}

// Closed when the run started, and held since by a placeholder opened by
// path only.
bool isClosedStandardStream(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) == 0)
        return false;
    errno = EBADF; // for the cause a refusal names
    return true;
}

// A standard stream of the run's own; none where it was closed.
OwnedFile openStandardStream(int fd) {
    if (isClosedStandardStream(fd))
        return OwnedFile();
    return OwnedFile(fcntl(fd, F_DUPFD_CLOEXEC, 3), standardStream);
}

} // namespace

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

OwnedFile openOutput(const std::string &outputName) {
    if (outputName == standardStream)
        return openStandardStream(STDOUT_FILENO);
    // Not cut on opening: another run may hold this file.
    OwnedFile output(open(outputName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666), outputName);
    if (!output.isOpen() || !claimOutput(output.fd()))
        return OwnedFile();
    return output;
}

OwnedFile openNamedInput(const char *text, FifoOpening fifos, InputArgument &argument) {
    if (readStandardInputArgument(text, argument))
        return openStandardStream(STDIN_FILENO);
    argument = {text, std::strlen(text), FrameSpan{}};
    OwnedFile whole = openOrHoldFifo(text, fifos);
    // A name the file system cannot hold is no file either: NAME:1-2 of a
    // NAME of 252 to 255 bytes is that file's range; and so is one whose
    // part before a slash is a file: NAME:0-9/2 beside a file NAME:0-9.
    if (whole.isOpen() || (errno != ENOENT && errno != ENAMETOOLONG && errno != ENOTDIR))
        return whole;
    InputArgument ranged{text, 0, FrameSpan{}};
    std::string path;
    if (!splitRange(ranged.text, path, ranged.span))
        return whole;
    ranged.pathLength = path.size();
    OwnedFile file = openOrHoldFifo(path, fifos);
    if (!file.isOpen() && errno == ENOENT)
        return file;
    argument = ranged;
    return file;
}

OwnedFile openInputAgain(const std::string &path) {
    return openWithoutWaiting(path);
}

void adviseRead(const OwnedFile &input, off_t size, ReadPattern pattern) {
    // Past the kernel's usual read-ahead window only: for a smaller file
    // the call changes nothing, and costs a call an input in a join of
    // many.
    constexpr off_t readAheadWindow = 128 * 1024;
    if (!input.isOpen() || size <= readAheadWindow)
        return;
    // Read-ahead runs on from a frame into the frames left out after it:
    // every 8th 1080p frame of a 1 GB file read 309 MB of it with the
    // kernel's read-ahead (8 MiB on the test machine's disk), 140 MB
    // without, in the same time; every 2nd 176x144 frame took 3.7 to 4.1 s
    // without, 5.1 to 6.5 s with.
    (void)posix_fadvise(input.fd(), 0, 0,
                        pattern == ReadPattern::wholeInOrder ? POSIX_FADV_SEQUENTIAL
                                                             : POSIX_FADV_RANDOM);
}

OwnedFile waitForStream(OwnedFile stream) {
    struct stat info;
    if (!stream.isOpen() || fstat(stream.fd(), &info) != 0)
        return OwnedFile();
    // A FIFO opened without waiting reads as ended until a writer comes;
    // poll waits for one to write, or to come and go.
    struct pollfd ready = {stream.fd(), POLLIN, 0};
    while (S_ISFIFO(info.st_mode) && poll(&ready, 1, -1) < 0) {
        if (errno != EINTR)
            return OwnedFile();
    }
    const int flags = fcntl(stream.fd(), F_GETFL);
    if (flags < 0 || fcntl(stream.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return OwnedFile();
    return stream;
}
