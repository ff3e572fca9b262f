/*
 * Evaluates substituted pricing formulas with a single-pass recursive-descent Parser and turns the
 * result into text. evaluate_expression runs one Parser over the text, and evaluate_formula
 * formats a successful value with formula_number_text or gives an empty text on failure. The
 * Parser keeps a position, a nesting depth and a sticky failure flag with the offset of the first
 * failure. Once that flag is set, every parsing step stops doing work.
 */
#include "pricing/formula_evaluator.h"

#include "pricing/decimal_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vellora {

namespace {

constexpr int kMaxNesting = 256;

// Recursive descent over expression = term {("+" | "-") term},
// term = unary {("*" | "/") unary}, unary = {"+" | "-"} primary,
// primary = number | "(" expression ")". Signs are read in a loop and only
// parentheses recurse, so the depth bound also bounds the stack.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    ExpressionValue evaluate() {
        const double value = expression();
        skip_blanks();
        if (failed_ || pos_ != text_.size()) {
            // Text left after a complete expression is an error at its first non-blank byte:
            // "1+2)" fails at offset 3, the ')'.
            return {false, 0.0, failed_ ? failed_at_ : pos_};
        }
        return {true, value, 0};
    }

private:
    void skip_blanks() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f') {
                ++pos_;
            } else if (text_.substr(pos_, 3) == "\u3000") {
                pos_ += 3;
            } else {
                return;
            }
        }
    }

    // The next character after blanks, or '\0' at the end.
    char peek() {
        skip_blanks();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }

    double expression() {
        double value = term();
        // Testing failed_ ends the chain as soon as a term fails; the value built so far is then
        // discarded by evaluate.
        for (char op = peek(); !failed_ && (op == '+' || op == '-'); op = peek()) {
            ++pos_;
            const double right = term();
            value = op == '+' ? value + right : value - right;
        }
        return value;
    }

    double term() {
        double value = unary();
        for (char op = peek(); !failed_ && (op == '*' || op == '/'); op = peek()) {
            ++pos_;
            const double right = unary();
            value = op == '*' ? value * right : value / right;
        }
        return value;
    }

    double unary() {
        bool negative = false;
        for (char sign = peek(); sign == '+' || sign == '-'; sign = peek()) {
            // Signs toggle instead of recursing: "--3" is 3, and so is "-+-3".
            negative = negative != (sign == '-');
            ++pos_;
        }
        const double value = primary();
        return negative ? -value : value;
    }

    double primary() {
        if (failed_) {
            return 0.0;
        }
        if (peek() == '(') {
            // The check comes before the '(' is consumed, so a formula nested too deeply reports
            // the offset of that parenthesis.
            if (depth_ == kMaxNesting) {
                return fail();
            }
            ++pos_;
            ++depth_;
            const double value = expression();
            --depth_;
            // A missing ')' fails at the next non-blank byte, or at the text's length when the
            // text ends: "(1+2" fails at 4.
            if (failed_ || peek() != ')') {
                return fail();
            }
            ++pos_;
            return value;
        }
        const DecimalScan number = scan_decimal(text_.substr(pos_));
        if (number.length == 0) {
            return fail();
        }
        pos_ += number.length;
        return number.value;
    }

    double fail() {
        if (!failed_) {
            // Only the first failure's offset is kept; later calls just return 0.
            failed_at_ = std::min(pos_, text_.size());
        }
        failed_ = true;
        return 0.0;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
    bool failed_ = false;
    std::size_t failed_at_ = 0;
};

} // namespace

ExpressionValue evaluate_expression(std::string_view expression) {
    return Parser(expression).evaluate();
}

std::string evaluate_formula(std::string_view expression) {
    const ExpressionValue result = evaluate_expression(expression);
    return result.evaluated ? formula_number_text(result.value) : std::string();
}

std::string formula_number_text(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    if (value == 0.0) {
        return "0";
    }

    // Fifteen significant digits in exponent form: d.dddddddddddddde[+-]x.
    char buffer[32];
    // Precision 14 in scientific form gives 15 significant digits, so 1500 becomes
    // "1.50000000000000e+03". The digit before the point and the fourteen after it are joined, and
    // the trailing zeros are dropped, leaving "15".
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view formatted(buffer, end - buffer);
    const std::size_t e = formatted.find('e');
    std::string digits;
    digits.push_back(formatted[0]);
    digits.append(formatted.substr(2, e - 2));
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    const bool negative_exponent = formatted[e + 1] == '-';
    int exponent = 0;
    std::from_chars(formatted.data() + e + 2, formatted.data() + formatted.size(), exponent);
    if (negative_exponent) {
        exponent = -exponent;
    }

    // The decimal point lies behind the first `point` digits.
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    std::string text = value < 0 ? "-" : "";
    // With digits "15" and exponent 3, point is 4, which gives the integer "1500"; digits "12345"
    // with point 3 give "123.45".
    if (point >= count && point <= 21) {
        text += digits;
        text.append(point - count, '0');
    } else if (point > 0 && point <= 21) {
        text += digits.substr(0, point);
        text += '.';
        text += digits.substr(point);
    } else if (point > -6 && point <= 0) {
        text += "0.";
        text.append(-point, '0');
        text += digits;
    } else {
        text += digits[0];
        if (count > 1) {
            text += '.';
            text += digits.substr(1);
        }
        // This form is reached only for points below -5 or above 21, so the exponent is never 0
        // here.
        text += exponent > 0 ? "e+" : "e-";
        text += std::to_string(std::abs(exponent));
    }
    return text;
}

} // namespace vellora
