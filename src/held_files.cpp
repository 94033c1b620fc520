#include "held_files.h"

#include <algorithm>
#include <cstdint>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

HeldFiles::~HeldFiles() {
    closeAll();
}

HeldFiles::HeldFiles(HeldFiles &&other) noexcept
    : fds_(std::move(other.fds_)), lent_(std::move(other.lent_)),
      givenBack_(std::move(other.givenBack_)), ceiling_(other.ceiling_) {
    other.fds_.clear();
    other.givenBack_.clear();
}

HeldFiles &HeldFiles::operator=(HeldFiles &&other) noexcept {
    if (this != &other) {
        closeAll();
        fds_ = std::move(other.fds_);
        lent_ = std::move(other.lent_);
        givenBack_ = std::move(other.givenBack_);
        ceiling_ = other.ceiling_;
        other.fds_.clear();
        other.givenBack_.clear();
    }
    return *this;
}

namespace {

// Descriptors `first` to `last`, in one call where the kernel has
// close_range (Linux 5.9), else one by one. Read only: nothing is lost by a
// failed close.
void closeNumbers(int first, int last) {
    if (first == last || syscall(SYS_close_range, first, last, 0) != 0) {
        for (int fd = first; fd <= last; ++fd)
            (void)::close(fd);
    }
}

} // namespace

void HeldFiles::closeAll() {
    // Those never taken, and those given back, by number: the looks opened
    // them from the lowest number free, so they lie in a few runs.
    std::vector<bool> open = std::move(givenBack_);
    givenBack_.clear();
    for (const int fd : fds_) {
        if (fd >= 0) {
            if (static_cast<size_t>(fd) >= open.size())
                open.resize(static_cast<size_t>(fd) + 1);
            open[static_cast<size_t>(fd)] = true;
        }
    }
    fds_.clear();
    lent_.clear();
    for (size_t fd = 0; fd < open.size(); ++fd) {
        if (!open[fd])
            continue;
        size_t last = fd;
        while (last + 1 < open.size() && open[last + 1])
            ++last;
        closeNumbers(static_cast<int>(fd), static_cast<int>(last));
        fd = last;
    }
}

void HeldFiles::hold(size_t input, OwnedFile &file) {
    // Descriptors are numbered from the lowest free: the number tells how
    // many the run holds.
    if (!file.isOpen() || file.fd() >= ceiling_ || input >= fds_.size() || fds_[input] >= 0)
        return;
    // The descriptor changes hands: the OwnedFile let go of it closes
    // nothing.
    OwnedFile taken = std::move(file);
    fds_[input] = taken.release();
}

OwnedFile HeldFiles::take(size_t input) {
    if (input >= fds_.size() || fds_[input] < 0)
        return OwnedFile();
    // As far as the highest number held, which may lie far below the
    // ceiling where the limit of open files is high.
    if (lent_.empty())
        lent_.resize(static_cast<size_t>(*std::max_element(fds_.begin(), fds_.end())) + 1);
    const int fd = std::exchange(fds_[input], -1);
    lent_[static_cast<size_t>(fd)] = true;
    return OwnedFile(fd, std::string());
}

void HeldFiles::giveBack(OwnedFile &file) {
    const int fd = file.fd();
    if (fd < 0 || static_cast<size_t>(fd) >= lent_.size() || !lent_[static_cast<size_t>(fd)])
        return;
    lent_[static_cast<size_t>(fd)] = false;
    if (givenBack_.empty())
        givenBack_.resize(lent_.size());
    givenBack_[static_cast<size_t>(fd)] = true;
    (void)file.release();
}

int heldFilesCeiling(size_t inputs) {
    // The output and the file beside it, a checksum file and its own, the
    // copies' pipe, the standard streams, and what libraries open.
    constexpr rlim_t reserved = 64;
    struct rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    const rlim_t wanted = static_cast<rlim_t>(inputs) + reserved;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
        // Up to the hard limit, which a user may raise the soft one to; the
        // hard one is the system's or the administrator's, and stays.
        struct rlimit raised = {std::min(wanted, files.rlim_max), files.rlim_max};
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    const rlim_t limit = std::min<rlim_t>(files.rlim_cur, INT32_MAX);
    return limit > reserved ? static_cast<int>(limit - reserved) : 0;
}
