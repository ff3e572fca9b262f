// The decimal number syntax shared by the formula evaluator, read_number, the
// exchange-rate pages, the picture width and the worker argument blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// An amount as price lists write it, as plain decimal text ("5950",
// "1450.00"), or empty when the text is not one. Around the number: ASCII
// blanks, and before it at most one currency sign or code ("€", "HK$",
// "USD", "¥"). Its digits may be grouped in threes by ",", ".", "'" or a blank
// (also a no-break one): "5,950", "5 950", "1.450.000". The decimal mark is
// "." or ",": the last of the two when both appear ("1.450,00",
// "1,450.00"); a lone "," followed by exactly three digits groups ("5,950"),
// any other lone mark is decimal ("1390.5", "12,5").
std::string read_written_amount(std::string_view text);

} // namespace vellora
