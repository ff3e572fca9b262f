// BatchPriceWindow: prices a pasted list of model numbers in one run. Every
// model is looked up in the catalogue; its fields and the cost, sale price,
// profit, margin and discount ratios computed with the current formulas and
// exchange rates of the window that opened it fill one row of the result list. The list sorts
// by a clicked column, copies a clicked row's model and exports to a workbook.
// A modeless window owned by MainWindow; closing it discards its contents.
//
// A run fetches its models' records ahead, several at a time, and fills the
// rows strictly in list order on the GUI thread. While it runs, a progress
// bar below the not-found list shows how far it got, and 停止 ends it after
// the current row. The list repaints at most every 50 ms during a run.
#pragma once

#include "app/list_colours.h"
#include "batch/excel_export.h"
#include "batch/price_inputs.h"
#include "batch/record_prefetch.h"
#include "catalogue/catalogue.h"
#include "text/text_util.h"
#include "workers/async_task.h"

#include <QElapsedTimer>
#include <QSize>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QCloseEvent;
class QEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QTableView;

namespace vellora {

class BatchListModel;

// The batch list as the colour table knows it.
inline const ListRef kBatchListRef{"BatchPriceWindow", "超级列表框1"};

class BatchPriceWindow : public QWidget {
    Q_OBJECT
public:
    // Builds the controls and lays the window out for the screen. owner is
    // the window it belongs to; inputs (the owner's, outliving this window)
    // give the formulas and exchange rates every row uses.
    BatchPriceWindow(QWidget* owner, const PriceInputs& inputs);
    ~BatchPriceWindow() override;

    // 按钮_查价: cleans and splits the model list, looks up and prices every
    // model, then numbers and stripes the whole list. Returns early, without
    // touching the window again, when the window was destroyed during the run.
    // Closing the window or pressing 停止 ends the run after the current row.
    void run_batch_pricing();
    // 停止: the running batch ends after the current row.
    void stop_run();
    // How many records a run fetches at the same time, whatever the service
    // allows; 0 looks each model up only when its row is filled, one after the
    // other. By default a run starts with kDefaultPrefetchConnections and
    // follows the service's allowance up to kMaxPrefetchConnections.
    void set_prefetch_connections(std::size_t connections) {
        prefetch_connections_ = connections;
        prefetch_most_connections_ = connections;
    }
    // Looks up model i (one-based) of the run into row i - 1: its lookup
    // columns, the rates for a found model, the not-found list otherwise.
    // False when the window was destroyed while events were processed.
    bool fill_batch_row(int i);
    // Computes columns 8 to 13 of row i - 1 with the current formulas and rates.
    void price_batch_row(int i);
    // A click on the header of column x: sorts the list by it (same column
    // again: the other direction).
    void sort_by_column(int column);
    // 按钮_导出数据: writes the list as it stands into a workbook and opens its
    // folder. Does nothing while a run is under way.
    void export_list();
    // 导出报价单: a quote sheet of the found models as the list stands, with
    // their pictures. The pictures are fetched on worker threads while the
    // progress bar counts them; the workbook is written when the last one has
    // arrived, and a message says where it went. Does nothing while a run or
    // another export is under way.
    void export_quote_sheet();
    // A click into the list: copies the selected row's 型号, after saying so.
    void copy_selected_model();

    // True while a run or a quote sheet's export is under way: the buttons
    // and sorting are off then.
    bool busy() const { return busy_; }

    QPlainTextEdit* instructions = nullptr;    // 编辑框1
    QPushButton* price_button = nullptr;       // 按钮_查价
    QPushButton* export_button = nullptr;      // 按钮_导出数据
    QPlainTextEdit* models_edit = nullptr;     // 编辑框_查价型号
    QLabel* not_found_caption = nullptr;       // 标签2
    QPlainTextEdit* not_found_edit = nullptr;  // 编辑框_错误型号
    QTableView* list = nullptr;                // 超级列表框1
    BatchListModel* rows = nullptr;            // the rows 超级列表框1 shows
    QPlainTextEdit* parameters_edit = nullptr; // 编辑框_批量查价参数
    QLabel* sort_memory = nullptr;             // 标签1
    QProgressBar* progress = nullptr;          // done/total and models per second of a run
    QPushButton* stop_button = nullptr;        // 停止
    QPushButton* quote_button = nullptr;       // 按钮_导出报价单

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_controls();
    void lay_out_for_screen();
    void fit_to_window();
    void set_busy(bool busy);
    void place_run_controls();
    // The record of the run's model i (one-based). Pending events run first,
    // as before any lookup. False when the window was destroyed meanwhile.
    bool look_up_run_model(int i, CatalogueAnswer& answer);
    // Lets pending events run; the list repaints only when it has not for 50 ms.
    // False when the window was destroyed meanwhile.
    bool process_run_events();
    // Shows the progress and the list as they stand, the rows appended so far included.
    void show_run_so_far();
    void show_progress(int done);
    // The title: empty, or how many rows of the list were priced from the
    // offline cache (their 编号 cells carry the data's time as tooltip).
    void show_offline_row_count();
    bool run_ending() const { return close_requested_ || stop_requested_; }
    // One picture of the quote sheet under way has arrived (or failed: "").
    void quote_picture_arrived(std::size_t index, std::string picture);
    void finish_quote_sheet();

    const PriceInputs& inputs_;
    // The run's model list and parameter list; only a run reads them.
    TextList run_models_;
    TextList run_prices_; // each model's pasted second cell, "" when none
    TextList run_parameters_;
    std::unique_ptr<RecordPrefetch> prefetch_;
    // The quote sheet under way: its rows, the pictures still to come, and
    // the stop flag of the downloads (set when the sheet or the window ends).
    std::vector<QuoteRow> quote_rows_;
    std::size_t quote_pictures_waiting_ = 0;
    StopFlag quote_stop_;
    std::size_t prefetch_connections_ = kDefaultPrefetchConnections;
    std::size_t prefetch_most_connections_ = kMaxPrefetchConnections;
    int current_row_ = 0;
    QElapsedTimer run_clock_;
    QElapsedTimer since_repaint_;
    QSize opening_size_;
    bool resized_since_opening_ = false;
    bool busy_ = false;
    bool close_requested_ = false;
    bool stop_requested_ = false;
};

// Opens a new batch window, modeless, owned by owner, pricing with inputs.
BatchPriceWindow* open_batch_price_window(QWidget* owner, const PriceInputs& inputs);

} // namespace vellora
