// The FRAME line before every frame of a y4m stream. The reader gets it a
// few bytes at a time from a pipe, all at once from a file: the answer must
// not depend on how the bytes arrive, nor on the bytes after the line.
#include "fuzz_check.h"
#include "y4m_format.h"

#include <algorithm>
#include <string>

namespace {

const char *kindName(FrameLineScan::Kind kind) {
    switch (kind) {
    case FrameLineScan::complete:
        return "complete";
    case FrameLineScan::needMore:
        return "needMore";
    case FrameLineScan::cutShort:
        return "cutShort";
    case FrameLineScan::corrupt:
        return "corrupt";
    }
    return "?";
}

bool same(const FrameLineScan &a, const FrameLineScan &b) {
    return a.kind == b.kind && (a.kind != FrameLineScan::complete || a.length == b.length);
}

std::string describe(const FrameLineScan &scan) {
    std::string text = kindName(scan.kind);
    if (scan.kind == FrameLineScan::complete)
        text += " (" + std::to_string(scan.length) + " bytes)";
    return text;
}

// Scans the first `length` bytes from a copy of exactly that many, so that
// a look at the byte after them is caught.
FrameLineScan scanPrefix(std::string_view bytes, size_t length, bool atEnd) {
    const ExactBytes prefix(bytes.data(), length);
    return scanFrameLine(prefix.view(), atEnd);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Past the longest line the answer is settled; a longer input only
    // makes the byte-by-byte feed slower.
    const std::string_view bytes(reinterpret_cast<const char *>(data),
                                 std::min(size, y4mLineLimit + 16));

    // Fed a byte at a time, the answer is needMore until it settles, and
    // settles where a complete line ends or the bytes cannot start one.
    size_t settledAt = bytes.size() + 1;
    FrameLineScan settled{FrameLineScan::needMore};
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const FrameLineScan fed = scanPrefix(bytes, length, false);
        if (fed.kind == FrameLineScan::cutShort)
            failCheck("%zu bytes are cut short though more may come", length);
        if (settledAt > bytes.size()) {
            if (fed.kind != FrameLineScan::needMore) {
                settledAt = length;
                settled = fed;
            }
            continue;
        }
        if (!same(fed, settled))
            failCheck("%zu bytes make %s, but %zu bytes made %s", length, describe(fed).c_str(),
                      settledAt, describe(settled).c_str());
    }
    if (settled.kind == FrameLineScan::complete && settled.length != settledAt)
        failCheck("a line found after %zu bytes is %zu long", settledAt, settled.length);

    // At the input's end: the same settled answer, or cut short before it.
    for (size_t length = 0; length <= bytes.size(); ++length) {
        const FrameLineScan ended = scanPrefix(bytes, length, true);
        const FrameLineScan expected =
            length < settledAt ? FrameLineScan{FrameLineScan::cutShort} : settled;
        if (!same(ended, expected))
            failCheck("%zu bytes at the end make %s, not %s", length, describe(ended).c_str(),
                      describe(expected).c_str());
    }
    return 0;
}
