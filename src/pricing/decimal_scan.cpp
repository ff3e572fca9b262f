/*
 * Reads decimal numbers out of text in several forms. scan_decimal is the core: it measures the
 * longest unsigned number at the start of a text and converts it with from_chars, using overflows
 * to choose infinity or zero when the value is out of range. read_leading_decimal and
 * read_leading_integer first strip blanks and one sign with unsigned_part. read_price instead
 * checks that only currency signs, codes and blanks surround the digits, then rebuilds a plain
 * number with at most one point and hands it to scan_decimal.
 */
#include "pricing/decimal_scan.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vellora {

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_digit(text[pos])) {
        ++pos;
    }
    return pos;
}

// A number that from_chars reports out of range either overflowed or
// underflowed; which one is decided by the position of its first significant
// digit. Only magnitudes beyond about 1e308 or below 1e-324 get here, so the
// sign of that decimal exponent is enough.
bool overflows(std::string_view number) {
    long long exponent = 0;
    // The exponent is read and cut off, so the rest is the mantissa; scan_decimal keeps an e only
    // when digits follow it, so this loop meets only digits.
    const std::size_t e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t pos = e + 1;
        const bool negative = number[pos] == '-';
        if (number[pos] == '+' || number[pos] == '-') {
            ++pos;
        }
        for (; pos < number.size(); ++pos) {
            // The cap of 10^12 keeps a long run of exponent digits from overflowing the long long,
            // and a cap so far beyond 324 changes no verdict.
            exponent = std::min(exponent * 10 + (number[pos] - '0'), 1'000'000'000'000LL);
        }
        if (negative) {
            exponent = -exponent;
        }
        number = number.substr(0, e);
    }
    const std::size_t point = std::min(number.find('.'), number.size());
    const std::size_t first_significant = number.find_first_of("123456789");
    if (first_significant == std::string_view::npos) {
        return false;
    }
    // The decimal exponent of the first significant digit: "1234.5" has its point at 4 and first
    // digit at 0, giving 3; "0.00012" has them at 1 and 5, giving -4. With the written exponent
    // added, "1e400" gives 400 and overflows, while "0.001e-400" gives -403 and reads as 0.
    const long long position = first_significant < point ? static_cast<long long>(point - first_significant) - 1
                                                         : -static_cast<long long>(first_significant - point);
    return exponent + position > 0;
}

// The text behind its leading ASCII blanks and sign; negative tells the sign.
std::string_view unsigned_part(std::string_view text, bool& negative) {
    // Only one sign is taken, so "--5" leaves "-5", which scan_decimal does not read.
    while (!text.empty() && (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
        text.remove_prefix(1);
    }
    negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    return text;
}

// Blanks that may group digits: ASCII blank, no-break space (U+00A0), thin
// space (U+2009), narrow no-break space (U+202F) and the full-width blank.
std::size_t blank_length(std::string_view text, std::size_t pos) {
    const std::string_view rest = text.substr(pos);
    if (!rest.empty() && rest.front() == ' ') {
        return 1;
    }
    for (const std::string_view blank : {"\u00a0", "\u2009", "\u202f", "\u3000"}) {
        if (rest.starts_with(blank)) {
            return blank.size();
        }
    }
    return 0;
}

// The length of a currency sign, code letter or blank at pos; 0 for anything else.
std::size_t currency_length(std::string_view text, std::size_t pos) {
    const char c = text[pos];
    // Any ASCII letter counts, so a code such as EUR or HK is accepted letter by letter without
    // being checked.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '$') {
        return 1;
    }
    const std::string_view rest = text.substr(pos);
    for (const std::string_view sign : {"\u20ac", "\u00a5", "\uffe5", "\u00a3", "\u5143"}) {
        if (rest.starts_with(sign)) {
            return sign.size();
        }
    }
    return blank_length(text, pos);
}

// Whether text from pos to end holds nothing but currency signs, codes and blanks.
bool only_currency(std::string_view text, std::size_t pos, std::size_t end) {
    while (pos < end) {
        const std::size_t length = currency_length(text, pos);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

} // namespace

std::optional<double> read_price(std::string_view text) {
    const std::size_t first = text.find_first_of("0123456789");
    // Before the first digit only currency signs, codes or blanks may stand, so "-12" and "~12"
    // give nothing; this is what keeps a price from being negative.
    if (first == std::string_view::npos || !only_currency(text, 0, first)) {
        return std::nullopt;
    }
    const std::size_t last = text.find_last_of("0123456789");
    if (!only_currency(text, last + 1, text.size())) {
        return std::nullopt;
    }
    // The digits, with every separator between them noted.
    std::string digits;
    std::vector<std::pair<std::size_t, char>> marks; // position in digits, ',' or '.'
    for (std::size_t pos = first; pos <= last;) {
        const char c = text[pos];
        if (is_digit(c)) {
            digits.push_back(c);
            ++pos;
        } else if (c == ',' || c == '.') {
            // Both neighbours exist because pos lies strictly between the first and last digit;
            // "1,,000" and "1, 000" give nothing.
            if (!is_digit(text[pos - 1]) || !is_digit(text[pos + 1])) {
                return std::nullopt;
            }
            marks.emplace_back(digits.size(), c);
            ++pos;
        } else if (c == '\'') {
            ++pos;
        } else if (const std::size_t blank = blank_length(text, pos); blank > 0) {
            pos += blank;
        } else {
            return std::nullopt;
        }
    }
    std::size_t point = digits.size();
    if (!marks.empty()) {
        const std::size_t at = marks.back().first;
        const auto kind = marks.back().second;
        const auto same_kind =
            std::count_if(marks.begin(), marks.end(), [kind](const auto& m) { return m.second == kind; });
        const bool both_kinds = static_cast<std::size_t>(same_kind) != marks.size();
        // Worked cases: "1.450,5" gives digits 14505 with marks at 1 ('.') and 4 (','); the kinds
        // differ, so the point goes at 4 and the value is 1450.5. "2,000" has one comma with three
        // digits after it, so it groups and gives 2000. "12,5" has one digit after its only comma,
        // so it is 12.5. "1,234,567" has two commas, so both group.
        if (both_kinds || (same_kind == 1 && digits.size() - at != 3)) {
            point = at;
        }
    }
    const std::string number = digits.substr(0, point) + (point < digits.size() ? "." + digits.substr(point) : "");
    const DecimalScan scan = scan_decimal(number);
    if (scan.length != number.size()) {
        return std::nullopt;
    }
    // A magnitude beyond the double range came back as infinity and is held at the largest double.
    return std::min(scan.value, std::numeric_limits<double>::max());
}

DecimalScan scan_decimal(std::string_view text) {
    std::size_t pos = skip_digits(text, 0);
    const bool integer_digits = pos > 0;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_end = skip_digits(text, pos + 1);
        // A point counts only with a digit on at least one side: ".5" and "5." are numbers of
        // length 2, a lone "." is none.
        if (!integer_digits && fraction_end == pos + 1) {
            return {};
        }
        pos = fraction_end;
    } else if (!integer_digits) {
        return {};
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        std::size_t exponent = pos + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) {
            ++exponent;
        }
        const std::size_t exponent_end = skip_digits(text, exponent);
        // So "2e" and "2e+" scan as 2 with length 1.
        if (exponent_end > exponent) {
            pos = exponent_end;
        }
    }

    const std::string_view number = text.substr(0, pos);
    DecimalScan scan{pos, 0.0};
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), scan.value);
    // from_chars leaves the value untouched when it reports out of range, so the 0.0 set above
    // stays unless overflows picks infinity: "1e400" gives infinity, "1e-400" gives 0.
    if (error == std::errc::result_out_of_range) {
        scan.value = overflows(number) ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return scan;
}

double read_leading_decimal(std::string_view text) {
    bool negative = false;
    const DecimalScan scan = scan_decimal(unsigned_part(text, negative));
    if (scan.length == 0) {
        return 0.0; // a lone sign is no number: 0, not -0
    }
    // Clamping before the sign is applied turns a too-large negative number into the lowest finite
    // double.
    const double magnitude = std::min(scan.value, std::numeric_limits<double>::max());
    return negative ? -magnitude : magnitude;
}

std::int64_t read_leading_integer(std::string_view text) {
    bool negative = false;
    const std::string_view digits = unsigned_part(text, negative);
    // Accumulated as a negative number, whose range reaches one further.
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = 0;
    for (std::size_t i = 0; i < digits.size() && is_digit(digits[i]); ++i) {
        const int digit = digits[i] - '0';
        // Saturates at kLowest once another digit would pass it; the integer division rounds these
        // negative values toward zero, which is the ceiling the check needs. Every later digit
        // keeps kLowest.
        value = value < (kLowest + digit) / 10 ? kLowest : value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    // Negating kLowest would overflow, so "9223372036854775808" gives the largest int64, while
    // "-9223372036854775808" gives the lowest exactly.
    return value == kLowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int32_t read_leading_int32(std::string_view text) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(read_leading_integer(text),
                                                              std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace vellora
