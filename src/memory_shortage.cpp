#include "memory_shortage.h"

#include "failure.h"
#include "signals.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <unistd.h>

namespace {

// Read by the terminate handler, which takes no arguments; set once, before
// anything can run short.
std::atomic<int> shortageConsole{-1};
std::atomic<std::terminate_handler> otherEnds{nullptr};

// libstdc++ takes its emergency pool for exceptions with malloc at start-up;
// under an address-space limit that lets the program load but not that
// (3,832 to 3,904 KiB here), the pool is empty, and the first bad_alloc
// cannot itself be allocated: terminate is called with no exception active.
// A bad_alloc that nothing caught, or that left a noexcept function, is
// active.
bool isForWantOfMemory() {
    if (abi::__cxa_current_exception_type() == nullptr)
        return true;
    try {
        throw; // rethrows the active exception in place, allocating nothing
    } catch (const std::bad_alloc &) {
        return true;
    } catch (...) {
    }
    return false;
}

void writeText(int fd, const char *text) {
    size_t left = std::strlen(text);
    while (fd >= 0 && left > 0) {
        const ssize_t written = write(fd, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

// Allocates nothing: write(2) and _exit(2) only.
[[noreturn]] void endRun() {
    if (isForWantOfMemory()) {
        const FixedReport report = fixedReportOf(FailureKind::noMemory);
        runStopSteps();
        writeText(shortageConsole.load(), report.text);
        _exit(report.status);
    }
    if (std::terminate_handler other = otherEnds.load())
        other();
    std::abort();
}

} // namespace

void reportShortagesTo(int consoleFd) {
    shortageConsole.store(consoleFd);
    std::terminate_handler previous = std::set_terminate(endRun);
    if (previous != endRun)
        otherEnds.store(previous);
}
