// PictureZoomWindow: one picture of the picture grid shown enlarged in the
// middle of the screen. It closes itself after three seconds, its caption
// counting them down. The countdown is driven by the timer 时钟1 of the
// window that owns it (BatchImageWindow): opening starts that timer and sets
// AppState.zoom_ticks to 0, and closing or destroying the window stops it.
#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

class QCloseEvent;
class QTimer;

namespace vellora {

class PictureBox;

inline constexpr int kZoomSeconds = 3;

// "放大查看图片， " + seconds + " 秒后自动关闭此窗口。"
std::string zoom_caption(int seconds_left);

class PictureZoomWindow : public QWidget {
    Q_OBJECT
public:
    // A modeless window owned by owner, centred on the screen, with the
    // designed caption; starts countdown (1000 ms) and sets AppState.zoom_ticks to 0.
    PictureZoomWindow(QWidget* owner, QTimer* countdown);
    // Stops the countdown timer.
    ~PictureZoomWindow() override;

    PictureBox* picture = nullptr; // 图片框1

protected:
    // Closing by hand stops the countdown at once (the window goes away with
    // the next event-loop turn).
    void closeEvent(QCloseEvent* event) override;

private:
    void stop_countdown();

    QPointer<QTimer> countdown_;
};

} // namespace vellora
