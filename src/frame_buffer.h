// The one buffer every frame of a run passes through.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <utility>

class FrameBuffer {
  public:
    FrameBuffer() = default; // empty
    // Page-aligned, so that the kernel copies whole pages in and out of it;
    // empty when memory is short.
    explicit FrameBuffer(size_t frameBytes);
    ~FrameBuffer() {
        std::free(bytes_);
    }
    FrameBuffer(const FrameBuffer &) = delete;
    FrameBuffer &operator=(const FrameBuffer &) = delete;
    FrameBuffer(FrameBuffer &&other) noexcept {
        std::swap(bytes_, other.bytes_);
    }
    FrameBuffer &operator=(FrameBuffer &&other) noexcept {
        std::swap(bytes_, other.bytes_);
        return *this;
    }

    bool isEmpty() const {
        return bytes_ == nullptr;
    }
    unsigned char *bytes() const {
        return bytes_;
    }

  private:
    unsigned char *bytes_ = nullptr;
};
