// The one rule by which the program reads a text as a number.
#pragma once

#include <string_view>

namespace vellora {

// Full-width forms of ASCII characters (U+FF01-U+FF5E, and the full-width
// blank U+3000) are first read as their ASCII forms; then leading blanks
// (space, tab, line breaks) are skipped and the longest leading decimal number
// is the value: an optional sign, digits with an optional point and fraction
// (or a point and a fraction), an optional exponent. A text without such a
// number reads as 0, and so do "Infinity", "-Infinity" and "NaN" (the texts
// evaluate_formula gives for a division by zero). The value is always finite:
// a number beyond the double range reads as the largest double of its sign.
double read_number(std::string_view text);

} // namespace vellora
