// The decimal number syntax shared by the formula evaluator, read_number, the
// exchange-rate pages, the picture width and the worker argument blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vellora {

struct DecimalScan {
    std::size_t length = 0; // bytes of the number; 0 when the text does not begin with one
    double value = 0.0;     // correctly rounded; +infinity when too large, 0 when too small
};

// Reads the longest unsigned decimal number at the start of text: digits with
// an optional point and fraction, or a point and at least one digit, then an
// optional exponent (e or E, an optional sign, at least one digit). An
// exponent without digits is not part of the number. The decimal point is
// always "." whatever the locale.
DecimalScan scan_decimal(std::string_view text);

// The leading number of a text: ASCII blanks (space, tab to carriage return)
// skipped, an optional sign, then scan_decimal. 0 when no number follows; a
// magnitude beyond the largest double reads as the largest double.
double read_leading_decimal(std::string_view text);

// A price as a supplier's list writes it, or nothing when the text holds no
// such price: a currency sign or code may stand before or after the number
// ("€1,450", "HK$21,900", "1450 EUR", "¥2000", "2000元"); digits may be
// grouped by commas, points, blanks (also the no-break ones) or apostrophes;
// the decimal separator is a point or a comma. A comma or point is taken as
// the decimal separator when it is the last of both kinds, or the only one of
// its kind with other than three digits after it; otherwise it groups digits.
// So "2,000" and "1.450" are whole thousands, "1 450,00" and "1.450,5" have a
// fraction, "12.5" and "12,5" are twelve and a half. Only one number may stand
// in the text and it is never negative.
std::optional<double> read_price(std::string_view text);

// The integer part of the leading number of a text, read as read_leading_decimal
// reads it but stopping at the point ("250.8" gives 250); 0 when no digit
// follows. Values beyond the 64-bit range are held at its ends.
std::int64_t read_leading_integer(std::string_view text);
// The same, held at the ends of the 32-bit range.
std::int32_t read_leading_int32(std::string_view text);

} // namespace vellora
