// Shared text helpers. Texts are UTF-8 std::string throughout the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// A list of texts (the program's one-based "text list" is a zero-based vector here).
using TextList = std::vector<std::string>;

// Splits at every occurrence of separator. Empty pieces between adjacent
// separators are kept, an empty last piece is dropped, an empty text gives an
// empty list. A UTF-8 separator can only match at character boundaries.
TextList split_text(std::string_view text, std::string_view separator);

// Removes ASCII blanks and the full-width blank U+3000 at both ends; tabs and
// line breaks stay.
std::string trim_text(std::string_view text);

// Integers as "%d".
std::string format_int(long long value);
// Double-precision values as "%.13g".
std::string format_double(double value);
// Single-precision values as "%.6g".
std::string format_single(float value);

// Local calendar time, as the platform's clock reports it.
struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Earlier points in time compare less.
bool operator<(const LocalDateTime& a, const LocalDateTime& b);

// "%d年%d月%d日" followed by "%d时%d分%d秒"; the seconds are left out when 0,
// minutes too when both are 0, and at exactly midnight only the date remains.
std::string date_time_text(const LocalDateTime& when);

} // namespace vellora
