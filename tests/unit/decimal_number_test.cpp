// The one reader of decimal numbers: limits, leading zeros, empty text and
// numbers too long for any integer.
#include "decimal_number.h"

#include <gtest/gtest.h>

namespace {

struct DecimalCase {
    const char *text;
    uint64_t limit;
    DecimalRead read;
    uint64_t value;
};

TEST(DecimalNumber, ReadsWholeTextsUpToTheLimit) {
    const DecimalCase cases[] = {
        {"0", 10, DecimalRead::number, 0},
        {"7", 10, DecimalRead::number, 7},
        {"10", 10, DecimalRead::number, 10},
        {"11", 10, DecimalRead::tooLarge, 0},
        {"007", 10, DecimalRead::number, 7},
        {"0000000000000000000000000010", 10, DecimalRead::number, 10},
        {"9", 8, DecimalRead::tooLarge, 0},
        {"5", 0, DecimalRead::tooLarge, 0},
        {"0", 0, DecimalRead::number, 0},
        {"2147483647", 2147483647, DecimalRead::number, 2147483647},
        {"2147483648", 2147483647, DecimalRead::tooLarge, 0},
        {"18446744073709551615", UINT64_MAX, DecimalRead::number, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, DecimalRead::tooLarge, 0},
        // Past 64 bits: never wrapped round to a small number.
        {"4294967312", 100, DecimalRead::tooLarge, 0},
        {"36893488147419103232", UINT64_MAX, DecimalRead::tooLarge, 0},
        {"", 10, DecimalRead::notDigits, 0},
        {"-1", 10, DecimalRead::notDigits, 0},
        {"+1", 10, DecimalRead::notDigits, 0},
        {" 1", 10, DecimalRead::notDigits, 0},
        {"1 ", 10, DecimalRead::notDigits, 0},
        {"1.5", 10, DecimalRead::notDigits, 0},
        {"0x1", 10, DecimalRead::notDigits, 0},
        // A byte that is not a digit counts even after the limit is passed.
        {"99999999999999999999999x", 10, DecimalRead::notDigits, 0},
    };
    for (const DecimalCase &c : cases) {
        uint64_t value = 12345;
        EXPECT_EQ(readDecimal(c.text, c.limit, value), c.read) << '"' << c.text << '"';
        EXPECT_EQ(value, c.read == DecimalRead::number ? c.value : 12345u) << '"' << c.text << '"';
    }
}

TEST(DecimalNumber, TakesLeadingDigitsOnly) {
    std::string_view text = "1080p50";
    EXPECT_EQ(takeDigits(text), "1080");
    EXPECT_EQ(text, "p50");
    EXPECT_EQ(takeDigits(text), "");
    EXPECT_EQ(text, "p50");
}

} // namespace
