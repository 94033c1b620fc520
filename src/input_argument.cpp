#include "input_argument.h"

#include <sys/stat.h>

namespace {

constexpr size_t maxDigits = 18;

bool parseFrameNumber(std::string_view digits, int64_t &number) {
    if (digits.empty() || digits.size() > maxDigits)
        return false;
    number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + (c - '0');
    }
    return true;
}

bool exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

bool splitRange(std::string_view text, std::string &path, FrameSpan &span) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view range = text.substr(colon + 1);
    size_t dash = range.find('-');
    FrameSpan parsed;
    if (dash == std::string_view::npos) {
        if (!parseFrameNumber(range, parsed.first))
            return false;
        parsed.last = parsed.first;
    } else {
        std::string_view last = range.substr(dash + 1);
        if (!parseFrameNumber(range.substr(0, dash), parsed.first) ||
            (!last.empty() && !parseFrameNumber(last, parsed.last)))
            return false;
    }
    path = std::string(text.substr(0, colon));
    span = parsed;
    return true;
}

InputArgument resolveInputArgument(const char *text) {
    InputArgument input{text, text, FrameSpan{}};
    std::string path;
    FrameSpan span;
    if (!exists(input.path) && splitRange(input.text, path, span) && exists(path)) {
        input.path = path;
        input.span = span;
    }
    return input;
}
