/*
 * Reads unsigned decimal text against a bound, marking numbers past it without wrapping, and
 * splits leading digits off a text view.
 */
#include "decimal_number.h"

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

DecimalRead readDecimal(std::string_view text, uint64_t limit, uint64_t &value) {
    if (text.empty())
        return DecimalRead::notDigits;
    uint64_t parsed = 0;
    bool past = false;
    for (char c : text) {
        if (!isDecimalDigit(c))
            return DecimalRead::notDigits;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Once past the limit the number only grows: the rest is checked
        // for digits alone.
        if (!past && (digit > limit || parsed > (limit - digit) / 10))
            past = true;
        if (!past)
            parsed = parsed * 10 + digit;
    }
    if (past)
        return DecimalRead::tooLarge;
    value = parsed;
    return DecimalRead::number;
}

std::string_view takeDigits(std::string_view &text) {
    size_t count = 0;
    while (count < text.size() && isDecimalDigit(text[count]))
        ++count;
    const std::string_view digits = text.substr(0, count);
    // The digits are taken off the caller's view, and the view returned points into the same
    // bytes.
    text.remove_prefix(count);
    return digits;
}
