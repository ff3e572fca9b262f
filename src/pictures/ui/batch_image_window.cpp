/*
 * Shows the catalogue pictures of a list of models in a screen-wide grid of picture boxes, each
 * with a caption below it. build_picture_grid sizes the grid from 编辑框_图片宽度 and stores its cells
 * row-major in app_state().picture_grid. show_model_pictures starts one pool job per listed model,
 * up to the grid's capacity. Each job (load_grid_picture) looks the model up, downloads and fits
 * its picture off the GUI thread, then queues its caption and picture back to the GUI thread.
 * There owned_cell drops any result whose stop flag was set or no longer belongs to the cell.
 * loading_ holds the flags of jobs still under way, and their count is shown in the title.
 */
#include "pictures/ui/batch_image_window.h"

#include "app/app_state.h"
#include "app/language.h"
#include "app/ui/named_widgets.h"
#include "app/ui/qt_text.h"
#include "catalogue/catalogue.h"
#include "pictures/picture_decoder.h"
#include "pictures/ui/picture_box.h"
#include "pictures/ui/picture_zoom_window.h"
#include "platform/platform.h"
#include "pricing/decimal_scan.h"
#include "pricing/formula_engine.h"
#include "pricing/model_numbers.h"
#include "text/text_util.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellora {

namespace {

constexpr const char* kWindowCaption = "图片展示窗口  点击图片查看大图，点击图片下面的型号自动复制";
// Added to the title while pictures are loading, after their count.
constexpr const char* kLoadingCaption = " 张图片正在加载";
// Starting text of the model list; a left press on the list's viewport clears it (eventFilter).
constexpr const char* kModelsHint = "型号一行一个，剩下的不解释！";
// Caption each new cell copies from caption_template; it stays until a job finds the model in the
// catalogue.
constexpr const char* kEmptyCaption = "展示型号";
// Shown by reset_window and show_model_pictures when width_is_acceptable fails.
constexpr const char* kTooNarrow = "不要为难我，设置个靠谱的宽度可好？小于50像素的图，你确定你能看得到？";
// Qt's plain-text boxes separate their lines with "\n".
constexpr const char* kLineBreak = "\n";
// Together with kTolerance, width_is_acceptable accepts any width of at least 50 - 1e-7.
constexpr double kMinimumWidth = 50;
constexpr double kTolerance = 1e-7;
// After a reset, show_button stays disabled this long; reset_pause_ re-enables it.
constexpr int kResetPauseMs = 500;
// Room the grid leaves: the controls' column on the left, a margin below.
constexpr int kGridLeftMargin = 120;
constexpr int kGridBottomMargin = 35;
// Gaps between cells: beside a picture, and below it (its caption).
constexpr int kColumnGap = 10;
// The caption sits 1 pixel below its picture and is 20 high by default, so it fits inside this
// 25-pixel gap.
constexpr int kRowGap = 25;

// Cells keep their controls as opaque WindowRef handles; this turns one back into the QWidget it
// was made from.
QWidget* widget_of(WindowRef ref) {
    return static_cast<QWidget*>(ref);
}

// How many cells of size step fit into room; none when either is not positive.
std::int32_t cells_fitting(std::int64_t room, std::int64_t step) {
    // room falls to 0 or below when the window is no wider than the 120-pixel control column; step
    // does when the entered width is -10 or less.
    if (room <= 0 || step <= 0) {
        return 0;
    }
    // Example: room 1800 and step 310 give 5. The result is clamped so that it fits grid_columns
    // and grid_rows.
    return static_cast<std::int32_t>(std::min<std::int64_t>(room / step, std::numeric_limits<std::int32_t>::max()));
}

// The picture width to suggest for count models: the first of 340, 330, ...,
// 0 whose grid holds them all, less 10; 0 when none does. This estimate uses
// the whole window height, unlike the grid itself.
int suggested_width(int window_width, int window_height, std::size_t count) {
    // Example: a 1920 x 1050 window and 20 models. 340 gives 5 columns x 2 rows; 300 gives 5 x 3;
    // 240 gives 7 columns (1800/250) x 3 rows (1050/265) = 21, which holds all 20, so the
    // suggestion is 230.
    for (int i = 1; i <= 35; ++i) {
        const int candidate = (35 - i) * 10;
        const double columns =
            std::floor(static_cast<double>(window_width - kGridLeftMargin) / (candidate + kColumnGap));
        const double rows = std::floor(static_cast<double>(window_height) / (candidate + kRowGap));
        // columns and rows are whole numbers, so the tolerance only absorbs rounding in the
        // comparison.
        if (columns * rows >= static_cast<double>(count) - kTolerance) {
            return candidate - 10;
        }
    }
    return 0;
}

std::string capacity_message(std::size_t count, std::int64_t capacity, int suggestion) {
    return "你一共复制过来 " + format_int(static_cast<long long>(count)) + " 个型号，当前显示器最多可显示 " +
           format_int(capacity) +
           " 个型号的图片。\r\n你有3种方式解决这个提示：\r\n1、减少查询的数量；\r\n2、修改左上角的图片宽度，然后点击"
           "重置窗体；\r\n3、换一个更大分辨率的显示器！\r\n如果非要全部显示完全的话，建议图片宽度是： " +
           format_int(suggestion);
}

// Cell k while the job with this stop flag still owns it and was not
// stopped; null otherwise (the grid was torn down or the cell taken over).
PictureGridCell* owned_cell(std::int32_t k, const StopFlag& stop) {
    // The stop flag is checked before anything else, so a stopped job writes nothing;
    // app_state_exists covers callbacks that arrive once the state is gone.
    if (stop->load() || !app_state_exists()) {
        return nullptr;
    }
    std::vector<PictureGridCell>& grid = app_state().picture_grid;
    // k is 1-based; a rebuilt grid can be smaller than the one the job started on.
    if (k < 1 || static_cast<std::size_t>(k) > grid.size()) {
        return nullptr;
    }
    PictureGridCell& cell = grid[static_cast<std::size_t>(k) - 1];
    // The shared_ptr is compared by identity: a rebuilt cell starts with a null flag, and a
    // restarted job gets a new flag, so an older job's results are dropped.
    return cell.worker_stop == stop ? &cell : nullptr;
}

// The picture decoded and brought to the size that fits side x side with its
// aspect ratio kept (reduced while it is decoded, so a huge picture never
// stands whole in memory), in the premultiplied format the screen is drawn in, so
// that a picture box paints it as it is, without converting or scaling it
// (Qt would do either on its own thread pool). Reduced, each pixel is the
// alpha-weighted average of the block of picture pixels it covers; enlarged,
// each picture pixel is repeated.
QImage fitted_picture(const std::string& bytes, int side) {
    // The target side goes to the decoder as well, so it can reduce while decoding; std::max keeps
    // a zero or negative side at 1.
    const RgbaImage picture = decode_picture(bytes, std::max(side, 1), std::max(side, 1));
    if (picture.empty()) {
        return QImage();
    }
    const double limit = std::max(side, 1);
    // Example: an 800x600 picture with side 300 gives a scale of min(0.375, 0.5) = 0.375, so
    // 300x225.
    const double scale = std::min(limit / picture.width, limit / picture.height);
    // Rounding could leave 0 or overshoot; the clamp keeps each side between 1 and side.
    const int width = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, static_cast<int>(limit));
    const int height = std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, static_cast<int>(limit));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // Maps target index to the first source index, floored, in 64-bit so index*source cannot
    // overflow. Example: source 800, target 300 gives blocks [0,2), [2,5), [5,8).
    const auto block_start = [](int index, int source, int target) {
        return static_cast<int>(static_cast<std::int64_t>(index) * source / target);
    };
    for (int y = 0; y < height; ++y) {
        const int top = block_start(y, picture.height, height);
        // When enlarging, neighbouring indices map to the same row. Example: source 100, target
        // 300 gives 0 for both y=0 and y=1. The max keeps one row, so each source row is repeated.
        const int bottom = std::max(top + 1, block_start(y + 1, picture.height, height));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int left = block_start(x, picture.width, width);
            const int right = std::max(left + 1, block_start(x + 1, picture.width, width));
            std::uint64_t weighted[3] = {0, 0, 0};
            std::uint64_t alpha = 0;
            for (int v = top; v < bottom; ++v) {
                const std::uint8_t* in =
                    picture.pixels.data() + (static_cast<std::size_t>(v) * picture.width + left) * 4;
                for (int u = left; u < right; ++u, in += 4) {
                    for (int c = 0; c < 3; ++c) {
                        // Colour is summed weighted by alpha, so transparent pixels add no colour
                        // to the average.
                        weighted[c] += static_cast<std::uint64_t>(in[c]) * in[3];
                    }
                    alpha += in[3];
                }
            }
            const std::uint64_t count = static_cast<std::uint64_t>(bottom - top) * (right - left);
            // Average alpha, rounded to nearest by adding count/2 before dividing.
            const int a = static_cast<int>((alpha + count / 2) / count);
            int premultiplied[3];
            for (int c = 0; c < 3; ++c) {
                // Each channel is sum(c*a)/(count*255), rounded, which is the premultiplied value.
                // Example: one pixel with red 255 and alpha 128 gives (32640+127)/255 = 128. The
                // min keeps each channel no larger than alpha, as the premultiplied format
                // requires.
                premultiplied[c] = std::min(a, static_cast<int>((weighted[c] + count * 255 / 2) / (count * 255)));
            }
            out[x] = qRgba(premultiplied[0], premultiplied[1], premultiplied[2], a);
        }
    }
    return image;
}

} // namespace

// The named pool from bounded_pool, limited to kMaxGridJobs.
QThreadPool& picture_grid_pool() {
    return bounded_pool("picture grid", static_cast<int>(kMaxGridJobs));
}

// build_controls must come first: the created handler reads and resizes the controls it makes. The
// 380x250 geometry is then replaced by the full screen.
BatchImageWindow::BatchImageWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("BatchImageWindow"));
    setWindowTitle(qt_text(kWindowCaption));
    move(50, 50);
    resize(380, 250);
    build_controls();
    run_created_handler();
}

// The zoom window is deleted first so that its destructor stops 时钟1. Clearing the grid sets every
// job's stop flag; running jobs are not waited for.
BatchImageWindow::~BatchImageWindow() {
    delete zoom_.data();
    clear_picture_grid();
}

void BatchImageWindow::build_controls() {
    width_caption = make_label(this, "标签1", 3, 9, 64, 16, "图片宽度：");
    width_edit = make<QLineEdit>(this, "编辑框_图片宽度", 71, 6, 38, 24);
    width_edit->setText(QStringLiteral("300"));
    reset_button = make_button(this, "按钮_重置窗体", 3, 35, 62, 24, "重置窗体");
    show_button = make_button(this, "按钮_生成图片", 3, 62, 110, 24, "生成图片");
    // Stays disabled until run_created_handler has built the first grid.
    show_button->setEnabled(false);
    models_edit = make<QPlainTextEdit>(this, "编辑框_看图型号列表", 3, 89, 110, 184);
    models_edit->setPlainText(qt_text(kModelsHint));
    // QPlainTextEdit receives mouse presses on its viewport, so the filter goes there rather than
    // on the edit.
    models_edit->viewport()->installEventFilter(this);
    // Templates only: each grid cell copies their object name, position and caption text, and the
    // templates are then hidden.
    picture_template = make<PictureBox>(this, "图片框_多图图片", 120, 0, 100, 100);
    caption_template = make_label(this, "标签_多图型号", 120, 100, 100, 20, kEmptyCaption);

    // Shared with every PictureZoomWindow, which starts it on opening and stops it when it closes.
    zoom_timer = new QTimer(this);
    zoom_timer->setObjectName(qt_text("时钟1"));
    reset_pause_ = new QTimer(this);
    reset_pause_->setSingleShot(true);
    reset_pause_->setInterval(kResetPauseMs);

    connect(reset_button, &QPushButton::clicked, this, &BatchImageWindow::reset_window);
    connect(show_button, &QPushButton::clicked, this, &BatchImageWindow::show_model_pictures);
    connect(zoom_timer, &QTimer::timeout, this, &BatchImageWindow::zoom_timer_tick);
    connect(reset_pause_, &QTimer::timeout, show_button, [this] { show_button->setEnabled(true); });
}

void BatchImageWindow::run_created_handler() {
    models_edit->setPlainText(qt_text(shown_text(std_text(models_edit->toPlainText()))));
    const ScreenSize screen = platform().screen_size();
    move(0, 0);
    resize(screen.width, screen.height - 30);
    models_edit->setGeometry(5, models_edit->y(), models_edit->width(), screen.height - 50);
    // Built after the resize so the grid is sized to the screen-wide window.
    build_picture_grid();
    show_button->setEnabled(true);
}

void BatchImageWindow::build_picture_grid() {
    AppState& state = app_state();
    if (!state.picture_grid.empty()) {
        clear_picture_grid();
    }
    // w is 64-bit, so the step offsets (w + gap) * (j - 1) are computed without int overflow.
    const std::int64_t w = read_leading_int32(std_text(width_edit->text()));
    // Example: window 1920 x 1050 with w 300 gives columns 1800/310 = 5 and rows 1015/325 = 3, so
    // 15 cells.
    state.grid_columns = cells_fitting(width() - kGridLeftMargin, w + kColumnGap);
    state.grid_rows = cells_fitting(height() - kGridBottomMargin, w + kRowGap);
    const int side = static_cast<int>(w);
    const QString picture_name = picture_template->objectName();
    const QString caption_name = caption_template->objectName();
    for (std::int32_t i = 1; i <= state.grid_rows; ++i) {
        for (std::int32_t j = 1; j <= state.grid_columns; ++j) {
            const int left_step = static_cast<int>((w + kColumnGap) * (j - 1));
            const int top_step = static_cast<int>((w + kRowGap) * (i - 1));
            auto* box = new PictureBox(this);
            box->setObjectName(picture_name);
            box->setGeometry(picture_template->x() + left_step, picture_template->y() + top_step, side, side);
            auto* caption = new QLabel(caption_template->text(), this);
            caption->setObjectName(caption_name);
            // The caption's top is measured from the picture's bottom (side + 1), not from
            // caption_template's y, so it follows the entered width.
            caption->setGeometry(caption_template->x() + left_step, side + top_step + 1, side,
                                 caption_template->height());
            // Lets eventFilter copy the caption's text on a left press.
            caption->installEventFilter(this);
            connect(box, &PictureBox::pressed, this, [this, box] { open_zoom_window(*box); });
            picture_template->hide();
            caption_template->hide();
            box->show();
            caption->show();
            // Cells are appended row by row, so cell k is (i-1)*columns + j. A cell has no job
            // until start_grid_job gives it a stop flag.
            state.picture_grid.push_back({box, caption, nullptr});
        }
    }
}

void BatchImageWindow::clear_picture_grid() {
    if (!app_state_exists()) {
        return;
    }
    std::vector<PictureGridCell>& grid = app_state().picture_grid;
    for (PictureGridCell& cell : grid) {
        // Running jobs see the flag and write nothing; nobody waits for them.
        if (cell.worker_stop) {
            cell.worker_stop->store(true);
        }
        delete widget_of(cell.caption);
        delete widget_of(cell.picture_box);
    }
    grid.clear();
    // The flags are gone from loading_, so the later grid_job_finished calls of these jobs leave
    // the title unchanged.
    loading_.clear();
    show_loading_count();
}

bool BatchImageWindow::width_is_acceptable() const {
    return read_number(std_text(width_edit->text())) >= kMinimumWidth - kTolerance;
}

void BatchImageWindow::reset_window() {
    if (!width_is_acceptable()) {
        show_message(this, kTooNarrow);
        return;
    }
    // build_picture_grid tears down the cells synchronously. reset_pause_ re-enables the button
    // 500 ms later, and each new reset restarts that pause.
    show_button->setEnabled(false);
    build_picture_grid();
    reset_pause_->start();
}

void BatchImageWindow::show_model_pictures() {
    // Disabled while the jobs are started; every return path enables it again.
    reset_button->setEnabled(false);
    if (!width_is_acceptable()) {
        show_message(this, kTooNarrow);
        reset_button->setEnabled(true);
        return;
    }
    AppState& state = app_state();
    // The list is cleaned and written back first, so the split lines are exactly what the box
    // shows.
    models_edit->setPlainText(qt_text(clean_model_list(std_text(models_edit->toPlainText()))));
    state.picture_models = split_text(std_text(models_edit->toPlainText()), kLineBreak);
    const std::size_t count = state.picture_models.size();
    // Computed before the loop so the capacity message can offer it.
    const int suggestion = suggested_width(width(), height(), count);
    const std::int64_t capacity = static_cast<std::int64_t>(state.grid_columns) * state.grid_rows;
    // Jobs start in list order until capacity runs out. Example: 20 models in 15 cells start 15
    // jobs, then show the message at k = 16.
    for (std::size_t k = 1; k <= count; ++k) {
        if (static_cast<std::int64_t>(k) > capacity) {
            show_message(this, capacity_message(count, capacity, suggestion));
            reset_button->setEnabled(true);
            return;
        }
        start_grid_job(static_cast<std::int32_t>(k));
    }
    reset_button->setEnabled(true);
}

void BatchImageWindow::start_grid_job(std::int32_t k) {
    AppState& state = app_state();
    PictureGridCell& cell = state.picture_grid[static_cast<std::size_t>(k) - 1];
    // A job already on this cell is stopped and dropped from loading_, so only the new job can
    // fill the cell.
    if (cell.worker_stop) {
        cell.worker_stop->store(true);
        std::erase(loading_, cell.worker_stop);
    }
    const QWidget* box = widget_of(cell.picture_box);
    // Side in device pixels. Example: a 300-wide box at ratio 1.25 gets 375.
    const int side = qCeil(box->width() * box->devicePixelRatioF());
    // Copied so the job does not read picture_models, which the GUI thread may replace.
    std::string model = state.picture_models[static_cast<std::size_t>(k) - 1];
    cell.worker_stop = std::make_shared<std::atomic<bool>>(false);
    // The job holds its own reference to the flag, so the flag outlives a cleared grid.
    picture_grid_pool().start(
        [k, model = std::move(model), side, guard = QPointer<QObject>(this), stop = cell.worker_stop, this] {
            load_grid_picture(k, model, side, stop);
            call_on_gui_thread(guard, [this, stop] { grid_job_finished(stop); });
        });
    loading_.push_back(cell.worker_stop);
    show_loading_count();
}

void BatchImageWindow::grid_job_finished(const StopFlag& stop) {
    // std::erase returns how many it removed; the title changes only when the flag was still
    // counted.
    if (std::erase(loading_, stop) > 0) {
        show_loading_count();
    }
}

void BatchImageWindow::show_loading_count() {
    std::string title = kWindowCaption;
    if (!loading_.empty()) {
        title += "  " + format_int(static_cast<long long>(loading_.size())) + kLoadingCaption;
    }
    setWindowTitle(qt_text(title));
}

void load_grid_picture(std::int32_t k, const std::string& model, int picture_side, const StopFlag& stop) {
    // The flag is checked before each slow step (lookup, download, decode), so a stopped job ends
    // early.
    if (stop->load()) {
        return;
    }
    const std::string record = catalogue_query(model);
    // An unknown model writes nothing: the caption keeps kEmptyCaption and the box stays empty.
    if (record.empty() || stop->load()) {
        return;
    }
    // The caption is queued before the download, so it can appear while the picture is still
    // loading.
    call_on_gui_thread([k, stop, caption = record_field_value(record, "型号")] {
        if (PictureGridCell* cell = owned_cell(k, stop)) {
            static_cast<QLabel*>(widget_of(cell->caption))->setText(qt_text(caption));
        }
    });
    const std::string url = record_field_value(record, "图片");
    // With no 图片 field nothing is fetched. Empty or undecodable bytes give a null image, so the
    // box shows nothing and has_picture is false.
    std::string bytes = url.empty() ? std::string() : platform().http_get(url);
    if (stop->load()) {
        return;
    }
    QImage image = fitted_picture(bytes, picture_side);
    // mutable, so the captured bytes and image can be moved into the box.
    call_on_gui_thread([k, stop, bytes = std::move(bytes), image = std::move(image)]() mutable {
        if (PictureGridCell* cell = owned_cell(k, stop)) {
            static_cast<PictureBox*>(widget_of(cell->picture_box))->set_picture(std::move(bytes), std::move(image));
        }
    });
}

bool BatchImageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == models_edit->viewport()) {
            models_edit->clear();
        } else if (auto* caption = qobject_cast<QLabel*>(watched)) {
            platform().set_clipboard_text(std_text(caption->text()));
        }
    }
    // The base class decides, so the press still reaches the control.
    return QDialog::eventFilter(watched, event);
}

void BatchImageWindow::open_zoom_window(const PictureBox& pressed) {
    // A box without a decoded picture opens no zoom window.
    if (!pressed.has_picture()) {
        return;
    }
    // Deleting the open window stops 时钟1. The new window's constructor restarts it and zeroes
    // zoom_ticks.
    delete zoom_.data();
    zoom_ = new PictureZoomWindow(this, zoom_timer);
    PictureBox* picture = zoom_->picture;
    picture->set_picture(
        pressed.picture_bytes(),
        fitted_picture(pressed.picture_bytes(), qCeil(picture->width() * picture->devicePixelRatioF())));
    zoom_->show();
}

void BatchImageWindow::zoom_timer_tick() {
    // zoom_ is a QPointer, so it reads null once the window closed by hand has been deleted.
    if (!zoom_) {
        return;
    }
    AppState& state = app_state();
    // Example: ticks 1, 2 and 3 title the window with 2, 1 and 0 seconds; at 3 the window is
    // deleted.
    ++state.zoom_ticks;
    zoom_->setWindowTitle(qt_text(zoom_caption(kZoomSeconds - state.zoom_ticks)));
    if (state.zoom_ticks >= kZoomSeconds) {
        delete zoom_.data();
    }
}

void open_batch_image_window() {
    // Modal: exec returns when the dialog closes, and the window is destroyed on leaving this
    // function.
    BatchImageWindow window;
    window.exec();
}

} // namespace vellora
