/*
 * GUI tests of BatchPriceWindow, opened over a MainWindow whose formulas and exchange-rate boxes
 * it reads. A scripted catalogue service answers lookups, and a fake platform supplies the screen,
 * clock, clipboard, message boxes, HTTP, folders and export directory. Each test opens the window,
 * pastes models and presses the pricing button through run, then reads results back from the
 * window's row model: cell texts, tooltips and drawn colours. It also reads the requests the
 * service recorded. Exports are checked by reading the written workbook with a Python openpyxl
 * script. Several tests use zero-interval timers to act while a run processes events.
 */
#include "app/app_state.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "batch/batch_row.h"
#include "batch/ui/batch_list_table.h"
#include "batch/ui/batch_price_window.h"
#include "lookup/ui/main_window.h"
#include "net/reachability.h"
#include "pictures/png_encoder.h"
#include "support/catalogue_answers.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "support/gui_eventually.h"
#include "support/scripted_server.h"
#include "support/workbook_reader.h"
#include "workers/async_task.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace vellora {
namespace {

using test::control;

using test::request_body_value;
using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;
using test::service_lookup_answer;
using test::SheetCell;

namespace fs = std::filesystem;

// The catalogue the scripted service knows: model -> its fields in order.
using Fields = test::ServiceFields;

// Built once, on first use. M0 has an empty Renminbi price and Z00123 has leading zeros, a
// seven-digit euro price, an empty dollar price and an exponent for HKD. Together they drive the
// empty-value and number-format cases.
const std::map<std::string, Fields>& catalogue() {
    static const std::map<std::string, Fields> models = {
        {"L43214116",
         {{"型号", "L43214116"},
          {"品牌", "浪琴"},
          {"人民币", "12500"},
          {"欧元", "1390"},
          {"美元", "1550"},
          {"港币", "12800"},
          {"表壳尺寸", "29毫米"},
          {"表壳厚度", "5毫米"},
          {"系列", "嘉岚系列"},
          {"图片", "http://pictures.test/L43214116.png"}}},
        {"T0636101605200",
         {{"型号", "T0636101605200"},
          {"品牌", "天梭"},
          {"人民币", "3450"},
          {"欧元", "395"},
          {"美元", "450"},
          {"港币", "3500"},
          {"表壳尺寸", "39毫米"},
          {"表壳厚度", "7毫米"},
          {"图片", "http://pictures.test/gone.png"}}},
        {"M0", {{"型号", "M0"}, {"品牌", "美度"}, {"人民币", ""}, {"欧元", "100"}}},
        {"Z00123",
         {{"型号", "Z00123"},
          {"品牌", "测试"},
          {"人民币", "00123"},
          {"欧元", "1234567"},
          {"美元", ""},
          {"港币", "1e3"}}},
    };
    return models;
}

// Looks the model up by the "model" value in the request body. An unknown model gets "[]", which
// the window treats as not found.
ScriptedResponse catalogue_answer(const ScriptedRequest& request) {
    const auto found = catalogue().find(request_body_value(request.body, "model"));
    if (found == catalogue().end()) {
        return ScriptedResponse::text("[]");
    }
    return ScriptedResponse::text(service_lookup_answer(request.body, found->second));
}

// The 20 list titles in column order; the last, 进价, is column 19. The header test and the export
// checks use the same list as the first sheet row.
const TextList kTitles = {"序号",     "编号",     "型号",     "品牌",     "人民币",   "欧元",     "美元",
                          "港币",     "成本",     "售价",     "利润额",   "利润率",   "进价折率", "售价折率",
                          "表盘直径", "表壳厚度", "欧元汇率", "美元汇率", "港币汇率", "进价"};

// The events go through sendEvent, so their handlers have run by the time this returns, with no
// event loop turn needed.
void send_click(QWidget* target, QPoint at) {
    const QPointF local(at);
    const QPointF global = target->mapToGlobal(local);
    // The press reports the left button both as the cause and as held. The release reports it as
    // the cause with no button still held.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

class BatchPriceWindowTest : public ::testing::Test {
protected:
    // The service address is written to settings before MainWindow is built. With these formulas
    // and rates, L43214116 costs 1390 * 780 / 100 = 10842 and sells for 12500 * 0.9 = 11250.
    void SetUp() override {
        create_app_state();
        write_setting("服务地址", "目录服务：", server.base_address());
        main_window = std::make_unique<MainWindow>();
        control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text("欧元价*欧元汇率/100"));
        control<QLineEdit>(*main_window, "编辑框_计算售价")->setText(qt_text("大陆价*.9"));
        control<QLineEdit>(*main_window, "编辑框_欧元汇率")->setText(QStringLiteral("780"));
        control<QLineEdit>(*main_window, "编辑框_美元汇率")->setText(QStringLiteral("710.5"));
        control<QLineEdit>(*main_window, "编辑框_港币汇率")->setText(QStringLiteral("91.2"));
        control<QLineEdit>(*main_window, "编辑框_瑞郎汇率")->setText(QStringLiteral("800"));
    }

    void TearDown() override {
        // The main window goes first, taking the batch window (its child) with it, while the app
        // state it uses still exists.
        main_window.reset();
        release_app_state();
    }

    BatchPriceWindow& open() {
        // Stored in a QPointer, so tests can tell whether a close or delete destroyed the window.
        window = open_batch_price_window(main_window.get(), *main_window);
        return *window;
    }

    // Pastes the models and presses 批量查价.
    void run(const std::string& models) {
        window->models_edit->setPlainText(qt_text(models));
        // The results are read right after this click, so the click only returns when the run has
        // ended.
        window->price_button->click();
    }

    TextList row(int r) const {
        TextList cells;
        // Reads through the model's own cell_text, over every column the model has.
        for (int k = 0; k < window->rows->column_count(); ++k) {
            cells.push_back(window->rows->cell_text(r, k));
        }
        return cells;
    }

    TextList column(int k) const {
        TextList cells;
        for (int r = 0; r < window->rows->row_count(); ++r) {
            cells.push_back(window->rows->cell_text(r, k));
        }
        return cells;
    }

    void fill_list(const std::vector<TextList>& rows) const {
        for (const TextList& cells : rows) {
            const int r = window->rows->append_row();
            for (std::size_t k = 0; k < cells.size(); ++k) {
                window->rows->set_cell_text(r, static_cast<int>(k), cells[k]);
            }
        }
    }

    void click_header(int column) const {
        QHeaderView* header = window->list->horizontalHeader();
        // Aims at the horizontal middle of the section, using its position in the header's
        // viewport so that a scrolled header still hits it.
        const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        send_click(header->viewport(), QPoint(x, header->height() / 2));
    }

    void click_row(int r) const {
        // Clicks the centre of the row's column-2 cell, so the row must be laid out in the view.
        const QRect cell = window->list->visualRect(window->list->model()->index(r, 2));
        send_click(window->list->viewport(), cell.center());
    }

    // The colours the view is given for a cell, as 0x00BBGGRR values.
    ResolvedColour drawn_colour(int r, int k) const {
        const QModelIndex cell = window->rows->index(r, k);
        const auto colour = [&](int role) {
            const QColor shown = window->rows->data(cell, role).value<QBrush>().color();
            // For example, silver (0xC0, 0xC0, 0xC0) packs to 0x00C0C0C0 and green (0x80, 0xE0,
            // 0x00) packs to 0x0000E080.
            return static_cast<Colour>(shown.red() | shown.green() << 8 | shown.blue() << 16);
        };
        return {colour(Qt::ForegroundRole), colour(Qt::BackgroundRole)};
    }

    std::string not_found() const { return std_text(window->not_found_edit->toPlainText()); }

    // Models in the order their brand requests reached the service.
    std::vector<std::string> requested_models() const { return test::brand_request_models(server.requests()); }

    // The models asked for, sorted: a run fetches several records at once, so
    // their requests may reach the service in any order.
    std::vector<std::string> requested_model_set() const {
        std::vector<std::string> models = requested_models();
        std::sort(models.begin(), models.end());
        return models;
    }

    // Declared first, so it is destroyed after the server, the main window and the window that use
    // it.
    test::FakePlatform fake;
    // Every request is answered by catalogue_answer until a test calls set_handler or
    // answer_always.
    ScriptedServer server{catalogue_answer};
    std::unique_ptr<MainWindow> main_window;
    // Becomes null when the window is deleted, whether by delete, close with deferred deletion, or
    // the main window's teardown.
    QPointer<BatchPriceWindow> window;
};

TEST_F(BatchPriceWindowTest, HasEveryControlInPlaceWithItsText) {
    open();
    struct Expected {
        const char* name;
        QRect place;
        bool hidden;
    };
    // Geometry in the window's coordinates. The last two controls exist but are hidden.
    const Expected controls[] = {
        {"编辑框1", {0, 8, 208, 88}, false},
        {"按钮_查价", {15, 98, 72, 24}, false},
        {"按钮_导出数据", {99, 98, 96, 24}, false},
        {"按钮_导出报价单", {99, 124, 96, 24}, false},
        {"编辑框_查价型号", {0, 150, 208, 310}, false},
        {"标签2", {28, 465, 136, 23}, false},
        {"编辑框_批量查价参数", {432, 160, 144, 184}, true},
        {"标签1", {272, 304, 32, 32}, true},
    };
    for (const Expected& e : controls) {
        auto* widget = window->findChild<QWidget*>(QString::fromUtf8(e.name));
        ASSERT_NE(widget, nullptr) << e.name;
        EXPECT_EQ(widget->geometry(), e.place) << e.name;
        EXPECT_EQ(widget->isHidden(), e.hidden) << e.name;
    }
    // The instructions box only displays text; it cannot be edited.
    EXPECT_FALSE(window->instructions->isEnabled());
    EXPECT_EQ(
        std_text(window->instructions->toPlainText()),
        "成本与售价的计算公式完全依照主界面当前选择的公式来算的。所以进行计算之前，请务必在主页面选择并编辑好你好依照的"
        "公式！\n\n点击右边结果，自动复制型号，可直接粘贴。\n");
    EXPECT_EQ(std_text(window->price_button->text()), "批量查价");
    EXPECT_EQ(std_text(window->export_button->text()), "导出核价数据");
    EXPECT_EQ(std_text(window->models_edit->toPlainText()), "型号一行一个，剩下的不用解释了");
    EXPECT_EQ(std_text(window->not_found_caption->text()), "没找到数据的型号");
    EXPECT_EQ(std_text(window->parameters_edit->toPlainText()),
              "型号\n品牌\n人民币\n欧元\n美元\n港币\n表壳尺寸\n表壳厚度\n");
    // The sort memory starts empty; it shows the last sorted column once a header is clicked.
    EXPECT_EQ(std_text(window->sort_memory->text()), "");
    // No title before any run; a run that used cached data puts a count there.
    EXPECT_EQ(window->windowTitle(), QString());
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->parentWidget(), main_window.get());
    // The list view is found by its object name and is the same view the window exposes as list.
    EXPECT_EQ(window->findChild<QTableView*>(QStringLiteral("超级列表框1")), window->list);

    // The 19 designed columns, then 进价.
    ASSERT_EQ(window->rows->column_count(), 20);
    // Designed widths; the last four titles need 52 pixels in the program's font.
    const int widths[] = {80, 150, 150, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 52, 52, 52, 52, 80};
    // Header texts come from the model's headerData and widths from the view, both checked column
    // by column.
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(std_text(window->rows->headerData(k, Qt::Horizontal, Qt::DisplayRole).toString()),
                  kTitles[static_cast<std::size_t>(k)])
            << k;
        EXPECT_EQ(window->list->columnWidth(k), widths[k]) << k;
    }
    EXPECT_EQ(window->rows->row_count(), 0);
}

TEST_F(BatchPriceWindowTest, OpensLaidOutForTheScreenAndRefitsOnResize) {
    struct Case {
        ScreenSize screen;
        QPoint place;
        QSize size;
    };
    // At 1920x1080 the window is 500 pixels narrower and 200 lower than the screen and starts at x
    // 210. At 1366x768 the same rule gives 866x568, with x held at 0.
    const Case cases[] = {
        {{1920, 1080}, {210, 50}, {1420, 880}},
        // Never left of the screen, where its model list would be out of reach.
        {{1366, 768}, {0, 50}, {866, 568}},
        {{1280, 1000}, {0, 50}, {780, 800}},
    };
    for (const Case& c : cases) {
        fake.screen = c.screen;
        open();
        EXPECT_EQ(window->pos(), c.place);
        EXPECT_EQ(window->size(), c.size);
        // On opening, the list starts at (228, 23) and is 150 pixels narrower and 50 pixels lower
        // than the window. The not-found box ends 40 pixels above the window's bottom.
        EXPECT_EQ(window->list->geometry(), QRect(228, 23, c.size.width() - 150, c.size.height() - 50));
        EXPECT_EQ(window->not_found_edit->geometry(), QRect(0, 491, 208, c.size.height() - 491 - 40));

        window->resize(c.size.width() + 100, c.size.height() - 20);
        // After a resize the list's width follows the new width less 238 (its x of 228 plus 10),
        // not less 150 as at opening. At 1520 wide, for example, that gives 1282.
        EXPECT_EQ(window->list->geometry(), QRect(228, 23, c.size.width() + 100 - 228 - 10, c.size.height() - 50));
        EXPECT_EQ(window->not_found_edit->height(), c.size.height() - 20 - 491 - 40);
        // Deleting between cases means the next open builds a fresh window for the next screen
        // size.
        delete window.data();
    }
}

TEST_F(BatchPriceWindowTest, ARunFillsEveryColumnOfEveryRowAndListsTheUnknownModels) {
    open();
    run("L43214116\nX0000\nT0636101605200");
    ASSERT_EQ(window->rows->row_count(), 3);
    // Columns 8 to 13 follow from the fixture's formulas. Cost is 10842 and sale 11250, so profit
    // is 408 and the profit rate is 408 / 10842 = 0.0376314. 进价折率 is 10842 / 12500 = 0.86736 and
    // 售价折率 is 11250 / 12500 = 0.9. The rates are copied from the main window's boxes.
    EXPECT_EQ(row(0),
              (TextList{"1",   "L43214116", "L43214116", "浪琴", "12500",  "1390",  "1550", "12800", "10842", "11250",
                        "408", "0.0376314", "0.86736",   "0.9",  "29毫米", "5毫米", "780",  "710.5", "91.2",  ""}));
    // An unknown model keeps only its number and the model as read; even the rate columns stay
    // empty.
    EXPECT_EQ(row(1), (TextList{"2", "X0000", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}));
    // The empty cost and sale cells explain themselves through their tooltips.
    EXPECT_EQ(window->rows->cell_tooltip(1, 8), "成本公式无法计算：没有欧元价");
    EXPECT_EQ(window->rows->cell_tooltip(1, 9), "售价公式无法计算：没有大陆价");
    EXPECT_EQ(
        row(2),
        (TextList{"3",  "T0636101605200", "T0636101605200", "天梭", "3450",   "395",   "450", "3500",  "3081", "3105",
                  "24", "0.00778968",     "0.893043",       "0.9",  "39毫米", "7毫米", "780", "710.5", "91.2", ""}));
    EXPECT_EQ(not_found(), "X0000\n");
    // Each pasted model, unknown ones included, is asked of the service once.
    EXPECT_EQ(requested_model_set(), (std::vector<std::string>{"L43214116", "T0636101605200", "X0000"}));
    EXPECT_TRUE(window->price_button->isEnabled());
    // A successful run shows no message box.
    EXPECT_TRUE(fake.messages().empty());

    // After a run the list has a colour entry with stripes switched on.
    const ListColourEntry* colours = find_list_colours(kBatchListRef);
    ASSERT_NE(colours, nullptr) << "the list draws its stripes after a run";
    EXPECT_EQ(colours->stripes_on, 1);
    for (int r = 0; r < 3; ++r) {
        // Even rows are silver and odd rows green, each drawn with the model's text colour.
        const ResolvedColour expected{window->rows->text_colour(), r % 2 == 0 ? kColourSilver : kColourGreen};
        EXPECT_EQ(drawn_colour(r, 4), expected) << r;
    }
}

TEST_F(BatchPriceWindowTest, TheListReadsThroughAccessibilityAsItShows) {
    open();
    run("L43214116\nX0000");
    // The view's row count, not just the model's, so no collected row is left unannounced.
    EXPECT_EQ(window->list->model()->rowCount(), 2) << "the rows a run collected are all shown";
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window->list);
    ASSERT_NE(list, nullptr);
    QAccessibleTableInterface* table = list->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 2);
    // The accessible table reports every model column.
    EXPECT_EQ(table->columnCount(), kBatchColumnCount);
    EXPECT_EQ(std_text(table->columnDescription(kBatchCost)), "成本");
    // Each accessible cell's name is its displayed text.
    const auto cell = [&](int r, int k) { return std_text(table->cellAt(r, k)->text(QAccessible::Name)); };
    EXPECT_EQ(cell(0, kBatchModel), "L43214116");
    EXPECT_EQ(cell(0, kBatchCost), "10842");
    EXPECT_EQ(cell(1, kBatchModelAsRead), "X0000");
    EXPECT_EQ(cell(1, kBatchModel), "");
}

TEST_F(BatchPriceWindowTest, EachVariableTakesItsOwnColumnOrRateBox) {
    struct Case {
        const char* cost;
        const char* sale;
        const char* cost_text;
        const char* sale_text;
    };
    // Each variable reads its own column or rate box: 瑞士法郎汇率 reads the 瑞郎汇率 box (800). "欧元 汇率*2"
    // gives 1560 = 780 * 2, so the space inside the name is ignored. Results show six significant
    // digits, so 1234567 becomes 1.23457e+06 and 12345.678 becomes 12345.7.
    const Case cases[] = {
        {"欧元价", "美元价", "1390", "1550"},
        {"港币价", "大陆价", "12800", "12500"},
        {"欧元汇率", "美元汇率", "780", "710.5"},
        {"港币汇率", "瑞士法郎汇率", "91.2", "800"},
        {"欧元 汇率*2", "1234567", "1560", "1.23457e+06"},
        {"12345.678", "0.25", "12345.7", "0.25"},
    };
    open();
    for (const Case& c : cases) {
        control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text(c.cost));
        control<QLineEdit>(*main_window, "编辑框_计算售价")->setText(qt_text(c.sale));
        run("L43214116");
        EXPECT_EQ(window->rows->cell_text(0, 8), c.cost_text) << c.cost;
        EXPECT_EQ(window->rows->cell_text(0, 9), c.sale_text) << c.sale;
    }
    // Each run of a single model rewrites row 0, so the repeated runs leave one row.
    EXPECT_EQ(window->rows->row_count(), 1);
}

TEST_F(BatchPriceWindowTest, TheModelListIsCleanedAndSplitAtLineBreaks) {
    struct Case {
        const char* pasted;
        const char* cleaned;
        std::vector<std::string> models;
        const char* not_found;
    };
    // Cleaning removes dashes, dots, slashes, underscores and spaces but keeps letter case, so the
    // lower-case model is not found. An empty line stays, takes a row and is listed as an empty
    // line in the not-found box.
    const Case cases[] = {
        {"L-432.141/16 ", "L43214116", {"L43214116"}, ""},
        {"l_4321 4116", "l43214116", {"l43214116"}, "l43214116\n"},
        {"L43214116\n\nT0636101605200\n", "L43214116\n\nT0636101605200\n", {"L43214116", "", "T0636101605200"}, "\n"},
        {"T0636101605200\nX1\nT0636101605200",
         "T0636101605200\nX1\nT0636101605200",
         {"T0636101605200", "X1", "T0636101605200"},
         "X1\n"},
        {"", "", {}, ""},
        // Rows copied out of a spreadsheet: the first cell of each is the
        // model, the second stays behind it as the price the supplier asks.
        {"L4.321.4.11.6\t浪琴\t12500\nT063.610.16.052.00\t天梭\t2950\n",
         "L43214116\t浪琴\nT0636101605200\t天梭\n",
         {"L43214116", "T0636101605200"},
         ""},
    };
    // The window is opened anew and the server's request log cleared for each case, so the
    // not-found box and request checks see only that case's run.
    for (const Case& c : cases) {
        open();
        server.clear_requests();
        run(c.pasted);
        EXPECT_EQ(std_text(window->models_edit->toPlainText()), c.cleaned) << c.pasted;
        // A model that stands twice is written twice but asked for once.
        std::vector<std::string> asked = c.models;
        std::sort(asked.begin(), asked.end());
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        EXPECT_EQ(requested_model_set(), asked) << c.pasted;
        // Column 1 holds each cleaned line's model, in pasted order, one row per line.
        EXPECT_EQ(column(1), c.models) << c.pasted;
        EXPECT_EQ(not_found(), c.not_found) << c.pasted;
        // Deleted so the next case's open starts from a fresh window.
        delete window.data();
    }
}

TEST_F(BatchPriceWindowTest, ASecondShorterRunReusesTheFirstRowsAndRenumbersAll) {
    open();
    // The first run fills three rows. The rates are then changed in the main window before the
    // second run.
    run("L43214116\nT0636101605200\nL43214116");
    const TextList old_second = row(1);
    const TextList old_third = row(2);
    control<QLineEdit>(*main_window, "编辑框_欧元汇率")->setText(QStringLiteral("800"));
    control<QLineEdit>(*main_window, "编辑框_美元汇率")->setText(QStringLiteral("720"));
    control<QLineEdit>(*main_window, "编辑框_港币汇率")->setText(QStringLiteral("92"));
    run("X0000");

    ASSERT_EQ(window->rows->row_count(), 3);
    // Only row 0 is rewritten. X0000 is not found, so its rate columns keep the first run's 780,
    // 710.5 and 91.2 rather than the new rates, and the leftover rows keep their old cells.
    EXPECT_EQ(row(0), (TextList{"1", "X0000", "", "", "", "", "",    "",      "",     "",
                                "",  "",      "", "", "", "", "780", "710.5", "91.2", ""}));
    EXPECT_EQ(row(1), old_second);
    EXPECT_EQ(row(2), old_third);
    // Within one window the not-found box keeps earlier entries and appends each run's new ones.
    // The first run found every model, so only X0000 stands here.
    EXPECT_EQ(not_found(), "X0000\n");

    run("T0636101605200\nT0636101605200\nX0000\nL43214116");
    ASSERT_EQ(window->rows->row_count(), 4);
    EXPECT_EQ(column(0), (TextList{"1", "2", "3", "4"}));
    EXPECT_EQ(column(1), (TextList{"T0636101605200", "T0636101605200", "X0000", "L43214116"}));
    EXPECT_EQ(row(2)[16], "780") << "a reused row of a model not found keeps the old rates";
    // Row 3 is written by a found model, so it takes the current euro rate of 800.
    EXPECT_EQ(row(3)[16], "800");
    // X0000 from the second and third runs, appended one after the other.
    EXPECT_EQ(not_found(), "X0000\nX0000\n");
}

TEST_F(BatchPriceWindowTest, ARowWithAnEmptyModelNumberMakesTheNextRunAppendARow) {
    open();
    run("L43214116\n\nT0636101605200");
    // The empty line still occupies row 1, leaving it without 编号.
    ASSERT_EQ(window->rows->row_count(), 3);
    run("T0636101605200\nL43214116");
    // Row 1 had no 编号: a new row is appended and row 1 is written all the same.
    ASSERT_EQ(window->rows->row_count(), 4);
    // Row 2 keeps its text from the first run, and the appended row 3 stays empty.
    EXPECT_EQ(column(1), (TextList{"T0636101605200", "L43214116", "T0636101605200", ""}));
    EXPECT_EQ(column(0), (TextList{"1", "2", "3", "4"}));
}

TEST_F(BatchPriceWindowTest, WhatCannotBeComputedIsAnEmptyCellWhoseTooltipSaysWhy) {
    // A cost of euro price times 0 makes the profit rate divide by zero; a sale price of the euro
    // price alone makes M0's sale computable without a Renminbi price.
    control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text("欧元价*0"));
    control<QLineEdit>(*main_window, "编辑框_计算售价")->setText(qt_text("欧元价"));
    open();
    run("M0\nZ00123\nX0000\nL43214116");
    ASSERT_EQ(window->rows->row_count(), 4);
    // Columns 8 to 13 are cost, sale, profit, profit rate, 进价折率 and 售价折率. Z00123's Renminbi
    // "00123" reads as 123, so 售价折率 is 1234567 / 123 = 10037.1. L43214116's is 1390 / 12500 =
    // 0.1112.
    const std::vector<TextList> prices = {
        {"0", "100", "100", "", "", ""},                         // no renminbi price
        {"0", "1.23457e+06", "1.23457e+06", "", "0", "10037.1"}, // renminbi "00123"
        {"", "", "", "", "", ""},                                // not found
        {"0", "1390", "1390", "", "0", "0.1112"},
    };
    for (int r = 0; r < 4; ++r) {
        const TextList cells = row(r);
        EXPECT_EQ(TextList(cells.begin() + 8, cells.begin() + 14), prices[static_cast<std::size_t>(r)]) << r;
    }
    EXPECT_EQ(window->rows->cell_tooltip(0, 11), "利润率无法计算：成本为0");
    EXPECT_EQ(window->rows->cell_tooltip(0, 12), "进价折率无法计算：没有大陆价");
    // A cell that computed, even to 0, carries no tooltip.
    EXPECT_EQ(window->rows->cell_tooltip(0, 8), "");
    EXPECT_EQ(window->rows->cell_tooltip(2, 8), "成本公式无法计算：没有欧元价");
    EXPECT_EQ(window->rows->cell_tooltip(2, 13), "售价公式无法计算：没有欧元价");
    EXPECT_EQ(column(0), (TextList{"1", "2", "3", "4"}));
    // Profit rates are plain numbers or empty, with none of the letters that spell inf or nan.
    for (const std::string& text : column(11)) {
        EXPECT_EQ(text.find_first_of("infa"), std::string::npos) << text;
    }

    // A later run with a formula that works clears the reasons.
    control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text("100"));
    run("M0");
    // With cost 100 and sale 100, M0's profit rate is (100 - 100) / 100 = 0, and the earlier
    // reason is gone.
    EXPECT_EQ(window->rows->cell_text(0, 11), "0");
    EXPECT_EQ(window->rows->cell_tooltip(0, 11), "");
}

TEST_F(BatchPriceWindowTest, AClickOnARowCopiesItsModelAfterTheMessage) {
    open();
    run("L43214116\nX0000");
    std::vector<std::string> clipboard_while_open;
    // Captures the clipboard at the moment the message box shows. It must still be empty then,
    // because the copy comes after the message.
    fake.on_message = [&](const test::MessageRecord&) { clipboard_while_open = fake.clipboard(); };

    click_row(1);
    EXPECT_TRUE(fake.messages().empty()) << "a row without 型号 copies nothing";
    click_row(0);
    ASSERT_EQ(fake.messages().size(), 1u);
    const test::MessageRecord message = fake.messages()[0];
    EXPECT_EQ(message.text, "当前行型号：【 L43214116 】已经复制到粘贴板，直接粘贴就可以了。");
    EXPECT_EQ(message.title, "信息：");
    EXPECT_EQ(message.style, 0);
    // The clipboard was empty while the message was up.
    EXPECT_TRUE(clipboard_while_open.empty());
    EXPECT_EQ(fake.clipboard(), (std::vector<std::string>{"L43214116"}));
}

TEST_F(BatchPriceWindowTest, AClickWithoutASelectedRowDoesNothing) {
    open();
    // At (20, 20) the list has no rows, so no row gets selected by the click.
    send_click(window->list->viewport(), QPoint(20, 20));
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_TRUE(fake.clipboard().empty());
}

TEST_F(BatchPriceWindowTest, ALeftPressIntoTheModelBoxErasesIt) {
    open();
    // The box's starting instruction text is erased by the first left press, and pasted models by
    // any later one.
    send_click(window->models_edit->viewport(), QPoint(10, 10));
    EXPECT_EQ(std_text(window->models_edit->toPlainText()), "");
    window->models_edit->setPlainText(QStringLiteral("L43214116\nT0636101605200"));
    send_click(window->models_edit->viewport(), QPoint(10, 10));
    EXPECT_EQ(std_text(window->models_edit->toPlainText()), "");
}

TEST_F(BatchPriceWindowTest, HeaderClicksSortByNumberAndAgainTheOtherWay) {
    open();
    fill_list({{"1", "A", "", "", "", "", "", "", "300", "", "20"},
               {"2", "B", "", "", "", "", "", "", "100", "", "-5"},
               {"3", "C", "", "", "", "", "", "", "200", "", "7.5"}});
    // Column 10 sorts as numbers, ascending on the first click: -5, 7.5, 20 gives B, C, A.
    click_header(10);
    EXPECT_EQ(column(1), (TextList{"B", "C", "A"}));
    EXPECT_EQ(std_text(window->sort_memory->text()), "10");
    // batch_sort_clicks counts repeat clicks on the same column: 0 after the first, 1 after the
    // second (descending). A click on another column puts it back to 0 and sorts that column
    // ascending.
    EXPECT_EQ(app_state().batch_sort_clicks, 0);
    click_header(10);
    EXPECT_EQ(column(1), (TextList{"A", "C", "B"}));
    EXPECT_EQ(app_state().batch_sort_clicks, 1);
    click_header(8);
    EXPECT_EQ(column(1), (TextList{"B", "C", "A"}));
    // Column 8 sorts 100, 200, 300.
    EXPECT_EQ(column(0), (TextList{"2", "3", "1"})) << "序号 moves with its row";
    EXPECT_EQ(std_text(window->sort_memory->text()), "8");
    EXPECT_EQ(app_state().batch_sort_clicks, 0);
}

TEST_F(BatchPriceWindowTest, HeaderClicksCompareTextColumnsByCodeAndOthersAsNumbers) {
    struct Case {
        int column;
        int clicks;
        std::vector<TextList> rows;
        TextList expected;
    };
    const Case cases[] = {
        // 品牌 reads as 0 everywhere: ascending keeps the order, descending reverses it.
        {3, 1, {{"", "a", "", "浪琴"}, {"", "b", "", "天梭"}, {"", "c", "", "欧米茄"}}, {"a", "b", "c"}},
        {3, 2, {{"", "a", "", "浪琴"}, {"", "b", "", "天梭"}, {"", "c", "", "欧米茄"}}, {"c", "b", "a"}},
        {1, 1, {{"", "l43214116"}, {"", "L43214116"}}, {"L43214116", "l43214116"}},
        {2, 1, {{"", "x", "T0636101605200"}, {"", "y", "T063"}}, {"y", "x"}},
        {2, 1, {{"", "x", "天梭"}, {"", "y", "浪琴"}, {"", "z", "A"}}, {"z", "y", "x"}},
        // Within 1e-7 numbers are equal: 1 goes after 1.00000001, which it equals.
        {4, 1, {{"", "x", "", "", "1.00000001"}, {"", "y", "", "", "1"}, {"", "z", "", "", "0.9"}}, {"z", "x", "y"}},
        {4, 1, {{"", "x", "", "", "1.0000002"}, {"", "y", "", "", "1"}}, {"y", "x"}},
        {4, 1, {}, {}},
        {4, 1, {{"", "only", "", "", "5"}}, {"only"}},
    };
    for (const Case& c : cases) {
        open();
        fill_list(c.rows);
        for (int i = 0; i < c.clicks; ++i) {
            click_header(c.column);
        }
        EXPECT_EQ(column(1), c.expected) << c.column << " " << c.clicks;
        // A fresh window for each case, so click counts never carry between cases.
        delete window.data();
    }
}

TEST_F(BatchPriceWindowTest, ReopeningStartsTheClickCountAgain) {
    open();
    fill_list({{"", "b", "", "", "2"}, {"", "a", "", "", "1"}});
    click_header(4);
    click_header(4);
    // Two clicks on column 4 sort descending, so 2 goes before 1.
    EXPECT_EQ(column(1), (TextList{"b", "a"}));
    window->close();
    // The close only schedules deletion; delivering the deferred-delete events destroys the window
    // now.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    open();
    fill_list({{"", "b", "", "", "2"}, {"", "a", "", "", "1"}});
    click_header(4);
    EXPECT_EQ(column(1), (TextList{"a", "b"})) << "the first click after opening sorts ascending";
}

TEST_F(BatchPriceWindowTest, SortingMovesTextsOnlySelectionAndStripesStayWithThePosition) {
    open();
    // T0636101605200 (3450) and L43214116 (12500) in Renminbi, so the first ascending click keeps
    // the run's order.
    run("T0636101605200\nL43214116");
    // Selects row 0, which holds T0636101605200 at this point.
    click_row(0);
    click_header(4);
    EXPECT_EQ(column(1), (TextList{"T0636101605200", "L43214116"}));
    click_header(4);
    EXPECT_EQ(column(1), (TextList{"L43214116", "T0636101605200"}));
    // After the descending sort, row 0 holds L43214116 but is still the selected row: the
    // selection stays at its position rather than following the text.
    EXPECT_EQ(window->list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(window->list->selectionModel()->selectedRows().first().row(), 0);
    // Stripes are by position too: row 0 silver, row 1 green, whatever moved there.
    EXPECT_EQ(drawn_colour(0, 1).background, kColourSilver);
    EXPECT_EQ(drawn_colour(1, 1).background, kColourGreen);
}

// Reads the first worksheet of a workbook with openpyxl: one line per cell of
// the used range, reference, data type, number format, value bytes in hex.
constexpr const char* kWorkbookReader = R"(import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in sheet.iter_rows():
    for cell in row:
        kind = 'blank' if cell.value is None else cell.data_type
        value = '' if cell.value is None else str(cell.value)
        print(cell.coordinate, kind, cell.number_format, value.encode('utf-8').hex() or '-', sep='	')
)";

std::map<std::string, SheetCell> read_workbook(const fs::path& workbook) {
    // Runs the reader script with the system Python 3 at a fixed path.
    return test::read_sheet_with_script("/usr/bin/python3", kWorkbookReader, workbook);
}

// The cells the export of these list texts should hold: a1 ... s(R + 1), every
// one a text cell with the "@" format, an empty text an empty cell.
std::map<std::string, SheetCell> expected_sheet(const std::vector<TextList>& rows) {
    std::map<std::string, SheetCell> cells;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t k = 0; k < rows[r].size(); ++k) {
            // Column letters are 'A' + k, which covers the 20 list columns from A to T.
            const std::string reference = std::string(1, static_cast<char>('A' + k)) + std::to_string(r + 1);
            // An empty text is expected as a blank cell, yet still with the "@" text format.
            cells[reference] = SheetCell{rows[r][k].empty() ? "blank" : "s", "@", rows[r][k]};
        }
    }
    return cells;
}

TEST_F(BatchPriceWindowTest, AnEmptyListExportsTheTitlesOnly) {
    open();
    window->export_button->click();
    // The export goes to a 核价数据 folder inside the fake directory, named after the fake clock's
    // time.
    const fs::path folder = fake.directory() / "核价数据";
    // With no rows, the sheet holds the title row only.
    EXPECT_EQ(read_workbook(folder / "2026年12月12日10时30分15秒核价数据.xlsx"), expected_sheet({kTitles}));
    // A data export opens its folder afterwards; the quote-sheet test expects no folder to be
    // opened.
    EXPECT_EQ(fake.opened_folders(), (std::vector<std::string>{folder.string()}));
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(BatchPriceWindowTest, AnExportWritesTheListAsItStandsCellByCell) {
    // With the clock at exactly midnight, the file name carries the day but no hours, minutes or
    // seconds.
    fake.clock = LocalDateTime{2024, 3, 5, 0, 0, 0};
    control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text("欧元价"));
    open();
    run("Z00123\nX0000\nL43214116");
    // Two clicks sort 型号 descending as text, which puts Z00123 first.
    click_header(2);
    click_header(2);
    // The export runs after sorting, so the workbook holds the list in its sorted order.
    window->export_button->click();

    std::vector<TextList> rows = {kTitles};
    for (int r = 0; r < window->rows->row_count(); ++r) {
        rows.push_back(row(r));
    }
    EXPECT_EQ(rows[1][2], "Z00123");
    // Leading zeros survive, both in the list and in the sheet, because every cell is written as
    // text.
    EXPECT_EQ(rows[1][4], "00123");
    EXPECT_EQ(rows[1][8], "1.23457e+06");
    const auto cells = read_workbook(fake.directory() / "核价数据" / "2024年3月5日核价数据.xlsx");
    EXPECT_EQ(cells, expected_sheet(rows));
    EXPECT_EQ(cells.at("E2"), (SheetCell{"s", "@", "00123"}));
    EXPECT_EQ(cells.at("I2"), (SheetCell{"s", "@", "1.23457e+06"}));
}

TEST_F(BatchPriceWindowTest, ASuppliersListIsPricedFromItsSecondCellSortedAndExportedWithIt) {
    fake.clock = LocalDateTime{2024, 3, 5, 14, 7, 9};
    control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text("进价*欧元汇率/100"));
    open();
    // Windows line ends become plain line breaks, and only the first cell of each tab-separated
    // line is cleaned. "€1,450" reads as a 进价 of 1450; "询价" cannot be read as one.
    run("L4.321.4.11.6\t€1,450\r\nT063.610.16.052.00\t2,000\r\nL43214116\nM0\t询价\n");
    EXPECT_EQ(std_text(window->models_edit->toPlainText()),
              "L43214116\t€1,450\nT0636101605200\t2,000\nL43214116\nM0\t询价\n");
    EXPECT_EQ(column(1), (TextList{"L43214116", "T0636101605200", "L43214116", "M0"}));
    EXPECT_EQ(column(kBatchPurchase), (TextList{"1450", "2000", "", ""}));
    EXPECT_EQ(window->rows->cell_tooltip(3, kBatchPurchase), "读不出进价：“询价”");
    // Cost is 进价 * 780 / 100: 1450 gives 11310 and 2000 gives 15600. The two rows without a 进价 get
    // an empty cost.
    EXPECT_EQ(column(kBatchCost), (TextList{"11310", "15600", "", ""}));
    EXPECT_EQ(window->rows->cell_tooltip(2, kBatchCost), "成本公式无法计算：没有进价");

    // Sorting by cost takes the empty cells as empty texts: as numbers they
    // read 0 and come first (a key equal to the first goes before it); their
    // reasons move with them.
    click_header(kBatchCost);
    EXPECT_EQ(column(kBatchCost), (TextList{"", "", "11310", "15600"}));
    EXPECT_EQ(column(1), (TextList{"M0", "L43214116", "L43214116", "T0636101605200"}));
    EXPECT_EQ(window->rows->cell_tooltip(1, kBatchCost), "成本公式无法计算：没有进价");
    EXPECT_EQ(window->rows->cell_tooltip(0, kBatchPurchase), "读不出进价：“询价”");
    EXPECT_EQ(window->rows->cell_tooltip(2, kBatchCost), "");

    window->export_button->click();
    const auto cells = read_workbook(fake.directory() / "核价数据" / "2024年3月5日14时7分9秒核价数据.xlsx");
    // Column T is the 20th column, 进价. After the sort, sheet rows 4 and 5 are the rows priced at
    // 1450 and 2000.
    EXPECT_EQ(cells.at("T1"), (SheetCell{"s", "@", "进价"}));
    EXPECT_EQ(cells.at("T4"), (SheetCell{"s", "@", "1450"}));
    EXPECT_EQ(cells.at("T5"), (SheetCell{"s", "@", "2000"}));
    // I2 is the cost cell of the first sorted row, M0, which has no cost.
    EXPECT_EQ(cells.at("I2"), (SheetCell{"blank", "@", ""}));
    EXPECT_EQ(cells.at("I4"), (SheetCell{"s", "@", "11310"}));
}

TEST_F(BatchPriceWindowTest, AQuoteSheetListsTheFoundModelsWithTheirPicturesFetchedWhileTheWindowWorks) {
    fake.clock = LocalDateTime{2024, 3, 5, 14, 7, 9};
    // A 120x240 PNG filled with one byte value, served only for L43214116's picture address.
    const std::string picture = encode_png(RgbaImage{120, 240, std::vector<std::uint8_t>(120 * 240 * 4, 0x40)});
    fake.http_handler = [picture](const std::string& url) {
        // A slow picture host: the window must not wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return url == "http://pictures.test/L43214116.png" ? picture : std::string();
    };
    open();
    run("L43214116\nX0000\nT0636101605200");
    EXPECT_EQ(std_text(window->quote_button->text()), "导出报价单");

    window->quote_button->click();
    EXPECT_FALSE(window->progress->isHidden());
    // The picture fetch has started but not finished when the click returns, and both export
    // buttons stay off until the sheet is written.
    EXPECT_EQ(window->progress->value(), 0) << "the click returns while the pictures are on their way";
    EXPECT_FALSE(window->quote_button->isEnabled());
    EXPECT_FALSE(window->export_button->isEnabled());
    // Waits, letting events run, until the message saying where the sheet went appears.
    ASSERT_TRUE(test::eventually([&] { return !fake.messages().empty(); }));

    const fs::path path = fake.directory() / "核价数据" / "2024年3月5日14时7分9秒报价单.xlsx";
    EXPECT_EQ(fake.messages()[0].text, "报价单已保存到：\n" + path.string());
    // The progress bar ends at 2, one step per found model.
    EXPECT_EQ(window->progress->value(), 2);
    EXPECT_TRUE(window->quote_button->isEnabled());
    const std::map<std::string, std::string> sheet = test::read_quote_sheet(path);
    // Each value is stored as the cell's type, number format and value, in that order. Prices are
    // numbers with the "#,##0" format, and F holds the sale price.
    EXPECT_EQ(sheet.at("C2"), "s General L43214116");
    EXPECT_EQ(sheet.at("D2"), "s General 浪琴");
    EXPECT_EQ(sheet.at("E2"), "n #,##0 12500");
    EXPECT_EQ(sheet.at("F2"), "n #,##0 11250");
    EXPECT_EQ(sheet.at("A3"), "n General 2") << "one row per found model";
    EXPECT_EQ(sheet.at("C3"), "s General T0636101605200");
    EXPECT_EQ(sheet.at("F3"), "n #,##0 3105");
    EXPECT_EQ(sheet.count("C4"), 0u);
    // The picture is placed in column B at 40x80, a third of each side.
    EXPECT_EQ(sheet.at("picture@B2"), "40x80");
    EXPECT_EQ(sheet.count("picture@B3"), 0u) << "a picture that cannot be fetched leaves its cell empty";
    // The quote sheet stops before column G.
    EXPECT_EQ(sheet.count("G1"), 0u) << "no cost, 进价, profit, ratio or rate";
    // Unlike the data export, the quote sheet does not open its folder; the message names the file
    // instead.
    EXPECT_EQ(fake.opened_folders(), std::vector<std::string>{});
}

TEST_F(BatchPriceWindowTest, AQuoteSheetThatCannotBeWrittenSaysSo) {
    // Something that is not a folder stands where the export folder belongs.
    std::ofstream(fake.directory() / "核价数据") << "not a folder";
    open();
    window->quote_button->click();
    ASSERT_EQ(fake.messages().size(), 1u) << "with no found model nothing is fetched: the answer comes at once";
    EXPECT_EQ(fake.messages()[0].text,
              "报价单没能保存到：\n" +
                  (fake.directory() / "核价数据" / "2026年12月12日10时30分15秒报价单.xlsx").string());
    // The failure is shown with the warning style, and the button is usable again.
    EXPECT_EQ(fake.messages()[0].style, kMessageStyleWarning);
    EXPECT_TRUE(window->quote_button->isEnabled());
}

TEST_F(BatchPriceWindowTest, ClosingTheWindowWhileQuotePicturesAreFetchedWritesNothingAndSaysNothing) {
    std::atomic<bool> release{false};
    // Every fetch blocks until release is set, so the window closes while its pictures are still
    // outstanding.
    fake.http_handler = [&release](const std::string&) {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string();
    };
    open();
    run("L43214116\nT0636101605200");
    window->quote_button->click();
    window->close();
    // Waits until the close has destroyed the window, while the fetch is still blocked.
    ASSERT_TRUE(test::eventually([&] { return window.isNull(); }));
    release = true;
    // Lets the fetch finish, waits for every background worker, then delivers any result they
    // queued. That result must not write or show anything.
    ASSERT_TRUE(wait_for_workers(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_FALSE(fs::exists(fake.directory() / "核价数据"));
}

TEST_F(BatchPriceWindowTest, ButtonsAndSortingAreOffWhileARunProcessesEvents) {
    open();
    fill_list({{"", "old-b", "", "", "2"}, {"", "old-a", "", "", "1"}});
    struct Seen {
        bool price_enabled = true;
        bool export_enabled = true;
        TextList order;
    } seen;
    int tasks = 0;
    // A zero-delay timer fires on the first event-loop turn inside the run. It tries every entry
    // point — header click, both buttons and the direct calls — while the run is under way.
    QTimer::singleShot(0, window, [&] {
        ++tasks;
        seen.price_enabled = window->price_button->isEnabled();
        seen.export_enabled = window->export_button->isEnabled();
        click_header(4);
        window->price_button->click();
        window->export_button->click();
        window->sort_by_column(4);
        window->run_batch_pricing();
        window->export_list();
        // Row 0 has already been rewritten by the run when the timer fires; row 1 still holds
        // old-a.
        seen.order = column(1);
    });
    run("L43214116");
    EXPECT_EQ(tasks, 1);
    EXPECT_FALSE(seen.price_enabled);
    EXPECT_FALSE(seen.export_enabled);
    EXPECT_EQ(seen.order, (TextList{"L43214116", "old-a"})) << "no sort while the run is under way";
    // The nested run_batch_pricing sent nothing: L43214116 was asked for once, by the outer run.
    EXPECT_EQ(requested_models(), (std::vector<std::string>{"L43214116"}));
    EXPECT_TRUE(fake.opened_folders().empty()) << "no export while the run is under way";
    EXPECT_TRUE(window->price_button->isEnabled());
    EXPECT_TRUE(window->export_button->isEnabled());
    // Once the run has ended, header clicks sort again and update the sort memory.
    click_header(4);
    EXPECT_EQ(std_text(window->sort_memory->text()), "4");
}

TEST_F(BatchPriceWindowTest, ClosingTheWindowDuringARunEndsItAfterTheCurrentModel) {
    // Closed while the run lets events run, the window is destroyed there and
    // then; kept alive instead, it is merely closed. Either way the run ends
    // after the first model.
    for (const bool destroyed : {true, false}) {
        open();
        window->setAttribute(Qt::WA_DeleteOnClose, destroyed);
        server.clear_requests();
        // Closes the window from the first event-loop turn inside the run.
        QTimer::singleShot(0, window, [&] { window->close(); });
        run("L43214116\nT0636101605200\nX0000");
        EXPECT_EQ(window.isNull(), destroyed);
        // Nothing after the current model is asked for; destroyed, the window
        // may even drop the current model's fetch before it went out.
        const std::vector<std::string> asked = requested_models();
        EXPECT_LE(asked.size(), 1u) << destroyed;
        if (!destroyed) {
            EXPECT_EQ(asked, (std::vector<std::string>{"L43214116"}));
            EXPECT_EQ(column(1), (TextList{"L43214116"})) << "the rows so far stay";
            EXPECT_EQ(column(0), (TextList{"1"})) << "and are numbered";
        }
        delete window.data();
        // A fetch of the destroyed window may still be on its way.
        ASSERT_TRUE(wait_for_workers(std::chrono::seconds(10)));
    }
}

TEST_F(BatchPriceWindowTest, PricingWithRecordsFetchedAheadGivesTheSameCellsAsOneLookupAfterTheOther) {
    // Known and unknown models, an empty line, a model twice, and a formula
    // changed during the run: its rows must see it exactly where a run that
    // looks each model up in turn sees it.
    const std::string pasted =
        "L43214116\nX0000\n\nT0636101605200\nM0\nL43214116\nZ00123\nX0000\nT0636101605200\nM0\nZ00123\n";
    struct Outcome {
        std::vector<TextList> rows;
        std::string not_found;
    };
    const auto priced = [&](std::size_t connections) {
        open();
        // Zero prefetch connections is the one-by-one run every other setting is compared against.
        window->set_prefetch_connections(connections);
        // The third prefilled row has an empty 编号, so the run appends an extra row at the end.
        fill_list({{"", "old", "old"}, {"", "old2"}, {"", "", "x"}});
        int rows_seen = 0;
        QTimer watcher;
        // Zero interval: the watcher fires on every event-loop turn the run allows.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // The cost formula changes once the fourth row has its model.
            if (rows_seen < 4 && !window->rows->cell_text(3, 1).empty() && window->rows->row_count() > 3) {
                rows_seen = 4;
                control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text("欧元价*2"));
            }
        });
        // Reset before each call, so every pricing starts with the same cost formula.
        control<QLineEdit>(*main_window, "编辑框_计算成本")->setText(qt_text("欧元价*欧元汇率/100"));
        watcher.start();
        run(pasted);
        Outcome outcome;
        for (int r = 0; r < window->rows->row_count(); ++r) {
            outcome.rows.push_back(row(r));
        }
        outcome.not_found = not_found();
        delete window.data();
        return outcome;
    };
    const Outcome one_by_one = priced(0);
    for (const std::size_t connections : {1u, 3u, 8u}) {
        const Outcome ahead = priced(connections);
        EXPECT_EQ(ahead.rows, one_by_one.rows) << connections << " connections";
        EXPECT_EQ(ahead.not_found, one_by_one.not_found) << connections << " connections";
    }
    ASSERT_EQ(one_by_one.rows.size(), 12u) << "11 models; the old row without a model made the run append one";
    EXPECT_EQ(one_by_one.rows[5][2], "L43214116") << "a model that stands twice is written twice";
    // The empty line is listed between the two X0000 entries.
    EXPECT_EQ(one_by_one.not_found, "X0000\n\nX0000\n");
}

TEST_F(BatchPriceWindowTest, RowsPricedFromTheOfflineCacheShowTheirDateAndAreCountedInTheTitle) {
    open();
    // Set after opening, so the records this run receives are stored with this time, which the
    // offline tooltip later shows.
    fake.clock = {2026, 12, 7, 9, 5, 0};
    run("L43214116\nT0636101605200\nX0000");
    EXPECT_EQ(std_text(window->windowTitle()), "") << "everything came from the service";
    for (int r = 0; r < window->rows->row_count(); ++r) {
        EXPECT_EQ(window->rows->cell_tooltip(r, 1), "") << r;
    }

    // The service stops: the models of the first run come from the cache, M0
    // was never received, X0000 was received as unknown.
    server.answer_always(ScriptedResponse::close_without_answer());
    fake.clock = {2026, 12, 8, 10, 0, 0};
    // M0 was never received and X0000 was received as unknown, so neither gets the cached-data
    // tooltip.
    run("L43214116\nM0\nT0636101605200\nX0000");
    const std::string kept = "离线数据：2026年12月7日9时5分";
    const std::map<std::string, std::string> expected = {
        {"L43214116", kept}, {"M0", ""}, {"T0636101605200", kept}, {"X0000", ""}};
    const auto tooltips_by_model = [&] {
        std::map<std::string, std::string> seen;
        for (int r = 0; r < window->rows->row_count(); ++r) {
            seen[window->rows->cell_text(r, 1)] = window->rows->cell_tooltip(r, 1);
        }
        return seen;
    };
    ASSERT_EQ(window->rows->row_count(), 4);
    EXPECT_EQ(row(0)[3], "浪琴");
    EXPECT_EQ(not_found(), "X0000\nM0\nX0000\n") << "the box keeps the first run's list";
    EXPECT_EQ(tooltips_by_model(), expected);
    // The title counts the rows that came from cached data.
    EXPECT_EQ(std_text(window->windowTitle()), "（2 行来自离线数据）");

    // Sorting moves the tooltips with their rows, both ways.
    click_header(1);
    // An ascending sort on 编号 moves each tooltip with its row.
    EXPECT_EQ(column(1), (TextList{"L43214116", "M0", "T0636101605200", "X0000"}));
    EXPECT_EQ(tooltips_by_model(), expected);
    click_header(1);
    EXPECT_EQ(column(1), (TextList{"X0000", "T0636101605200", "M0", "L43214116"}));
    EXPECT_EQ(tooltips_by_model(), expected);

    // Back online, a new run over the same rows leaves no tooltip behind.
    server.set_handler(catalogue_answer);
    // Records the service's origin as answering again before the next run.
    reachability_memory().note_answer(address_origin(server.base_address()));
    run("L43214116\nM0\nT0636101605200\nX0000");
    for (int r = 0; r < window->rows->row_count(); ++r) {
        EXPECT_EQ(window->rows->cell_tooltip(r, 1), "") << r;
    }
    EXPECT_EQ(std_text(window->windowTitle()), "");
}

TEST_F(BatchPriceWindowTest, StopEndsTheRunAfterTheCurrentRowAndStillNumbersAndStripes) {
    open();
    // The stop button is not visible before any run.
    EXPECT_FALSE(window->stop_button->isVisible()) << "nothing to stop before a run";
    // A zero-delay timer presses stop on the run's first event-loop turn, while the button is
    // enabled.
    QTimer::singleShot(0, window, [&] {
        EXPECT_TRUE(window->stop_button->isEnabled());
        window->stop_button->click();
    });
    run("L43214116\nT0636101605200\nX0000");
    // The run ends after its current row, which is still written and numbered.
    EXPECT_EQ(column(1), (TextList{"L43214116"}));
    EXPECT_EQ(column(0), (TextList{"1"}));
    // X0000 was never reached, so nothing is listed as not found.
    EXPECT_EQ(not_found(), "");
    EXPECT_FALSE(window->stop_button->isEnabled());
    EXPECT_TRUE(window->price_button->isEnabled());
    ASSERT_NE(find_list_colours(kBatchListRef), nullptr) << "a stopped run still stripes the list";
    EXPECT_EQ(drawn_colour(0, 4), (ResolvedColour{window->rows->text_colour(), kColourSilver}));
    // The progress text starts with done and total, 1 of 3.
    EXPECT_TRUE(std_text(window->progress->text()).starts_with("1/3")) << std_text(window->progress->text());

    // The next run runs to the end again.
    run("L43214116\nT0636101605200\nX0000");
    EXPECT_EQ(column(1), (TextList{"L43214116", "T0636101605200", "X0000"}));
    EXPECT_EQ(not_found(), "X0000\n");
}

TEST_F(BatchPriceWindowTest, AProgressBarBelowTheNotFoundListShowsDoneTotalAndSpeed) {
    open();
    const QRect not_found_box = window->not_found_edit->geometry();
    std::vector<std::string> seen;
    QTimer watcher(window);
    watcher.setInterval(0);
    // Records the progress text on every event-loop turn during the run.
    QObject::connect(&watcher, &QTimer::timeout, [&] { seen.push_back(std_text(window->progress->text())); });
    watcher.start();
    run("L43214116\nT0636101605200\nX0000\nM0");
    EXPECT_TRUE(window->progress->isVisible());
    EXPECT_TRUE(window->stop_button->isVisible());
    EXPECT_GT(window->progress->y(), not_found_box.bottom());
    // The stop button sits to the right of the progress bar and within the not-found box's right
    // edge.
    EXPECT_GT(window->stop_button->x(), window->progress->geometry().right());
    EXPECT_LE(window->stop_button->geometry().right(), not_found_box.right());
    EXPECT_EQ(window->progress->value(), 4);
    const std::string shown = std_text(window->progress->text());
    EXPECT_TRUE(shown.starts_with("4/4")) << shown;
    EXPECT_NE(shown.find("个/秒"), std::string::npos) << shown;
    ASSERT_FALSE(seen.empty());
    // The first sample, taken before any model is done, reads 0 of 4.
    EXPECT_TRUE(seen.front().starts_with("0/4")) << seen.front();
    EXPECT_EQ(std_text(window->stop_button->text()), "停止");
    // Nothing specified moved.
    EXPECT_EQ(window->not_found_edit->geometry(), not_found_box);
}

TEST_F(BatchPriceWindowTest, TheMenuCommandOpensAModelessWindowOwnedByMainWindow) {
    // The menu command runs with a private_id set in the app state.
    app_state().private_id = "zkzk";
    control<QAction>(*main_window, "批量计算")->trigger();
    const auto windows = main_window->findChildren<BatchPriceWindow*>();
    ASSERT_EQ(windows.size(), 1);
    window = windows.first();
    EXPECT_TRUE(window->isVisible());
    // Modeless and parented to the main window.
    EXPECT_EQ(window->windowModality(), Qt::NonModal);
    EXPECT_EQ(window->parentWidget(), main_window.get());
    control<QAction>(*main_window, "批量计算")->trigger();
    // Each trigger opens another window rather than reusing the first.
    EXPECT_EQ(main_window->findChildren<BatchPriceWindow*>().size(), 2);
}

} // namespace
} // namespace vellora
