// BatchImageWindow: the pictures of many models at once. The window covers
// the screen with a grid of square picture boxes, each with a caption label
// below it; 按钮_生成图片 looks every listed model up and downloads its
// picture into its cell, one job per model on the picture-grid pool (at most
// 16 at a time, in list order). Pressing a picture opens it enlarged in
// PictureZoomWindow; pressing a caption copies its text to the clipboard.
//
// The grid lives in AppState.picture_grid (row-major, cell k = entry k - 1).
// Every cell holds the stop flag of the job that fills it. A job's results
// reach the cell only through the GUI thread and only while the cell still
// holds that job's flag unset: clear_picture_grid and a new press of
// 按钮_生成图片 set the flags of the jobs whose cells they take over, so a
// stopped or superseded job writes nothing, and nobody waits for it.
//
// A press on another picture while a zoom window is open replaces that
// window: the open one is destroyed and a new one opens with the new picture
// and its countdown started afresh at 3. Both the cells and the zoom window
// show the picture fitted to their box (reduced or enlarged, aspect ratio
// kept); the zoom window gets the cell's bytes and fits them anew.
#pragma once

#include "pictures/ui/picture_zoom_window.h"
#include "workers/async_task.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <string>
#include <vector>

class QCloseEvent;
class QEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace vellora {

class PictureBox;

// At most this many lookups and downloads of the grid run at the same time.
inline constexpr std::size_t kMaxGridJobs = 16;

// The pool every grid job runs on (one for the program), at most kMaxGridJobs at once.
QThreadPool& picture_grid_pool();

class BatchImageWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the controls and runs the created handler: the model-list text
    // converted outside "SC", the window over the whole screen, the list box
    // as high as the screen allows, the first grid, 按钮_生成图片 enabled.
    explicit BatchImageWindow(QWidget* owner = nullptr);
    // Will be destroyed: clear_picture_grid.
    ~BatchImageWindow() override;

    // Tears the old grid down and builds one for the width in 编辑框_图片宽度.
    void build_picture_grid();
    // Stops every cell's job, destroys the cells' controls, empties the grid.
    void clear_picture_grid();
    // 按钮_重置窗体: rebuilds the grid when the width is at least 50, with
    // 按钮_生成图片 disabled for 500 ms; otherwise says the width is too small.
    void reset_window();
    // 按钮_生成图片: starts one job per listed model, up to the grid's capacity.
    void show_model_pictures();
    // One step of the zoom window's countdown (时钟1).
    void zoom_timer_tick();

    // The zoom window now open, or null.
    PictureZoomWindow* zoom_window() const { return zoom_; }
    // How many cells still wait for their picture; the title says so too.
    int pictures_loading() const { return static_cast<int>(loading_.size()); }

    QLabel* width_caption = nullptr;        // 标签1
    QLineEdit* width_edit = nullptr;        // 编辑框_图片宽度
    QPushButton* reset_button = nullptr;    // 按钮_重置窗体
    QPushButton* show_button = nullptr;     // 按钮_生成图片
    QPlainTextEdit* models_edit = nullptr;  // 编辑框_看图型号列表
    PictureBox* picture_template = nullptr; // 图片框_多图图片
    QLabel* caption_template = nullptr;     // 标签_多图型号
    QTimer* zoom_timer = nullptr;           // 时钟1

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls();
    void run_created_handler();
    bool width_is_acceptable() const;
    void start_grid_job(std::int32_t k);
    // The job with this stop flag is over (done, failed or stopped).
    void grid_job_finished(const StopFlag& stop);
    void show_loading_count();
    void open_zoom_window(const PictureBox& pressed);

    QTimer* reset_pause_ = nullptr;
    QPointer<PictureZoomWindow> zoom_;
    // The stop flags of the cells' jobs still under way.
    std::vector<StopFlag> loading_;
};

// The job of cell k: looks model up, and when the catalogue knows it, sets
// cell k's caption to the record's 型号, then downloads the record's 图片
// through the platform and sets the picture (decoded and fitted to
// picture_side pixels here, on the job's thread; the bytes are kept whole). Both writes are queued to
// the GUI thread and dropped there when stop is set by then.
void load_grid_picture(std::int32_t k, const std::string& model, int picture_side, const StopFlag& stop);

// The menu command "批量查看多型号图片": BatchImageWindow, modal, without owner.
void open_batch_image_window();

} // namespace vellora
