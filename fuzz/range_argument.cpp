// An input's frame range, "NAME:N", "NAME:FIRST-LAST" or "NAME:FIRST-",
// the last two perhaps with "/STEP": checked against a reading of its own,
// and read again after it is printed back.
#include "fuzz_check.h"
#include "input_argument.h"

#include <string>

namespace {

// 1 to 18 decimal digits, the most a frame number may have.
bool readNumber(std::string_view digits, int64_t &number) {
    if (digits.empty() || digits.size() > 18 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    number = std::stoll(std::string(digits));
    return true;
}

// The frames before a step, or before the end.
bool readFrames(std::string_view range, FrameSpan &span) {
    const size_t dash = range.find('-');
    if (dash == std::string_view::npos) {
        if (!readNumber(range, span.first))
            return false;
        span.last = span.first;
        return true;
    }
    span.last = -1;
    const std::string_view last = range.substr(dash + 1);
    return readNumber(range.substr(0, dash), span.first) &&
           (last.empty() || readNumber(last, span.last));
}

// What the text after the last colon says, read without the tool's code:
// after the first slash, a step, which is 0 where it cannot be read or
// follows a single frame.
bool readRange(std::string_view range, FrameSpan &span) {
    const size_t slash = range.find('/');
    if (!readFrames(range.substr(0, slash), span))
        return false;
    span.step = 1;
    if (slash == std::string_view::npos)
        return true;
    const bool single = range.substr(0, slash).find('-') == std::string_view::npos;
    if (single || !readNumber(range.substr(slash + 1), span.step))
        span.step = 0;
    return true;
}

std::string printed(const std::string &path, const FrameSpan &span) {
    return path + ":" + std::to_string(span.first) + "-" +
           (span.last >= 0 ? std::to_string(span.last) : "") +
           (span.step != 1 ? "/" + std::to_string(span.step) : "");
}

std::string describe(const FrameSpan &span) {
    return std::to_string(span.first) + " to " + std::to_string(span.last) + " by " +
           std::to_string(span.step);
}

bool sameSpan(const FrameSpan &a, const FrameSpan &b) {
    return a.first == b.first && a.last == b.last && a.step == b.step;
}

// Splits from a copy of exactly the text, so that a read past it is caught.
bool split(std::string_view text, std::string &path, FrameSpan &span) {
    const ExactBytes bytes(text.data(), text.size());
    return splitRange(bytes.view(), path, span);
}

void checkSpan(const std::string &text, const FrameSpan &span) {
    if (span.first < 0 || span.last < -1 || span.step < 0)
        failCheck("\"%s\" gives frames %s", text.c_str(), describe(span).c_str());
    const bool empty = span.step == 0 || (span.last >= 0 && span.first > span.last);
    if (span.isEmpty() != empty)
        failCheck("\"%s\" gives frames %s, which %s called empty", text.c_str(),
                  describe(span).c_str(), span.isEmpty() ? "is" : "is not");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string path;
    FrameSpan span;
    const bool accepted = split(text, path, span);

    const size_t colon = text.rfind(':');
    FrameSpan expected;
    const bool expectAccepted = colon != std::string::npos && colon > 0 &&
                                readRange(std::string_view(text).substr(colon + 1), expected);
    if (accepted != expectAccepted)
        failCheck("\"%s\" is %s", text.c_str(), accepted ? "accepted" : "refused");
    if (!accepted)
        return 0;
    if (path != text.substr(0, colon))
        failCheck("\"%s\" names the file \"%s\"", text.c_str(), path.c_str());
    if (!sameSpan(span, expected))
        failCheck("\"%s\" gives frames %s, not %s", text.c_str(), describe(span).c_str(),
                  describe(expected).c_str());
    checkSpan(text, span);

    const std::string again = printed(path, span);
    std::string pathAgain;
    FrameSpan spanAgain;
    if (!split(again, pathAgain, spanAgain) || pathAgain != path || !sameSpan(spanAgain, span))
        failCheck("\"%s\" gives frames %s, but printed back as \"%s\" it does not", text.c_str(),
                  describe(span).c_str(), again.c_str());
    return 0;
}
