#include "input_argument.h"

#include "decimal_number.h"

namespace {

// At most 18 digits, leading zeros included: far past any frame count,
// and far from overflowing when a frame is added to it.
constexpr size_t maxDigits = 18;

bool parseFrameNumber(std::string_view digits, int64_t &number) {
    uint64_t value = 0;
    if (digits.size() > maxDigits || readDecimal(digits, UINT64_MAX, value) != DecimalRead::number)
        return false;
    number = static_cast<int64_t>(value);
    return true;
}

} // namespace

std::string withControlsEscaped(std::string_view name) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            shown += c;
            continue;
        }
        switch (byte) {
        case '\r':
            shown += "\\r";
            break;
        case '\n':
            shown += "\\n";
            break;
        case '\t':
            shown += "\\t";
            break;
        case '\0':
            shown += "\\0";
            break;
        default:
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 15];
        }
    }
    return shown;
}

std::string InputArgument::shown() const {
    return listed ? withControlsEscaped(text) : std::string(text);
}

bool splitRange(std::string_view text, std::string &path, FrameSpan &span) {
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view range = text.substr(colon + 1);
    const size_t slash = range.find('/');
    const std::string_view step =
        slash == std::string_view::npos ? std::string_view() : range.substr(slash + 1);
    range = range.substr(0, slash);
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
    // A range followed by a slash is a range, and a step that is none (0,
    // missing, not a number, or after a single frame) is kept as 0, to be
    // refused: not read as part of the name.
    if (slash != std::string_view::npos &&
        (dash == std::string_view::npos || !parseFrameNumber(step, parsed.step)))
        parsed.step = 0;
    path = std::string(text.substr(0, colon));
    span = parsed;
    return true;
}

bool readStandardInputArgument(std::string_view text, InputArgument &argument) {
    InputArgument read{text, 1, FrameSpan{}};
    std::string path;
    if (read.text != standardStream &&
        !(splitRange(read.text, path, read.span) && path == standardStream))
        return false;
    argument = read;
    return true;
}
