// The controls of MainWindow, each a child with its control name as
// objectName, and the state its panels share. MainWindow holds them privately;
// its own panels (lookup, calculator, service information) reach them through
// lookup/ui/main_window_panels.h; the comparison gets the controls it works
// with, other windows read MainWindow's typed accessors.
#pragma once

#include <string>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

namespace vellora {

class PictureBox;
class ReportList;

struct MainWindowControls {
    PictureBox* picture = nullptr;               // 图片框1
    QTimer* clock = nullptr;                     // 时钟1
    QTextEdit* detail = nullptr;                 // 超级编辑框_具体参数显示
    QGroupBox* lookup_group = nullptr;           // 分组框_解析型号
    QLineEdit* model_edit = nullptr;             // 编辑框实例型号
    QPlainTextEdit* compare_edit = nullptr;      // 编辑框对比型号
    QPushButton* lookup_button = nullptr;        // 按钮开始解析
    QPushButton* compare_button = nullptr;       // 按钮开始对比
    QRadioButton* single_radio = nullptr;        // 单选框_单个解析
    QRadioButton* compare_radio = nullptr;       // 单选框_多个对比
    QLabel* price_rmb = nullptr;                 // bq_rmb
    QLabel* price_eur = nullptr;                 // bq_eur
    QLabel* price_hk = nullptr;                  // bq_hk
    QLabel* price_usd = nullptr;                 // bq_dor
    QLineEdit* rate_eur = nullptr;               // 编辑框_欧元汇率
    QLineEdit* rate_usd = nullptr;               // 编辑框_美元汇率
    QLineEdit* rate_hkd = nullptr;               // 编辑框_港币汇率
    QLineEdit* rate_chf = nullptr;               // 编辑框_瑞郎汇率
    QLabel* rate_time = nullptr;                 // 标签_汇率时间
    QGroupBox* calculator_panel = nullptr;       // 分组框_计算成本功能
    QLineEdit* profit_edit = nullptr;            // 编辑框_利润
    QPushButton* profit_button = nullptr;        // 按钮_计算利润
    QComboBox* cost_formulas = nullptr;          // 组合框_成本公式
    QComboBox* sale_formulas = nullptr;          // 组合框_售价公式
    QPushButton* save_formulas_button = nullptr; // 按钮_保存公式
    QLineEdit* cost_edit = nullptr;              // 编辑框_计算成本
    QLineEdit* sale_edit = nullptr;              // 编辑框_计算售价
    QPushButton* help_button = nullptr;          // 按钮_计算说明
    QLineEdit* purchase_edit = nullptr;          // 编辑框_进价: what the supplier charges for the watch
    QGroupBox* compare_panel = nullptr;          // 分组框_对比详情
    PictureBox* compare_pictures[3] = {};        // 图片框_对比型号1 .. 3
    ReportList* compare_list = nullptr;          // 超级列表框_对比参数内容
    QLineEdit* update_link = nullptr;            // 编辑框_更新地址
    QTextEdit* latest_version = nullptr;         // 超级编辑框程序最新版本
    QTextEdit* parameter_names = nullptr;        // 超级编辑框参数名字
    QAction* update_log_action = nullptr;        // 更新日志
    QAction* guide_action = nullptr;             // 解释型号
    QAction* batch_action = nullptr;             // 批量计算
    QAction* picture_grid_action = nullptr;      // 批量查看多型号图片
    QAction* always_on_top_action = nullptr;     // 是否置顶
    QAction* calculator_action = nullptr;        // 开启计算成本
    QAction* price_history_action = nullptr;     // 查看价格历史
    // The model of the last lookup that found a record ("" before the first).
    std::string last_looked_up_model;
};

} // namespace vellora
