/*
 * Tests substitute_price_variables, which replaces the price and exchange-rate names in a formula
 * with the given texts and removes blanks. Also tests price_formula_value, which then evaluates
 * the result and reports a fault with its reason text. Names are searched in calculator or batch
 * order. The order matters only for a name with a blank inside, because substitution runs both
 * before and after blank removal. With traditional set, only the traditional-script names are
 * recognised.
 */
#include "app/language.h"
#include "pricing/formula_evaluator.h"
#include "pricing/price_formula.h"
#include "pricing/price_variables.h"
#include "pricing/read_number.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace vellora {
namespace {

// With kPrices and kRates this gives 1000*.85*307.8+300 = 261930.
constexpr const char* kCostFormula = "欧元价*.85*(欧元汇率+300)+300";
// With kPrices this gives (8000*.85+200)*.95+300 = 6950.
constexpr const char* kSaleFormula = "(大陆价*.85+200)*.95+300";

// Every variable gets a value of its own, so a name replaced by the wrong
// text shows in the result.
const PriceTexts kPrices{"1000", "1100", "9000", "8000", ""};
// In order: euro, US dollar, Hong Kong dollar and Swiss franc, matching the four rate names.
const RateTexts kRates{"7.8", "7.1", "0.91", "8.2"};

// A formula, the order and script the names are read in, and the text it
// becomes once the variables are substituted.
struct Substitution {
    std::string formula;
    VariableOrder order;
    bool traditional;
    std::string expected;
};

// Every case uses the shared kRates; only the prices change between callers.
void expect_substitutions(const PriceTexts& prices, std::initializer_list<Substitution> cases) {
    for (const Substitution& c : cases) {
        EXPECT_EQ(substitute_price_variables(c.formula, prices, kRates, c.order, c.traditional), c.expected)
            << c.formula;
    }
}

constexpr VariableOrder calc = VariableOrder::calculator;
constexpr VariableOrder batch = VariableOrder::batch;

TEST(SubstitutePriceVariables, PutsTheTextsInPlaceOfTheNames) {
    // In calculator order 瑞士 法郎汇率 still becomes 8.2 while 欧元 汇率 stays as a joined name. So which
    // pass replaces a name depends on both the name and the order.
    expect_substitutions(kPrices, {
                                      {kCostFormula, calc, false, "1000*.85*(7.8+300)+300"},
                                      {kCostFormula, batch, false, "1000*.85*(7.8+300)+300"},
                                      {kSaleFormula, calc, false, "(8000*.85+200)*.95+300"},
                                      {"欧元价+美元价+港币价+大陆价", calc, false, "1000+1100+9000+8000"},
                                      {"欧元汇率+美元汇率+港币汇率+瑞士法郎汇率", calc, false, "7.8+7.1+0.91+8.2"},
                                      {"欧元汇率+美元汇率+港币汇率+瑞士法郎汇率", batch, false, "7.8+7.1+0.91+8.2"},
                                      {"欧元价欧元价", calc, false, "10001000"},
                                      // Blanks are removed in the second pass.
                                      {"欧元价 * .85", calc, false, "1000*.85"},
                                      {" 1 0 0 * 2 ", batch, false, "100*2"},
                                      // A name with a blank inside is recognised only when its pair comes after
                                      // the blank removal.
                                      {"美元 汇率", calc, false, "美元汇率"},
                                      {"美元 汇率", batch, false, "美元汇率"},
                                      {"港币 汇率", batch, false, "港币汇率"},
                                      {"欧元 汇率", calc, false, "欧元汇率"},
                                      {"欧元 汇率", batch, false, "7.8"},
                                      {"瑞士 法郎汇率", calc, false, "8.2"},
                                      {"瑞士法郎 汇率", batch, false, "8.2"},
                                      {"欧元 价", batch, false, "欧元价"},
                                      // Traditional names are not recognised in simplified mode.
                                      {"歐元價", calc, false, "歐元價"},
                                  });
}

TEST(SubstitutePriceVariables, TakesTheTextsAsTheyStand) {
    // Texts are inserted as they stand, except that the blank removal also strips them, so " 12 "
    // becomes 12. An empty text simply vanishes, leaving *.85.
    const PriceTexts odd{"", "1,100", "-5", " 12 ", ""};
    const RateTexts rates{"7.8", "", "x", "8.2"};
    EXPECT_EQ(substitute_price_variables("欧元价*.85", odd, rates, calc, false), "*.85");
    EXPECT_EQ(substitute_price_variables("美元价", odd, rates, calc, false), "1,100");
    EXPECT_EQ(substitute_price_variables("2*港币价", odd, rates, calc, false), "2*-5");
    EXPECT_EQ(substitute_price_variables("大陆价", odd, rates, calc, false), "12");
    // 美元汇率 is empty and 港币汇率 is x, so the sum becomes +x. Nothing is checked at this stage.
    EXPECT_EQ(substitute_price_variables("美元汇率+港币汇率", odd, rates, calc, false), "+x");
}

TEST(SubstitutePriceVariables, LooksForTraditionalNamesWhenAsked) {
    // Blanks are still removed in traditional mode, and the simplified names are left as plain
    // text.
    expect_substitutions(kPrices, {
                                      {"歐元價*.85*(歐元匯率+300)+300", calc, true, "1000*.85*(7.8+300)+300"},
                                      {"歐元價+美元價+港幣價+大陸價", calc, true, "1000+1100+9000+8000"},
                                      {"歐元匯率+美元匯率+港幣匯率+瑞士法郎匯率", batch, true, "7.8+7.1+0.91+8.2"},
                                      {"歐元 匯率", batch, true, "7.8"},
                                      {"(大陸價 * .85+200)", calc, true, "(8000*.85+200)"},
                                      // The simplified names stay.
                                      {kCostFormula, calc, true, "欧元价*.85*(欧元汇率+300)+300"},
                                  });
}

TEST(PricingFormula, EvaluatesAfterSubstitution) {
    struct Case {
        std::string formula;
        PriceTexts prices;
        VariableOrder order;
        bool traditional;
        std::string expected;
    };
    // 美元 汇率 stays as text in both orders and fails to evaluate. 欧元 汇率 becomes 7.8 only in batch
    // order, giving 78. An empty euro price leaves *.85, which fails. Each result is also read
    // back as a number, so failures compare as 0.
    const Case cases[] = {
        {kCostFormula, kPrices, calc, false, "261930"},
        {kCostFormula, kPrices, batch, false, "261930"},
        {"欧元价 * .85", kPrices, calc, false, "850"},
        {"100*2", kPrices, calc, false, "200"},
        {"美元 汇率*10", kPrices, calc, false, ""},
        {"美元 汇率*10", kPrices, batch, false, ""},
        {"欧元 汇率*10", kPrices, calc, false, ""},
        {"欧元 汇率*10", kPrices, batch, false, "78"},
        {"瑞士 法郎汇率*10", kPrices, calc, false, "82"},
        {"瑞士 法郎汇率*10", kPrices, batch, false, "82"},
        {"", kPrices, calc, false, ""},
        {"欧元价*.85", PriceTexts{"", "1", "1", "1", ""}, calc, false, ""},
        {"欧元价*.85）", kPrices, calc, false, ""},
        {"未知*2", kPrices, calc, false, ""},
        {kCostFormula, kPrices, calc, true, ""},
        {"歐元價*.85*(歐元匯率+300)+300", kPrices, calc, true, "261930"},
    };
    for (const Case& c : cases) {
        const std::string expression = substitute_price_variables(c.formula, c.prices, kRates, c.order, c.traditional);
        const std::string result = evaluate_formula(expression);
        EXPECT_EQ(result, c.expected) << c.formula;
        EXPECT_EQ(read_number(result), read_number(c.expected)) << c.formula;
    }
}

TEST(PricingFormula, ThePurchasePriceIsAVariableInBothOrdersAndScripts) {
    PriceTexts prices = kPrices;
    // The purchase price is empty in kPrices, so it is set here to give 进价 a value. In traditional
    // mode only 進價 is replaced.
    prices.purchase = "1450";
    expect_substitutions(prices, {
                                     {"进价*欧元汇率*1.1+300", calc, false, "1450*7.8*1.1+300"},
                                     {"进价*欧元汇率*1.1+300", batch, false, "1450*7.8*1.1+300"},
                                     {"进 价+1", batch, false, "1450+1"},
                                     {"進價*2", calc, true, "1450*2"},
                                     {"进价*2", calc, true, "进价*2"},
                                 });
    EXPECT_EQ(to_traditional("进价"), "進價");
}

TEST(PricingFormula, OutcomeNamesTheMissingVariableOrTheUnknownWord) {
    struct Case {
        std::string formula;
        PriceTexts prices;
        bool traditional;
        FormulaFault fault;
        std::string reason;
        double value;
    };
    // A blank-only text counts as missing, like an empty one, so 大陆价 is missing here. With two
    // missing names in 美元价+大陆价+欧元价, the reason names 大陆价.
    const PriceTexts no_euro{"", "1100", "9000", " ", ""};
    // The value is 0 for every fault. In traditional mode a simplified name is an unknown word,
    // and so is the full-width bracket left after substitution.
    const Case cases[] = {
        {kCostFormula, kPrices, false, FormulaFault::none, "", 261930},
        {"0.57*100", kPrices, false, FormulaFault::none, "", 57},
        {kCostFormula, no_euro, false, FormulaFault::missing_variable, "没有欧元价", 0},
        {"欧元价+300", no_euro, false, FormulaFault::missing_variable, "没有欧元价", 0},
        {"美元价+大陆价+欧元价", no_euro, false, FormulaFault::missing_variable, "没有大陆价", 0},
        {"进价*2", kPrices, false, FormulaFault::missing_variable, "没有进价", 0},
        {"欧价*2", kPrices, false, FormulaFault::unknown_word, "不认识“欧价”", 0},
        {"欧元价*.85）", kPrices, false, FormulaFault::unknown_word, "不认识“）”", 0},
        {kCostFormula, kPrices, true, FormulaFault::unknown_word, "不认识“欧元价”", 0},
        {"", kPrices, false, FormulaFault::empty, "公式是空的", 0},
        {"  ", kPrices, false, FormulaFault::empty, "公式是空的", 0},
        {"(1+2", kPrices, false, FormulaFault::malformed, "公式写得不对", 0},
        {"1*/2", kPrices, false, FormulaFault::malformed, "公式写得不对", 0},
        {"1/0", kPrices, false, FormulaFault::not_finite, "结果无穷大或无意义", 0},
        {"0/0", kPrices, false, FormulaFault::not_finite, "结果无穷大或无意义", 0},
    };
    for (const Case& c : cases) {
        const FormulaResult result =
            price_formula_value(c.formula, c.prices, kRates, VariableOrder::calculator, c.traditional);
        EXPECT_EQ(result.fault, c.fault) << c.formula;
        EXPECT_EQ(formula_fault_text(result), c.reason) << c.formula;
        EXPECT_EQ(result.value, c.value) << c.formula;
    }
}

} // namespace
} // namespace vellora
