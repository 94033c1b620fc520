#include "console.h"

#include "input_argument.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Only files and pipes: a device such as /dev/null may stand on both sides
// without the console text reaching anything that is kept.
bool isDescriptorOf(int fd, const struct stat &file) {
    struct stat info;
    if (fstat(fd, &info) != 0)
        return false;
    return info.st_dev == file.st_dev && info.st_ino == file.st_ino &&
           (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
}

} // namespace

bool fillClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (isOpen(fd))
            continue;
        // The lowest free descriptor is taken, and that is this one. Held by
        // path only, it can be neither read nor written: "-" on a closed
        // standard stream is no file, as it is for cat.
        int filler = open("/dev/null", O_PATH);
        if (filler != fd) {
            if (filler >= 0)
                close(filler);
            return false;
        }
    }
    return true;
}

Console consoleFor(const char *outputName) {
    const bool standardOutput = std::strcmp(outputName, standardStream) == 0;
    struct stat output;
    const bool found =
        standardOutput ? fstat(STDOUT_FILENO, &output) == 0 : stat(outputName, &output) == 0;
    FILE *const errors = found && isDescriptorOf(STDERR_FILENO, output) ? nullptr : stderr;
    const bool outputIsStdout = standardOutput || (found && isDescriptorOf(STDOUT_FILENO, output));
    return Console(outputIsStdout ? errors : stdout, errors);
}

bool isStandardOutput(const char *name) {
    if (std::strcmp(name, standardStream) == 0)
        return true;
    struct stat file;
    return stat(name, &file) == 0 && isDescriptorOf(STDOUT_FILENO, file);
}

Console warningsFor(const char *outputName) {
    struct stat output;
    const bool exists = std::strcmp(outputName, standardStream) == 0
                            ? fstat(STDOUT_FILENO, &output) == 0
                            : stat(outputName, &output) == 0;
    return Console(exists && isDescriptorOf(STDERR_FILENO, output) ? nullptr : stderr);
}

void Console::say(const char *format, ...) const {
    if (stream_ == nullptr)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(stream_, format, args);
    va_end(args);
    fflush(stream_);
}

void Console::advise(const std::string &text) const {
    if (advice_ == nullptr || text.empty())
        return;
    // Printed as it stands, never read as a format.
    std::fputs(text.c_str(), advice_);
    std::fflush(advice_);
}

int Console::fd() const {
    return stream_ != nullptr ? fileno(stream_) : -1;
}
