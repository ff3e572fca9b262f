/*
 * Tests evaluate_formula, which parses +, -, *, /, unary signs, parentheses and decimal numbers
 * and returns the value as text, or an empty string for anything it rejects. Also tests
 * formula_number_text, which writes a double with at most fifteen significant digits in the script
 * engine's number style. Every failing text must also read back through read_number as 0.
 */
#include "pricing/formula_evaluator.h"
#include "pricing/read_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellora {
namespace {

TEST(EvaluateFormula, EvaluatesArithmetic) {
    struct Case {
        std::string expression;
        std::string expected;
    };
    // Results are rounded to fifteen significant digits. So 1/3 shows fifteen 3s, and 0.57*100,
    // which is 56.99999999999999 as a double, prints 57. The ideographic space U+3000 counts as a
    // blank between tokens.
    const Case cases[] = {
        {"100*2", "200"},
        {"1000*.85*(7.8+300)+300", "261930"},
        {"(12300*.85+200)*.95+300", "10422.25"},
        // Precedence and left associativity.
        {"2+3*4", "14"},
        {"(2+3)*4", "20"},
        {"10-4-3", "3"},
        {"100/10/5", "2"},
        {"2*3/4", "1.5"},
        {"1-2+3", "2"},
        // Unary signs bind tighter than the operators.
        {"-2+3", "1"},
        {"-(2+3)", "-5"},
        {"+5", "5"},
        {"2*-3", "-6"},
        {"2--3", "5"},
        {"--5", "5"},
        {"-+-5", "5"},
        // Blanks anywhere between tokens.
        {" 1 + 2 * ( 3 ) ", "7"},
        {"\t1\r\n+\u30002", "3"},
        // Number forms.
        {".5", "0.5"},
        {"5.", "5"},
        {"007", "7"},
        {"1e3", "1000"},
        {"1.5E+21", "1.5e+21"},
        {"2e-3", "0.002"},
        {"1e999", "Infinity"},
        // Floating-point division, and the values of a division by zero.
        {"1/3", "0.333333333333333"},
        {"2/3", "0.666666666666667"},
        {"1/0", "Infinity"},
        {"-1/0", "-Infinity"},
        {"0/0", "NaN"},
        // Fifteen significant digits absorb rounding noise.
        {"0.57*100", "57"},
        {"0.1+0.2", "0.3"},
        {"-0", "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(evaluate_formula(c.expression), c.expected) << c.expression;
    }
}

TEST(EvaluateFormula, FailsOnEverythingElse) {
    // Full-width digits and brackets, factors written side by side, commas, percent, hex, the
    // no-break space U+00A0 and an embedded NUL all fail. The explicit length keeps the NUL inside
    // the string.
    const std::string failing[] = {
        "",
        "   ",
        "*.85",
        "欧元价*.85",
        "1000*.85（",
        "（1+2）",
        "１+2",
        "1+2）",
        "(1+2",
        "1+2)",
        "()",
        "(1)(2)",
        "2(3)",
        "1 2",
        "1..2",
        "1.2.3",
        "1+",
        "1*/2",
        "5e",
        "1e+",
        "Math.sqrt(4)",
        "0x10",
        "1;2",
        "'7'",
        "1,5",
        "1%2",
        "2**3",
        "1 +\u00a02",
        std::string("1\0+2", 4),
    };
    for (const std::string& expression : failing) {
        EXPECT_EQ(evaluate_formula(expression), "") << expression;
        // The empty failure text reads back as 0.
        EXPECT_EQ(read_number(evaluate_formula(expression)), 0.0) << expression;
    }
}

// Parentheses may nest 256 deep and no deeper, and unclosed ones fail as well. Unary signs and
// long flat sums are outside that bound: 100000 minus signs, an even count, give 1, and 100000
// added groups give 100000.
TEST(EvaluateFormula, BoundsTheNestingDepth) {
    const auto nested = [](int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
    EXPECT_EQ(evaluate_formula(nested(256)), "1");
    EXPECT_EQ(evaluate_formula(nested(257)), "");
    EXPECT_EQ(evaluate_formula(std::string(100000, '(')), "");
    EXPECT_EQ(evaluate_formula(nested(100000)), "");
    EXPECT_EQ(evaluate_formula(std::string(100000, '-') + "1"), "1");
    std::string long_sum = "0";
    for (int i = 0; i < 100000; ++i) {
        long_sum += "+(1)";
    }
    EXPECT_EQ(evaluate_formula(long_sum), "100000");
}

TEST(EvaluateFormula, ResultsReadBackAsTheirValue) {
    EXPECT_EQ(read_number(evaluate_formula("0.57*100")), 57);
    EXPECT_EQ(read_number(evaluate_formula("1000*.85*(7.8+300)+300")), 261930);
    EXPECT_EQ(read_number(evaluate_formula("-7/2")), -3.5);
    // The text Infinity reads back as 0.
    EXPECT_EQ(read_number(evaluate_formula("1/0")), 0);
}

TEST(FormulaNumberText, WritesNumbersLikeTheScriptEngine) {
    struct Case {
        double value;
        std::string expected;
    };
    // Values from 1e21 upward and below 1e-6 use exponent form with no padding (1e-7, not 1e-07),
    // and the rest are written in full. -0 prints as 0, and 123456789012345678 keeps fifteen
    // significant digits and is padded with zeros.
    const Case cases[] = {
        {0.25, "0.25"},
        {-0.25, "-0.25"},
        {0.0, "0"},
        {-0.0, "0"},
        {261930, "261930"},
        {56.99999999999999, "57"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {123456789012345678.0, "123456789012346000"},
        {1.5e300, "1.5e+300"},
        {1e-7, "1e-7"},
        {-2.5e-8, "-2.5e-8"},
        {1e-6, "0.000001"},
        {0.000123, "0.000123"},
        {123.456, "123.456"},
        {999999999999999.9, "1000000000000000"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.333333333333333"},
        {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
        {std::numeric_limits<double>::infinity(), "Infinity"},
        {-std::numeric_limits<double>::infinity(), "-Infinity"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formula_number_text(c.value), c.expected) << c.expected;
    }
}

} // namespace
} // namespace vellora
