// The per-row work of the batch price list: placing catalogue fields in their
// columns and computing the six price columns of a row. Pure functions over
// texts; the window reads and writes the list's cells, a benchmark or a test
// can drive the same steps without it.
#pragma once

#include "pricing/price_variables.h"
#include "text/text_util.h"

#include <array>
#include <string>
#include <string_view>

namespace vellora {

// The 19 columns of the batch list.
enum BatchColumn : int {
    kBatchNumber = 0,         // 序号
    kBatchModelAsRead = 1,    // 编号
    kBatchModel = 2,          // 型号
    kBatchBrand = 3,          // 品牌
    kBatchRenminbi = 4,       // 人民币
    kBatchEuro = 5,           // 欧元
    kBatchUsDollar = 6,       // 美元
    kBatchHkDollar = 7,       // 港币
    kBatchCost = 8,           // 成本
    kBatchSale = 9,           // 售价
    kBatchProfit = 10,        // 利润额
    kBatchMargin = 11,        // 利润率
    kBatchCostRatio = 12,     // 进价折率
    kBatchSaleRatio = 13,     // 售价折率
    kBatchCaseSize = 14,      // 表盘直径
    kBatchCaseThickness = 15, // 表壳厚度
    kBatchEuroRate = 16,      // 欧元汇率
    kBatchUsDollarRate = 17,  // 美元汇率
    kBatchHkDollarRate = 18,  // 港币汇率
    kBatchColumnCount = 19,
};

// The parameter list the batch window is designed with: the catalogue fields it
// copies, one a line.
inline constexpr const char* kBatchParameters = "型号\n品牌\n人民币\n欧元\n美元\n港币\n表壳尺寸\n表壳厚度\n";

// The column of parameter number parameter (one-based) named name: column
// parameter + 1, except 表壳尺寸 (column 14) and 表壳厚度 (column 15); -1 when
// it lands beyond the last column.
int batch_parameter_column(int parameter, std::string_view name);

// The texts of the price columns 8 to 13: cost, sale price, profit, margin,
// cost ratio and sale ratio. Both formulas are substituted in the batch order
// (never in traditional script), evaluated and read as numbers, and kept in
// single precision; the derived values are computed from those and kept in
// single precision too, the ratios against the renminbi price of prices. Every
// value is written as "%.6g"; a division by zero gives a non-finite value and
// is written all the same ("inf", "-inf", or "nan" for an undefined one).
std::array<std::string, 6> batch_price_texts(std::string_view cost_formula, std::string_view sale_formula,
                                             const PriceTexts& prices, const RateTexts& rates);

} // namespace vellora
