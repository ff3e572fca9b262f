/*
 * Computes a pricing formula's value together with the reason it failed, and words those reasons
 * as messages. price_formula_value checks in a fixed order: blank formula, missing variable, then
 * substitution and evaluation, then a non-finite result. formula_fault_text turns the resulting
 * FormulaResult into a message that names its subject.
 */
#include "pricing/price_formula.h"

#include "pricing/formula_evaluator.h"
#include "pricing/read_number.h"
#include "text/text_util.h"

#include <cmath>

namespace vellora {

namespace {

// Characters that can stand in an expression: digits, the point, operators,
// parentheses and ASCII blanks. A word is a run of anything else.
bool expression_character(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')' ||
           c == ' ' || (c >= '\t' && c <= '\r');
}

// The word that starts at offset, or "" when an expression character stands there.
std::string word_at(std::string_view text, std::size_t offset) {
    std::size_t end = offset;
    // Stops at the first expression character, so the word at the error offset of "2*abc+1" is
    // "abc".
    while (end < text.size() && !expression_character(text[end])) {
        ++end;
    }
    return std::string(text.substr(offset, end - offset));
}

} // namespace

FormulaResult price_formula_value(std::string_view formula, const PriceTexts& prices, const RateTexts& rates,
                                  VariableOrder order, bool traditional) {
    if (trim_text(formula).empty()) {
        return {FormulaFault::empty, 0.0, {}};
    }
    std::string missing = first_missing_variable(formula, prices, rates, order, traditional);
    if (!missing.empty()) {
        return {FormulaFault::missing_variable, 0.0, std::move(missing)};
    }
    const std::string expression = substitute_price_variables(formula, prices, rates, order, traditional);
    const ExpressionValue result = evaluate_expression(expression);
    if (!result.evaluated) {
        // An error at an expression character or at the end, such as the missing ')' of "(1+2",
        // yields no word and so counts as malformed.
        std::string word = word_at(expression, result.error_at);
        return word.empty() ? FormulaResult{FormulaFault::malformed, 0.0, {}}
                            : FormulaResult{FormulaFault::unknown_word, 0.0, std::move(word)};
    }
    // A division by zero evaluates without error but ends here as not_finite with value 0.
    if (!std::isfinite(result.value)) {
        return {FormulaFault::not_finite, 0.0, {}};
    }
    // The value is rounded to the 15 significant digits of formula_number_text before read_number
    // reads it back.
    return {FormulaFault::none, read_number(formula_number_text(result.value)), {}};
}

std::string formula_fault_text(const FormulaResult& result) {
    switch (result.fault) {
    case FormulaFault::none:
        return {};
    case FormulaFault::empty:
        return "公式是空的";
    case FormulaFault::missing_variable:
        return "没有" + result.subject;
    case FormulaFault::unknown_word:
        return "不认识“" + result.subject + "”";
    case FormulaFault::malformed:
        return "公式写得不对";
    case FormulaFault::not_finite:
        return "结果无穷大或无意义";
    }
    // Reached only for a fault value outside the listed ones.
    return {};
}

std::string not_computable_text(std::string_view part, std::string_view reason) {
    return std::string(part) + "无法计算：" + std::string(reason);
}

} // namespace vellora
