/*
 * Tests batch_parameter_column, which maps a parameter number and its name to a spreadsheet
 * column. Also tests batch_price_texts, which evaluates a cost and a sale formula against price
 * and rate texts and returns six texts in single precision.
 */
#include "pricing/batch_row.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

TEST(BatchRow, ParametersGoToTheColumnAfterTheirNumberExceptTheCaseSizes) {
    struct Case {
        int parameter;
        const char* name;
        int column;
    };
    // The two case-dimension names go to columns 14 and 15 whatever their number, but only when
    // written exactly. With a trailing blank the usual number-plus-one rule applies, and 18 has no
    // column.
    const Case cases[] = {
        {1, "型号", 2},      {2, "品牌", 3},      {6, "港币", 7},      {7, "表壳尺寸", 14},
        {8, "表壳厚度", 15}, {1, "表壳厚度", 15}, {7, "表壳尺寸 ", 8}, {9, "", 10},
        {12, "系列", 13},    {17, "系列", 18},    {18, "系列", -1},    {40, "表壳尺寸", 14},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(batch_parameter_column(c.parameter, c.name), c.column) << c.parameter << " " << c.name;
    }
}

TEST(BatchRow, PricesAreKeptInSinglePrecisionAndWrittenWithSixDigits) {
    const PriceTexts prices{"1390", "1550", "12800", "12500"};
    const RateTexts rates{"780", "710.5", "91.2", "800"};
    struct Case {
        const char* cost;
        const char* sale;
        std::array<std::string, 6> texts;
    };
    // The six texts are cost, sale, sale minus cost, that difference over cost, and cost and sale
    // each over the renminbi price. For the first case: 1390*780/100 = 10842, 12500*.9 = 11250,
    // 408, 408/10842, 10842/12500 and 11250/12500.
    const Case cases[] = {
        {"欧元价*欧元汇率/100", "大陆价*.9", {"10842", "11250", "408", "0.0376314", "0.86736", "0.9"}},
        {"美元价+港币价", "瑞士法郎汇率*美元汇率", {"14350", "568400", "554050", "38.6098", "1.148", "45.472"}},
        // 16777217 and 16777219 have no single-precision form: they become
        // 16777216 and 16777220, four apart.
        {"16777217", "16777219", {"1.67772e+07", "1.67772e+07", "4", "2.38419e-07", "1342.18", "1342.18"}},
        {"欧元 汇率", "12345.678", {"780", "12345.7", "11565.7", "14.8278", "0.0624", "0.987654"}},
        {"", "-5", {"0", "-5", "-5", "-inf", "0", "-0.0004"}},
        {"不是公式", "0", {"0", "0", "0", "nan", "0", "0"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(batch_price_texts(c.cost, c.sale, prices, rates), c.texts) << c.cost << " | " << c.sale;
    }
}

// An empty renminbi price reads as 0, so dividing by it gives inf for a nonzero value and nan for
// 0/0.
TEST(BatchRow, AMissingRenminbiPriceGivesNonFiniteRatios) {
    const RateTexts rates{"780", "710.5", "91.2", "800"};
    EXPECT_EQ(batch_price_texts("0", "100", PriceTexts{"1", "2", "3", ""}, rates),
              (std::array<std::string, 6>{"0", "100", "100", "inf", "nan", "inf"}));
    EXPECT_EQ(batch_price_texts("-1", "-100", PriceTexts{"1", "2", "3", "0"}, rates),
              (std::array<std::string, 6>{"-1", "-100", "-99", "99", "-inf", "-inf"}));
}

} // namespace
} // namespace vellora
