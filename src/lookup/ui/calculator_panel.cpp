/*
 * Computes cost, sale price, profit and margin for MainWindow's calculator panel and keeps its
 * saved formulas. calculate_profit evaluates both formulas through price_formula_value over the
 * guide prices and exchange rates read from the window, but only once a lookup has set the button
 * caption to 解析完毕. Choosing an item in a combo box copies that saved formula into its edit box,
 * and saving writes both edit boxes back into the selected items and into config.ini.
 * install_calculator_handlers ties these functions to the panel's controls.
 */
#include "lookup/ui/calculator_panel.h"

#include "app/language.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "lookup/ui/main_window.h"
#include "lookup/ui/main_window_panels.h"
#include "platform/platform.h"
#include "pricing/formula_engine.h"
#include "text/text_util.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vellora {

namespace {

constexpr const char* kLookupDoneCaption = "解析完毕";
constexpr const char* kEmptySaleTitle = "计算售价的公式啥都没填！";
constexpr const char* kEmptySaleText = "计算售价的公式啥都没填！我怎么算售价？！";
constexpr const char* kNotLookedUpText = "真不听话！先去解析下型号，有对应的价格才能计算啊，没价格你算个篮子？！";
constexpr const char* kHelpTitle = "计算说明";
constexpr const char* kHelpText =
    "公式可包含内容：\r\n"
    "欧元价，美元价，港币价，大陆价，进价，欧元汇率，美元汇率，港币汇率，瑞士法郎汇率，以及 + - * /  （） 1-0 "
    "十个数字。\r\n"
    "举个栗子：欧元价*.85/1.22*欧元汇率+300\r\n"
    "类似于这样，填写上方可包含的元素即可\r\n"
    "\r\n"
    "进价是供货商报给你的价格：单个型号填在下方的进价框里；批量查价时粘贴从表格复制的两列（型号、进价），"
    "例如 进价*欧元汇率*1.1+300。\r\n"
    "\r\n"
    "注意：括号必须为英文状态输入，先解析出价格，再进行计算！\r\n"
    "\r\n"
    " 保存公式的方法：\r\n"
    "先选择上方的下拉菜单，然后点击保存公式按钮就可以保存公式。清除公式也很简单，把当前公式的格子里的内容清空，然后保存"
    "下就好了。\r\n"
    "\r\n"
    "调用已经保存的公式的办法：\r\n"
    "选择下拉菜单，下拉菜单里的公式将自动填写到下方的公式里，然后就按照新的公式进行计算了。\r\n"
    "\r\n"
    "成本跟销售公式都可以保存9条，基本上可以满足绝大多数人的需求了。\r\n"
    "\r\n"
    "最好把最常用的一个公式放到最上面，因为软件启动的时候，自动调用的第一个公式！\r\n"
    "\r\n"
    "已有品牌如果有型号没有对应的价格，可以联系作者添加信息，下次更新就可以计算了。 \r\n"
    "\r\n"
    "如果其他品牌需要类似的功能，也可以联系作者添加数据库，但是需要帮忙提供对应品牌的参数。";

std::string text_of(const QLineEdit* box) {
    return std_text(box->text());
}

// The value cut towards zero into a signed 32-bit integer; values beyond its
// range saturate at its ends.
std::int32_t whole_part(double value) {
    // E.g. 1234.9 gives 1234, -2.7 gives -2 and 3e10 gives 2147483647; clamping before the cast
    // keeps the cast within range.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(value, lowest, highest)));
}

// The value of a formula over the current guide prices, the 进价 box and the
// exchange rates, or why there is none.
FormulaResult formula_value(const MainWindow& window, const std::string& formula) {
    return price_formula_value(formula, window.guide_prices(), window.rates(), VariableOrder::calculator,
                               texts_are_converted());
}

// The result line: each formula's whole number or, in its place, why it has
// none; profit and margin only when both numbers are there, the margin only
// when the cost is not 0.
std::string result_line(const FormulaResult& cost_result, const FormulaResult& sale_result) {
    TextList parts;
    // Whole parts are taken even from a failed result, but a part is shown only when its result is
    // ok().
    const std::int32_t cost = whole_part(cost_result.value);
    const std::int32_t sale = whole_part(sale_result.value);
    parts.push_back(cost_result.ok() ? "成本：" + format_int(cost)
                                     : not_computable_text("成本公式", formula_fault_text(cost_result)));
    parts.push_back(sale_result.ok() ? "售价：" + format_int(sale)
                                     : not_computable_text("售价公式", formula_fault_text(sale_result)));
    if (cost_result.ok() && sale_result.ok()) {
        // Profit and margin use the whole parts, subtracted as doubles so that two extreme int32
        // values cannot overflow. E.g. cost 1000.7 and sale 1250.2 become 1000 and 1250, giving
        // profit 250 and margin 1250/1000 - 1 = 0.25.
        parts.push_back("利润：" + format_double(static_cast<double>(sale) - static_cast<double>(cost)));
        parts.push_back(cost == 0 ? not_computable_text("利润率", "成本为0")
                                  : "利润率：" + format_double(static_cast<double>(sale) / cost - 1));
    }
    std::string line;
    for (const std::string& part : parts) {
        // The parts are joined with " | ", with no separator before the first.
        line += (line.empty() ? "" : " | ") + part;
    }
    return line;
}

void copy_selected_formula(const QComboBox* list, QLineEdit* box) {
    const int selected = list->currentIndex();
    // With no selection, or an empty item, the formula box stays as it is.
    if (selected < 0) {
        return;
    }
    const QString formula = list->itemText(selected);
    if (!formula.isEmpty()) {
        box->setText(formula);
    }
}

// The formula in use replaces the selected item of its list, and the item is
// written to its config.ini entry (slots counted from 1).
void save_selected_formula(QComboBox* list, const QLineEdit* box, Setting (*slot_setting)(int)) {
    const int selected = list->currentIndex();
    if (selected < 0) {
        return;
    }
    // An empty box empties both the item and its entry, which is how a formula is cleared. E.g.
    // the third item (index 2) is written to slot 3.
    const std::string formula = text_of(box);
    list->setItemText(selected, qt_text(formula));
    write_setting(slot_setting(selected + 1), formula);
}

} // namespace

void calculate_profit(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    const CurrentFormulas formulas = window.formulas();
    // Only the sale formula is checked here; the cost formula goes to formula_value as it is.
    if (formulas.sale.empty()) {
        platform().message_box(&window, shown_text(kEmptySaleText), kEmptySaleTitle, kMessageStyleWarning);
        return;
    }
    const std::string caption = std_text(controls.lookup_button->text());
    // The caption becomes 解析完毕 only at the end of a look_up_model that found a record, and it goes
    // back to 开始解析 when the model box changes, so the prices belong to the model shown. Both
    // scripts are accepted because convert_captions may have converted the button.
    if (caption != kLookupDoneCaption && caption != to_traditional(kLookupDoneCaption)) {
        show_message(nullptr, kNotLookedUpText);
        return;
    }
    const FormulaResult cost = formula_value(window, formulas.cost);
    const FormulaResult sale = formula_value(window, formulas.sale);
    const std::string line = result_line(cost, sale);
    controls.profit_edit->setText(qt_text(line));
    // The line is built in simplified script and converted afterwards, by reading the box back.
    if (texts_are_converted()) {
        controls.profit_edit->setText(qt_text(to_traditional(text_of(controls.profit_edit))));
    }
}

void pick_cost_formula(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    copy_selected_formula(controls.cost_formulas, controls.cost_edit);
}

void pick_sale_formula(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    copy_selected_formula(controls.sale_formulas, controls.sale_edit);
}

void save_formulas(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    save_selected_formula(controls.cost_formulas, controls.cost_edit, cost_formula_setting);
    save_selected_formula(controls.sale_formulas, controls.sale_edit, sale_formula_setting);
}

void show_calculation_help(MainWindow& window) {
    platform().message_box(&window, shown_text(kHelpText), kHelpTitle, kMessageStylePlain);
}

void install_calculator_handlers(MainWindow& window) {
    MainWindowControls& controls = controls_of(window);
    // Each lambda holds a reference to window, and &window as the context disconnects them when
    // the window is destroyed. activated fires on every user choice, even a choice of the item
    // already selected.
    QObject::connect(controls.profit_button, &QPushButton::clicked, &window, [&window] { calculate_profit(window); });
    QObject::connect(controls.cost_formulas, &QComboBox::activated, &window, [&window] { pick_cost_formula(window); });
    QObject::connect(controls.sale_formulas, &QComboBox::activated, &window, [&window] { pick_sale_formula(window); });
    QObject::connect(controls.save_formulas_button, &QPushButton::clicked, &window,
                     [&window] { save_formulas(window); });
    QObject::connect(controls.help_button, &QPushButton::clicked, &window,
                     [&window] { show_calculation_help(window); });
}

} // namespace vellora
