/*
 * Builds the cells of a batch-list row. batch_price_cells evaluates each formula once and derives
 * profit, margin and the two renminbi ratios from those single-precision results.
 * batch_parameter_column places catalogue fields in columns, and batch_purchase_cell turns pasted
 * text into the 进价 cell. Every failure becomes an empty text with a reason built by
 * not_computable_text, and cells that need both formulas take the first formula's failure.
 */
#include "batch/batch_row.h"

#include "pricing/decimal_scan.h"
#include "pricing/price_formula.h"
#include "pricing/read_number.h"

#include <cmath>

namespace vellora {

namespace {

// A single-precision value's cell: "%.6g", or empty with the reason when the
// value is not finite.
BatchCell value_cell(float value, std::string_view part, std::string_view reason) {
    // Division by zero lands here as infinity or NaN: a cost of 0 makes sale / cost - 1
    // non-finite, giving the reason 成本为0.
    if (!std::isfinite(value)) {
        return {{}, not_computable_text(part, reason)};
    }
    // The stored value is the float widened to double, so it matches the shown text.
    return {format_single(value), {}, value};
}

BatchCell failed_cell(std::string reason) {
    return {{}, std::move(reason)};
}

} // namespace

int batch_parameter_column(int parameter, std::string_view name) {
    if (name == "表壳尺寸") {
        return kBatchCaseSize;
    }
    if (name == "表壳厚度") {
        return kBatchCaseThickness;
    }
    // Columns follow the parameter number shifted by one: parameter 1 (型号) goes to column 2, while
    // parameter 18 would give 19, which is not below 19, so -1.
    const int column = parameter + 1;
    return column < kBatchDesignedColumns ? column : -1;
}

std::array<BatchCell, 6> batch_price_cells(std::string_view cost_formula, std::string_view sale_formula,
                                           const PriceTexts& prices, const RateTexts& rates) {
    const FormulaResult cost_result = price_formula_value(cost_formula, prices, rates, VariableOrder::batch, false);
    const FormulaResult sale_result = price_formula_value(sale_formula, prices, rates, VariableOrder::batch, false);
    // Narrowed even when the formula failed; failed cells never read these values.
    const auto cost = static_cast<float>(cost_result.value);
    const auto sale = static_cast<float>(sale_result.value);
    const std::string cost_failure =
        cost_result.ok() ? std::string() : not_computable_text("成本公式", formula_fault_text(cost_result));
    const std::string sale_failure =
        sale_result.ok() ? std::string() : not_computable_text("售价公式", formula_fault_text(sale_result));
    // When both formulas fail, the cost formula's reason wins.
    const std::string both_failure = !cost_failure.empty() ? cost_failure : sale_failure;

    // Derived values are computed in double from the float results and rounded to float only once.
    const double cost_wide = cost;
    const double sale_wide = sale;
    // A blank or whitespace text counts as missing; a text reading as 0 instead gives an infinite
    // ratio and the reason 大陆价为0.
    const bool renminbi_missing = trim_text(prices.renminbi).empty();
    const double renminbi = read_number(prices.renminbi);
    const auto ratio_cell = [&](const std::string& failure, double value, const char* part) {
        if (!failure.empty()) {
            return failed_cell(failure);
        }
        if (renminbi_missing) {
            return failed_cell(not_computable_text(part, "没有大陆价"));
        }
        // For example, a cost of 500 over a renminbi price of 1000 gives 0.5.
        return value_cell(static_cast<float>(value / renminbi), part, "大陆价为0");
    };
    std::array<BatchCell, 6> cells;
    cells[0] = cost_failure.empty() ? value_cell(cost, "成本", "超出范围") : failed_cell(cost_failure);
    cells[1] = sale_failure.empty() ? value_cell(sale, "售价", "超出范围") : failed_cell(sale_failure);
    cells[2] = both_failure.empty() ? value_cell(static_cast<float>(sale_wide - cost_wide), "利润额", "超出范围")
                                    : failed_cell(both_failure);
    // For example, a cost of 800 and a sale price of 1000 give 1000 / 800 - 1 = 0.25.
    cells[3] = both_failure.empty() ? value_cell(static_cast<float>(sale_wide / cost_wide - 1.0), "利润率", "成本为0")
                                    : failed_cell(both_failure);
    cells[4] = ratio_cell(cost_failure, cost_wide, "进价折率");
    cells[5] = ratio_cell(sale_failure, sale_wide, "售价折率");
    return cells;
}

PriceTexts batch_row_prices(const BatchRow& row) {
    return {row.text(kBatchEuro), row.text(kBatchUsDollar), row.text(kBatchHkDollar), row.text(kBatchRenminbi),
            row.text(kBatchPurchase)};
}

BatchCell batch_purchase_cell(std::string_view pasted) {
    // A blank paste gives a default cell with neither text nor reason.
    if (trim_text(pasted).empty()) {
        return {};
    }
    const std::optional<double> price = read_price(pasted);
    if (!price) {
        return failed_cell("读不出进价：“" + std::string(pasted) + "”");
    }
    // The parsed double is kept unnarrowed, unlike the price columns.
    return {format_double(*price), {}, *price};
}

} // namespace vellora
