// Every text a window shows fits its room: each visible label, button, radio
// button, check box, group-box title, status-bar part, line edit, combo box,
// tab and list header is measured with its own font against the room its
// style gives the text, and that room must lie inside every parent and must
// not be covered by a visible neighbour. The suite runs at 100 % and, as a
// second CTest entry with QT_SCALE_FACTOR=1.5, at 150 %.
#include "app/app_state.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "app/ui/text_room.h"
#include "batch/ui/batch_price_window.h"
#include "guide/ui/model_guide_window.h"
#include "lookup/ui/main_window.h"
#include "lookup/ui/update_log_window.h"
#include "pictures/ui/batch_image_window.h"
#include "pictures/ui/picture_box.h"
#include "pictures/ui/picture_zoom_window.h"
#include "protocol/catalogue_server.h"
#include "support/bundled_service_suite.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "workers/async_task.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vellora {
namespace {

using test::control;

// Collects, for one window, a report line for each visible control whose text does not fit. Each
// call to problems() walks the widgets again and appends to the same list, so a second call on one
// instance repeats the first call's lines. The tests build a new checker for every check.
class TextRoomCheck {
public:
    explicit TextRoomCheck(QWidget* window) : window_(window) {}

    // One line per text that does not fit, naming the control and the sizes.
    std::vector<std::string> problems() {
        // findChildren returns every descendant, not just direct children, so controls nested in
        // group boxes and tab pages are reached. isVisibleTo then drops any that would stay hidden
        // while the window is shown, such as a hidden group box and everything inside it.
        for (QWidget* widget : window_->findChildren<QWidget*>()) {
            if (widget->isVisibleTo(window_)) {
                check(widget);
            }
        }
        return problems_;
    }

private:
    // Each widget gets at most one check, chosen by the first type it casts to. Widgets of any
    // other type, such as plain text edits or table bodies, are not measured, and a table is only
    // checked through its header views.
    void check(QWidget* widget) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            check_label(label);
        } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
            check_indicator_button(radio, QStyle::SE_RadioButtonContents);
        } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            check_indicator_button(box, QStyle::SE_CheckBoxContents);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            check_push_button(button);
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            check_group_title(group);
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            check_line_edit(edit);
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            check_combo(combo);
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            check_tabs(tabs);
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            check_header(header);
        }
    }

    // The text must fit the room, the room must lie inside every parent up to
    // the window, and no visible later sibling (drawn above) may cover it.
    void check_text(QWidget* widget, const QString& text, QSize needed, QRect room, const char* what,
                    Qt::Alignment alignment = Qt::AlignCenter) {
        // An empty text needs no room, so a control with nothing to show is never reported, even
        // when its room has zero or negative size.
        if (text.isEmpty()) {
            return;
        }
        const std::string where = std_text(widget->objectName()) + " (" + what + ") \"" + std_text(text) + "\"";
        // A text too wide or too tall is reported once, and the edge and neighbour checks are
        // skipped for it.
        if (needed.width() > room.width() || needed.height() > room.height()) {
            report(where + " needs " + size_text(needed) + ", has " + size_text(room.size()));
            return;
        }
        // The text's actual rectangle is its needed size placed in the room by the alignment,
        // honouring right-to-left layout. Example: a 60x14 text centred in a 100x20 room at (4,2)
        // lands at (24,5).
        const QRect used = QStyle::alignedRect(widget->layoutDirection(), alignment, needed, room);
        // Walks up one ancestor at a time, mapping the text rectangle into each parent's
        // coordinates, and reports the first parent that does not contain it. The window's own
        // rectangle is the last edge tested.
        for (QWidget* at = widget; at != window_ && at->parentWidget() != nullptr; at = at->parentWidget()) {
            const QRect mapped(widget->mapTo(at->parentWidget(), used.topLeft()), used.size());
            if (!at->parentWidget()->rect().contains(mapped)) {
                report(where + " is cut off by the edge of " + std_text(at->parentWidget()->objectName()));
                return;
            }
        }
        // Only widgets that share the control's direct parent are considered as covers.
        covered_by_neighbour(widget, used, where);
    }

    // Tests every visible sibling, wherever it stands in the child list, against the text
    // rectangle mapped into the parent. The first overlap is reported and ends the check.
    void covered_by_neighbour(QWidget* widget, QRect used, const std::string& where) {
        QWidget* parent = widget->parentWidget();
        if (parent == nullptr) {
            return;
        }
        const QRect in_parent(widget->mapTo(parent, used.topLeft()), used.size());
        for (QObject* object : parent->children()) {
            auto* sibling = qobject_cast<QWidget*>(object);
            // Skips non-widget children such as layouts, the control itself, hidden siblings, and
            // children that are separate windows and so are not drawn inside the parent.
            if (sibling == nullptr || sibling == widget || !sibling->isVisibleTo(window_) || sibling->isWindow()) {
                continue;
            }
            if (sibling->geometry().intersects(in_parent) && !is_frame_of(sibling, widget)) {
                report(where + " is covered by " + std_text(sibling->objectName()));
                return;
            }
        }
    }

    // Group boxes are drawn behind the controls they hold; a control placed
    // over a group box's frame is not covered by it.
    static bool is_frame_of(QWidget* sibling, QWidget* widget) {
        // Only a group box lying over a control that is not itself a group box is excused; two
        // overlapping group boxes are still reported.
        return qobject_cast<QGroupBox*>(sibling) != nullptr && qobject_cast<QGroupBox*>(widget) == nullptr;
    }

    void check_label(QLabel* label) {
        const QFontMetrics metrics(label->font());
        // The room is the contents rectangle, which already leaves out the frame, shrunk by the
        // label's margin on all four sides.
        QRect room =
            label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        QSize needed;
        // Wrapped text is laid out in the room's width, so the needed height counts every wrapped
        // line.
        if (label->wordWrap()) {
            needed = metrics.boundingRect(room, Qt::TextWordWrap | label->alignment(), label->text()).size();
        } else {
            // Unwrapped text takes its height from the bounding rectangle, which grows with each
            // line break, and its width from the horizontal advance.
            needed = metrics.boundingRect(QRect(), Qt::TextExpandTabs, label->text()).size();
            needed.setWidth(metrics.horizontalAdvance(label->text()));
        }
        check_text(label, label->text(), needed, room, "label", label->alignment());
    }

    // Fills a style option as the button would, so the style's contents rectangle is the room its
    // own drawing uses. The default flags are copied because styles may reserve extra border for a
    // default button. The needed size is the text's advance by one font height, without any icon.
    void check_push_button(QPushButton* button) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.features = button->isDefault() || button->autoDefault() ? QStyleOptionButton::AutoDefaultButton
                                                                       : QStyleOptionButton::None;
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        check_text(button, button->text(), QSize(metrics.horizontalAdvance(button->text()), metrics.height()), room,
                   "button");
    }

    // Radio buttons and check boxes share this check. The style's contents sub-element is the room
    // beside the indicator, and the text is placed left-aligned and vertically centred in it.
    void check_indicator_button(QAbstractButton* button, QStyle::SubElement contents) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(contents, &option, button);
        const QFontMetrics metrics(button->font());
        check_text(button, button->text(), QSize(metrics.horizontalAdvance(button->text()), metrics.height()), room,
                   "radio or check box", Qt::AlignLeft | Qt::AlignVCenter);
    }

    void check_group_title(QGroupBox* group) {
        // Returning here also skips the child loop below, which check_text's own empty-text return
        // would not prevent.
        if (group->title().isEmpty()) {
            return;
        }
        const QRect room = group_title_rect(group);
        const QFontMetrics metrics(group->font());
        const QSize needed(metrics.horizontalAdvance(group->title()), metrics.height());
        check_text(group, group->title(), needed, room, "group title", Qt::AlignLeft | Qt::AlignVCenter);
        // The title's placed rectangle is computed again because check_text does not return it.
        // The loop runs even when check_text has just reported the title, and each overlapping
        // child gets its own line.
        const QRect used =
            QStyle::alignedRect(group->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, needed, room);
        for (QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(window_) && child->geometry().intersects(used)) {
                report(std_text(group->objectName()) + " (group title) \"" + std_text(group->title()) +
                       "\" runs into " + std_text(child->objectName()));
            }
        }
    }

    void check_line_edit(QLineEdit* edit) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        // The frame width is set only when the edit draws a frame, so the contents rectangle
        // leaves out just the border that is drawn.
        option.lineWidth =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QMargins margins = edit->textMargins();
        // QLineEdit keeps two pixels of its own on both sides of the text.
        const QRect room = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(margins)
                               .adjusted(2, 0, -2, 0);
        const QFontMetrics metrics(edit->font());
        // displayText is measured rather than text, so a masked password is measured as its mask
        // characters.
        check_text(edit, edit->displayText(), QSize(metrics.horizontalAdvance(edit->displayText()), metrics.height()),
                   room, "edit box", edit->alignment());
    }

    // Only the current text is measured; items in the drop-down list are not checked. The option
    // carries the editable state, the current text and all sub-controls, so the style can return
    // the edit field apart from the arrow.
    void check_combo(QComboBox* combo) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        option.currentText = combo->currentText();
        option.subControls = QStyle::SC_All;
        const QRect room =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const QFontMetrics metrics(combo->font());
        check_text(combo, combo->currentText(),
                   QSize(metrics.horizontalAdvance(combo->currentText()), metrics.height()), room, "combo box",
                   Qt::AlignLeft | Qt::AlignVCenter);
    }

    void check_tabs(QTabBar* tabs) {
        const QFontMetrics metrics(tabs->font());
        // The style's horizontal tab padding is added to each title's advance. Example: a 70-pixel
        // title with 24 pixels of padding needs 94.
        const int padding = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect tab = tabs->tabRect(i);
            const QString text = tabs->tabText(i);
            const QSize needed(metrics.horizontalAdvance(text) + padding, metrics.height());
            // Each tab's room is its own rectangle, cut down only where it is larger than the
            // whole bar. Every tab is reported under the tab bar's object name.
            check_text(tabs, text, needed, QRect(tab.topLeft(), tab.size().boundedTo(tabs->rect().size())), "tab");
        }
    }

    // Column titles are compared here directly rather than through check_text, so they get no
    // parent-edge or neighbour check. A title needs its advance plus the header margin on both
    // sides: an advance of 70 with a margin of 4 needs 78, so a 75-wide section is reported. The
    // parent widget and the model are read without a null check.
    void check_header(QHeaderView* header) {
        const QFontMetrics metrics(header->font());
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section) || header->sectionSize(section) == 0) {
                continue;
            }
            const QString text = header->model()->headerData(section, header->orientation()).toString();
            const int width = metrics.horizontalAdvance(text) + 2 * margin;
            // The height test compares one font line with the whole header's height.
            if (width > header->sectionSize(section) || metrics.height() > header->height()) {
                report(std_text(header->parentWidget()->objectName()) + " (column title) \"" + std_text(text) +
                       "\" needs " + std::to_string(width) + " wide, has " +
                       std::to_string(header->sectionSize(section)));
            }
        }
    }

    static std::string size_text(QSize size) {
        return std::to_string(size.width()) + "x" + std::to_string(size.height());
    }

    // Each line starts with the window's object name, so lines from different windows stay apart
    // in one failure message.
    void report(const std::string& line) { problems_.push_back(std_text(window_->objectName()) + ": " + line); }

    QWidget* window_;
    std::vector<std::string> problems_;
};

// Each line, including the last, ends with a newline; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Each test gets a fresh main window, built and shown after the bundled services are set up and
// destroyed before they are torn down. The fake platform is a member, so it exists before SetUp
// and outlives TearDown.
class TextRoom : public test::BundledServiceSuite {
protected:
    void SetUp() override {
        BundledServiceSuite::SetUp();
        main_window = std::make_unique<MainWindow>();
        main_window->show();
    }
    void TearDown() override {
        main_window.reset();
        BundledServiceSuite::TearDown();
    }

    // With VELLORA_SCREENSHOT_DIR set, the window's picture is kept there as
    // picture_name (the README's screenshots).
    static void expect_every_text_fits(QWidget* window, const char* picture_name = nullptr) {
        window->show();
        // Processing events lets the show and any pending layout requests take effect, so the
        // geometry measured is the one on screen.
        QApplication::processEvents();
        const std::vector<std::string> problems = TextRoomCheck(window).problems();
        // The pixel ratio in the message tells whether a failure came from the 100 % run or the
        // 150 % run.
        EXPECT_TRUE(problems.empty()) << "at scale " << window->devicePixelRatioF() << "\n" << joined(problems);
        const char* folder = std::getenv("VELLORA_SCREENSHOT_DIR");
        // A picture is saved only when both the folder and a name are given, and a failed save
        // fails the test.
        if (folder != nullptr && picture_name != nullptr) {
            EXPECT_TRUE(
                window->grab().save(QString::fromStdString((std::filesystem::path(folder) / picture_name).string())));
        }
    }

    test::FakePlatform fake;
    std::unique_ptr<MainWindow> main_window;
};

TEST_F(TextRoom, MainWindowShowsEveryTextWholeInBothModesAndWithTheCalculator) {
    // Status parts and a label are filled with sample values, and the group box named below is
    // shown so that its controls count as visible. Clicking the radio button then switches mode,
    // and the whole window is checked again.
    main_window->status_part(1)->setText(QStringLiteral("5.31"));
    main_window->status_part(3)->setText(QStringLiteral("2026年12月28日23时58分58秒"));
    control<QLabel>(*main_window, "标签_汇率时间")->setText(QStringLiteral("12月28日23时58分58秒"));
    control<QGroupBox>(*main_window, "分组框_计算成本功能")->show();
    expect_every_text_fits(main_window.get());
    control<QRadioButton>(*main_window, "单选框_多个对比")->click();
    expect_every_text_fits(main_window.get());
}

TEST_F(TextRoom, UpdateLogWindowShowsEveryTextWhole) {
    UpdateLogWindow window;
    expect_every_text_fits(&window, "update-log-window.png");
}

TEST_F(TextRoom, ModelGuideWindowShowsEveryTextWholeOnEveryTab) {
    ModelGuideWindow window;
    // Only the current tab's page is visible, so each tab is made current in turn and checked;
    // only the first tab's picture is kept.
    for (int tab = 0; tab < window.tabs->count(); ++tab) {
        window.tabs->setCurrentIndex(tab);
        expect_every_text_fits(&window, tab == 0 ? "model-guide-window.png" : nullptr);
    }
}

TEST_F(TextRoom, BatchPriceWindowShowsEveryTextWhole) {
    BatchPriceWindow window(main_window.get(), *main_window);
    expect_every_text_fits(&window);
}

TEST_F(TextRoom, BatchImageWindowAndItsZoomShowEveryTextWhole) {
    // The fake screen size is set before the window is constructed.
    fake.screen = {1280, 800};
    BatchImageWindow window;
    window.models_edit->setPlainText(QStringLiteral("L43214116\nT1374071104100\nL47094216"));
    window.show_button->click();
    // The grid's pictures arrive from the pool's jobs; the check and the
    // screenshot come when they are all in.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // waitForDone(0) turns true once the grid pool has no job left, and events are pumped 5 ms at
    // a time so finished pictures reach the grid. After 60 seconds the check runs anyway, with
    // whatever has arrived.
    while (!picture_grid_pool().waitForDone(0) && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // One more pass delivers results queued by the last jobs to finish.
    QApplication::processEvents();
    expect_every_text_fits(&window, "picture-grid-window.png");
    QTimer countdown;
    PictureZoomWindow zoom(&window, &countdown);
    // The zoom window gets the bytes of the first grid cell that holds a picture; if none loaded,
    // the expectation below fails.
    for (PictureBox* cell : window.findChildren<PictureBox*>()) {
        if (cell->has_picture()) {
            zoom.picture->set_picture_bytes(cell->picture_bytes());
            break;
        }
    }
    EXPECT_TRUE(zoom.picture->has_picture());
    expect_every_text_fits(&zoom, "picture-zoom-window.png");
}

// A Windows face missing here gives the program's Chinese font for Latin and
// Chinese alike, not the desktop's Latin default; an installed face stays.
TEST(FontOfFace, AMissingFaceGivesTheProgramsChineseFont) {
    const std::pair<const char*, const char*> cases[] = {
        {"微软雅黑", "Noto Sans CJK SC"}, {"宋体", "Noto Sans CJK SC"}, {"Noto Serif CJK SC", "Noto Serif CJK SC"}};
    for (const auto& [face, shown] : cases) {
        // QFontInfo reports the family the font actually resolved to, not the one requested, so a
        // missing face shows up as its fallback.
        EXPECT_EQ(QFontInfo(font_of_face(QString::fromUtf8(face))).family().toStdString(), shown) << face;
    }
}

} // namespace
} // namespace vellora
