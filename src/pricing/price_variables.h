// Substitution of the price variables of a pricing formula.
#pragma once

#include <string>
#include <string_view>

namespace vellora {

// The four guide-price texts, "欧元价", "美元价", "港币价", "大陆价", and what
// the supplier charges, "进价" (進價 in traditional script).
struct PriceTexts {
    std::string euro;
    std::string us_dollar;
    std::string hk_dollar;
    std::string renminbi;
    std::string purchase;
};

// The four exchange-rate texts: "欧元汇率", "美元汇率", "港币汇率", "瑞士法郎汇率".
struct RateTexts {
    std::string euro;
    std::string us_dollar;
    std::string hk_dollar;
    std::string swiss_franc;
};

// The two fixed orders in which the variables are replaced. Both run two
// passes of five pairs; the blank-removal pair sits in the middle of the second
// pass. They differ only in when "欧元汇率" is replaced: the calculator replaces
// it in the first pass, the batch after the blanks are removed, so in the batch
// "欧元 汇率" (a blank inside) is still recognised.
//   calculator: 欧元价 美元价 港币价 大陆价 欧元汇率 | 美元汇率 港币汇率 " " 瑞士法郎汇率 -
//   batch:      欧元价 美元价 港币价 大陆价 -        | 美元汇率 港币汇率 " " 欧元汇率 瑞士法郎汇率
// In both orders a third pass then replaces "进价", so it is recognised with
// blanks inside too.
enum class VariableOrder { calculator, batch };

// The formula with every variable name replaced by its text, exactly as the
// text stands (an empty text makes the name vanish), and every ASCII blank
// removed. With traditional set the names are looked for in traditional script
// (to_traditional of each name) and the simplified names are not recognised.
std::string substitute_price_variables(std::string_view formula, const PriceTexts& prices, const RateTexts& rates,
                                       VariableOrder order, bool traditional);

// The simplified name of the first variable, in the order of the substituted
// text, that the formula uses while its text is empty (blank or nothing):
// such a variable would vanish from the formula and leave a wrong number or
// none. "" when every variable it uses has a text.
std::string first_missing_variable(std::string_view formula, const PriceTexts& prices, const RateTexts& rates,
                                   VariableOrder order, bool traditional);

} // namespace vellora
