#include "pricing/batch_row.h"

#include "pricing/formula_evaluator.h"
#include "pricing/read_number.h"

#include <cmath>

namespace vellora {

namespace {

// A formula's value as the batch keeps it: single precision.
float formula_value(std::string_view formula, const PriceTexts& prices, const RateTexts& rates) {
    const std::string expression = substitute_price_variables(formula, prices, rates, VariableOrder::batch, false);
    return static_cast<float>(read_number(evaluate_formula(expression)));
}

// "%.6g" of the value; an undefined value is "nan" whatever its sign bit, which
// the hardware sets or not depending on how the value arose.
std::string value_text(float value) {
    return std::isnan(value) ? std::string("nan") : format_single(value);
}

} // namespace

int batch_parameter_column(int parameter, std::string_view name) {
    if (name == "表壳尺寸") {
        return kBatchCaseSize;
    }
    if (name == "表壳厚度") {
        return kBatchCaseThickness;
    }
    const int column = parameter + 1;
    return column < kBatchColumnCount ? column : -1;
}

std::array<std::string, 6> batch_price_texts(std::string_view cost_formula, std::string_view sale_formula,
                                             const PriceTexts& prices, const RateTexts& rates) {
    const float cost = formula_value(cost_formula, prices, rates);
    const float sale = formula_value(sale_formula, prices, rates);
    const double renminbi = read_number(prices.renminbi);
    const double cost_wide = cost;
    const double sale_wide = sale;
    return {value_text(cost),
            value_text(sale),
            value_text(static_cast<float>(sale_wide - cost_wide)),
            value_text(static_cast<float>(sale_wide / cost_wide - 1.0)),
            value_text(static_cast<float>(cost_wide / renminbi)),
            value_text(static_cast<float>(sale_wide / renminbi))};
}

} // namespace vellora
