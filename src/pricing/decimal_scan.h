// The decimal number syntax shared by the formula evaluator, read_number, the
// exchange-rate pages, the picture width and the worker argument blocks.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The integer part of the leading number of a text, read as read_leading_decimal
// reads it but stopping at the point ("250.8" gives 250); 0 when no digit
// follows. Values beyond the 64-bit range are held at its ends.
std::int64_t read_leading_integer(std::string_view text);
// The same, held at the ends of the 32-bit range.
std::int32_t read_leading_int32(std::string_view text);

} // namespace vellora
