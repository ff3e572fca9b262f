#include "pricing/price_variables.h"

#include "app/language.h"
#include "pricing/text_pairs.h"

#include <array>

namespace vellora {

namespace {

// The variable names in the order of the name table below.
enum Variable {
    euro_price,
    us_dollar_price,
    hk_dollar_price,
    renminbi_price,
    euro_rate,
    us_dollar_rate,
    hk_dollar_rate,
    swiss_franc_rate,
    variable_count
};

using NameTable = std::array<std::string, variable_count>;

const NameTable& simplified_names() {
    static const NameTable names = {"欧元价",   "美元价",   "港币价",   "大陆价",
                                    "欧元汇率", "美元汇率", "港币汇率", "瑞士法郎汇率"};
    return names;
}

// The names never change, so their traditional forms are converted once.
const NameTable& traditional_names() {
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
    return replace_text_pairs(replace_text_pairs(formula, first_pass), second_pass);
}

} // namespace vellora
