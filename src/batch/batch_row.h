// The per-row work of the batch price list: placing catalogue fields in their
// columns and computing the six price columns of a row. Pure functions over
// texts and the rows the list shows; the window's list model holds the rows,
// a benchmark or a test can drive the same steps without it.
#pragma once

#include "pricing/price_variables.h"
#include "text/text_util.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// The columns of the batch list: 19 as designed, then what the supplier
// charges for the model.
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
    kBatchPurchase = 19,      // 进价
    kBatchColumnCount = 20,
};

// The column titles, in column order.
inline constexpr std::array<const char*, kBatchColumnCount> kBatchColumnTitles = {
    "序号",   "编号",   "型号",     "品牌",     "人民币",   "欧元",     "美元",     "港币",     "成本",     "售价",
    "利润额", "利润率", "进价折率", "售价折率", "表盘直径", "表壳厚度", "欧元汇率", "美元汇率", "港币汇率", "进价"};

// The parameter-to-column rule places catalogue fields in the designed columns only.
inline constexpr int kBatchDesignedColumns = 19;

// The parameter list the batch window is designed with: the catalogue fields it
// copies, one a line.
inline constexpr const char* kBatchParameters = "型号\n品牌\n人民币\n欧元\n美元\n港币\n表壳尺寸\n表壳厚度\n";

// The column of parameter number parameter (one-based) named name: column
// parameter + 1, except 表壳尺寸 (column 14) and 表壳厚度 (column 15); -1 when
// it lands beyond the last column.
int batch_parameter_column(int parameter, std::string_view name);

// A computed cell of a row: its text, or an empty text and why nothing could
// be computed; the value its text shows, when it holds one.
struct BatchCell {
    std::string text;
    std::string reason;
    std::optional<double> value{};

    bool operator==(const BatchCell&) const = default;
};

// The price columns 8 to 13: cost, sale price, profit, margin, cost ratio and
// sale ratio. Both formulas are substituted in the batch order (never in
// traditional script) and evaluated; their values are kept in single
// precision, and the derived values are computed from those and kept in single
// precision too, the ratios against the renminbi price of prices. A value is
// written as "%.6g". A value that cannot be computed (a formula that does not
// evaluate, a price it uses missing, a ratio over no renminbi price) or is not
// finite is an empty text with its reason, such as "成本公式无法计算：没有欧元价",
// "利润率无法计算：成本为0" or "售价折率无法计算：没有大陆价".
std::array<BatchCell, 6> batch_price_cells(std::string_view cost_formula, std::string_view sale_formula,
                                           const PriceTexts& prices, const RateTexts& rates);

// One row of the batch list: a cell per column, and what belongs to the row
// without being shown in a column. The price columns (8 to 13) and 进价 hold
// their computed outcome, their reason as the cell's tooltip; the other
// cells hold texts as read: the catalogue's fields, the rates, the row's number.
struct BatchRow {
    std::array<BatchCell, kBatchColumnCount> cells{};
    std::string offline_note; // 编号's tooltip: when the offline data the row was priced from was received
    std::string picture;      // the address of the model's picture, for the quote sheet

    const std::string& text(int column) const { return cells[static_cast<std::size_t>(column)].text; }
    bool operator==(const BatchRow&) const = default;
};

// The prices of a row as the formulas read them: its 欧元, 美元, 港币,
// 人民币 and 进价 texts.
PriceTexts batch_row_prices(const BatchRow& row);

// The 进价 cell of a pasted second cell: the price read_price reads, as
// "%.13g"; an empty cell with the reason when the text holds no price; an
// empty cell without one for an empty text.
BatchCell batch_purchase_cell(std::string_view pasted);

} // namespace vellora
