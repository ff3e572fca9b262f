// The comparison of up to three models in MainWindow: the models of
// 编辑框对比型号 are looked up one after the other on the GUI thread, their
// parameters written side by side into 超级列表框_对比参数内容 and the rows
// in which they differ marked red on silver; each model's picture is
// downloaded on a worker thread into the picture box tagged 100000 + column.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QWidget;

namespace vellora {

class PictureBox;
class ReportList;

// The rows of 超级列表框_对比参数内容 as built, and as a run restores them.
inline constexpr int kComparisonRows = 41;

// The controls a comparison works with, all children of window.
struct ComparisonControls {
    QWidget* window = nullptr;            // holds the panel and its picture boxes
    QPlainTextEdit* models = nullptr;     // 编辑框对比型号
    QPushButton* start = nullptr;         // 按钮开始对比
    QTextEdit* parameter_names = nullptr; // 超级编辑框参数名字
    ReportList* list = nullptr;           // 超级列表框_对比参数内容
};

// Binds 按钮开始对比 to start_comparison and makes the controls' window the
// one whose picture boxes the picture jobs fill (until it is destroyed or
// another window is installed).
void install_comparison_handlers(const ComparisonControls& controls);

// The clicked handler of 按钮开始对比.
void start_comparison(const ComparisonControls& controls);

// A picture job, run on a pool thread, one per compared model: downloads url
// through the platform and, on the GUI thread, makes the bytes the picture of
// window's comparison box tagged 100000 + index. A job whose window has gone
// away touches nothing.
void load_compare_picture(const QPointer<QObject>& window, std::int32_t index, const std::string& url);

// The picture box among window's children whose tag is the decimal text of
// 100000 + index, or null when there is none.
PictureBox* find_compare_picture_box(QWidget& window, std::int32_t index);

} // namespace vellora
