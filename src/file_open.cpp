#include "file_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isSameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Only a regular output can be read back through an input; devices and
// pipes such as /dev/null may well be named on both sides.
bool isOutputFile(const struct stat &inInfo, const OwnedFile &output) {
    struct stat outInfo;
    if (fstat(output.fd(), &outInfo) != 0)
        return false;
    return S_ISREG(outInfo.st_mode) && isSameFile(inInfo, outInfo);
}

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

} // namespace

OwnedFile openOutput(const char *outFile) {
    // Not cut on opening: another run may hold this file.
    OwnedFile output(open(outFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0666), outFile);
    if (!output.isOpen() || !claimOutput(output.fd()))
        return OwnedFile();
    return output;
}

OwnedFile openInput(const std::string &inFile, const OwnedFile &output) {
    OwnedFile input(open(inFile.c_str(), O_RDONLY | O_CLOEXEC), inFile);
    struct stat info;
    if (!input.isOpen() || fstat(input.fd(), &info) != 0 || S_ISDIR(info.st_mode) ||
        isOutputFile(info, output))
        return OwnedFile();
    // Read once from start to end: a larger read-ahead pays off on disk.
    (void)posix_fadvise(input.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return input;
}

OwnedFile openRegularInput(const std::string &inFile) {
    struct stat info;
    if (stat(inFile.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return OwnedFile();
    // Not blocking: a FIFO put in the file's place since would wait for a
    // writer.
    OwnedFile input(open(inFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), inFile);
    if (!input.isOpen() || fstat(input.fd(), &info) != 0 || !S_ISREG(info.st_mode))
        return OwnedFile();
    return input;
}
