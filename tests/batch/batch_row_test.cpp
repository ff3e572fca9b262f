/*
 * Tests the functions that fill a batch price row. batch_parameter_column decides which column a
 * numbered parameter goes to. batch_price_cells computes six cells from a cost and a sale formula
 * over the row's price and rate texts, and batch_purchase_cell reads the purchase price from a
 * pasted cell. A computed cell holds text with a value, or no text and no value with a reason. A
 * cell that depends on a failed one carries that failure's reason, the cost formula's first when
 * both fail.
 */
#include "batch/batch_row.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

TEST(BatchRow, ParametersGoToTheColumnAfterTheirNumberExceptTheCaseSizes) {
    struct Case {
        int parameter;
        const char* name;
        int column;
    };
    const Case cases[] = {
        {1, "型号", 2},      {2, "品牌", 3},      {6, "港币", 7},       {7, "表壳尺寸", 14}, {8, "表壳厚度", 15},
        {1, "表壳厚度", 15}, {7, "表壳尺寸 ", 8}, {9, "", 10},          {12, "系列", 13},    {17, "系列", 18},
        {18, "系列", -1},    {19, "系列", -1},    {40, "表壳尺寸", 14},
    };
    // Parameter n goes to column n + 1, but the exact names 表壳尺寸 and 表壳厚度 go to 14 and 15 whatever
    // their number. A trailing space stops that match, and parameters 18 and 19 get no column, -1.
    for (const Case& c : cases) {
        EXPECT_EQ(batch_parameter_column(c.parameter, c.name), c.column) << c.parameter << " " << c.name;
    }
}

// The texts of cells that all hold a value, and that value as the text reads.
std::array<std::string, 6> texts_of_values(const std::array<BatchCell, 6>& cells) {
    std::array<std::string, 6> texts;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        texts[k] = cells[k].text;
        EXPECT_TRUE(cells[k].reason.empty()) << k;
        EXPECT_TRUE(cells[k].value) << k;
        // The value is compared after narrowing to float, the precision its text is written from.
        EXPECT_EQ(format_single(static_cast<float>(cells[k].value.value_or(0))), cells[k].text) << k;
    }
    return texts;
}

TEST(BatchRow, PricesAreKeptInSinglePrecisionAndWrittenWithSixDigits) {
    const PriceTexts prices{"1390", "1550", "12800", "12500", "1450"};
    // Traced from the first two cases, the prices are euro, US dollar, Hong Kong dollar, mainland
    // and purchase; the rates begin with euro and US dollar and end with Swiss franc.
    const RateTexts rates{"780", "710.5", "91.2", "800"};
    struct Case {
        const char* cost;
        const char* sale;
        std::array<std::string, 6> texts;
    };
    // The texts are cost, sale, profit, margin, cost over mainland price and sale over mainland
    // price. In the first case that is 1390 * 780 / 100 = 10842 and 12500 * .9 = 11250, a
    // difference of 408, then 408 / 10842 = 0.0376314, 10842 / 12500 = 0.86736, and 0.9.
    const Case cases[] = {
        {"欧元价*欧元汇率/100", "大陆价*.9", {"10842", "11250", "408", "0.0376314", "0.86736", "0.9"}},
        {"美元价+港币价", "瑞士法郎汇率*美元汇率", {"14350", "568400", "554050", "38.6098", "1.148", "45.472"}},
        // 16777217 and 16777219 have no single-precision form: they become
        // 16777216 and 16777220, four apart.
        {"16777217", "16777219", {"1.67772e+07", "1.67772e+07", "4", "2.38419e-07", "1342.18", "1342.18"}},
        {"欧元 汇率", "12345.678", {"780", "12345.7", "11565.7", "14.8278", "0.0624", "0.987654"}},
        {"进价*欧元汇率/100*1.1+300", "进 价*20", {"12741", "29000", "16259", "1.27612", "1.01928", "2.32"}},
    };
    // Spaces inside a name are ignored, so 欧元 汇率 reads the euro rate 780 and 进 价 the purchase
    // price 1450.
    for (const Case& c : cases) {
        EXPECT_EQ(texts_of_values(batch_price_cells(c.cost, c.sale, prices, rates)), c.texts)
            << c.cost << " | " << c.sale;
    }
}

TEST(BatchRow, WhatCannotBeComputedIsAnEmptyCellWithItsReason) {
    const RateTexts rates{"780", "710.5", "91.2", "800"};
    // Neither a euro price nor a purchase price; the mainland price 12500 stays, so ratios over it
    // still compute.
    const PriceTexts no_euro{"", "1550", "12800", "12500", ""};
    struct Case {
        const char* cost;
        const char* sale;
        PriceTexts prices;
        std::array<BatchCell, 6> cells;
    };
    const std::string no_euro_cost = "成本公式无法计算：没有欧元价";
    const std::string typo_sale = "售价公式无法计算：不认识“欧价”";
    const Case cases[] = {
        {"欧元价*欧元汇率",
         "大陆价",
         no_euro,
         {BatchCell{"", no_euro_cost},
          {"12500", ""},
          {"", no_euro_cost},
          {"", no_euro_cost},
          {"", no_euro_cost},
          {"1", ""}}},
        // Without the euro price "欧元价+300" would still be 300: it is no price.
        {"欧元价+300",
         "100",
         no_euro,
         {BatchCell{"", no_euro_cost},
          {"100", ""},
          {"", no_euro_cost},
          {"", no_euro_cost},
          {"", no_euro_cost},
          {"0.008", ""}}},
        {"100",
         "欧价*2",
         no_euro,
         {BatchCell{"100", ""}, {"", typo_sale}, {"", typo_sale}, {"", typo_sale}, {"0.008", ""}, {"", typo_sale}}},
        {"进价*2",
         "",
         no_euro,
         {BatchCell{"", "成本公式无法计算：没有进价"},
          {"", "售价公式无法计算：公式是空的"},
          {"", "成本公式无法计算：没有进价"},
          {"", "成本公式无法计算：没有进价"},
          {"", "成本公式无法计算：没有进价"},
          {"", "售价公式无法计算：公式是空的"}}},
        {"(1+2",
         "1/0",
         no_euro,
         {BatchCell{"", "成本公式无法计算：公式写得不对"},
          {"", "售价公式无法计算：结果无穷大或无意义"},
          {"", "成本公式无法计算：公式写得不对"},
          {"", "成本公式无法计算：公式写得不对"},
          {"", "成本公式无法计算：公式写得不对"},
          {"", "售价公式无法计算：结果无穷大或无意义"}}},
        // A cost of 0 has no margin; ratios over no or a zero renminbi price are none.
        {"0",
         "100",
         PriceTexts{"1", "2", "3", "", ""},
         {BatchCell{"0", ""},
          {"100", ""},
          {"100", ""},
          {"", "利润率无法计算：成本为0"},
          {"", "进价折率无法计算：没有大陆价"},
          {"", "售价折率无法计算：没有大陆价"}}},
        {"-1",
         "-100",
         PriceTexts{"1", "2", "3", "0", ""},
         {BatchCell{"-1", ""},
          {"-100", ""},
          {"-99", ""},
          {"99", ""},
          {"", "进价折率无法计算：大陆价为0"},
          {"", "售价折率无法计算：大陆价为0"}}},
    };
    // A cell has a value exactly when it has text; the message counts columns from 8, the first of
    // the six.
    for (const Case& c : cases) {
        const auto cells = batch_price_cells(c.cost, c.sale, c.prices, rates);
        for (std::size_t k = 0; k < cells.size(); ++k) {
            EXPECT_EQ(cells[k].value.has_value(), !c.cells[k].text.empty());
            EXPECT_EQ(cells[k].text, c.cells[k].text) << c.cost << " | " << c.sale << " column " << 8 + k;
            EXPECT_EQ(cells[k].reason, c.cells[k].reason) << c.cost << " | " << c.sale << " column " << 8 + k;
        }
    }
}

TEST(BatchRow, APastedSecondCellBecomesThePurchasePrice) {
    struct Case {
        const char* pasted;
        BatchCell cell;
    };
    // Thousands separators, a space group separator, a decimal comma and currency signs are
    // dropped. An empty paste gives an empty cell with no reason, while text with no number gives
    // a reason.
    const Case cases[] = {
        {"2,000", {"2000", "", 2000}},        {"1 450,00", {"1450", "", 1450}}, {"€1,450", {"1450", "", 1450}},
        {"HK$21,900", {"21900", "", 21900}},  {"12.5", {"12.5", "", 12.5}},     {"", {"", ""}},
        {"询价", {"", "读不出进价：“询价”"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(batch_purchase_cell(c.pasted), c.cell) << c.pasted;
    }
}

} // namespace
} // namespace vellora
