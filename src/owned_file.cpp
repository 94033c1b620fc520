#include "owned_file.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

OwnedFile::~OwnedFile() {
    // Nothing is left to report it to; a file that matters is closed with
    // close() first.
    (void)close();
}

OwnedFile::OwnedFile(OwnedFile &&other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

OwnedFile &OwnedFile::operator=(OwnedFile &&other) noexcept {
    if (this != &other) {
        (void)close();
        fd_ = std::exchange(other.fd_, -1);
        name_ = std::move(other.name_);
    }
    return *this;
}

namespace {

// Repeats `transfer` (one read or write of the bytes after the first `done`)
// until `length` bytes are done, a call moves none (the end of a file), or
// one fails; a call that a signal interrupts is made again. The count done,
// or -1 on a failure.
template <typename Transfer> ssize_t transferAll(size_t length, Transfer transfer) {
    size_t done = 0;
    while (done < length) {
        ssize_t n = transfer(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

ssize_t OwnedFile::readFull(void *into, size_t length) {
    auto *bytes = static_cast<unsigned char *>(into);
    return transferAll(length,
                       [&](size_t done) { return ::read(fd_, bytes + done, length - done); });
}

ssize_t OwnedFile::readFullAt(void *into, size_t length, off_t offset) const {
    auto *bytes = static_cast<unsigned char *>(into);
    return transferAll(length, [&](size_t done) {
        return ::pread(fd_, bytes + done, length - done, offset + static_cast<off_t>(done));
    });
}

bool OwnedFile::writeFull(const void *from, size_t length) {
    const auto *bytes = static_cast<const unsigned char *>(from);
    return transferAll(length, [&](size_t done) {
               return ::write(fd_, bytes + done, length - done);
           }) == static_cast<ssize_t>(length);
}

bool OwnedFile::writeFullAt(const void *from, size_t length, off_t offset) {
    const auto *bytes = static_cast<const unsigned char *>(from);
    return transferAll(length, [&](size_t done) {
               return ::pwrite(fd_, bytes + done, length - done, offset + static_cast<off_t>(done));
           }) == static_cast<ssize_t>(length);
}

bool OwnedFile::close() {
    if (fd_ < 0)
        return true;
    // Linux releases the descriptor even when close fails; retrying could
    // close one that another open has since been given.
    int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR;
}
