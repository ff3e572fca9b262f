// The price calculator panel of MainWindow: two lists of saved formulas, the
// cost and sale formulas in use, and the calculation of cost, sale price,
// profit and margin from the guide prices of the last lookup and the current
// exchange rates.
#pragma once

namespace vellora {

class MainWindow;

// 按钮_计算利润 clicked: writes the result line into 编辑框_利润.
void calculate_profit(MainWindow& window);
// An item of 组合框_成本公式 selected: a non-empty item becomes the cost formula.
void pick_cost_formula(MainWindow& window);
// An item of 组合框_售价公式 selected: a non-empty item becomes the sale formula.
void pick_sale_formula(MainWindow& window);
// 按钮_保存公式 clicked: both formulas in use replace the selected items of
// their lists, and those two entries are written to config.ini at once.
void save_formulas(MainWindow& window);
// 按钮_计算说明 clicked: shows how formulas are written and kept.
void show_calculation_help(MainWindow& window);

// Connects the handlers to the panel's controls.
void install_calculator_handlers(MainWindow& window);

} // namespace vellora
