// MainWindow: the start-up window that lives for the whole run. It carries
// the lookup, the detail text and picture, the guide prices, the exchange
// rates, the calculator panel, the comparison panel, the status bar and the
// menu. Every control is a child with its control name as objectName.
#pragma once

#include "app/settings.h"

#include <QMainWindow>

#include <optional>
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
struct LocalDateTime;
class ReportList;

// The version of this program, as a number and as shown.
inline constexpr double kProgramVersion = 5.31;
inline constexpr const char* kProgramVersionText = "5.31";
inline constexpr int kComparisonRows = 41;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The created handler: runs its steps in order. Returns false when the
    // program was ended from inside it (a newer version exists).
    bool run_created_handler();

    // The created handler's first look of the detail box: its font (face and
    // size for the screen), as the program shows the service's texts in it.
    void apply_detail_font();

    // The batch-calculation gate: true when the user may open the batch window.
    bool pass_batch_calculation_gate();
    // The two formula lists as the combo boxes hold them.
    FormulaLists formula_lists() const;

    // The status-bar part (0 to 4).
    QLabel* status_part(int part) const;
    // Status-bar part 4: when the data shown was received, if it came from
    // the offline cache; empty when it came from the service.
    void show_offline_data(const std::optional<LocalDateTime>& received);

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

signals:
    // "批量计算" passed the gate: the batch price window is to be opened.
    void batch_window_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void build_calculator_panel();
    void build_comparison_panel();
    void build_status_bar();
    void build_menu();
    void fit_mode_switch(QGroupBox* mode_group);
    void convert_captions();
    void show_disclaimer_or_hidden_mode();
    void fill_parameter_name_column();
    // Starts the exchange-rate worker; its results reach the rate boxes through queued calls.
    void start_exchange_rate_worker();
    void apply_visibility_rule();
    void switch_to_compare_mode();
    void toggle_always_on_top();
    void toggle_calculator_panel();
    // "查看价格历史": the history of the last model looked up.
    void open_price_history();
    void tick_clock();

    QLabel* status_parts_[5] = {};
    bool settings_saved_ = false;
};

} // namespace vellora
