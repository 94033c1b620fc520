#include "chunk_names.h"

#include "decimal_number.h"

#include <string_view>

namespace {

// Widths past this are taken for a mistake rather than padded: ffmpeg's
// own names stop well short of it.
constexpr uint64_t widestNumber = 32;

// Reads the conversion after a '%' at the start of `text` ("%", "d",
// "03d"), taking it off; false where it is neither "%%" nor a number.
bool takeConversion(std::string_view &text, bool &isNumber, int &width) {
    if (!text.empty() && text.front() == '%') {
        text.remove_prefix(1);
        isNumber = false;
        return true;
    }
    const std::string_view digits = takeDigits(text);
    uint64_t value = 0;
    if (!digits.empty() &&
        (digits.front() != '0' || readDecimal(digits, widestNumber, value) != DecimalRead::number))
        return false; // "%3d" pads with spaces, which no file name wants
    if (text.empty() || text.front() != 'd')
        return false;
    text.remove_prefix(1);
    isNumber = true;
    width = static_cast<int>(value);
    return true;
}

} // namespace

ChunkPatternRead readChunkPattern(const std::string &name, ChunkPattern &pattern) {
    ChunkPattern read;
    int numbers = 0;
    std::string_view text = name;
    while (!text.empty()) {
        const char c = text.front();
        text.remove_prefix(1);
        if (c != '%') {
            (numbers == 0 ? read.before : read.after) += c;
            continue;
        }
        bool isNumber = false;
        int width = 0;
        if (!takeConversion(text, isNumber, width))
            return ChunkPatternRead::noNumber;
        if (!isNumber) {
            (numbers == 0 ? read.before : read.after) += '%';
            continue;
        }
        ++numbers;
        read.width = width;
    }
    if (numbers == 0)
        return ChunkPatternRead::noNumber;
    if (numbers > 1)
        return ChunkPatternRead::moreNumbers;
    pattern = read;
    return ChunkPatternRead::pattern;
}

bool hasChunkNumber(const std::string &name) {
    ChunkPattern pattern;
    return readChunkPattern(name, pattern) != ChunkPatternRead::noNumber;
}

std::string chunkName(const ChunkPattern &pattern, int64_t index) {
    std::string number = std::to_string(index);
    if (number.size() < static_cast<size_t>(pattern.width))
        number.insert(0, static_cast<size_t>(pattern.width) - number.size(), '0');
    return pattern.before + number + pattern.after;
}
