// ModelGuideWindow: explains how the model numbers of Longines, Tissot and
// Omega are built. Each tab shows example numbers as rows of buttons, one per
// group of digits; the button that gets the focus (click or Tab) shows what
// its position means in the explanation box below.
#pragma once

#include <QDialog>

class QEvent;
class QResizeEvent;
class QTabWidget;
class QTextEdit;

namespace vellora {

struct ModelGuideRow;

class ModelGuideWindow : public QDialog {
    Q_OBJECT
public:
    explicit ModelGuideWindow(QWidget* owner = nullptr);
    ~ModelGuideWindow() override;

    QTabWidget* tabs = nullptr;       // 高级选择夹_型号解释
    QTextEdit* explanation = nullptr; // 超级编辑框_参数解释

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build_row(QWidget* page, const ModelGuideRow& row, int top, int& dot_number);
    void convert_explanation();

    bool writing_back_ = false;
};

// Opens the guide modally over its owner and returns when it is closed.
void open_model_guide_window(QWidget* owner);

} // namespace vellora
