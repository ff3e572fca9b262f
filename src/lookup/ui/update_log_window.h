// UpdateLogWindow: shows the update log that the catalogue service publishes,
// fetched anew each time the window is made.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QResizeEvent;

namespace vellora {

class UpdateLogWindow : public QDialog {
    Q_OBJECT
public:
    explicit UpdateLogWindow(QWidget* owner = nullptr);
    ~UpdateLogWindow() override;

    QPlainTextEdit* log = nullptr; // 编辑框1

protected:
    // The log box takes the window's outer size.
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace vellora
