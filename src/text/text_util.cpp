/*
 * Splits, trims and formats texts, and orders and writes local date-times. split_text walks the
 * text with find; trim_text peels one blank at a time from each end using the two blank_at
 * helpers; every number formatter goes through printf_text's 64-byte buffer. date_time_text builds
 * on format_int and drops trailing time parts that are zero.
 */
#include "text/text_util.h"

#include <cstdio>
#include <tuple>

namespace vellora {

// Traced: "a,,b," split at "," finds commas at 1, 2 and 4, giving "a", "" and "b"; start then
// equals the size, so no empty last piece is added.
TextList split_text(std::string_view text, std::string_view separator) {
    TextList pieces;
    if (text.empty()) {
        return pieces;
    }
    // With an empty separator, find would match at start every time and the loop would never end,
    // so the whole text is one piece instead.
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == std::string_view::npos) {
            break;
        }
        pieces.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
    }
    if (start < text.size()) {
        pieces.emplace_back(text.substr(start));
    }
    return pieces;
}

namespace {

// U+3000 takes three bytes in UTF-8, so removing it removes three bytes, not one.
constexpr std::string_view kFullWidthBlank = "\u3000";

// Reports through length how many bytes the blank takes, so the caller removes exactly one whole
// blank and never splits a character.
bool blank_at_front(std::string_view text, std::size_t& length) {
    if (!text.empty() && text.front() == ' ') {
        length = 1;
        return true;
    }
    if (text.starts_with(kFullWidthBlank)) {
        length = kFullWidthBlank.size();
        return true;
    }
    return false;
}

bool blank_at_back(std::string_view text, std::size_t& length) {
    if (!text.empty() && text.back() == ' ') {
        length = 1;
        return true;
    }
    if (text.ends_with(kFullWidthBlank)) {
        length = kFullWidthBlank.size();
        return true;
    }
    return false;
}

std::string printf_text(const char* format, auto value) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    // A negative count means snprintf failed, which gives an empty text.
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

} // namespace

std::string trim_text(std::string_view text) {
    std::size_t length = 0;
    // Each call removes only one blank, so both ends loop; an all-blank text ends empty, and the
    // second loop then finds nothing.
    while (blank_at_front(text, length)) {
        text.remove_prefix(length);
    }
    while (blank_at_back(text, length)) {
        text.remove_suffix(length);
    }
    return std::string(text);
}

std::string format_int(long long value) {
    return printf_text("%lld", value);
}

std::string format_double(double value) {
    return printf_text("%.13g", value);
}

std::string format_single(float value) {
    // %.6g keeps about the digits a float holds, so 0.1f prints as "0.1" rather than its longer
    // double value.
    return printf_text("%.6g", static_cast<double>(value));
}

// std::tie compares field by field, year first; fields are compared as stored, with no normalising
// of out-of-range values.
bool operator<(const LocalDateTime& a, const LocalDateTime& b) {
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

// For hour 0, minute 5 and second 0, the date is followed by "0时5分": the hour stays because the
// minute is non-zero, and the zero seconds are dropped.
std::string date_time_text(const LocalDateTime& when) {
    std::string text = format_int(when.year) + "年" + format_int(when.month) + "月" + format_int(when.day) + "日";
    if (when.hour == 0 && when.minute == 0 && when.second == 0) {
        return text;
    }
    text += format_int(when.hour) + "时";
    if (when.minute == 0 && when.second == 0) {
        return text;
    }
    text += format_int(when.minute) + "分";
    if (when.second == 0) {
        return text;
    }
    return text + format_int(when.second) + "秒";
}

} // namespace vellora
