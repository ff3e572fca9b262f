// The decimal number syntax shared by the formula evaluator and read_number.
#pragma once

#include <cstddef>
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

} // namespace vellora
