/*
 * Turns a pricing formula into plain arithmetic text by replacing each variable name with its
 * price or rate text through replace_text_pairs, and finds the first used variable that has no
 * text. Both routines choose the simplified or the traditional name table, indexed by the Variable
 * enum. first_missing_variable runs substitute_price_variables itself on marked copies of the
 * texts, so the two always agree on which names are recognised.
 */
#include "pricing/price_variables.h"

#include "app/language.h"
#include "pricing/text_pairs.h"
#include "text/text_util.h"

#include <array>

namespace vellora {

namespace {

// The variable names in the order of the name table below.
enum Variable {
    // Each enumerator is the index of its name in both tables, of its text slot and of its marker
    // byte in first_missing_variable; variable_count sizes all of them.
    euro_price,
    us_dollar_price,
    hk_dollar_price,
    renminbi_price,
    euro_rate,
    us_dollar_rate,
    hk_dollar_rate,
    swiss_franc_rate,
    purchase_price,
    variable_count
};

using NameTable = std::array<std::string, variable_count>;

const NameTable& simplified_names() {
    static const NameTable names = {"欧元价",   "美元价",   "港币价",       "大陆价", "欧元汇率",
                                    "美元汇率", "港币汇率", "瑞士法郎汇率", "进价"};
    return names;
}

// The names never change, so their traditional forms are converted once.
const NameTable& traditional_names() {
    // A function-local static is built on the first call and, by C++ rules, only once, even when
    // several threads call at the same time.
    static const NameTable names = [] {
        NameTable converted;
        for (int i = 0; i < variable_count; ++i) {
            converted[i] = to_traditional(simplified_names()[i]);
        }
        return converted;
    }();
    return names;
}

} // namespace

std::string substitute_price_variables(std::string_view formula, const PriceTexts& prices, const RateTexts& rates,
                                       VariableOrder order, bool traditional) {
    const NameTable& name = traditional ? traditional_names() : simplified_names();
    const TextPair blanks_removed{" ", ""};
    // An empty search text, so this pair only fills a place in the array and changes nothing.
    const TextPair unused{};
    const TextPair euro_rate_pair{name[euro_rate], rates.euro};
    const bool calculator = order == VariableOrder::calculator;

    const std::array<TextPair, 5> first_pass = {
        TextPair{name[euro_price], prices.euro},
        TextPair{name[us_dollar_price], prices.us_dollar},
        TextPair{name[hk_dollar_price], prices.hk_dollar},
        TextPair{name[renminbi_price], prices.renminbi},
        calculator ? euro_rate_pair : unused,
    };
    const TextPair swiss_franc_pair{name[swiss_franc_rate], rates.swiss_franc};
    const std::array<TextPair, 5> second_pass = {
        TextPair{name[us_dollar_rate], rates.us_dollar},
        TextPair{name[hk_dollar_rate], rates.hk_dollar},
        blanks_removed,
        calculator ? swiss_franc_pair : euro_rate_pair,
        calculator ? unused : swiss_franc_pair,
    };
    // Each pass works on the text the pass before produced, so a later pair also sees the texts an
    // earlier pair put in.
    const std::string second = replace_text_pairs(replace_text_pairs(formula, first_pass), second_pass);
    return replace_text_pairs(second, {TextPair{name[purchase_price], prices.purchase}});
}

std::string first_missing_variable(std::string_view formula, const PriceTexts& prices, const RateTexts& rates,
                                   VariableOrder order, bool traditional) {
    // Every empty text is replaced by a control character of its own that no
    // formula holds; the first one in the substituted text names the variable.
    std::array<std::string*, variable_count> texts{};
    PriceTexts marked_prices = prices;
    RateTexts marked_rates = rates;
    texts[euro_price] = &marked_prices.euro;
    texts[us_dollar_price] = &marked_prices.us_dollar;
    texts[hk_dollar_price] = &marked_prices.hk_dollar;
    texts[renminbi_price] = &marked_prices.renminbi;
    texts[purchase_price] = &marked_prices.purchase;
    texts[euro_rate] = &marked_rates.euro;
    texts[us_dollar_rate] = &marked_rates.us_dollar;
    texts[hk_dollar_rate] = &marked_rates.hk_dollar;
    texts[swiss_franc_rate] = &marked_rates.swiss_franc;
    constexpr char kFirstMark = '\x0e';
    for (int i = 0; i < variable_count; ++i) {
        // A text of blanks only counts as empty too. The markers are single bytes below 0x80 and
        // are not blanks, so they stay whole characters in the scan and survive the blank removal.
        if (trim_text(*texts[i]).empty()) {
            *texts[i] = std::string(1, static_cast<char>(kFirstMark + i));
        }
    }
    const std::string marked = substitute_price_variables(formula, marked_prices, marked_rates, order, traditional);
    for (const char c : marked) {
        if (c >= kFirstMark && c < kFirstMark + variable_count) {
            // Example: "欧元价+300" with an empty euro price substitutes to the byte 0x0E followed by
            // "+300"; 0x0E minus kFirstMark is 0, the euro price. The simplified name is returned
            // even when traditional names were searched.
            return simplified_names()[c - kFirstMark];
        }
    }
    return {};
}

} // namespace vellora
