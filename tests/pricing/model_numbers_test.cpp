/*
 * Tests cleaning of pasted model numbers. clean_model_number and clean_model_list drop five ASCII
 * separators, and the list form keeps only the first tab-separated cell of each line. The priced
 * form also keeps a trimmed second cell as the price, which split_priced_model splits off again.
 */
#include "pricing/model_numbers.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

TEST(ModelNumbers, CleaningRemovesTheFiveSeparatorsOnly) {
    struct Case {
        const char* pasted;
        const char* cleaned;
    };
    // The five are hyphen, dot, slash, space and underscore. Newlines stay, and so do the
    // full-width forms of the separators.
    const Case cases[] = {
        {"L-432.141/16 ", "L43214116"},
        {"t_063 610\n1605200", "t063610\n1605200"},
        {"A\n\nB\n", "A\n\nB\n"},
        {"Ｌ－４３２，１", "Ｌ－４３２，１"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean_model_list(c.pasted), c.cleaned) << c.pasted;
        EXPECT_EQ(clean_model_number(c.pasted), c.cleaned) << c.pasted;
    }
}

TEST(ModelNumbers, RowsCopiedOutOfASpreadsheetGiveTheirFirstCell) {
    struct Case {
        const char* pasted;
        const char* cleaned;
    };
    // Line endings, CRLF included, are kept. A line whose first cell is empty stays as an empty
    // line.
    const Case cases[] = {
        {"L4.321.4.11.6\t浪琴\t12800", "L43214116"},
        {"T063.610.16.052.00\t天梭\r\nT063.617.16.057.00\t天梭\r\n", "T0636101605200\r\nT0636171605700\r\n"},
        {"L43214116\n\t空的第一格\nT0636101605200", "L43214116\n\nT0636101605200"},
        {"A\tB\tC\nD", "A\nD"},
        {"\t", ""},
        {"A-1\t\n", "A1\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean_model_list(c.pasted), c.cleaned) << c.pasted;
    }
}

TEST(ModelNumbers, ASuppliersListKeepsItsSecondCellAsThePrice) {
    struct Case {
        const char* pasted;
        const char* cleaned;
    };
    // The price text is kept as written apart from blanks at its ends. An empty second cell drops
    // the tab, and any third cell is lost.
    const Case cases[] = {
        {"L4.321.4.11.6\t2,000\t备注", "L43214116\t2,000"},
        {"T063.610.16.052.00\t 1 450,00 \r\nA-1\r\n", "T0636101605200\t1 450,00\r\nA1\r\n"},
        {"A\t\nB\tHK$21,900", "A\nB\tHK$21,900"},
        {"A\nB\n", "A\nB\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clean_priced_model_list(c.pasted), c.cleaned) << c.pasted;
    }
    const PricedModel priced = split_priced_model("L43214116\t€1,450");
    EXPECT_EQ(priced.model, "L43214116");
    EXPECT_EQ(priced.price, "€1,450");
    const PricedModel plain = split_priced_model("L43214116");
    EXPECT_EQ(plain.model, "L43214116");
    EXPECT_EQ(plain.price, "");
}

} // namespace
} // namespace vellora
