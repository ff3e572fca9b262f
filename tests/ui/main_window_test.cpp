/*
 * Tests MainWindow from construction through closing: control places and starting texts, the
 * created handler's formula loading and disclaimer, locale conversion, mode switching, menu
 * toggles, the batch-calculation password gate, the typed accessors other windows use, the clock
 * and the save on close. Each test starts from a fresh app state and a GBK config.ini in the fake
 * platform's directory; open() then builds the window and runs its created handler. The fake
 * platform answers quotation requests, records message boxes and input prompts, replays scripted
 * input answers, and supplies the clock, screen size and locale id. Results are read through
 * object names found with findChild, through the window's accessors, and through the config read
 * back after close.
 */
#include "app/app_state.h"
#include "app/ini_file.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"
#include "lookup/ui/main_window.h"
#include "support/fake_platform.h"
#include "text/gbk.h"
#include "workers/async_task.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace vellora {
namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // The update log has been shown before, so no modal window opens at start,
    // and the quotation pages answer without rates, so the exchange-rate worker
    // leaves the boxes alone and shows no message.
    void SetUp() override {
        create_app_state();
        // Writes only the first-start section. Tests that need more settings call write_config
        // again before open(); the ofstream truncates, so the later call replaces this file.
        write_config("");
        fake.http_handler = [](const std::string&) { return std::string("no quotations today"); };
    }
    void TearDown() override {
        // The window goes first so it is destroyed while the app state it was built against still
        // exists, the reverse of the order in SetUp.
        window.reset();
        release_app_state();
    }

    MainWindow& open() {
        // Each call builds a new window, and the assignment destroys any window from an earlier
        // call, so tests that loop over open() query only the latest window.
        window = std::make_unique<MainWindow>();
        // The created handler is not run by the constructor; the formula loading, disclaimer and
        // rate-time label checked below appear only after this call.
        window->run_created_handler();
        return *window;
    }

    // Names are UTF-8 literals, hence fromUtf8. The result is nullptr when no child of that type
    // has the name, which the ASSERT_NE checks below rely on.
    template <typename T> T* control(const char* name) const { return window->findChild<T*>(QString::fromUtf8(name)); }

    // Tries a label, then any button, then a line edit; the name must belong to one of these three
    // kinds.
    std::string text_of(const char* name) const {
        if (auto* label = control<QLabel>(name)) {
            return std_text(label->text());
        }
        if (auto* button = control<QAbstractButton>(name)) {
            return std_text(button->text());
        }
        return std_text(control<QLineEdit>(name)->text());
    }

    void write_config(const std::string& utf8) const {
        std::ofstream out(fake.directory() / "config.ini", std::ios::binary);
        // The first-start section is appended after the caller's text, and the whole file is
        // encoded to GBK. Binary mode keeps the "\r\n" breaks exactly as written.
        out << utf8_to_gbk(utf8 + "[是否第一次启动]\r\n是否显示更新日志=1\r\n");
    }

    IniDocument config() const {
        // Reads the raw bytes the window saved and parses them with the same IniDocument parser,
        // so the checks see what a later start would load.
        std::ifstream in(fake.directory() / "config.ini", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return IniDocument::from_bytes(bytes.str());
    }

    test::FakePlatform fake;
    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, HasEveryControlInPlace) {
    open();
    struct Expected {
        const char* name;
        QRect place;
    };
    // Designed places, except where a text needs more room in the program's
    // 9-point Noto Sans CJK SC: the mode radio buttons grow to their texts and
    // the model box and lookup button make way for them; the rate boxes move
    // below their group's title, and the rate time grows to its longest text.
    const Expected places[] = {
        {"图片框1", {2, 0, 450, 450}},
        {"超级编辑框_具体参数显示", {454, 0, 538, 768}},
        {"分组框_解析型号", {-5, 450, 460, 62}},
        {"编辑框实例型号", {63, 10, 150, 40}},
        {"按钮开始解析", {223, 10, 56, 40}},
        {"单选框_多个对比", {89, 16, 73, 24}},
        {"bq_dor", {387, 16, 64, 32}},
        {"编辑框_瑞郎汇率", {257, 20, 64, 32}},
        {"标签_汇率时间", {328, 14, 127, 32}},
        {"分组框_计算成本功能", {-5, 640, 461, 164}},
        {"编辑框_进价", {45, 126, 176, 32}},
        {"分组框_对比详情", {836, 344, 557, 932}},
        {"图片框_对比型号3", {389, 8, 142, 142}},
        {"超级列表框_对比参数内容", {3, 153, 552, 720}},
        {"编辑框_计算售价", {222, 90, 168, 32}},
    };
    // Geometry is relative to each control's parent, which is why group contents have small
    // coordinates. ASSERT_NE ends the loop on a missing control instead of reading geometry
    // through null.
    for (const Expected& e : places) {
        auto* widget = control<QWidget>(e.name);
        ASSERT_NE(widget, nullptr) << e.name;
        EXPECT_EQ(widget->geometry(), e.place) << e.name;
    }
    // Default example model and three default comparison models, one per line.
    EXPECT_EQ(text_of("编辑框实例型号"), "L43214116");
    EXPECT_EQ(std_text(control<QPlainTextEdit>("编辑框对比型号")->toPlainText()),
              "T0636101605200\nT0636171605700\nT0636171603700");
    EXPECT_TRUE(control<QWidget>("分组框_计算成本功能")->isHidden());
    EXPECT_TRUE(control<QWidget>("分组框_对比详情")->isHidden());
    EXPECT_EQ(control<QWidget>("图片框_对比型号2")->property("tag").toString(), QStringLiteral("100002"));

    // The list shows 41 of the 47 parameter names held in the app state: row 0 is 型号, row 40 is
    // 名称, and the stored list ends with 描述.
    auto* list = control<ReportList>("超级列表框_对比参数内容");
    EXPECT_EQ(list->rowCount(), 41);
    EXPECT_EQ(list->columnCount(), 4);
    EXPECT_EQ(list->column_title(3), "款式三");
    EXPECT_EQ(list->columnWidth(0), 100);
    EXPECT_EQ(list->cell_text(0, 0), "型号");
    EXPECT_EQ(list->cell_text(40, 0), "名称");
    EXPECT_EQ(app_state().parameter_names.size(), 47u);
    EXPECT_EQ(app_state().parameter_names.back(), "描述");

    // Status parts are numbered from 0: part 1 holds the version text, part 3 the clock, and part
    // 4 stays empty until the offline cache delivers data.
    EXPECT_EQ(std_text(window->status_part(0)->text()), "当前版本：");
    EXPECT_EQ(std_text(window->status_part(1)->text()), "5.31");
    // The clock's part grows from 160 pixels to its longest text.
    EXPECT_EQ(window->status_part(3)->width(), 165);
    EXPECT_EQ(std_text(window->status_part(4)->text()), "") << "no data from the offline cache yet";
    EXPECT_EQ(control<QTimer>("时钟1")->interval(), 1000);
    // The six specified entries and "价格历史" after them.
    EXPECT_EQ(window->menuBar()->actions().size(), 7);
    for (const char* command :
         {"更新日志", "解释型号", "批量计算", "批量查看多型号图片", "是否置顶", "开启计算成本", "查看价格历史"}) {
        EXPECT_NE(control<QAction>(command), nullptr) << command;
    }
}

TEST_F(MainWindowTest, CreatedHandlerLoadsFormulasAndShowsTheDisclaimerOnce) {
    // Cost formula 1 gets a value and sale formula 2 an empty one; sale formula 1 is absent, so
    // its default must survive the load.
    write_config("[成本公式1]\r\n成本公式1的内容：=欧元价*2\r\n[售价公式2]\r\n售价公式2的内容：=\r\n");
    fake.clock = {2026, 12, 12, 0, 0, 0};
    open();
    // The cost box shows the first cost formula read from config, while the sale box keeps the
    // built-in default because 售价公式1 was not in the file.
    EXPECT_EQ(text_of("编辑框_计算成本"), "欧元价*2");
    EXPECT_EQ(text_of("编辑框_计算售价"), "(大陆价*.85+200)*.95+300");
    // An empty saved formula loads as an empty combo item rather than being skipped, and the cost
    // combo always has 19 entries.
    EXPECT_EQ(std_text(control<QComboBox>("组合框_售价公式")->itemText(1)), "");
    EXPECT_EQ(control<QComboBox>("组合框_成本公式")->count(), 19);
    // Exactly one message: the disclaimer, owned by the main window. The rate-time label then
    // shows the fake clock's date, and the detail box starts disabled.
    const auto messages = fake.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].title, "免责申明！");
    EXPECT_EQ(messages[0].text, "郑重提示！！！\r\n\r\n本软件为完全免费软件，所有数据仅供参考！");
    EXPECT_EQ(messages[0].style, 48);
    EXPECT_EQ(messages[0].owner, static_cast<WindowRef>(window.get()));
    EXPECT_EQ(text_of("标签_汇率时间"), "2026年12月12日");
    EXPECT_FALSE(control<QWidget>("超级编辑框_具体参数显示")->isEnabled());
}

TEST_F(MainWindowTest, HiddenModeSkipsTheDisclaimerAndEnablesTheDetailBox) {
    // The private id zkzk in config switches off the disclaimer, leaves the rate-time label with
    // its default caption, enables the detail box and lets the batch gate pass without any prompt.
    write_config("[私密ID]\r\n私密ID：=zkzk\r\n");
    open();
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(text_of("标签_汇率时间"), "汇率时间");
    EXPECT_TRUE(control<QWidget>("超级编辑框_具体参数显示")->isEnabled());
    EXPECT_TRUE(window->pass_batch_calculation_gate());
    EXPECT_TRUE(fake.inputs().empty());
}

TEST_F(MainWindowTest, DetailFontFollowsTheScreenWidth) {
    // The threshold sits at 1024 pixels: width 1023 gives a 10-point detail font, 1024 gives 12.
    // The face name keeps its leading space.
    for (const auto& [width, points] : {std::pair{1023, 10}, std::pair{1024, 12}}) {
        fake.screen = {width, 768};
        open();
        EXPECT_EQ(control<QTextEdit>("超级编辑框_具体参数显示")->font().pointSize(), points);
        EXPECT_EQ(app_state().detail_font.size, points);
        EXPECT_EQ(app_state().detail_font.face, " 微软雅黑");
    }
}

TEST_F(MainWindowTest, TraditionalLocalesConvertTitleCaptionsAndListNamesOnly) {
    // Locales 1028 and 1033 both get traditional conversion; 2052 afterwards shows the captions
    // unchanged. Each pass reopens the window, so messages().back() is the latest disclaimer.
    for (const int locale : {1028, 1033}) {
        fake.locale_id = locale;
        open();
        EXPECT_EQ(std_text(window->windowTitle()).find("Vellora v5.31"), 0u);
        EXPECT_EQ(text_of("按钮开始解析"), "開始解析");
        EXPECT_EQ(text_of("标签_汇率时间").find("2026年"), 0u) << "written after the disclaimer, not converted";
        EXPECT_EQ(text_of("标签6"), "型號：");
        EXPECT_EQ(text_of("标签_进价"), "進價：");
        // Only the list's displayed names are converted; row 21 reads 錶帶顏色 while
        // app_state().parameter_names[21] keeps 表带颜色.
        EXPECT_EQ(control<ReportList>("超级列表框_对比参数内容")->cell_text(1, 0), "品牌");
        EXPECT_EQ(control<ReportList>("超级列表框_对比参数内容")->cell_text(21, 0), "錶帶顏色");
        EXPECT_EQ(app_state().parameter_names[21], "表带颜色");
        // The disclaimer's text is converted but its title is not.
        EXPECT_EQ(fake.messages().back().text, "鄭重提示！！！\r\n\r\n本軟件為完全免費軟件，所有數據僅供參考！");
        EXPECT_EQ(fake.messages().back().title, "免责申明！");
    }
    fake.locale_id = 2052;
    open();
    EXPECT_EQ(text_of("按钮开始解析"), "开始解析");
    EXPECT_EQ(text_of("标签_进价"), "进价：");
    EXPECT_EQ(control<ReportList>("超级列表框_对比参数内容")->cell_text(21, 0), "表带颜色");
}

TEST_F(MainWindowTest, ModeSwitchMovesThePanelOnceAndAppliesTheVisibilityRule) {
    open();
    auto* compare = control<QRadioButton>("单选框_多个对比");
    auto* single = control<QRadioButton>("单选框_单个解析");
    auto* panel = control<QWidget>("分组框_对比详情");
    // Two clicks on an already-checked button must not move the panel twice; after both it sits at
    // (455, 0).
    compare->click();
    compare->click();
    EXPECT_EQ(panel->pos(), QPoint(455, 0));
    EXPECT_FALSE(panel->isHidden());
    EXPECT_FALSE(control<QWidget>("编辑框对比型号")->isHidden());
    EXPECT_FALSE(control<QWidget>("按钮开始对比")->isHidden());
    EXPECT_TRUE(control<QWidget>("编辑框实例型号")->isHidden());
    EXPECT_TRUE(control<QWidget>("按钮开始解析")->isHidden());
    EXPECT_EQ(control<ReportList>("超级列表框_对比参数内容")->text_background_colour(), 0x00E080u);
    // Switching back hides the panel but leaves it at the place the first switch gave it.
    single->click();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->pos(), QPoint(455, 0));
    EXPECT_FALSE(control<QWidget>("编辑框实例型号")->isHidden());
    EXPECT_TRUE(control<QWidget>("编辑框对比型号")->isHidden());
}

TEST_F(MainWindowTest, MenuTogglesCalculatorPanelAndAlwaysOnTop) {
    open();
    // Each trigger flips the calculator panel's visibility; the always-on-top action flips
    // WindowStaysOnTopHint the same way.
    control<QAction>("开启计算成本")->trigger();
    EXPECT_FALSE(control<QWidget>("分组框_计算成本功能")->isHidden());
    control<QAction>("开启计算成本")->trigger();
    EXPECT_TRUE(control<QWidget>("分组框_计算成本功能")->isHidden());
    control<QAction>("是否置顶")->trigger();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    control<QAction>("是否置顶")->trigger();
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(MainWindowTest, BatchGateAsksAndKeepsWhatWasConfirmed) {
    open();
    int opened = 0;
    // Counts openings of the batch window; the gate only emits this signal when it passes.
    QObject::connect(window.get(), &MainWindow::batch_window_requested, [&opened] { ++opened; });
    auto* batch = control<QAction>("批量计算");

    // A wrong answer is still stored as private_id, opens nothing and shows no message. The prompt
    // is masked.
    fake.input_answers = {std::string("wrong")};
    batch->trigger();
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(app_state().private_id, "wrong");
    const auto inputs = fake.inputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_TRUE(inputs[0].masked);
    EXPECT_EQ(inputs[0].prompt,
              "次功能用于批量计算成本价、售价及利润，需要预先设置好主窗口内的成本公式和销售公式，默认密码为：61357");

    fake.input_answers = {std::string("61357")};
    batch->trigger();
    EXPECT_EQ(opened, 1);

    // A cancelled prompt leaves the stored 61357 in place, so the gate passes.
    fake.input_answers = {std::nullopt};
    batch->trigger();
    EXPECT_EQ(opened, 2) << "cancel keeps the stored 61357";

    // An empty answer replaces the stored value with "" and fails.
    fake.input_answers = {std::string()};
    batch->trigger();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(app_state().private_id, "");

    // Six triggers make five prompts: wrong, 61357, cancel, empty and zkzk each prompt once, and
    // the last trigger finds zkzk stored and skips the prompt.
    fake.input_answers = {std::string("zkzk")};
    batch->trigger();
    EXPECT_EQ(opened, 2) << "zkzk entered at the box is not the password";
    batch->trigger();
    EXPECT_EQ(opened, 3) << "from then on zkzk skips the box";
    EXPECT_EQ(fake.inputs().size(), 5u);
    EXPECT_TRUE(fake.messages().size() == 1u) << "only the disclaimer; a wrong entry shows nothing";
}

TEST_F(MainWindowTest, OtherWindowsReadTheBoxesThroughTypedAccessors) {
    open();
    const std::pair<const char*, const char*> typed[] = {
        {"编辑框_欧元汇率", "780.5"}, {"编辑框_美元汇率", "710"},      {"编辑框_港币汇率", "91.2"},
        {"编辑框_瑞郎汇率", "800"},   {"编辑框_计算成本", "欧元价*2"}, {"编辑框_计算售价", "大陆价*.9"},
        {"编辑框_进价", "€1,450"},
    };
    for (const auto& [box, text] : typed) {
        control<QLineEdit>(box)->setText(qt_text(text));
    }
    const std::pair<const char*, const char*> shown[] = {
        {"bq_rmb", "12500"}, {"bq_eur", "1390"}, {"bq_hk", "12800"}, {"bq_dor", "1550"}};
    for (const auto& [label, text] : shown) {
        control<QLabel>(label)->setText(qt_text(text));
    }
    // The rate accessors read the four rate boxes exactly as typed.
    const RateTexts rates = window->rates();
    EXPECT_EQ((TextList{rates.euro, rates.us_dollar, rates.hk_dollar, rates.swiss_franc}),
              (TextList{"780.5", "710", "91.2", "800"}));
    EXPECT_EQ(window->formulas().cost, "欧元价*2");
    EXPECT_EQ(window->formulas().sale, "大陆价*.9");
    // Guide prices come from the labels: euro from bq_eur, US dollar from bq_dor, HK dollar from
    // bq_hk, renminbi from bq_rmb. The purchase price keeps only its digits, so "€1,450" reads as
    // "1450".
    const PriceTexts prices = window->guide_prices();
    EXPECT_EQ((TextList{prices.euro, prices.us_dollar, prices.hk_dollar, prices.renminbi, prices.purchase}),
              (TextList{"1390", "1550", "12800", "12500", "1450"}))
        << "进价 reads as the price in its box";
    // A purchase box without digits, such as 询价, reads as "".
    control<QLineEdit>("编辑框_进价")->setText(QStringLiteral("询价"));
    EXPECT_EQ(window->guide_prices().purchase, "");
    EXPECT_EQ(window->current_model(), "") << "nothing looked up yet";

    // Tips are applied in the order bq_rmb, bq_eur, bq_hk, bq_dor, and an empty tip clears that
    // label's tooltip.
    window->set_guide_price_tips({"上调", "", "下调", "x"});
    EXPECT_EQ(std_text(control<QLabel>("bq_rmb")->toolTip()), "上调");
    EXPECT_EQ(std_text(control<QLabel>("bq_eur")->toolTip()), "");
    EXPECT_EQ(std_text(control<QLabel>("bq_hk")->toolTip()), "下调");
    EXPECT_EQ(std_text(control<QLabel>("bq_dor")->toolTip()), "x");
}

TEST_F(MainWindowTest, ClockWritesTheDateAndTimeIntoPartThree) {
    open();
    wait_for_workers(std::chrono::seconds(30)); // the exchange-rate worker reads the clock too
    fake.clock = {2026, 3, 4, 5, 6, 0};
    QTimer* clock = control<QTimer>("时钟1");
    // Emitting timeout directly runs the clock handler without waiting a second. The text has no
    // zero padding and no seconds: 2026年3月4日5时6分.
    QMetaObject::invokeMethod(clock, "timeout");
    EXPECT_EQ(std_text(window->status_part(3)->text()), "2026年3月4日5时6分");
}

TEST_F(MainWindowTest, ClosingSavesPrivateIdAndAllFormulas) {
    open();
    // Item 18 is the last of the 19 cost formulas and is saved under the one-based section 成本公式19.
    control<QComboBox>("组合框_成本公式")->setItemText(18, QStringLiteral("美元价*7"));
    app_state().private_id = "61357";
    // Closing writes the private id and every formula, including the untouched default sale
    // formula 1.
    window->close();
    const IniDocument doc = config();
    EXPECT_EQ(doc.value("私密ID", "私密ID："), "61357");
    EXPECT_EQ(doc.value("成本公式19", "成本公式19的内容："), "美元价*7");
    EXPECT_EQ(doc.value("售价公式1", "售价公式1的内容："), "(大陆价*.85+200)*.95+300");
}

} // namespace
} // namespace vellora
