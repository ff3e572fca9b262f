/*
 * Checks the text-to-number readers against tables of inputs and expected values. The general
 * reader takes the longest leading number and keeps results finite when the exponent runs out of
 * range. The integer readers stop at the first non-digit and saturate at the limits of their type.
 * The price reader accepts group separators, blanks and currency marks, but gives no value for
 * text it cannot read in only one way. Each loop streams its input into the failure message, so a
 * failing row names itself.
 */
#include "pricing/read_number.h"

#include "pricing/decimal_scan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vellora {
namespace {

// Text that is not a number reads as 0 rather than failing: empty text, a lone sign or dot, a sign
// followed by a blank, and words such as Infinity and NaN all expect 0.
TEST(ReadNumber, ReadsTheLongestLeadingNumber) {
    struct Case {
        std::string text;
        double expected;
    };
    // Reading stops where a number can no longer continue. "1.2.3" stops at the second dot and
    // gives 1.2. An exponent marker without digits is left unread, so "3e", "3e+" and "3e+x" all
    // give 3.
    const Case cases[] = {
        {"", 0},
        {"261930", 261930},
        {"57", 57},
        {"  7.8123", 7.8123},
        {"\t-12.5", -12.5},
        {"+3", 3},
        {".85", 0.85},
        {"-.5", -0.5},
        {"5.", 5},
        {"1e21", 1e21},
        {"1.5E-7", 1.5e-7},
        {"2e+3", 2000},
        {"12abc", 12},
        {"12,300", 12},
        {"1.2.3", 1.2},
        {"3e", 3},
        {"3e+", 3},
        {"3e+x", 3},
        {"007", 7},
        {"abc", 0},
        {"-", 0},
        {".", 0},
        {"- 5", 0},
        {"¥100", 0},
        {"Infinity", 0},
        {"-Infinity", 0},
        {"NaN", 0},
        {"1e-400", 0},
        // Full-width forms count as their ASCII characters, the full-width blank as a blank.
        {"１２３", 123},
        {"－１．５", -1.5},
        {"＋２Ｅ３", 2000},
        {"\u3000 4２", 42},
        {"１２３４５６７８９０", 1234567890},
        {"（1）", 0},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ compares doubles exactly, so each expected literal must equal the reader's
        // result bit for bit.
        EXPECT_EQ(read_number(c.text), c.expected) << c.text;
    }
}

// Magnitudes beyond the double range clamp to the largest finite double with the input's sign
// instead of becoming infinity, while results too small for a double become 0.
TEST(ReadNumber, StaysFiniteBeyondTheDoubleRange) {
    EXPECT_EQ(read_number("1e400"), std::numeric_limits<double>::max());
    EXPECT_EQ(read_number("-1e99999999999999999999"), -std::numeric_limits<double>::max());
    // The exponent counts against the whole mantissa: 0.0000000000000000001 is 1e-19, so e310
    // gives 1e291, which is in range although 1e310 alone is not.
    EXPECT_EQ(read_number("0.0000000000000000001e310"), 1e291);
    // 100000e-330 is 1e-325, below the smallest subnormal double, so it reads as 0, while 1e-320
    // is still a representable subnormal.
    EXPECT_EQ(read_number("100000e-330"), 0.0);
    EXPECT_EQ(read_number("1e-320"), 1e-320);
    EXPECT_EQ(read_number("0e999"), 0.0);
}

} // namespace
} // namespace vellora

namespace vellora {
namespace {

// Both integer readers stop at the first non-digit, so "250.8" gives 250 and ".5" gives 0. The
// 32-bit minimum is written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
TEST(LeadingInteger, PictureWidthsAndWorkerSlotsReadTheirLeadingDigits) {
    struct Case {
        const char* text;
        std::int64_t wide;
        std::int32_t narrow;
    };
    const Case cases[] = {
        {"300", 300, 300},
        {"250.8", 250, 250},
        {"  +42px", 42, 42},
        {"\t-17", -17, -17},
        {"宽度", 0, 0},
        {"", 0, 0},
        {".5", 0, 0},
        {"3000000000", 3000000000, 2147483647},
        {"-3000000000", -3000000000, -2147483647 - 1},
        {"9223372036854775807", INT64_MAX, 2147483647},
        {"99999999999999999999999", INT64_MAX, 2147483647},
        {"-9223372036854775808", INT64_MIN, -2147483647 - 1},
        {"-99999999999999999999999", INT64_MIN, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_leading_integer(c.text), c.wide) << c.text;
        EXPECT_EQ(read_leading_int32(c.text), c.narrow) << c.text;
    }
}

// Rows with nullopt are texts the price reader refuses: empty, negative, a range, doubled or
// trailing separators, and a leading word. "1.450" reads as 1450 while "12.5" and "12,5" read as
// 12.5, so a single separator followed by exactly three digits counts as grouping.
TEST(ReadPrice, ReadsPricesAsSuppliersWriteThem) {
    struct Case {
        std::string text;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {"2,000", 2000},          {"1 450,00", 1450},      {"€1,450", 1450},         {"HK$21,900", 21900},
        {"1450", 1450},           {" 1450 ", 1450},        {"1.450", 1450},          {"1.450,50", 1450.5},
        {"1,450.50", 1450.5},     {"1,234,567", 1234567},  {"12.5", 12.5},           {"12,5", 12.5},
        {"1'450", 1450},          {"1\u00a0450,00", 1450}, {"1\u202f450", 1450},     {"1450 EUR", 1450},
        {"¥2000", 2000},          {"￥2000", 2000},        {"2000元", 2000},         {"CHF 3,200.00", 3200},
        {"", std::nullopt},       {"询价", std::nullopt},  {"-1450", std::nullopt},  {"1450-1500", std::nullopt},
        {"1,,450", std::nullopt}, {"1450,", std::nullopt}, {"约1450", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_price(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace vellora
