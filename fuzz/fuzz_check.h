// What every fuzz target shares: stopping on a failed cross-check, and
// copies of the input sized exactly, so that AddressSanitizer catches a
// read of even one byte past what a parser was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Prints what failed to standard error and traps, so that libFuzzer (or the
// replay program) stops and keeps the input that did it.
[[noreturn]] void failCheck(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Bytes on the heap with nothing after them.
class ExactBytes {
  public:
    ExactBytes(const void *bytes, size_t size);
    const char *data() const {
        return bytes_.get();
    }
    std::string_view view() const {
        return {bytes_.get(), size_};
    }

  private:
    std::unique_ptr<char[]> bytes_;
    size_t size_;
};

// A C string on the heap: the text and its terminating NUL, nothing more.
class ExactString {
  public:
    explicit ExactString(std::string_view text);
    char *c_str() const {
        return text_.get();
    }

  private:
    std::unique_ptr<char[]> text_;
};

// The input cut at every NUL byte, as a command line's arguments arrive:
// "a\0b" is a and b, "a\0" is a alone, "\0" one empty text.
std::vector<std::string_view> splitAtNul(const uint8_t *data, size_t size);
