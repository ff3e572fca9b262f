/*
 * Implements the zoom window: a 540-pixel picture box centred on the screen. The countdown timer
 * is the owner's, not the window's. The constructor starts it and zeroes AppState.zoom_ticks, and
 * closing or destruction stops it. The owner's tick handler advances the count and deletes the
 * window.
 */
#include "pictures/ui/picture_zoom_window.h"

#include "app/app_state.h"
#include "app/ui/named_widgets.h"
#include "app/ui/qt_text.h"
#include "pictures/ui/picture_box.h"
#include "platform/platform.h"
#include "text/text_util.h"

#include <QCloseEvent>
#include <QTimer>

namespace vellora {

namespace {

constexpr int kPictureSide = 540;
constexpr int kCountdownPeriodMs = 1000;

} // namespace

std::string zoom_caption(int seconds_left) {
    return "放大查看图片， " + format_int(seconds_left) + " 秒后自动关闭此窗口。";
}

PictureZoomWindow::PictureZoomWindow(QWidget* owner, QTimer* countdown)
    : QWidget(owner, Qt::Window), countdown_(countdown) {
    setObjectName(QStringLiteral("PictureZoomWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(qt_text(zoom_caption(kZoomSeconds)));
    resize(546, 569);
    picture = make<PictureBox>(this, "图片框1", 0, 0, kPictureSide, kPictureSide);

    const ScreenSize screen = platform().screen_size();
    // Centres the 540 square, not the whole 546 x 569 window.
    move(screen.width / 2 - kPictureSide / 2, screen.height / 2 - kPictureSide / 2);
    countdown_->start(kCountdownPeriodMs);
    // Zeroed after the timer starts; no tick can run before this constructor returns.
    app_state().zoom_ticks = 0;
}

PictureZoomWindow::~PictureZoomWindow() {
    stop_countdown();
}

void PictureZoomWindow::closeEvent(QCloseEvent* event) {
    stop_countdown();
    QWidget::closeEvent(event);
}

void PictureZoomWindow::stop_countdown() {
    // countdown_ is a QPointer, so a timer already destroyed is not touched.
    if (countdown_) {
        countdown_->stop();
    }
}

} // namespace vellora
