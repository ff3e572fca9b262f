// Evaluation of pricing formulas after their variables were substituted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellora {

// Evaluates an arithmetic expression and gives its value as text
// (formula_number_text), or "" when the text is not such an expression.
//
// The language, and nothing more: unsigned decimal numbers (digits with an
// optional point and fraction, or a point and a fraction, then an optional
// exponent such as e+21, so every result text reads back); the operators
// + - * / with * and / before + and -, each level left-associative; unary
// minus and plus; ASCII parentheses, nested at most 256 deep; blanks (ASCII
// white space and the full-width blank) between tokens are ignored. Leading
// zeros are decimal ("010" is 10). All arithmetic is IEEE double, "/" a
// floating-point division. Anything else fails: a word or a variable name
// left over, a full-width symbol, unbalanced parentheses, an empty text. Time
// is linear in the length of the text.
//
// A division by zero is not a failure; its value is infinite or undefined and
// reads "Infinity", "-Infinity" or "NaN", which read_number reads as 0, so a
// caller that reads the result as a number gets 0.
std::string evaluate_formula(std::string_view expression);

// The same evaluation with its outcome as a value: the number, or the byte
// offset at which the text stops being an expression of the language above
// (the text's length when it ends too early).
struct ExpressionValue {
    bool evaluated = false;
    double value = 0.0;
    std::size_t error_at = 0;
};
ExpressionValue evaluate_expression(std::string_view expression);

// A value as evaluate_formula gives it: rounded to 15 significant digits,
// without trailing zeros, in plain decimal when the point lies from 6 places
// before the first digit to 21 places after it ("0.25", "0.000001",
// "123456789012346000"), otherwise in exponent form ("1e-7", "1.5e+21");
// always "0" before a leading point, "0" for negative zero, and "Infinity",
// "-Infinity" or "NaN" for the values that are no numbers.
std::string formula_number_text(double value);

} // namespace vellora
