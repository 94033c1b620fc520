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

ssize_t OwnedFile::readFull(void *into, size_t length) {
    auto *bytes = static_cast<unsigned char *>(into);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::read(fd_, bytes + done, length - done);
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

ssize_t OwnedFile::readFullAt(void *into, size_t length, off_t offset) {
    auto *bytes = static_cast<unsigned char *>(into);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, bytes + done, length - done, offset + static_cast<off_t>(done));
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

bool OwnedFile::writeFull(const void *from, size_t length) {
    const auto *bytes = static_cast<const unsigned char *>(from);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd_, bytes + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OwnedFile::writeFullAt(const void *from, size_t length, off_t offset) {
    const auto *bytes = static_cast<const unsigned char *>(from);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pwrite(fd_, bytes + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool OwnedFile::close() {
    if (fd_ < 0)
        return true;
    // Linux releases the descriptor even when close fails; retrying could
    // close one that another open has since been given.
    int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR;
}
