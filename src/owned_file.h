// One open descriptor and the name it was opened by, closed when its owner
// goes away. Moves, never copies, so that exactly one owner closes it.
#pragma once

#include <string>
#include <sys/types.h>

class OwnedFile {
  public:
    OwnedFile() = default;
    OwnedFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    ~OwnedFile();
    OwnedFile(OwnedFile &&other) noexcept;
    OwnedFile &operator=(OwnedFile &&other) noexcept;
    OwnedFile(const OwnedFile &) = delete;
    OwnedFile &operator=(const OwnedFile &) = delete;

    bool isOpen() const {
        return fd_ >= 0;
    }
    int fd() const {
        return fd_;
    }
    const std::string &name() const {
        return name_;
    }

    // Reads until `length` bytes are in or the file ends; the count read, or
    // -1 when a read fails. A signal that interrupts a read is retried.
    ssize_t readFull(void *into, size_t length);
    // The same at an offset, without moving the file position.
    ssize_t readFullAt(void *into, size_t length, off_t offset) const;
    // Writes all `length` bytes; false when a write fails or stops short.
    bool writeFull(const void *from, size_t length);
    // The same at an offset, without moving the file position.
    bool writeFullAt(const void *from, size_t length, off_t offset);

    // Gives up the descriptor without closing it, to an owner that keeps
    // descriptors by the thousand, where a name each would cost.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and says whether the close succeeded: a failed close of a
    // written file may mean lost data.
    bool close();

  private:
    int fd_ = -1;
    std::string name_;
};
