/*
 * A batch pricing window: the left side holds the model box, the not-found box and the buttons,
 * the right side a table over BatchListModel. run_batch_pricing walks the models in order; for
 * each row fill_batch_row writes the model and the purchase price, gets the record (through
 * RecordPrefetch, or fetched directly) and copies its fields into columns, and price_batch_row
 * then computes the price cells from the main window's formulas and rates. During a run set_busy
 * turns the buttons, the sort and view updates off and collects appended rows; process_run_events
 * repaints at most every kRunRepaintMs and lets pending events run, after which the window may
 * already be gone. The quote sheet fetches pictures on a bounded pool, takes each back on the GUI
 * thread and writes the sheet once none is still waiting.
 */
#include "batch/ui/batch_price_window.h"

#include "app/app_state.h"
#include "app/ui/named_widgets.h"
#include "app/ui/pending_events.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"
#include "batch/batch_row.h"
#include "batch/excel_export.h"
#include "batch/list_sorting.h"
#include "batch/record_prefetch.h"
#include "batch/ui/batch_list_table.h"
#include "catalogue/catalogue.h"
#include "net/cached_get.h"
#include "platform/platform.h"
#include "pricing/model_numbers.h"
#include "pricing/read_number.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>

namespace vellora {

namespace {

constexpr const char* kInstructions =
    "成本与售价的计算公式完全依照主界面当前选择的公式来算的。所以进行计算之前，请务必在主页面选择并编辑好你好依照的"
    "公式！\n\n点击右边结果，自动复制型号，可直接粘贴。\n";
constexpr const char* kModelsHint = "型号一行一个，剩下的不用解释了";
// The list repaints at most this often while a run fills it.
constexpr qint64 kRunRepaintMs = 50;
// The progress bar and 停止 stand in the band below the not-found list.
constexpr int kRunControlsGap = 4;
constexpr int kRunControlsHeight = 24;
constexpr int kStopButtonWidth = 54;
// Pictures of a quote sheet fetched at the same time.
constexpr int kQuotePictureConnections = 8;

// The designed width of each column.
constexpr int kColumnWidths[kBatchColumnCount] = {120, 50, 50, 50, 80, 50, 50, 50, 50, 50,
                                                  50,  50, 50, 50, 50, 50, 50, 50, 50, 80};

// Column widths set on opening for the first 15 columns; the rest keep their design.
constexpr int kOpeningWidthColumns = 15;
// Column 0 gets 80, columns 1 and 2 get 150, columns 3 to 14 get 100.
int opening_column_width(int column) {
    if (column == 0) {
        return 80;
    }
    return column <= 2 ? 150 : 100;
}

// Lines of a multi-line box: the box keeps its lines ended by "\n".
TextList box_lines(const QPlainTextEdit* box) {
    return split_text(std_text(box->toPlainText()), "\n");
}

} // namespace

BatchPriceWindow::BatchPriceWindow(QWidget* owner, const PriceInputs& inputs)
    : QWidget(owner, Qt::Window), inputs_(inputs) {
    // Named by the same ListRef the list model gets for its colour-table entry.
    setObjectName(qt_text(kBatchListRef.window));
    // Closing deletes the window, so every step that lets events run must check afterwards that it
    // still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString());
    // Designed place and size; lay_out_for_screen replaces them straight away.
    move(50, 50);
    resize(907, 693);
    build_controls();
    lay_out_for_screen();
}

BatchPriceWindow::~BatchPriceWindow() {
    // Picture jobs that have not started downloading see the flag and skip their download.
    if (quote_stop_) {
        quote_stop_->store(true);
    }
}

void BatchPriceWindow::build_controls() {
    instructions = make<QPlainTextEdit>(this, "编辑框1", 0, 8, 208, 88);
    instructions->setPlainText(qt_text(kInstructions));
    instructions->setEnabled(false);
    price_button = make_button(this, "按钮_查价", 15, 98, 72, 24, "批量查价");
    export_button = make_button(this, "按钮_导出数据", 99, 98, 96, 24, "导出核价数据");
    // Below 导出核价数据; the model list gives up its top 26 pixels for it.
    quote_button = make_button(this, "按钮_导出报价单", 99, 124, 96, 24, "导出报价单");
    models_edit = make<QPlainTextEdit>(this, "编辑框_查价型号", 0, 150, 208, 310);
    models_edit->setPlainText(qt_text(kModelsHint));
    // A pasted supplier's price stands after a tab: one stop behind the
    // longest model numbers keeps the prices in a column.
    models_edit->setTabStopDistance(models_edit->fontMetrics().horizontalAdvance(QStringLiteral("M0000000000000  ")));
    // A left press in the model box empties it (see eventFilter).
    models_edit->viewport()->installEventFilter(this);
    not_found_caption = make_label(this, "标签2", 28, 465, 136, 23, "没找到数据的型号");
    not_found_edit = make<QPlainTextEdit>(this, "编辑框_错误型号", 0, 491, 208, 40);

    list = make<QTableView>(this, kBatchListRef.control, 228, 23, 650, 560);
    // The window parents the model, so it lives as long as the window.
    rows = new BatchListModel(kBatchListRef, this);
    set_report_look(*list, rows->text_background_colour());
    list->setModel(rows);
    for (int column = 0; column < kBatchColumnCount; ++column) {
        set_designed_width(*list, column, kBatchColumnTitles[static_cast<std::size_t>(column)], kColumnWidths[column]);
    }
    // A left release in the list copies the selected row's model (see eventFilter).
    list->viewport()->installEventFilter(this);
    connect(list->horizontalHeader(), &QHeaderView::sectionClicked, this, &BatchPriceWindow::sort_by_column);

    parameters_edit = make<QPlainTextEdit>(this, "编辑框_批量查价参数", 432, 160, 144, 184);
    parameters_edit->setPlainText(qt_text(kBatchParameters));
    // The hidden box lists the record fields copied into each row; batch_parameter_column turns
    // each line and its position into a column.
    parameters_edit->hide();
    // Hidden label whose caption remembers the last sorted column for batch_column_sort.
    sort_memory = make_label(this, "标签1", 272, 304, 32, 32, "");
    sort_memory->hide();

    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("进度条_查价"));
    progress->setTextVisible(true);
    progress->hide();
    // Placed later by place_run_controls; shown only once a run starts.
    stop_button = make_button(this, "按钮_停止", 0, 0, kStopButtonWidth, kRunControlsHeight, "停止");
    stop_button->setEnabled(false);
    stop_button->hide();

    connect(price_button, &QPushButton::clicked, this, &BatchPriceWindow::run_batch_pricing);
    connect(stop_button, &QPushButton::clicked, this, &BatchPriceWindow::stop_run);
    connect(export_button, &QPushButton::clicked, this, &BatchPriceWindow::export_list);
    connect(quote_button, &QPushButton::clicked, this, &BatchPriceWindow::export_quote_sheet);
}

void BatchPriceWindow::lay_out_for_screen() {
    const ScreenSize screen = platform().screen_size();
    // The window takes the screen less 500 by 200 pixels: on 1920x1080 it is 1420x880 at x = (1920
    // - 1500) / 2 = 210.
    const int width = screen.width - 500;
    const int height = screen.height - 200;
    // On a screen narrower than 1500 pixels the designed place lies left of
    // the screen's edge and would hide the model list and its buttons.
    move(std::max(0, (screen.width - 1500) / 2), 50);
    resize(width, height);
    // Remembered so resizeEvent can tell this resize from one made by the user.
    opening_size_ = QSize(width, height);
    // The not-found box stretches to 40 pixels above the window's bottom edge; the run controls
    // then go below it.
    not_found_edit->resize(not_found_edit->width(), height - not_found_edit->y() - 40);
    list->resize(width - 150, height - 50);
    for (int column = 0; column < kOpeningWidthColumns; ++column) {
        list->setColumnWidth(column, opening_column_width(column));
    }
    place_run_controls();
}

void BatchPriceWindow::fit_to_window() {
    // The list grows to 10 pixels from the right edge; its height stays.
    list->resize(width() - list->x() - 10, list->height());
    not_found_edit->resize(not_found_edit->width(), height() - not_found_edit->y() - 40);
    place_run_controls();
}

void BatchPriceWindow::place_run_controls() {
    // bottom() is the box's last pixel row, so +1 is the first row under it. With the box at y 491
    // and 300 high: bottom 790, top 795; the bar is 208 - 54 - 4 = 150 wide.
    const int top = not_found_edit->geometry().bottom() + 1 + kRunControlsGap;
    const int bar_width = not_found_edit->width() - kStopButtonWidth - kRunControlsGap;
    progress->setGeometry(not_found_edit->x(), top, bar_width, kRunControlsHeight);
    stop_button->setGeometry(not_found_edit->x() + bar_width + kRunControlsGap, top, kStopButtonWidth,
                             kRunControlsHeight);
}

void BatchPriceWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The size the opening layout gave keeps the opening widths until the
    // window really changes size.
    if (!resized_since_opening_ && event->size() == opening_size_) {
        return;
    }
    resized_since_opening_ = true;
    fit_to_window();
}

bool BatchPriceWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && watched == models_edit->viewport() &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Any left press clears the box, hint or typed models alike.
        models_edit->clear();
    } else if (event->type() == QEvent::MouseButtonRelease && watched == list->viewport() &&
               static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        copy_selected_model();
    }
    // The base returns false, so the press and release still reach the box and the list.
    return QWidget::eventFilter(watched, event);
}

void BatchPriceWindow::closeEvent(QCloseEvent* event) {
    // A run in progress stops at its next check instead of pricing more rows of a closing window.
    stop_run();
    close_requested_ = true;
    QWidget::closeEvent(event);
}

void BatchPriceWindow::stop_run() {
    if (!busy_) {
        return;
    }
    // The flag only asks; the run's loop checks it between rows.
    stop_requested_ = true;
    stop_button->setEnabled(false);
    if (prefetch_) {
        // No fetch starts beyond the model now being priced; this one and those before it still
        // arrive.
        prefetch_->stop_after(static_cast<std::size_t>(current_row_));
    }
}

void BatchPriceWindow::set_busy(bool busy) {
    busy_ = busy;
    price_button->setEnabled(!busy);
    export_button->setEnabled(!busy);
    quote_button->setEnabled(!busy);
    stop_button->setEnabled(busy);
    // Sorting moves rows, which would break the run's writing by row position.
    list->horizontalHeader()->setSectionsClickable(!busy);
    // During a run the list repaints, and shows the rows appended, only when
    // process_run_events lets it.
    list->setUpdatesEnabled(!busy);
    // Rows appended during the run wait for show_collected_rows; leaving busy shows them all.
    rows->collect_appended_rows(busy);
}

void BatchPriceWindow::show_progress(int done) {
    const int total = static_cast<int>(run_models_.size());
    const double seconds = static_cast<double>(run_clock_.elapsed()) / 1000.0;
    // Items per second; zero until any time has passed.
    const double rate = seconds > 0 ? done / seconds : 0.0;
    // An empty list gets range 0..1 at value 1, so the bar shows full instead of an empty range.
    progress->setRange(0, std::max(total, 1));
    progress->setValue(total == 0 ? 1 : done);
    progress->setFormat(QStringLiteral("%1/%2  %3 个/秒").arg(done).arg(total).arg(rate, 0, 'f', 1));
}

void BatchPriceWindow::show_run_so_far() {
    // current_row_ counts the rows finished so far.
    show_progress(current_row_);
    rows->show_collected_rows();
    // Updates come back on so the view repaints with the rows just shown.
    list->setUpdatesEnabled(true);
}

bool BatchPriceWindow::process_run_events() {
    // let_pending_events_run may close and so delete the window; the guard notices.
    const QPointer<BatchPriceWindow> self(this);
    const bool repaint = since_repaint_.elapsed() >= kRunRepaintMs;
    if (repaint) {
        show_run_so_far();
        since_repaint_.restart();
    }
    let_pending_events_run();
    if (!self) {
        return false;
    }
    // Updates go off again after the repaint only while a run still holds the window busy.
    if (repaint && busy_) {
        list->setUpdatesEnabled(false);
    }
    return true;
}

void BatchPriceWindow::run_batch_pricing() {
    if (busy_) {
        return;
    }
    stop_requested_ = false;
    set_busy(true);
    // The box is rewritten with the cleaned list, so it shows exactly what is priced.
    models_edit->setPlainText(qt_text(clean_priced_model_list(std_text(models_edit->toPlainText()))));
    run_models_.clear();
    run_prices_.clear();
    for (const std::string& line : box_lines(models_edit)) {
        // Each line gives a model and an optional pasted price; the two vectors stay parallel,
        // indexed by row.
        PricedModel priced = split_priced_model(line);
        run_models_.push_back(std::move(priced.model));
        run_prices_.push_back(std::move(priced.price));
    }
    // The hidden parameter list cannot change during a run: it is read once.
    run_parameters_ = box_lines(parameters_edit);
    const int count = static_cast<int>(run_models_.size());
    // Without prefetch connections, each row fetches its record itself in look_up_run_model.
    if (prefetch_connections_ > 0) {
        prefetch_ = std::make_unique<RecordPrefetch>(run_models_, prefetch_connections_, prefetch_most_connections_);
    }
    run_clock_.start();
    since_repaint_.start();
    current_row_ = 0;
    show_progress(0);
    progress->show();
    stop_button->show();
    // i is one-based, row zero-based; the loop ends early once the run is ending.
    for (int i = 1; i <= count && !run_ending(); ++i) {
        const int row = i - 1;
        current_row_ = row;
        // An existing row with an as-read model is reused; otherwise a new row is appended.
        if (row >= rows->row_count() || rows->cell_text(row, kBatchModelAsRead).empty()) {
            rows->append_row();
        }
        if (!fill_batch_row(i)) {
            // The window is gone: return at once without touching any member.
            return;
        }
        price_batch_row(i);
        // The row is done, so current_row_ now counts it.
        current_row_ = i;
    }
    // Dropping the prefetch starts no further fetch and never waits.
    prefetch_.reset();
    rows->number_rows();
    // Numbers and stripes are applied once, after the last row.
    rows->set_row_stripes(*this, kColourSilver, kColourGreen);
    show_offline_row_count();
    show_progress(current_row_);
    set_busy(false);
}

bool BatchPriceWindow::look_up_run_model(int i, CatalogueAnswer& answer) {
    const QPointer<BatchPriceWindow> self(this);
    // Rows are one-based here; the model lists are zero-based.
    const std::size_t index = static_cast<std::size_t>(i) - 1;
    if (!prefetch_) {
        // Pending events run before each brand request.
        answer = fetch_record(run_models_[index], let_pending_events_run);
        return !self.isNull();
    }
    // This model goes out first; events run as before any lookup; then, unless
    // the run is ending, the rest of the list is fetched ahead.
    prefetch_->request_through(index);
    if (!process_run_events()) {
        return false;
    }
    if (!run_ending()) {
        // Every remaining model may now be fetched ahead.
        prefetch_->request_through(run_models_.size() - 1);
    }
    // Often already there, fetched ahead while earlier rows were priced.
    std::optional<CatalogueAnswer> arrived = prefetch_->answer(index);
    if (!arrived) {
        // Input runs while the row waits for its record, so 停止 works, as
        // events already ran at this point of the run.
        // A long wait shows the list as it stands (nothing changes meanwhile).
        QTimer repaint;
        repaint.setSingleShot(true);
        connect(&repaint, &QTimer::timeout, this, [this] {
            if (!list->updatesEnabled()) {
                show_run_so_far();
            }
        });
        // Fires after what remains of kRunRepaintMs since the last repaint: 20 ms elapsed gives a
        // 30 ms timer, so a longer wait shows the list once.
        repaint.start(static_cast<int>(std::max<qint64>(0, kRunRepaintMs - since_repaint_.elapsed())));
        wait_with_events(prefetch_->arrival(index), true, this);
        if (!self) {
            return false;
        }
        // If the timer's repaint turned updates back on, they go off again and the repaint clock
        // restarts.
        if (busy_ && list->updatesEnabled()) {
            since_repaint_.restart();
            list->setUpdatesEnabled(false);
        }
        arrived = prefetch_->answer(index);
        if (!arrived) {
            // The prefetch ended without it (it never does while its run lasts).
            arrived = fetch_record(run_models_[index], let_pending_events_run);
        }
    }
    answer = std::move(*arrived);
    return true;
}

bool BatchPriceWindow::fill_batch_row(int i) {
    const int row = i - 1;
    const std::string& model = run_models_[static_cast<std::size_t>(row)];
    // Written before the lookup, so a row whose record is not found still shows its model and
    // purchase price.
    rows->set_cell_text(row, kBatchModelAsRead, model);
    rows->set_cell(row, kBatchPurchase, batch_purchase_cell(run_prices_[static_cast<std::size_t>(row)]));
    // Pending events run before the record comes: the window may be gone afterwards.
    CatalogueAnswer answer;
    if (!look_up_run_model(i, answer)) {
        return false;
    }
    // A row priced from the offline cache says when its data was received.
    rows->set_offline_note(row, answer.found() ? offline_data_text(answer.cached_at) : std::string());
    // The picture address travels with the row for the quote sheet.
    rows->set_picture(row, answer.found() ? record_field_value(answer.text, "图片") : std::string());
    for (std::size_t j = 0; j < run_parameters_.size(); ++j) {
        const std::string& name = run_parameters_[j];
        // The parameter's one-based position and its name pick the column; a negative result means
        // it has no column.
        const int column = batch_parameter_column(static_cast<int>(j) + 1, name);
        if (column >= 0) {
            rows->set_cell_text(row, column, record_field_value(answer.text, name));
        }
    }
    // A row whose model cell stays empty had no record: its model is added to the end of the
    // not-found box and the row gets no rates.
    if (rows->cell_text(row, kBatchModel).empty()) {
        QTextCursor end(not_found_edit->document());
        end.movePosition(QTextCursor::End);
        end.insertText(qt_text(model) + QStringLiteral("\n"));
        return true;
    }
    // Let the list show the new row before the rates are written.
    if (!process_run_events()) {
        return false;
    }
    // Rates are read for each row, so a change in the main window during the run reaches the rows
    // after it.
    RateTexts rates = inputs_.rates();
    rows->set_cell_text(row, kBatchEuroRate, std::move(rates.euro));
    rows->set_cell_text(row, kBatchUsDollarRate, std::move(rates.us_dollar));
    rows->set_cell_text(row, kBatchHkDollarRate, std::move(rates.hk_dollar));
    return true;
}

void BatchPriceWindow::show_offline_row_count() {
    int offline_rows = 0;
    for (int row = 0; row < rows->row_count(); ++row) {
        // Counts every row with an offline note, shown or not.
        offline_rows += rows->row(row).offline_note.empty() ? 0 : 1;
    }
    // With no offline rows the title is empty.
    setWindowTitle(offline_rows == 0 ? QString() : QStringLiteral("（%1 行来自离线数据）").arg(offline_rows));
}

void BatchPriceWindow::price_batch_row(int i) {
    const int row = i - 1;
    // The formulas are read when the row is priced, not once per run.
    const CurrentFormulas formulas = inputs_.formulas();
    rows->set_price_cells(
        row, batch_price_cells(formulas.cost, formulas.sale, batch_row_prices(rows->row(row)), inputs_.rates()));
}

void BatchPriceWindow::sort_by_column(int column) {
    if (busy_) {
        return;
    }
    // batch_column_sort also updates the click count kept in the app state.
    const ColumnSort sort = batch_column_sort(std_text(sort_memory->text()), column, app_state().batch_sort_clicks);
    sort_memory->setText(qt_text(sort.label_caption));
    // With updates off, the view repaints once after the whole sort.
    list->setUpdatesEnabled(false);
    sort_list_view(*rows, sort.column, sort.compare_as_text, sort.ascending);
    list->setUpdatesEnabled(true);
}

void BatchPriceWindow::export_list() {
    // The texts are read and written in one go, without letting events run in
    // between, so nothing can change the list while it is exported.
    if (!busy_) {
        export_batch_list(rows->texts());
    }
}

void BatchPriceWindow::export_quote_sheet() {
    if (busy_) {
        return;
    }
    quote_rows_.clear();
    std::vector<std::string> addresses;
    for (int r = 0; r < rows->row_count(); ++r) {
        const BatchRow& row = rows->row(r);
        // Rows without a model are left out of the quote sheet.
        if (row.text(kBatchModel).empty()) {
            continue;
        }
        const std::string& renminbi = row.text(kBatchRenminbi);
        quote_rows_.push_back({row.text(kBatchModel), row.text(kBatchBrand),
                               trim_text(renminbi).empty() ? std::nullopt : std::optional(read_number(renminbi)),
                               row.cells[kBatchSale].value, std::string()});
        // addresses stays parallel to quote_rows_, so index i names the same row in both.
        addresses.push_back(row.picture);
    }
    set_busy(true);
    // No run fills the list, so it repaints normally; 停止 stays off as picture fetching has no stop
    // button.
    list->setUpdatesEnabled(true);
    stop_button->setEnabled(false);
    quote_pictures_waiting_ = quote_rows_.size();
    progress->setRange(0, std::max<int>(static_cast<int>(quote_rows_.size()), 1));
    progress->setValue(0);
    progress->setFormat(QStringLiteral("图片 %v/%m"));
    progress->show();
    // No rows to fetch pictures for: the sheet is written at once.
    if (quote_pictures_waiting_ == 0) {
        finish_quote_sheet();
        return;
    }
    quote_stop_ = std::make_shared<std::atomic<bool>>(false);
    QThreadPool& pool = bounded_pool("quote sheet", kQuotePictureConnections);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Each job holds its own index and copy of the address; the stop flag is shared by every
        // job.
        pool.start([guard = QPointer<QObject>(this), this, stop = quote_stop_, i, address = addresses[i]] {
            std::string picture =
                address.empty() || stop->load() ? std::string() : quote_picture(platform().http_get(address));
            call_on_gui_thread(guard, [this, i, picture = std::move(picture)]() mutable {
                quote_picture_arrived(i, std::move(picture));
            });
        });
    }
}

void BatchPriceWindow::quote_picture_arrived(std::size_t index, std::string picture) {
    // Once the sheet is written quote_rows_ is empty and quote_pictures_waiting_ is 0, so late
    // arrivals are dropped here.
    if (index >= quote_rows_.size() || quote_pictures_waiting_ == 0) {
        return;
    }
    quote_rows_[index].picture = std::move(picture);
    --quote_pictures_waiting_;
    // Counts arrived pictures: 5 rows with 2 waiting shows 3.
    progress->setValue(static_cast<int>(quote_rows_.size() - quote_pictures_waiting_));
    if (quote_pictures_waiting_ == 0) {
        finish_quote_sheet();
    }
}

void BatchPriceWindow::finish_quote_sheet() {
    if (quote_stop_) {
        // Jobs that have not yet downloaded skip their download.
        quote_stop_->store(true);
    }
    const std::string path = new_export_path("报价单.xlsx");
    const bool written = write_quote_sheet(quote_rows_, path);
    quote_rows_.clear();
    set_busy(false);
    platform().message_box(this, (written ? "报价单已保存到：\n" : "报价单没能保存到：\n") + path, kDefaultMessageTitle,
                           written ? kMessageStylePlain : kMessageStyleWarning);
}

void BatchPriceWindow::copy_selected_model() {
    // Only the first selected row is copied.
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        return;
    }
    const std::string model = rows->cell_text(selected.first().row(), kBatchModel);
    if (model.empty()) {
        return;
    }
    platform().message_box(this, "当前行型号：【 " + model + " 】已经复制到粘贴板，直接粘贴就可以了。",
                           kDefaultMessageTitle, kMessageStylePlain);
    platform().set_clipboard_text(model);
}

BatchPriceWindow* open_batch_price_window(QWidget* owner, const PriceInputs& inputs) {
    // The window deletes itself when closed, so the returned pointer is valid only until then.
    auto* window = new BatchPriceWindow(owner, inputs);
    window->show();
    return window;
}

} // namespace vellora
