/*
 * Implements the shared helpers: failCheck reports and traps, ExactBytes and ExactString copy
 * their input to heap buffers sized exactly to it, and splitAtNul cuts the input into views into
 * the caller's data, so the data must outlive them.
 */
#include "fuzz_check.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void failCheck(const char *format, ...) {
    std::fputs("Cross-check failed: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    __builtin_trap();
}

ExactBytes::ExactBytes(const void *bytes, size_t size) : bytes_(new char[size]), size_(size) {
    // Copying only when size is nonzero keeps a null source for empty input away from memcpy.
    if (size > 0)
        std::memcpy(bytes_.get(), bytes, size);
}

ExactString::ExactString(std::string_view text) : text_(new char[text.size() + 1]) {
    if (!text.empty())
        std::memcpy(text_.get(), text.data(), text.size());
    text_[text.size()] = '\0';
}

std::vector<std::string_view> splitAtNul(const uint8_t *data, size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> pieces;
    while (!rest.empty()) {
        size_t nul = rest.find('\0');
        pieces.push_back(rest.substr(0, nul));
        // A trailing NUL leaves rest empty, ending the loop, so "a\0" gives only "a".
        rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
    }
    return pieces;
}
