/*
 * Drives the batch picture window against the bundled catalogue service and a fake platform
 * (screen, locale, message boxes, clipboard, HTTP answers). The tests check its layout, the grid
 * built from the picture width, how a pasted model list is cleaned and handed to background jobs,
 * and how captions, pictures and the zoom window react to presses. They also check that superseded
 * or stopped jobs leave cells alone. Most tests open a fresh window, and the shared app_state()
 * holds the grid, the models and the zoom count that the assertions read.
 */
#include "app/app_state.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "lookup/ui/main_window.h"
#include "pictures/ui/batch_image_window.h"
#include "pictures/ui/picture_box.h"
#include "pictures/ui/picture_zoom_window.h"
#include "support/bundled_service_suite.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "support/gui_eventually.h"
#include "support/png_pictures.h"

#include "protocol/catalogue_server.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellora {
namespace {

using test::control;
using test::png_bytes;

using namespace std::chrono_literals;
using test::MessageRecord;

// Text of every caption that has had no model written to it; pressing such a caption copies this
// text.
constexpr const char* kEmptyCaption = "展示型号";
// Message shown when the width fails the check, both on reset and on showing pictures.
constexpr const char* kTooNarrow = "不要为难我，设置个靠谱的宽度可好？小于50像素的图，你确定你能看得到？";

// Models of the bundled catalogue whose pictures the service draws.
const std::vector<std::string> kModels = {"L43214116", "L43214112", "L47094216", "L47094212", "L27934786",
                                          "L27934783", "L27934926", "L26284783", "L37824566", "L38104536",
                                          "L38114936", "L81154876", "L52554716", "L52554713", "L43104776",
                                          "L28284733", "WSTA0041",  "IW371605",  "IW327009",  "22218000"};

// One model per line with a trailing newline, the form pasted into the list box.
std::string lines(const std::vector<std::string>& models) {
    std::string text;
    for (const std::string& model : models) {
        text += model + "\n";
    }
    return text;
}

// The first count models of kModels; count must not exceed its 20.
std::vector<std::string> first(std::size_t count) {
    return {kModels.begin(), kModels.begin() + static_cast<std::ptrdiff_t>(count)};
}

using test::eventually;

// Waits until every grid job has ended, then lets their queued writes land.
void finish_jobs() {
    // Polls the shared grid pool until no job is left; the jobs post their results to the window,
    // so the events are then processed and pending deletions run.
    ASSERT_TRUE(eventually([] { return picture_grid_pool().waitForDone(0); }));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void press(QWidget* target) {
    // Presses the left button one pixel inside the widget's top-left corner, sent straight to it
    // rather than through the screen.
    const QPointF local(1, 1);
    QMouseEvent event(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

PictureBox* box(std::int32_t k) {
    // Grid cells are numbered from 1 row by row, as the window numbers them; at() throws for a
    // cell the grid does not have.
    return static_cast<PictureBox*>(static_cast<QWidget*>(app_state().picture_grid.at(k - 1).picture_box));
}

QLabel* caption(std::int32_t k) {
    return static_cast<QLabel*>(static_cast<QWidget*>(app_state().picture_grid.at(k - 1).caption));
}

std::string caption_text(std::int32_t k) {
    return std_text(caption(k)->text());
}

class BatchImageWindowTest : public test::BundledServiceSuite {
protected:
    void TearDown() override {
        // The window goes before the pool is drained, since deleting it empties the grid and
        // raises every cell's stop flag (see the closing test); window may already be null after a
        // test deleted it, and deleting null does nothing.
        delete window.data();
        finish_jobs();
        BundledServiceSuite::TearDown();
    }

    BatchImageWindow& open() {
        // Each call makes a new window, which builds the grid for the fake screen from the width
        // in its box.
        window = new BatchImageWindow;
        window->show();
        return *window;
    }

    // Pastes the list and presses 按钮_生成图片.
    void show_pictures(const std::string& list) {
        window->models_edit->setPlainText(qt_text(list));
        window->show_button->click();
    }

    void reset_to(const std::string& width) {
        window->width_edit->setText(qt_text(width));
        window->reset_button->click();
        // Reset disables the show button while the grid is rebuilt; the button coming back marks
        // the rebuild as finished.
        ASSERT_TRUE(eventually([this] { return window->show_button->isEnabled(); }));
    }

    // Fires the timer's timeout signal directly, so a tick needs no real second.
    void tick() { QMetaObject::invokeMethod(window->zoom_timer, "timeout"); }

    // Tests set the fake's screen, locale or HTTP answers before open(), since the window reads
    // them when built.
    test::FakePlatform fake;
    QPointer<BatchImageWindow> window;
};

TEST_F(BatchImageWindowTest, HasItsControlsWithTheirTexts) {
    open();
    struct Control {
        const char* name;
        QRect place;
        const char* text;
    };
    const Control controls[] = {
        {"标签1", {3, 8, 64, 18}, "图片宽度：" /* grown evenly from 16 to the font's 18 pixels */},
        {"按钮_重置窗体", {3, 35, 62, 24}, "重置窗体"},
        {"按钮_生成图片", {3, 62, 110, 24}, "生成图片"},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        auto* widget = window->findChild<QWidget*>(qt_text(control.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.place);
        const QLabel* label = qobject_cast<QLabel*>(widget);
        const QPushButton* button = qobject_cast<QPushButton*>(widget);
        EXPECT_EQ(std_text(label ? label->text() : button->text()), control.text);
    }
    EXPECT_EQ(std_text(window->windowTitle()), "图片展示窗口  点击图片查看大图，点击图片下面的型号自动复制");
    EXPECT_EQ(window->width_edit, window->findChild<QLineEdit*>(qt_text("编辑框_图片宽度")));
    EXPECT_EQ(window->width_edit->geometry(), QRect(71, 6, 38, 24));
    EXPECT_EQ(window->width_edit->text(), QStringLiteral("300"));
    EXPECT_EQ(std_text(window->models_edit->toPlainText()), "型号一行一个，剩下的不解释！");
    EXPECT_EQ(window->picture_template, window->findChild<PictureBox*>(qt_text("图片框_多图图片")));
    // The hidden templates sit at x 120, the left edge of the grid, with the caption directly
    // below the box.
    EXPECT_EQ(window->picture_template->geometry(), QRect(120, 0, 100, 100));
    EXPECT_EQ(window->caption_template->geometry(), QRect(120, 100, 100, 20));
    EXPECT_EQ(std_text(window->caption_template->text()), kEmptyCaption);
    EXPECT_FALSE(window->picture_template->isVisible());
    EXPECT_FALSE(window->caption_template->isVisible());
    EXPECT_EQ(window->zoom_timer, window->findChild<QTimer*>(qt_text("时钟1")));
    EXPECT_FALSE(window->zoom_timer->isActive());
    // Designed disabled, enabled by the created handler.
    EXPECT_TRUE(window->show_button->isEnabled());
}

TEST_F(BatchImageWindowTest, CoversTheScreenWithAGridOfCellsPlacedExactly) {
    struct Case {
        ScreenSize screen;
        int columns;
        int rows;
    };
    // With 1920 wide, cells of 300 plus a gap of 10 start at x 120, so five end at 1660 and a
    // sixth would end at 1970: 5 columns; 400 wide leaves room for none, so the grid is empty.
    for (const Case c : {Case{{1920, 1080}, 5, 3}, Case{{1366, 768}, 4, 2}, Case{{400, 300}, 0, 0}}) {
        SCOPED_TRACE(c.screen.width);
        fake.screen = c.screen;
        open();
        EXPECT_EQ(window->pos(), QPoint(0, 0));
        // The window covers the screen less 30 pixels of height, and the list box runs down its
        // left side.
        EXPECT_EQ(window->size(), QSize(c.screen.width, c.screen.height - 30));
        EXPECT_EQ(window->models_edit->geometry(), QRect(5, 89, 110, c.screen.height - 50));
        const AppState& state = app_state();
        EXPECT_EQ(state.grid_columns, c.columns);
        EXPECT_EQ(state.grid_rows, c.rows);
        ASSERT_EQ(state.picture_grid.size(), static_cast<std::size_t>(c.columns * c.rows));
        for (int i = 1; i <= c.rows; ++i) {
            for (int j = 1; j <= c.columns; ++j) {
                const int k = (i - 1) * c.columns + j;
                SCOPED_TRACE(k);
                // Box origin for row i, column j: x = 120 + 310(j-1), y = 325(i-1); the caption
                // starts one pixel below the box's bottom edge.
                EXPECT_EQ(box(k)->geometry(), QRect(120 + 310 * (j - 1), 325 * (i - 1), 300, 300));
                EXPECT_EQ(caption(k)->geometry(), QRect(120 + 310 * (j - 1), 300 + 325 * (i - 1) + 1, 300, 20));
                EXPECT_EQ(caption_text(k), kEmptyCaption);
                EXPECT_TRUE(box(k)->isVisible());
                EXPECT_TRUE(caption(k)->isVisible());
                EXPECT_FALSE(box(k)->has_picture());
            }
        }
        // Deleting the window removes its cells from the shared state.
        delete window.data();
        EXPECT_TRUE(app_state().picture_grid.empty());
    }
}

TEST_F(BatchImageWindowTest, OutsideSimplifiedChineseTheListHintIsConverted) {
    // A locale other than Simplified Chinese, so the hint must come out converted by
    // to_traditional and differ from the simplified text.
    fake.locale_id = 1028;
    open();
    EXPECT_EQ(std_text(window->models_edit->toPlainText()), to_traditional("型号一行一个，剩下的不解释！"));
    EXPECT_NE(std_text(window->models_edit->toPlainText()), "型号一行一个，剩下的不解释！");
}

TEST_F(BatchImageWindowTest, ResetRebuildsForTheIntegerWidthOrRefusesBelowFifty) {
    struct Case {
        const char* width;
        bool accepted;
        int side;
        int columns;
        int rows;
    };
    // 250.8 is built from 250, and (1920-120)/260 gives 6 columns; 50 fits 30 columns of 60
    // pixels; 49.99999995 passes the check but the grid uses its integer part, 49; negative,
    // non-numeric or 49.9 are refused.
    const Case cases[] = {
        {"250.8", true, 250, 6, 3},   {"50", true, 50, 30, 13}, {"49.99999995", true, 49, 30, 13},
        {"１２０", true, 0, 180, 40}, // read as 120, built from its (absent) ASCII digits
        {"49.9", false, 0, 0, 0},     {"abc", false, 0, 0, 0},  {"-300", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        open();
        const std::vector<PictureGridCell> before = app_state().picture_grid;
        const std::size_t messages = fake.messages().size();
        window->width_edit->setText(qt_text(c.width));
        window->reset_button->click();
        if (c.accepted) {
            // An accepted width disables showing until the new grid is built, and shows no
            // message.
            EXPECT_FALSE(window->show_button->isEnabled());
            ASSERT_TRUE(eventually([this] { return window->show_button->isEnabled(); }));
            EXPECT_EQ(fake.messages().size(), messages);
            EXPECT_EQ(app_state().grid_columns, c.columns);
            EXPECT_EQ(app_state().grid_rows, c.rows);
            ASSERT_EQ(app_state().picture_grid.size(), static_cast<std::size_t>(c.columns * c.rows));
            const int last = c.columns * c.rows;
            EXPECT_EQ(box(last)->geometry(),
                      QRect(120 + (c.side + 10) * (c.columns - 1), (c.side + 25) * (c.rows - 1), c.side, c.side));
            EXPECT_EQ(caption(last)->geometry(), QRect(120 + (c.side + 10) * (c.columns - 1),
                                                       c.side + (c.side + 25) * (c.rows - 1) + 1, c.side, 20));
        } else {
            // A refused width shows exactly one message with style 0 and leaves the grid's boxes
            // the same objects as before.
            ASSERT_EQ(fake.messages().size(), messages + 1);
            const MessageRecord message = fake.messages().back();
            EXPECT_EQ(message.text, kTooNarrow);
            EXPECT_EQ(message.title, "信息：");
            EXPECT_EQ(message.style, 0);
            EXPECT_TRUE(window->show_button->isEnabled());
            const std::vector<PictureGridCell>& after = app_state().picture_grid;
            ASSERT_EQ(after.size(), before.size());
            for (std::size_t i = 0; i < after.size(); ++i) {
                EXPECT_EQ(after[i].picture_box, before[i].picture_box);
            }
        }
        delete window.data();
    }
}

TEST_F(BatchImageWindowTest, ANewWidthWithoutResetOnlyChangesTheCheck) {
    open();
    const std::vector<PictureGridCell> grid = app_state().picture_grid;
    // Typed without a reset, 100 only passes the check: the grid keeps 5 columns and boxes of 300.
    window->width_edit->setText(QStringLiteral("100"));
    show_pictures(lines(first(2)));
    finish_jobs();
    EXPECT_EQ(app_state().grid_columns, 5);
    EXPECT_EQ(app_state().picture_grid.size(), grid.size());
    EXPECT_EQ(app_state().picture_grid[0].picture_box, grid[0].picture_box);
    EXPECT_EQ(box(1)->width(), 300);
    EXPECT_EQ(caption_text(1), kModels[0]);

    window->width_edit->setText(QStringLiteral("49"));
    show_pictures(lines(first(1)));
    ASSERT_FALSE(fake.messages().empty());
    EXPECT_EQ(fake.messages().back().text, kTooNarrow);
    EXPECT_TRUE(window->reset_button->isEnabled());
    // Refused before the list was read: the box keeps what was typed.
    EXPECT_EQ(std_text(window->models_edit->toPlainText()), lines(first(1)));
}

TEST_F(BatchImageWindowTest, TwentyModelsOnFifteenCellsFillTheFifteenAndSuggestAWidth) {
    open();
    bool cells_had_jobs_at_message = false;
    // Records, at the moment the message is shown, whether every cell already had a job with a
    // stop flag, which shows the jobs start before the message.
    fake.on_message = [&](const MessageRecord&) {
        const std::vector<PictureGridCell>& grid = app_state().picture_grid;
        cells_had_jobs_at_message = std::all_of(
            grid.begin(), grid.end(), [](const PictureGridCell& cell) { return cell.worker_stop != nullptr; });
    };
    show_pictures(lines(kModels));
    ASSERT_EQ(fake.messages().size(), 1u);
    // The text is compared whole, including its CRLF line breaks and the counts 20 and 15.
    EXPECT_EQ(fake.messages()[0].text, "你一共复制过来 20 个型号，当前显示器最多可显示 15 个型号的图片。\r\n"
                                       "你有3种方式解决这个提示：\r\n1、减少查询的数量；\r\n2、修改左上角的图片宽度，"
                                       "然后点击重置窗体；\r\n3、换一个更大分辨率的显示器！\r\n"
                                       "如果非要全部显示完全的话，建议图片宽度是： 230");
    EXPECT_EQ(fake.messages()[0].title, "信息：");
    EXPECT_EQ(fake.messages()[0].style, 0);
    EXPECT_TRUE(cells_had_jobs_at_message);
    EXPECT_TRUE(window->reset_button->isEnabled());
    // All twenty models are kept in the state even though only fifteen get a cell.
    EXPECT_EQ(app_state().picture_models, kModels);

    finish_jobs();
    for (std::int32_t k = 1; k <= 15; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(caption_text(k), kModels[static_cast<std::size_t>(k) - 1]);
        EXPECT_TRUE(box(k)->has_picture());
    }
    // Only the fifteen models that have a cell were looked up.
    for (const std::string& url : fake.http_requests()) {
        EXPECT_EQ(url.find(kModels[15]), std::string::npos) << url;
    }
}

TEST_F(BatchImageWindowTest, TheListIsCleanedAndEachLineFillsItsOwnCell) {
    open();
    show_pictures("L43.214.116\n\n T0636-1016/05200 \nunknown_model\n");
    // Cleaning drops dots, inner spaces, dashes, slashes and underscores and trims each line, and
    // the cleaned list is written back into the box; the empty line keeps its place.
    EXPECT_EQ(std_text(window->models_edit->toPlainText()), "L43214116\n\nT0636101605200\nunknownmodel\n");
    EXPECT_EQ(app_state().picture_models, (TextList{"L43214116", "", "T0636101605200", "unknownmodel"}));
    finish_jobs();
    EXPECT_EQ(caption_text(1), "L43214116");
    EXPECT_TRUE(box(1)->has_picture());
    EXPECT_EQ(caption_text(2), kEmptyCaption);
    EXPECT_EQ(caption_text(3), "T0636101605200");
    EXPECT_TRUE(box(3)->has_picture());
    // Cell 2 had an empty line, 4 an unknown model and 5 no line at all; all keep the placeholder
    // and no bytes.
    for (std::int32_t k : {2, 4, 5}) {
        EXPECT_EQ(caption_text(k), kEmptyCaption);
        EXPECT_FALSE(box(k)->has_picture());
        EXPECT_TRUE(box(k)->picture_bytes().empty());
    }
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(BatchImageWindowTest, ASecondShorterPressLeavesTheLaterCellsAsTheyWere) {
    open();
    show_pictures(lines(first(5)));
    finish_jobs();
    std::vector<std::string> bytes_before;
    for (std::int32_t k = 1; k <= 5; ++k) {
        ASSERT_TRUE(box(k)->has_picture());
        bytes_before.push_back(box(k)->picture_bytes());
    }
    // Only two lines, without a trailing newline; cells 3 to 5 are not part of the press.
    show_pictures(kModels[10] + "\n" + kModels[11]);
    finish_jobs();
    EXPECT_EQ(caption_text(1), kModels[10]);
    EXPECT_EQ(caption_text(2), kModels[11]);
    EXPECT_NE(box(1)->picture_bytes(), bytes_before[0]);
    for (std::int32_t k = 3; k <= 5; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(caption_text(k), kModels[static_cast<std::size_t>(k) - 1]);
        EXPECT_EQ(box(k)->picture_bytes(), bytes_before[static_cast<std::size_t>(k) - 1]);
    }
}

TEST_F(BatchImageWindowTest, WhatTheCatalogueAnswersDecidesWhatACellShows) {
    open();
    show_pictures(lines(first(5)));
    finish_jobs();
    struct Case {
        const char* model;
        bool caption_set;
        bool bytes_kept; // a body arrived but is no picture
    };
    const Case cases[] = {
        {"NOSUCHMODEL", false, false},   // unknown: the cell keeps the earlier model and picture
        {"T1094101103100", true, false}, // no 图片 field: caption set, picture removed
        {"L29104786", true, true},       // the picture address answers 404
        {"T1374071104100", true, true},  // a JPEG cut off half way
        {"L43214116", true, true},
    };
    std::string list;
    for (const Case& c : cases) {
        list += std::string(c.model) + "\n";
    }
    // Cell 1 held the first model's picture; the unknown model must leave exactly these bytes.
    const std::string earlier_bytes = box(1)->picture_bytes();
    show_pictures(list);
    finish_jobs();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto k = static_cast<std::int32_t>(i + 1);
        SCOPED_TRACE(c.model);
        if (!c.caption_set) {
            EXPECT_EQ(caption_text(k), kModels[0]);
            EXPECT_EQ(box(k)->picture_bytes(), earlier_bytes);
            continue;
        }
        EXPECT_EQ(caption_text(k), c.model);
        // Only the last case has bytes that decode, so only it shows a picture.
        EXPECT_EQ(box(k)->has_picture(), std::string(c.model) == "L43214116");
        EXPECT_EQ(box(k)->picture_bytes().empty(), !c.bytes_kept);
    }
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(BatchImageWindowTest, ACaptionPressCopiesItsTextEvenBeforeItWasFilled) {
    open();
    show_pictures(kModels[0]);
    finish_jobs();
    press(caption(1));
    press(caption(2));
    // Cell 2 was never filled, so its press copies the placeholder text; neither press opens a
    // zoom window.
    EXPECT_EQ(fake.clipboard(), (std::vector<std::string>{kModels[0], kEmptyCaption}));
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(window->zoom_window(), nullptr);
}

TEST_F(BatchImageWindowTest, ALeftPressIntoTheModelListErasesItEveryTime) {
    open();
    for (const char* text : {"L43214116\nT0636101605200", "22218000"}) {
        window->models_edit->setPlainText(qt_text(text));
        // Pressing the list's viewport, where the text is drawn, clears whatever it holds.
        press(window->models_edit->viewport());
        EXPECT_TRUE(window->models_edit->toPlainText().isEmpty());
    }
}

TEST_F(BatchImageWindowTest, PressingABoxWithoutAPictureOpensNothing) {
    open();
    show_pictures("T1374071104100"); // bytes arrive but do not decode
    finish_jobs();
    ASSERT_FALSE(box(1)->picture_bytes().empty());
    // Box 1 has undecodable bytes and box 2 none; neither opens a zoom or starts the timer.
    for (std::int32_t k : {1, 2}) {
        press(box(k));
        EXPECT_EQ(window->zoom_window(), nullptr);
        EXPECT_TRUE(window->findChildren<PictureZoomWindow*>().isEmpty());
        EXPECT_FALSE(window->zoom_timer->isActive());
    }
}

TEST_F(BatchImageWindowTest, TheZoomWindowCountsDownAndClosesAtTheThirdTick) {
    open();
    show_pictures(kModels[0]);
    finish_jobs();
    // A stale count, to show that opening a zoom resets it to 0.
    app_state().zoom_ticks = 7;
    press(box(1));
    QPointer<PictureZoomWindow> zoom = window->zoom_window();
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->parentWidget(), window.data());
    EXPECT_TRUE(zoom->isWindow());
    EXPECT_TRUE(zoom->isVisible());
    EXPECT_EQ(zoom->windowModality(), Qt::NonModal);
    // Centred on the 1920x1080 screen around its 540-pixel picture: 960 - 270 and 540 - 270.
    EXPECT_EQ(zoom->pos(), QPoint(1920 / 2 - 270, 1080 / 2 - 270));
    EXPECT_EQ(zoom->size(), QSize(546, 569));
    ASSERT_NE(zoom->picture, nullptr);
    EXPECT_EQ(zoom->picture, zoom->findChild<PictureBox*>(qt_text("图片框1")));
    EXPECT_EQ(zoom->picture->geometry(), QRect(0, 0, 540, 540));
    EXPECT_EQ(zoom->picture->picture_bytes(), box(1)->picture_bytes());
    EXPECT_TRUE(zoom->picture->has_picture());
    // The title shows 3 minus the ticks so far; each timer tick adds one.
    EXPECT_EQ(std_text(zoom->windowTitle()), "放大查看图片， 3 秒后自动关闭此窗口。");
    EXPECT_TRUE(window->zoom_timer->isActive());
    EXPECT_EQ(window->zoom_timer->interval(), 1000);
    EXPECT_EQ(app_state().zoom_ticks, 0);

    for (const char* expected : {"放大查看图片， 2 秒后自动关闭此窗口。", "放大查看图片， 1 秒后自动关闭此窗口。"}) {
        tick();
        ASSERT_NE(zoom, nullptr);
        EXPECT_EQ(std_text(zoom->windowTitle()), expected);
        EXPECT_TRUE(window->zoom_timer->isActive());
    }
    // The third tick closes and deletes the window, leaving the count at 3 and the timer stopped.
    tick();
    EXPECT_EQ(zoom, nullptr);
    EXPECT_EQ(app_state().zoom_ticks, 3);
    EXPECT_FALSE(window->zoom_timer->isActive());
}

TEST_F(BatchImageWindowTest, ClosingTheZoomByHandStopsTheTimerAndTheNextOneStartsAtZero) {
    open();
    show_pictures(kModels[0]);
    finish_jobs();
    press(box(1));
    QPointer<PictureZoomWindow> zoom = window->zoom_window();
    ASSERT_NE(zoom, nullptr);
    tick();
    EXPECT_EQ(app_state().zoom_ticks, 1);
    // A manual close stops the timer at once; the window is deleted later, so the test waits for
    // the pointer to clear, and the count stays 1 until the next zoom resets it.
    zoom->close();
    EXPECT_FALSE(window->zoom_timer->isActive());
    ASSERT_TRUE(eventually([&] { return zoom.isNull(); }));
    EXPECT_EQ(window->zoom_window(), nullptr);
    EXPECT_EQ(app_state().zoom_ticks, 1);

    press(box(1));
    ASSERT_NE(window->zoom_window(), nullptr);
    EXPECT_EQ(app_state().zoom_ticks, 0);
    EXPECT_TRUE(window->zoom_timer->isActive());
    EXPECT_EQ(std_text(window->zoom_window()->windowTitle()), "放大查看图片， 3 秒后自动关闭此窗口。");
    tick();
    EXPECT_EQ(std_text(window->zoom_window()->windowTitle()), "放大查看图片， 2 秒后自动关闭此窗口。");
}

TEST_F(BatchImageWindowTest, CellAndZoomKeepThePictureFittedToTheirBoxesAndTheBytesWhole) {
    const QRgb colour = qRgb(200, 120, 30);
    // Every request answers a 900x600 PNG of one colour, a 3:2 picture.
    fake.http_handler = [colour](const std::string&) { return png_bytes(colour, QSize(900, 600)); };
    open();
    show_pictures(kModels[0]);
    finish_jobs();
    const QImage& shown = box(1)->image();
    // Scaled to fit while keeping its shape: 900x600 into 300 gives 300x200, and into the zoom's
    // 540 gives 540x360, while the stored bytes stay those received.
    EXPECT_EQ(shown.size(), QSize(300, 200));
    EXPECT_EQ(shown.pixel(0, 0), colour);
    EXPECT_EQ(shown.pixel(299, 199), colour);
    EXPECT_EQ(box(1)->picture_bytes(), png_bytes(colour, QSize(900, 600)));
    press(box(1));
    ASSERT_NE(window->zoom_window(), nullptr);
    PictureBox* zoomed = window->zoom_window()->picture;
    EXPECT_EQ(zoomed->image().size(), QSize(540, 360));
    EXPECT_EQ(zoomed->image().pixel(539, 359), colour);
    EXPECT_EQ(zoomed->picture_bytes(), box(1)->picture_bytes());
}

TEST_F(BatchImageWindowTest, PressingAnotherPictureReplacesTheZoomAndRestartsItsCountdown) {
    open();
    show_pictures(lines(first(2)));
    finish_jobs();
    press(box(1));
    QPointer<PictureZoomWindow> first_zoom = window->zoom_window();
    ASSERT_NE(first_zoom, nullptr);
    // Two ticks on the first zoom, so a restart must bring the count back to 0 and the title to 3
    // seconds.
    tick();
    tick();
    press(box(2));
    EXPECT_TRUE(first_zoom.isNull());
    PictureZoomWindow* second_zoom = window->zoom_window();
    ASSERT_NE(second_zoom, nullptr);
    EXPECT_EQ(window->findChildren<PictureZoomWindow*>().size(), 1);
    EXPECT_EQ(second_zoom->picture->picture_bytes(), box(2)->picture_bytes());
    EXPECT_NE(second_zoom->picture->picture_bytes(), box(1)->picture_bytes());
    EXPECT_EQ(app_state().zoom_ticks, 0);
    EXPECT_TRUE(window->zoom_timer->isActive());
    EXPECT_EQ(std_text(second_zoom->windowTitle()), "放大查看图片， 3 秒后自动关闭此窗口。");
}

// Pictures answered by the test: a colour per address, and addresses held
// back until the test lets them through.
class HeldPictures {
public:
    // Counts the call and its peak, then blocks while holding is on and the address contains the
    // marker; an address without the marker, or any after release, is answered at once with a PNG
    // of its own colour.
    std::string get(const std::string& url) {
        std::unique_lock lock(mutex_);
        ++in_flight_;
        most_ = std::max(most_, in_flight_);
        entered_.notify_all();
        released_.wait(lock, [&] { return !held_ || url.find(held_marker_) == std::string::npos; });
        --in_flight_;
        return png_bytes(colour_of(url));
    }
    static QRgb colour_of(const std::string& url) {
        // The red channel comes from a hash of the address, so within one run the same address
        // always gives the same colour and different ones usually differ.
        return qRgb(static_cast<int>(std::hash<std::string>{}(url) % 256), 40, 90);
    }
    void hold(std::string marker) {
        std::lock_guard lock(mutex_);
        held_marker_ = std::move(marker);
        held_ = true;
    }
    // Clears the hold under the lock, then wakes every waiting request after unlocking.
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    int in_flight() {
        std::lock_guard lock(mutex_);
        return in_flight_;
    }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

private:
    std::mutex mutex_;
    std::condition_variable entered_;
    std::condition_variable released_;
    std::string held_marker_;
    bool held_ = false;
    int in_flight_ = 0;
    int most_ = 0;
};

TEST_F(BatchImageWindowTest, ASupersededJobWritesNothingIntoTheCellTakenOver) {
    auto pictures = std::make_shared<HeldPictures>();
    fake.http_handler = [pictures](const std::string& url) { return pictures->get(url); };
    // All three models of the first press start with L, so all three requests wait.
    pictures->hold("/pictures/L"); // every Longines picture waits
    open();
    show_pictures(lines({"L43214116", "L43214112", "L47094216"}));
    // All three jobs are inside a request, so the second press meets running jobs.
    ASSERT_TRUE(eventually([&] { return pictures->in_flight() == 3; }));
    show_pictures(lines({"IW371605", "22218000"}));
    // The two new models are not held, so cells 1 and 2 fill while the old jobs still wait.
    ASSERT_TRUE(eventually([&] { return box(1)->has_picture() && box(2)->has_picture(); }));
    pictures->release();
    finish_jobs();
    EXPECT_EQ(caption_text(1), "IW371605");
    EXPECT_EQ(caption_text(2), "22218000");
    // Cell 1's picture has IW371605's colour, not that of the held request; alpha is masked off
    // before comparing.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(box(1)->picture_bytes())).pixel(0, 0) & 0xffffff,
              HeldPictures::colour_of(server->base_url() + "/pictures/IW371605.jpg") & 0xffffff);
    // Cell 3 was not taken over: the first press's job still fills it.
    EXPECT_EQ(caption_text(3), "L47094216");
    EXPECT_TRUE(box(3)->has_picture());
}

TEST_F(BatchImageWindowTest, TheTitleCountsThePicturesStillLoading) {
    const std::string title = "图片展示窗口  点击图片查看大图，点击图片下面的型号自动复制";
    auto pictures = std::make_shared<HeldPictures>();
    fake.http_handler = [pictures](const std::string& url) { return pictures->get(url); };
    pictures->hold("/pictures/L"); // the Longines pictures wait, the others come
    open();
    EXPECT_EQ(std_text(window->windowTitle()), title);
    show_pictures(lines({"L43214116", "IW371605", "L47094216", "X-unknown"}));
    // Counts every cell given a model, the unknown one too, right after the press.
    EXPECT_EQ(window->pictures_loading(), 4);
    EXPECT_EQ(std_text(window->windowTitle()), title + "  4 张图片正在加载");
    // The two models without the marker answer, leaving the two held ones.
    ASSERT_TRUE(eventually([&] { return window->pictures_loading() == 2; }));
    EXPECT_EQ(std_text(window->windowTitle()), title + "  2 张图片正在加载");
    // Pressing again takes the cells over: their earlier jobs count no more.
    show_pictures(lines({"IW371605"}));
    // Cell 1's held job no longer counts, and its new job may already be done, hence at most 2.
    EXPECT_LE(window->pictures_loading(), 2);
    pictures->release();
    ASSERT_TRUE(eventually([&] { return window->pictures_loading() == 0; }));
    EXPECT_EQ(std_text(window->windowTitle()), title);
}

TEST_F(BatchImageWindowTest, AFullGridFillsCellByCellWithAtMostSixteenJobsAtOnce) {
    auto pictures = std::make_shared<HeldPictures>();
    fake.http_handler = [pictures](const std::string& url) {
        // A short delay per request makes jobs overlap, so the peak measures the pool's limit.
        std::this_thread::sleep_for(5ms);
        return pictures->get(url);
    };
    open();
    reset_to("50");
    // Width 50 gives 30 columns by 13 rows, 390 cells.
    ASSERT_EQ(app_state().picture_grid.size(), 390u);
    std::vector<std::string> models;
    // Sixty models cycle through the twenty known ones three times.
    for (std::size_t i = 0; i < 60; ++i) {
        models.push_back(kModels[i % kModels.size()]);
    }
    show_pictures(lines(models));
    finish_jobs();
    EXPECT_EQ(picture_grid_pool().maxThreadCount(), 16);
    EXPECT_LE(pictures->most(), 16);
    for (std::int32_t k = 1; k <= 60; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(caption_text(k), models[static_cast<std::size_t>(k) - 1]);
        EXPECT_TRUE(box(k)->has_picture());
    }
    EXPECT_EQ(caption_text(61), kEmptyCaption);
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(BatchImageWindowTest, ClosingTheWindowWhileJobsRunStopsThemAndTheyTouchNothing) {
    auto pictures = std::make_shared<HeldPictures>();
    fake.http_handler = [pictures](const std::string& url) { return pictures->get(url); };
    pictures->hold("/pictures/");
    open();
    show_pictures(lines(first(15)));
    // At least one job has reached the held request before the window goes.
    ASSERT_TRUE(eventually([&] { return pictures->in_flight() >= 1; }));
    std::vector<StopFlag> flags;
    for (const PictureGridCell& cell : app_state().picture_grid) {
        // Copies the shared stop flags, since the cells vanish with the window.
        flags.push_back(cell.worker_stop);
    }
    delete window.data();
    EXPECT_TRUE(app_state().picture_grid.empty());
    for (const StopFlag& flag : flags) {
        ASSERT_NE(flag, nullptr);
        // Deleting the window raised every cell's flag.
        EXPECT_TRUE(flag->load());
    }
    pictures->release();
    finish_jobs();
    // No more than 15 requests, one per cell, were ever in flight together.
    EXPECT_LE(pictures->most(), 15);
}

TEST_F(BatchImageWindowTest, TheMenuCommandOpensTheWindowModallyWithoutOwner) {
    MainWindow main_window;
    bool seen = false;
    // trigger() returns only when the dialog closes, so the checks run from the dialog's own event
    // loop as a zero-delay timer; seen proves they ran.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<BatchImageWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->parentWidget(), nullptr);
        EXPECT_TRUE(dialog->isModal());
        // The modal window built the default 15-cell grid for the fake screen.
        EXPECT_EQ(app_state().picture_grid.size(), 15u);
        dialog->reject();
    });
    control<QAction>(main_window, "批量查看多型号图片")->trigger();
    EXPECT_TRUE(seen);
    // Once the dialog has closed, the grid is gone.
    EXPECT_TRUE(app_state().picture_grid.empty());
}

} // namespace
} // namespace vellora
