/*
 * Tests the model guide window: three tabs of example-number rows built from buttons and dot
 * labels, above an explanation box that shows an intro text at start and a button's own text
 * whenever that button gains the focus. The fixture shows and activates a real window so focus
 * events arrive as with a mouse: click() and choose_tab() give focus with MouseFocusReason before
 * acting, and press_tab() sends a Tab key to whichever widget has the focus. The helpers as_shown
 * and lines_of turn the "\r\n"-separated texts from kModelGuideIntroText and
 * model_guide_button_text into what the box displays, or into lines. The tests without the fixture
 * check those texts directly: headings, line counts and code sequences.
 */
#include "app/language.h"
#include "app/ui/qt_text.h"
#include "guide/model_guide_texts.h"
#include "guide/ui/model_guide_window.h"
#include "support/fake_platform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vellora {
namespace {

// The box keeps "\r\n" line breaks as paragraph breaks and gives them back as "\n".
std::string as_shown(std::string text) {
    // Drops a '\r' only when a '\n' follows; a lone '\r' stays. Example: "a\r\nb" becomes "a\nb".
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        shown += text[i];
    }
    return shown;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on "\r\n" pairs; the tail after the last pair is always pushed. "h\r\n1\r\n2" gives
    // {"h", "1", "2"}, and an empty text gives one empty line.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can only match at the start.
    return text.rfind(prefix, 0) == 0;
}

// The example rows: tab, the number they spell, their buttons from left to right.
struct ExpectedRow {
    int tab;
    const char* example;
    std::vector<const char*> buttons;
};

const std::vector<ExpectedRow>& expected_rows() {
    // Built once on first use; each row's buttons are listed in the left-to-right order the row
    // test checks.
    static const std::vector<ExpectedRow> rows = {
        {0,
         "L4.321.4.11.6",
         {"按钮_浪琴系列", "按钮_浪琴款式", "按钮_浪琴款式编号", "按钮_浪琴材质", "按钮_浪琴表盘颜色", "按钮_浪琴刻度",
          "按钮_浪琴表带材质"}},
        {1,
         "T41.1.483.33",
         {"按钮_天梭系列", "按钮_天梭表壳材质", "按钮_天梭款式", "按钮_皮带材质", "按钮_浪琴系列4", "按钮_天梭表盘颜色",
          "按钮_天梭表盘刻度"}},
        {1,
         "T047.220.44.116.00",
         {"按钮_天梭系列2", "按钮_天梭款式2", "按钮_天梭功能2", "按钮_表壳材质2", "按钮_表带材质2", "按钮_表盘颜色2",
          "按钮_天梭刻度2", "按钮_浪琴系列10", "按钮_浪琴系列12"}},
        {2,
         "2221.80.00",
         {"按钮_欧米茄", "按钮_欧米茄1", "按钮_欧米茄2", "按钮_欧米茄3", "按钮_欧米茄6", "按钮_欧米茄5",
          "按钮_欧米茄7"}},
        {2,
         "424.13.40.20.02.001",
         {"按钮_欧米茄8", "按钮_欧米茄12", "按钮_欧米茄14", "按钮_欧米茄11", "按钮_欧米茄4", "按钮_欧米茄18",
          "按钮_欧米茄16"}},
    };
    return rows;
}

class ModelGuideWindowTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open() {
        window = std::make_unique<ModelGuideWindow>();
        // Focus-in events only reach widgets of the active window, so the window is shown,
        // activated and given a round of event processing before the ASSERT confirms it is active.
        window->show();
        window->activateWindow();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeWindow(), window.get());
    }

    template <typename T> T* control(const std::string& name) const { return window->findChild<T*>(qt_text(name)); }

    std::string shown() const { return std_text(window->explanation->toPlainText()); }

    // A click on the button. A press that reaches a button through the window
    // system gives it the focus because its policy takes click focus; the
    // test gives the focus the same way and then clicks.
    void click(const std::string& name) {
        auto* button = control<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->focusPolicy() & Qt::ClickFocus) << name;
        // Buttons are direct children of their tab page, so indexOf on the parent gives the
        // button's tab. Switching to it first keeps a button on a hidden page from taking the
        // focus.
        const int tab = window->tabs->indexOf(button->parentWidget());
        if (tab != window->tabs->currentIndex()) {
            choose_tab(tab);
        }
        // Focus comes before the click because the window shows texts on focus changes.
        // processEvents lets the focus and click handlers finish before the test reads the box.
        button->setFocus(Qt::MouseFocusReason);
        button->click();
        QApplication::processEvents();
    }

    // A click on a tab: the tab bar takes the focus, then the page changes.
    void choose_tab(int tab) {
        QTabBar* bar = window->tabs->tabBar();
        ASSERT_TRUE(bar->focusPolicy() & Qt::ClickFocus);
        // The bar takes the focus before the index changes, in the same order as a real click on a
        // tab.
        bar->setFocus(Qt::MouseFocusReason);
        bar->setCurrentIndex(tab);
        QApplication::processEvents();
    }

    void press_tab() {
        // The event goes synchronously to the focus widget, whose standard Tab handling moves the
        // focus to the next widget in the chain.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &key);
        QApplication::processEvents();
    }

    test::FakePlatform fake;
    std::unique_ptr<ModelGuideWindow> window;
};

TEST_F(ModelGuideWindowTest, OpensWithTheTabsTheBoxAndTheInputRules) {
    EXPECT_EQ(window->size(), QSize(468, 709));
    ASSERT_EQ(control<QTabWidget>("高级选择夹_型号解释"), window->tabs);
    EXPECT_EQ(window->tabs->geometry(), QRect(0, 0, 462, 174));
    ASSERT_EQ(window->tabs->count(), 3);
    EXPECT_EQ(std_text(window->tabs->tabText(0)), "浪琴/Longines");
    EXPECT_EQ(std_text(window->tabs->tabText(1)), "天梭/Tissot");
    EXPECT_EQ(std_text(window->tabs->tabText(2)), "欧米茄/Omega");
    EXPECT_EQ(window->tabs->currentIndex(), 0);

    ASSERT_EQ(control<QTextEdit>("超级编辑框_参数解释"), window->explanation);
    // The box sits 2 pixels below the 174-high tabs and its height follows the window minus 180.
    EXPECT_EQ(window->explanation->pos(), QPoint(0, 176));
    EXPECT_EQ(window->explanation->width(), 462);
    EXPECT_EQ(window->explanation->height(), window->height() - 180);
    const std::string intro = shown();
    EXPECT_TRUE(starts_with(intro, "品牌型号输入规范：\n\n浪琴  L开头  美度  M开头  天梭  T开头\n")) << intro;
    EXPECT_NE(intro.find("\n施华洛世奇      9815款\n"), std::string::npos);
    EXPECT_EQ(intro, as_shown(kModelGuideIntroText));

    // A window that is never shown keeps the box at 504 pixels high instead of 709 - 180 = 529, so
    // the height rule is applied only once the window is shown or resized.
    ModelGuideWindow unshown;
    EXPECT_EQ(unshown.explanation->geometry(), QRect(0, 176, 462, 504));
}

TEST_F(ModelGuideWindowTest, EachRowSpellsItsExampleNumber) {
    std::set<std::string> buttons_seen;
    std::set<std::string> dots_seen;
    for (const ExpectedRow& row : expected_rows()) {
        QWidget* page = window->tabs->widget(row.tab);
        const QWidget* first = control<QPushButton>(row.buttons.front());
        ASSERT_NE(first, nullptr) << row.buttons.front();
        ASSERT_EQ(first->parentWidget(), page) << row.buttons.front();
        // Every button and label of the row's page at the row's height, left to right.
        std::vector<QWidget*> cells;
        // Direct children only, so nested widgets are left out. A row is every child at the first
        // button's y, sorted by x.
        for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->y() == first->y()) {
                cells.push_back(child);
            }
        }
        std::sort(cells.begin(), cells.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        std::string spelled;
        std::vector<std::string> button_order;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) {
                // right() is x + width - 1, so a cell must end before, or on the pixel where, the
                // next one starts.
                EXPECT_LE(cells[i - 1]->geometry().right(), cells[i]->x()) << "cells overlap in " << row.example;
            }
            if (auto* button = qobject_cast<QPushButton*>(cells[i])) {
                spelled += std_text(button->text());
                button_order.push_back(std_text(button->objectName()));
            } else if (auto* label = qobject_cast<QLabel*>(cells[i])) {
                spelled += std_text(label->text());
                // Dots are labels whose whole text is "."; their names are collected to check the
                // full set later.
                if (label->text() == QStringLiteral(".")) {
                    dots_seen.insert(std_text(label->objectName()));
                }
            }
        }
        EXPECT_EQ(spelled, row.example);
        EXPECT_EQ(button_order, std::vector<std::string>(row.buttons.begin(), row.buttons.end())) << row.example;
        buttons_seen.insert(button_order.begin(), button_order.end());
    }
    // The rows hold 7 + 7 + 9 + 7 + 7 = 37 buttons, none shared. Their examples contain 4 + 3 + 4
    // + 2 + 5 = 18 dots, matching 标签点1 through 标签点18.
    EXPECT_EQ(buttons_seen.size(), 37u);
    std::set<std::string> dots_expected;
    for (int i = 1; i <= 18; ++i) {
        dots_expected.insert("标签点" + std::to_string(i));
    }
    EXPECT_EQ(dots_seen, dots_expected);
    EXPECT_EQ(std_text(control<QLabel>("标签浪琴")->text()), "L");
    EXPECT_EQ(std_text(control<QLabel>("标签天梭")->text()), "T");
    EXPECT_EQ(std_text(control<QLabel>("标签天梭1")->text()), "T");
    EXPECT_EQ(control<QLabel>("标签天梭1")->parentWidget(), window->tabs->widget(1));
}

TEST_F(ModelGuideWindowTest, ClickingAButtonShowsItsText) {
    click("按钮_浪琴款式");
    EXPECT_TRUE(starts_with(shown(), " L4.【3】21.4.11.6 #男女款\n\n 1-4为女表")) << shown();
    EXPECT_EQ(shown(), as_shown(model_guide_button_text("按钮_浪琴款式")));
}

TEST_F(ModelGuideWindowTest, OnlyANewFocusShowsTheTextAgain) {
    click("按钮_浪琴款式");
    // The box is changed behind the window's back so the test can see whether the second click
    // rewrites it.
    window->explanation->setPlainText(QStringLiteral("changed meanwhile"));
    // The same button already has the focus, so nothing changes; moving to another button and back
    // shows the text again.
    click("按钮_浪琴款式");
    EXPECT_EQ(shown(), "changed meanwhile");
    click("按钮_浪琴材质");
    EXPECT_TRUE(starts_with(shown(), " L4.321.【4】.11.6 #表壳材质")) << shown();
    click("按钮_浪琴款式");
    EXPECT_TRUE(starts_with(shown(), " L4.【3】21.4.11.6 #男女款")) << shown();
}

TEST_F(ModelGuideWindowTest, TheTabKeyMovesTheFocusAlongTheRow) {
    click("按钮_浪琴系列");
    // The focus alone, without any click, shows the next button's text.
    press_tab();
    EXPECT_EQ(QApplication::focusWidget(), control<QWidget>("按钮_浪琴款式"));
    EXPECT_TRUE(starts_with(shown(), " L4.【3】21.4.11.6 #男女款")) << shown();
    press_tab();
    EXPECT_TRUE(starts_with(shown(), " L4.3【21】.4.11.6 #产品编号")) << shown();
}

TEST_F(ModelGuideWindowTest, RemarkButtonsShowTheirRemark) {
    const std::pair<const char*, const char*> remarks[] = {
        {"按钮_浪琴系列4", " 这个位数没意义"},
        {"按钮_浪琴系列10", " 瞎点啥，这个位置没鸟用的！"},
        {"按钮_浪琴系列12", " 瞎点啥，这个位置没鸟用的！"},
    };
    for (const auto& [name, remark] : remarks) {
        // Clicking 按钮_天梭系列 first switches to tab 1 and moves the focus, so each remark button
        // gains a new focus.
        click("按钮_天梭系列");
        click(name);
        EXPECT_EQ(shown(), remark) << name;
        EXPECT_EQ(control<QWidget>(name)->parentWidget(), window->tabs->widget(1)) << name;
    }
}

TEST_F(ModelGuideWindowTest, EveryButtonShowsItsOwnTextAndTheTabChangeKeepsIt) {
    for (const ExpectedRow& row : expected_rows()) {
        for (const char* name : row.buttons) {
            click(name);
            const std::string expected = as_shown(model_guide_button_text(name));
            // A non-empty expectation keeps an empty box from passing the check by accident.
            ASSERT_FALSE(expected.empty()) << name;
            EXPECT_EQ(shown(), expected) << name;
        }
    }
    const std::string last = shown();
    // Changing tabs moves the focus to the tab bar and away from the buttons, yet the box keeps
    // the last button's text.
    for (int tab : {1, 0}) {
        choose_tab(tab);
        EXPECT_EQ(window->tabs->currentIndex(), tab);
        EXPECT_EQ(shown(), last);
    }
}

TEST_F(ModelGuideWindowTest, TheBoxGrowsWithTheWindow) {
    const int box = window->explanation->height();
    const QRect before = window->explanation->geometry();
    // The box follows only the height by the same amount: +100 grows it by 100, then -250 leaves
    // it 150 below the start, while its position and width stay put.
    window->resize(window->width() + 30, window->height() + 100);
    QApplication::processEvents();
    EXPECT_EQ(window->explanation->height(), box + 100);
    EXPECT_EQ(window->explanation->pos(), before.topLeft());
    EXPECT_EQ(window->explanation->width(), before.width());
    window->resize(window->width(), window->height() - 250);
    QApplication::processEvents();
    EXPECT_EQ(window->explanation->height(), box - 150);
}

TEST_F(ModelGuideWindowTest, TraditionalLocalesConvertEachTextOnce) {
    for (const int locale : {1028, 1033}) {
        fake.locale_id = locale;
        open();
        int changes = 0;
        // Counts every change to the box across all the clicks below.
        QObject::connect(window->explanation, &QTextEdit::textChanged, [&changes] { ++changes; });
        int focuses = 0;
        for (const ExpectedRow& row : expected_rows()) {
            for (const char* name : row.buttons) {
                click(name);
                ++focuses;
                EXPECT_EQ(shown(), to_traditional(as_shown(model_guide_button_text(name)))) << name;
            }
        }
        // At most the change by the button and one write-back, which is not converted again.
        EXPECT_LE(changes, 2 * focuses);
        click("按钮_浪琴系列4");
        EXPECT_EQ(shown(), " 這個位數沒意義");
        click("按钮_浪琴款式");
        EXPECT_TRUE(starts_with(shown(), " L4.【3】21.4.11.6 #男女款\n\n 1-4為女表\n\n 5為中號表")) << shown();
    }
    // Locale 2052 afterwards shows the texts unconverted.
    fake.locale_id = 2052;
    open();
    click("按钮_浪琴系列4");
    EXPECT_EQ(shown(), " 这个位数没意义");
}

// The long explanations: heading, number of lines after it, first and last line.
TEST(ModelGuideTexts, LongTextsHaveTheirHeadingsAndLineCounts) {
    // lines counts the lines after the heading, and 0 skips that check; a null first or last line
    // skips that check too.
    struct Expected {
        const char* button;
        const char* heading;
        std::size_t lines;
        const char* first;
        const char* last;
    };
    const Expected table[] = {
        {"按钮_天梭功能2", " T 0 4 7 . 2【 2 0】 . 4 4 . 1 1 6 . 0 0 #功能", 45, " 05 = 机械，手动充电，小秒针",
         " 49 = 石英，计时码表，足球"},
        {"按钮_表盘颜色2", " T 0 4 7 . 2 2 0 . 4 4 . 【1 1】 6 . 0 0 #表盘颜色", 36, " 01 = 白色", " 44 = 灰铅"},
        {"按钮_欧米茄18", " 424.13.40.20.【02】.001 #表盘细节： ", 28, " 01  黑色",
         " 99  其他（完全镶嵌/铂金/钯/特殊材料）"},
        {"按钮_欧米茄1", " 2【2】21.80.00 #材料类型：", 8, " 1 = Gold Case on Gold Bracelet 全金表壳，表链",
         " 8 = Steel Case on Leather Strap 精钢表壳 皮革表链 "},
        {"按钮_欧米茄3", " 222【1】.80.00 #表圈：", 8,
         " 1 = Blue (Steel Pro) OR Gold (Gold Pro) OR Brushed Steel (Titanium Pro Diver), 蓝色表圈金质材质 or "
         "钢材质or 专业钛合金材质",
         nullptr},
        {"按钮_欧米茄8", " 【424】.13.40.20.02.001 #系列：", 0, nullptr, nullptr},
        // One CITES line and 48 codes, two of which continue the line before them.
        {"按钮_欧米茄12", " 424.【13】.40.20.02.001 #表头 表链/表带 材料：", 47, nullptr, nullptr},
    };
    for (const Expected& e : table) {
        const std::vector<std::string> lines = lines_of(model_guide_button_text(e.button));
        // At least a heading and one more line, so lines[1] exists.
        ASSERT_GE(lines.size(), 2u) << e.button;
        EXPECT_EQ(lines.front(), e.heading) << e.button;
        if (e.lines != 0) {
            EXPECT_EQ(lines.size() - 1, e.lines) << e.button;
        }
        if (e.first != nullptr) {
            EXPECT_EQ(lines[1], e.first) << e.button;
        }
        if (e.last != nullptr) {
            EXPECT_EQ(lines.back(), e.last) << e.button;
        }
    }
}

// The two-digit code at the start of each line (" 05 = ..." or " 05  ...").
std::vector<int> leading_codes(const std::vector<std::string>& lines) {
    std::vector<int> codes;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Reads the two characters after the leading space, so " 05 = ..." gives 5. The heading at
        // index 0 is skipped, and std::stoi throws on a line without leading digits.
        codes.push_back(std::stoi(lines[i].substr(1, 2)));
    }
    return codes;
}

std::vector<int> code_range(int first, int last) {
    // Inclusive at both ends; code_range(5, 49) has 45 codes and a first above last gives an empty
    // list.
    std::vector<int> codes;
    for (int code = first; code <= last; ++code) {
        codes.push_back(code);
    }
    return codes;
}

TEST(ModelGuideTexts, TissotCodeListsCoverTheirCodesInOrder) {
    const std::vector<std::string> functions = lines_of(model_guide_button_text("按钮_天梭功能2"));
    // Codes 5 to 49 without gaps make the 45 lines counted in the table; functions[5] is the fifth
    // code line, 09.
    EXPECT_EQ(leading_codes(functions), code_range(5, 49));
    EXPECT_EQ(functions[5], " 09 = 石英，双针");

    const std::vector<std::string> colours = lines_of(model_guide_button_text("按钮_表盘颜色2"));
    // Colour codes 1-15, 20, 21 and 26-44 make 15 + 2 + 19 = 36 lines, the count in the table.
    std::vector<int> expected = code_range(1, 15);
    expected.push_back(20);
    expected.push_back(21);
    for (int code : code_range(26, 44)) {
        expected.push_back(code);
    }
    EXPECT_EQ(leading_codes(colours), expected);
    EXPECT_EQ(colours[2], " 02 = 香槟");
    for (std::size_t i = 1; i < colours.size(); ++i) {
        // Each line has " = " at positions 3-5 and at least one character after it.
        EXPECT_EQ(colours[i].substr(3, 3), " = ") << colours[i];
        EXPECT_GT(colours[i].size(), 6u) << colours[i];
    }
}

TEST(ModelGuideTexts, OmegaDialCodesRepeatTheColoursWithGems) {
    const std::vector<std::string> lines = lines_of(model_guide_button_text("按钮_欧米茄18"));
    // Heading plus 13 colours, 14 gem codes 51-64 and 99: 29 lines.
    ASSERT_EQ(lines.size(), 29u);
    std::vector<int> expected = code_range(1, 13);
    for (int code : code_range(51, 64)) {
        expected.push_back(code);
    }
    expected.push_back(99);
    EXPECT_EQ(leading_codes(lines), expected);
    EXPECT_EQ(lines[2], " 02  银色");
    EXPECT_EQ(lines[13], " 13  褐色");
    for (std::size_t i = 1; i <= 13; ++i) {
        EXPECT_EQ(lines[i + 13].substr(3), lines[i].substr(3) + " 带宝石");
    }
    EXPECT_EQ(lines[27], " 64  蓝宝石");
}

TEST(ModelGuideTexts, OmegaMaterialAndBezelLinesNameTheirCodes) {
    const std::pair<const char*, std::vector<int>> lists[] = {
        {"按钮_欧米茄1", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"按钮_欧米茄3", {1, 2, 3, 4, 5, 6, 8, 9}},
    };
    for (const auto& [button, codes] : lists) {
        const std::vector<std::string> lines = lines_of(model_guide_button_text(button));
        ASSERT_EQ(lines.size(), codes.size() + 1) << button;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            // One-digit codes written as " 1 = "; the bezel list has no code 7.
            EXPECT_TRUE(starts_with(lines[i + 1], " " + std::to_string(codes[i]) + " = ")) << lines[i + 1];
        }
    }
}

TEST(ModelGuideTexts, OmegaCollectionGroupsFollowTheMainCollections) {
    const std::vector<std::string> lines = lines_of(model_guide_button_text("按钮_欧米茄8"));
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[3], " ");
    EXPECT_TRUE(starts_with(lines[4], " 121 星座 双鹰表，双鹰计时表，")) << lines[4];
    // Groups of code lines between separator lines; the last two lines are remarks.
    std::vector<std::vector<int>> groups(1);
    ASSERT_EQ(lines[lines.size() - 3], " ");
    // Stopping at i + 3 < size leaves out the final separator and the two remark lines. A space at
    // index 4 means a three-digit code, read from positions 1-3.
    for (std::size_t i = 4; i + 3 < lines.size(); ++i) {
        if (lines[i] == " ") {
            groups.emplace_back();
            continue;
        }
        ASSERT_EQ(lines[i].substr(4, 1), " ") << lines[i];
        groups.back().push_back(std::stoi(lines[i].substr(1, 3)));
    }
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(std::set<int>(groups[0].begin(), groups[0].end()), (std::set<int>{121, 123}));
    const std::pair<int, int> ranges[] = {{212, 232}, {311, 326}};
    for (std::size_t g = 1; g <= 2; ++g) {
        EXPECT_EQ(groups[g].front(), ranges[g - 1].first);
        EXPECT_EQ(groups[g].back(), ranges[g - 1].second);
        EXPECT_TRUE(std::is_sorted(groups[g].begin(), groups[g].end()));
        // Groups 1 and 2 have more lines than distinct codes because some codes span several
        // lines.
        EXPECT_GT(groups[g].size(), std::set<int>(groups[g].begin(), groups[g].end()).size())
            << "some codes take several lines";
    }
    EXPECT_EQ(std::set<int>(groups[3].begin(), groups[3].end()), (std::set<int>{413, 422, 424, 425, 431}));
    EXPECT_EQ(groups[4], (std::vector<int>{513, 516, 522}));
    EXPECT_NE(lines[lines.size() - 2].find("多个编号"), std::string::npos);
    EXPECT_NE(lines.back().find("跨系列"), std::string::npos);
}

TEST(ModelGuideTexts, OmegaCaseAndBraceletCodesFollowTheDigitRules) {
    const std::vector<std::string> lines = lines_of(model_guide_button_text("按钮_欧米茄12"));
    ASSERT_EQ(lines.size(), 48u);
    EXPECT_NE(lines[1].find("CITES"), std::string::npos);
    EXPECT_EQ(lines[2], " 10  不锈钢  同种金属    不锈钢");
    EXPECT_EQ(lines[5], " 13  不锈钢  非金属  CITES");

    // Tens digit picks the case material, iterated in key order 1, 2, 3, 5, 6, 9. Units 0-3 are
    // plain and 5-8 inlaid, and units % 5 picks the bracelet.
    const std::map<int, std::string> cases = {{1, "不锈钢"}, {2, "不锈钢 + 金"},   {3, "不锈钢 + 其他材料"},
                                              {5, "金"},     {6, "金 + 其他材料"}, {9, "其他材料"}};
    const char* bracelets[] = {"同种金属", "其他金属", "非金属  No CITES", "非金属  CITES"};
    std::string expected;
    for (const auto& [tens, material] : cases) {
        for (int units : {0, 1, 2, 3, 5, 6, 7, 8}) {
            const int code = tens * 10 + units;
            std::string entry = " " + std::to_string(code) + "  " + material + (units >= 5 ? " 镶嵌" : "") + "  " +
                                bracelets[units % 5];
            // Codes ending in 0 or 5 repeat the material at the end: code 10 gives " 10  不锈钢  同种金属
            // 不锈钢".
            if (units % 5 == 0) {
                entry += "    " + material;
            }
            if (code != 10) {
                // Codes 61 and 66 continue the line before them instead of starting a new one, so
                // the 48 codes take 46 lines; with the heading and the CITES line that makes 48.
                expected += code == 61 || code == 66 ? "" : "\r\n";
            }
            expected += entry;
        }
    }
    std::string body;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        // Lines from index 2 on are rejoined with "\r\n", skipping the heading and the CITES line.
        body += (i > 2 ? "\r\n" : "") + lines[i];
    }
    EXPECT_EQ(body, expected);
}

} // namespace
} // namespace vellora
