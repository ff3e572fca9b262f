#include "pricing/decimal_scan.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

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
    const std::size_t e = number.find_first_of("eE");
    if (e != std::string_view::npos) {
        std::size_t pos = e + 1;
        const bool negative = number[pos] == '-';
        if (number[pos] == '+' || number[pos] == '-') {
            ++pos;
        }
        for (; pos < number.size(); ++pos) {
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
    const long long position = first_significant < point ? static_cast<long long>(point - first_significant) - 1
                                                         : -static_cast<long long>(first_significant - point);
    return exponent + position > 0;
}

// The text behind its leading ASCII blanks and sign; negative tells the sign.
std::string_view unsigned_part(std::string_view text, bool& negative) {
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

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The text behind a leading currency sign or code, and the blanks after it:
// a code of three ASCII letters ("USD"), two letters and "$" ("HK$"), "$",
// or one of the signs "€", "¥", "￥", "£". A lone letter ("E5") is no code.
std::string_view behind_currency(std::string_view text) {
    static constexpr std::string_view signs[] = {"\u20AC", "\u00A5", "\uFFE5", "\u00A3"};
    std::size_t letters = 0;
    while (letters < text.size() && letters < 4 && is_ascii_letter(text[letters])) {
        ++letters;
    }
    const bool dollar = letters < text.size() && text[letters] == '$';
    if (letters == 3) {
        text.remove_prefix(3);
    } else if (dollar && (letters == 0 || letters == 2)) {
        text.remove_prefix(letters + 1);
    }
    for (const std::string_view sign : signs) {
        if (text.substr(0, sign.size()) == sign) {
            text.remove_prefix(sign.size());
            break;
        }
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    return text;
}

// Digits grouped in threes by `group` marks: "5950", "5,950", "1 450 000".
bool grouped_digits(std::string_view text, std::string_view groups, std::string& digits) {
    std::size_t run = 0;
    bool grouped = false;
    for (const char c : text) {
        if (is_digit(c)) {
            digits += c;
            ++run;
        } else if (groups.find(c) != std::string_view::npos && run > 0 && (grouped ? run == 3 : run <= 3)) {
            grouped = true;
            run = 0;
        } else {
            return false;
        }
    }
    return run > 0 && (!grouped || run == 3);
}

} // namespace

std::string read_written_amount(std::string_view text) {
    std::string spaced;
    // No-break spaces (U+00A0, U+202F) group like blanks.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\u00A0") {
            spaced += ' ';
            ++i;
        } else if (text.substr(i, 3) == "\u202F") {
            spaced += ' ';
            i += 2;
        } else {
            spaced += text[i];
        }
    }
    std::string_view body = spaced;
    while (!body.empty() && body.front() == ' ') {
        body.remove_prefix(1);
    }
    while (!body.empty() && body.back() == ' ') {
        body.remove_suffix(1);
    }
    body = behind_currency(body);
    const std::size_t last_comma = body.rfind(',');
    const std::size_t last_point = body.rfind('.');
    std::size_t mark = std::string_view::npos;
    if (last_comma != std::string_view::npos && last_point != std::string_view::npos) {
        mark = std::max(last_comma, last_point);
    } else if (const std::size_t lone = std::min(last_comma, last_point); lone != std::string_view::npos) {
        const char c = body[lone];
        const bool once = body.find(c) == lone;
        const bool three_after = body.size() - lone - 1 == 3 && skip_digits(body, lone + 1) == body.size();
        mark = once && !(c == ',' && three_after) ? lone : std::string_view::npos;
    }
    std::string plain;
    const std::string_view whole = body.substr(0, mark);
    const char decimal = mark == std::string_view::npos ? '\0' : body[mark];
    const std::string groups = std::string(" '") + (decimal == ',' ? "." : decimal == '.' ? "," : ",.");
    if (!grouped_digits(whole, groups, plain)) {
        return {};
    }
    if (mark != std::string_view::npos) {
        const std::string_view fraction = body.substr(mark + 1);
        if (fraction.empty() || skip_digits(fraction, 0) != fraction.size()) {
            return {};
        }
        plain += '.';
        plain += fraction;
    }
    return scan_decimal(plain).length == plain.size() ? plain : std::string();
}

DecimalScan scan_decimal(std::string_view text) {
    std::size_t pos = skip_digits(text, 0);
    const bool integer_digits = pos > 0;
    if (pos < text.size() && text[pos] == '.') {
        const std::size_t fraction_end = skip_digits(text, pos + 1);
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
        if (exponent_end > exponent) {
            pos = exponent_end;
        }
    }

    const std::string_view number = text.substr(0, pos);
    DecimalScan scan{pos, 0.0};
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), scan.value);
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
        value = value < (kLowest + digit) / 10 ? kLowest : value * 10 - digit;
    }
    if (negative) {
        return value;
    }
    return value == kLowest ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int32_t read_leading_int32(std::string_view text) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(read_leading_integer(text),
                                                              std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace vellora
