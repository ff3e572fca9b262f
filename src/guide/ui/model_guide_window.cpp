#include "guide/ui/model_guide_window.h"

#include "app/language.h"
#include "app/ui/named_widgets.h"
#include "app/ui/qt_text.h"
#include "guide/model_guide_texts.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <string>

namespace vellora {

namespace {

constexpr int kWindowWidth = 468;
constexpr int kWindowHeight = 709;
// The explanation box fills the window below the tabs, less this margin.
constexpr int kExplanationHeightAllowance = 180;

constexpr int kRowLeft = 16;
constexpr int kSingleRowTop = 48;
constexpr int kFirstRowTop = 20;
constexpr int kSecondRowTop = 80;
constexpr int kRowHeight = 36;
constexpr int kLetterWidth = 14;
constexpr int kDotWidth = 8;
constexpr int kButtonPadding = 20;
constexpr int kDigitWidth = 10;

int button_width(std::string_view caption) {
    return kButtonPadding + kDigitWidth * static_cast<int>(caption.size());
}

} // namespace

ModelGuideWindow::ModelGuideWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ModelGuideWindow"));
    setWindowTitle(QStringLiteral("解释型号"));

    tabs = make<QTabWidget>(this, "高级选择夹_型号解释", 0, 0, 462, 174);
    // A click on a tab takes the focus to the tab bar, so the page change does
    // not hand the focus (and the explanation) to a button of the new page.
    tabs->tabBar()->setFocusPolicy(Qt::StrongFocus);
    std::vector<QWidget*> pages;
    for (const char* title : kModelGuideTabTitles) {
        pages.push_back(new QWidget(tabs));
        tabs->addTab(pages.back(), qt_text(title));
    }
    std::vector<int> rows_on_tab(pages.size(), 0);
    for (const ModelGuideRow& row : model_guide_rows()) {
        ++rows_on_tab[static_cast<std::size_t>(row.tab)];
    }
    std::vector<int> rows_placed(pages.size(), 0);
    int dot_number = 0;
    for (const ModelGuideRow& row : model_guide_rows()) {
        const auto tab = static_cast<std::size_t>(row.tab);
        const int top = rows_on_tab[tab] == 1 ? kSingleRowTop : (rows_placed[tab] == 0 ? kFirstRowTop : kSecondRowTop);
        ++rows_placed[tab];
        build_row(pages[tab], row, top, dot_number);
    }

    explanation = make<QTextEdit>(this, "超级编辑框_参数解释", 0, 176, 462, 504);
    explanation->setReadOnly(true);
    explanation->setTabChangesFocus(true);
    explanation->setPlainText(qt_text(kModelGuideIntroText));
    connect(explanation, &QTextEdit::textChanged, this, &ModelGuideWindow::convert_explanation);

    resize(kWindowWidth, kWindowHeight);
    tabs->setCurrentIndex(0);
}

ModelGuideWindow::~ModelGuideWindow() = default;

// Lays the row out from left to right: the brand letter, then each button
// followed by a dot wherever the example number has one after its digits.
void ModelGuideWindow::build_row(QWidget* page, const ModelGuideRow& row, int top, int& dot_number) {
    const std::string_view example = row.example;
    std::size_t position = 0;
    int left = kRowLeft;
    if (*row.letter_label != '\0') {
        make_label(page, row.letter_label, left, top, kLetterWidth, kRowHeight, example.substr(0, 1));
        left += kLetterWidth;
        position = 1;
    }
    for (const ModelGuideButton& entry : row.buttons) {
        const std::string_view caption = entry.caption;
        const int width = button_width(caption);
        QPushButton* button = make_button(page, entry.name, left, top, width, kRowHeight, caption);
        button->installEventFilter(this);
        left += width;
        position += caption.size();
        if (position < example.size() && example[position] == '.') {
            ++dot_number;
            make_label(page, "标签点" + std::to_string(dot_number), left, top, kDotWidth, kRowHeight, ".");
            left += kDotWidth;
            ++position;
        }
    }
}

bool ModelGuideWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        explanation->setPlainText(qt_text(model_guide_button_text(std_text(watched->objectName()))));
    }
    return QDialog::eventFilter(watched, event);
}

void ModelGuideWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    explanation->resize(explanation->width(), height() - kExplanationHeightAllowance);
}

// Outside Simplified Chinese the box shows traditional characters. Its own
// write-back changes the text again; that change is not converted a second time.
void ModelGuideWindow::convert_explanation() {
    if (writing_back_ || !texts_are_converted()) {
        return;
    }
    const QString converted = qt_text(to_traditional(std_text(explanation->toPlainText())));
    writing_back_ = true;
    explanation->setPlainText(converted);
    writing_back_ = false;
}

void open_model_guide_window(QWidget* owner) {
    ModelGuideWindow window(owner);
    window.exec();
}

} // namespace vellora
