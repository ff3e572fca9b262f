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

class QWidget;

namespace vellora {

class MainWindow;
class PictureBox;

// Binds 按钮开始对比 to start_comparison and makes window the one whose
// picture boxes the picture jobs fill (until it is destroyed or another
// window is installed).
void install_comparison_handlers(MainWindow& window);

// The clicked handler of 按钮开始对比.
void start_comparison(MainWindow& window);

// A picture job, run on a pool thread, one per compared model: downloads url
// through the platform and, on the GUI thread, makes the bytes the picture of
// window's comparison box tagged 100000 + index. A job whose window has gone
// away touches nothing.
void load_compare_picture(const QPointer<QObject>& window, std::int32_t index, const std::string& url);

// The picture box among window's children whose tag is the decimal text of
// 100000 + index, or null when there is none.
PictureBox* find_compare_picture_box(QWidget& window, std::int32_t index);

} // namespace vellora
