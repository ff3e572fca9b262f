// A pricing formula evaluated over price and rate texts, with its outcome as a
// value: the number, or why there is none. The calculator and the batch list
// show the reason where the number would stand, never a number made up for it.
#pragma once

#include "pricing/price_variables.h"

#include <string>
#include <string_view>

namespace vellora {

enum class FormulaFault {
    none,
    empty,            // the formula holds nothing but blanks
    missing_variable, // it uses a variable whose text is empty
    unknown_word,     // a name that is no variable (a typo, a simplified name in traditional mode)
    malformed,        // not an arithmetic expression (an operator or a parenthesis too many or too few)
    not_finite,       // the value is infinite or undefined (a division by zero)
};

struct FormulaResult {
    FormulaFault fault = FormulaFault::none;
    // The value as the formula engine's text of it reads back (so 0.57*100 is 57).
    double value = 0.0;
    // The variable that is missing, or the word that is not known.
    std::string subject;

    bool ok() const { return fault == FormulaFault::none; }
};

// Substitutes the variables in the given order and evaluates the formula.
// A variable whose text is empty is a fault even where the formula would
// still evaluate without it ("欧元价+300" with no euro price).
FormulaResult price_formula_value(std::string_view formula, const PriceTexts& prices, const RateTexts& rates,
                                  VariableOrder order, bool traditional);

// Why a formula gave no value, as the user reads it: "公式是空的", "没有欧元价",
// "不认识“欧价”", "公式写得不对", "结果无穷大或无意义"; "" for a value.
std::string formula_fault_text(const FormulaResult& result);

// What a part of a result says in place of its number: the part's name, then
// "无法计算：" and the reason, such as "成本公式无法计算：没有欧元价".
std::string not_computable_text(std::string_view part, std::string_view reason);

} // namespace vellora
