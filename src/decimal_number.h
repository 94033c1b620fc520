// Unsigned decimal numbers in text, read one way everywhere: frame ranges,
// y4m tags, sizes, rates and file names.
#pragma once

#include <cstdint>
#include <string_view>

bool isDecimalDigit(char c);

enum class DecimalRead {
    number,   // digits only, and no larger than the limit
    tooLarge, // digits only, but past the limit, however many there are
    notDigits // empty, or a byte that is not a decimal digit
};

// The whole of `text` as a number no larger than `limit`. Leading zeros are
// taken (007 is 7); a number past the limit is never cut down to a small
// one. `value` is set only for `number`.
DecimalRead readDecimal(std::string_view text, uint64_t limit, uint64_t &value);

// Takes the leading digits off `text` and returns them, possibly none.
std::string_view takeDigits(std::string_view &text);
