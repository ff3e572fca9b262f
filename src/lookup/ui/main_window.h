// MainWindow: the start-up window that lives for the whole run. It carries
// the lookup, the detail text and picture, the guide prices, the exchange
// rates, the calculator panel, the comparison panel, the status bar and the
// menu. Every control is a child with its control name as objectName.
#pragma once

#include "app/settings.h"
#include "batch/price_inputs.h"
#include "lookup/ui/main_window_controls.h"
#include "pricing/price_variables.h"

#include <QMainWindow>

#include <array>
#include <optional>
#include <string>

class QGroupBox;
class QLabel;

namespace vellora {

struct LocalDateTime;

// The version of this program, as a number and as shown.
inline constexpr double kProgramVersion = 5.31;
inline constexpr const char* kProgramVersionText = "5.31";

class MainWindow : public QMainWindow, public PriceInputs, private MainWindowControls {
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

    // The four exchange-rate boxes.
    RateTexts rates() const override;
    // The cost and sale formula boxes.
    CurrentFormulas formulas() const override;
    // The four guide-price labels, and the 进价 box's price as read_price reads it ("" when none).
    PriceTexts guide_prices() const;
    // The model of the last lookup that found a record ("" before the first).
    const std::string& current_model() const { return last_looked_up_model; }
    // Tooltips of the guide-price labels 人民币, 欧元, 港币 and 美元, in this order.
    void set_guide_price_tips(const std::array<std::string, 4>& tips);

signals:
    // "批量计算" passed the gate: the batch price window is to be opened.
    void batch_window_requested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class MainWindowPanels;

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
