/*
 * Tests the single-model lookup in MainWindow through the fixture's window and fake platform. A
 * number typed in 编辑框实例型号 is cleaned and requested from the catalogue service, and the result
 * fills the detail box, four price labels and 图片框1. LookupTest reads those controls back as text,
 * and look_up returns after the lookup has finished, so checks follow it directly.
 * BundledServiceLookupTest runs against the bundled CatalogueServer and its data, and stops it to
 * see stored results used. ScriptedLookupTest answers every number with a record the test sets,
 * optionally after a delay, to check field handling, messages, prices, the profit calculator and
 * the window staying responsive.
 */
#include "app/app_state.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "lookup/ui/main_window.h"
#include "pictures/ui/picture_box.h"
#include "protocol/catalogue_server.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "support/main_window_fixture.h"
#include "support/png_pictures.h"
#include "support/scripted_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellora {
namespace {

using test::control;
using test::png_bytes;

class LookupTest : public test::MainWindowFixture {
protected:
    std::string caption() const { return std_text(control<QPushButton>(*window, "按钮开始解析")->text()); }
    std::string label(const char* name) const { return std_text(control<QLabel>(*window, name)->text()); }
    std::string detail() const {
        return std_text(control<QTextEdit>(*window, "超级编辑框_具体参数显示")->toPlainText());
    }
    std::string model_box() const { return std_text(control<QLineEdit>(*window, "编辑框实例型号")->text()); }
    PictureBox* picture() const { return control<PictureBox>(*window, "图片框1"); }

    // The click returns once the lookup is over, while events keep being processed during the
    // wait, as the slow-service test shows.
    void look_up(const std::string& model) {
        control<QLineEdit>(*window, "编辑框实例型号")->setText(qt_text(model));
        control<QPushButton>(*window, "按钮开始解析")->click();
    }
};

// The lookup against the bundled catalogue service, pictures included.
class BundledServiceLookupTest : public LookupTest {
protected:
    void SetUp() override {
        // Port 0 lets a free port be chosen. The address is written before LookupTest::SetUp
        // builds the window, and a failed start ends the test with the service's error.
        ASSERT_TRUE(service.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << service.error();
        write_setting("服务地址", "目录服务：", service.base_url());
        LookupTest::SetUp();
    }

    service::CatalogueServer service;
};

// Prices go only to the four labels, and 图片 only to the download. Detail lines pad two-character
// names with spaces so they line up with four-character ones.
TEST_F(BundledServiceLookupTest, ShowsParametersPricesAndPictureOfTheModel) {
    look_up("L43214116");

    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(caption(), "解析完毕");
    EXPECT_EQ(label("bq_rmb"), "12500");
    EXPECT_EQ(label("bq_eur"), "1390");
    EXPECT_EQ(label("bq_hk"), "12800");
    EXPECT_EQ(label("bq_dor"), "1550");

    const TextList lines = split_text(detail(), "\n");
    ASSERT_GE(lines.size(), 20u) << detail();
    EXPECT_EQ(lines[0], "型    号 ： L43214116");
    EXPECT_EQ(lines[1], "品    牌 ： 浪琴");
    EXPECT_EQ(lines[2], "系    列 ： 嘉岚系列");
    EXPECT_EQ(lines.back(), "描    述 ： 超薄表壳仅5毫米，一体式精钢链带，经典罗马数字时标。");
    for (const char* line :
         {"机芯类型 ： 石英", "机芯型号 ： L209.2", "刻    度 ： 罗马数字", "旋入式表冠 ： 否", "上市年份 ： 2015"}) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("12500"), std::string::npos) << "prices are no lines of the detail text";
        EXPECT_EQ(line.find("图"), std::string::npos) << line;
    }

    const std::vector<std::string> gets = fake.http_requests();
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_TRUE(gets[0].ends_with("/pictures/L43214116.png")) << gets[0];
    EXPECT_TRUE(picture()->has_picture());
    EXPECT_FALSE(picture()->picture_bytes().empty());
}

// A failed lookup shows the not-found message without an owner and leaves the earlier detail,
// prices and picture; only the caption resets.
TEST_F(BundledServiceLookupTest, UnknownModelKeepsThePreviousResults) {
    look_up("L43214116");
    const std::string shown = detail();
    const std::string bytes = picture()->picture_bytes();

    look_up("XX0000000");

    ASSERT_EQ(fake.messages().size(), 1u);
    const test::MessageRecord message = fake.messages()[0];
    EXPECT_EQ(message.text, "型号没找到，请核实型号是否正确");
    EXPECT_EQ(message.title, kDefaultMessageTitle);
    EXPECT_EQ(message.style, kMessageStylePlain);
    EXPECT_EQ(message.owner, nullptr);
    EXPECT_EQ(detail(), shown);
    EXPECT_EQ(label("bq_rmb"), "12500");
    EXPECT_EQ(picture()->picture_bytes(), bytes);
    EXPECT_EQ(caption(), "开始解析");
}

TEST_F(BundledServiceLookupTest, WithTheServiceDownTheLastAnswerIsShownAndMarkedInTheStatusBar) {
    // The marker later shown in status part 4 carries the fake clock of this first lookup, not the
    // clock of the offline one.
    fake.clock = {2026, 12, 7, 9, 5, 0};
    look_up("L43214116");
    EXPECT_EQ(std_text(window->status_part(4)->text()), "");
    const std::string shown = detail();
    const std::string bytes = picture()->picture_bytes();
    ASSERT_FALSE(bytes.empty());

    // With the service stopped, the same model is served from the result kept by the first lookup,
    // and no message appears.
    service.stop();
    fake.clock = {2026, 12, 9, 16, 0, 0};
    look_up("L43214116");
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(caption(), "解析完毕");
    EXPECT_EQ(detail(), shown);
    EXPECT_EQ(label("bq_rmb"), "12500");
    EXPECT_EQ(picture()->picture_bytes(), bytes);
    EXPECT_EQ(std_text(window->status_part(4)->text()), "离线数据：2026年12月7日9时5分");

    // A model never looked up is not found, and the marker stays with the data shown.
    look_up("T0636101605200");
    ASSERT_EQ(fake.messages().size(), 1u);
    EXPECT_EQ(std_text(window->status_part(4)->text()), "离线数据：2026年12月7日9时5分");
}

// Exact records from a scripted service: the brand request is answered with
// the brand, the record request with the record the test sets.
class ScriptedLookupTest : public LookupTest {
protected:
    void SetUp() override {
        // A request whose body names 品牌 as the filed gets a fixed one-field record. Every other
        // request, the price history included, gets the current record after delay_ms, or [] when
        // none is set.
        server.set_handler([this](const test::ScriptedRequest& request) {
            if (request.body.find("\"filed\":\"品牌\"") != std::string::npos) {
                return test::ScriptedResponse::text("[{\"\\u54c1\\u724c\":\"测试\"}]");
            }
            std::string record_now;
            {
                // A lookup's price-history request may still be served while
                // the test sets the next record.
                std::lock_guard lock(record_mutex);
                record_now = record;
            }
            test::ScriptedResponse answer =
                test::ScriptedResponse::text(record_now.empty() ? "[]" : "[{\"" + record_now + "\"}]");
            answer.delay_ms = delay_ms;
            return answer;
        });
        write_setting("服务地址", "目录服务：", server.base_address());
        // Only red.png has bytes, a 6×4 red PNG; every other address downloads as an empty string.
        fake.http_handler = [](const std::string& url) {
            return url == "http://pictures.test/red.png" ? png_bytes(Qt::red, QSize(6, 4)) : std::string();
        };
        LookupTest::SetUp();
    }

    // Sets the record the service answers, from name and value pairs.
    void answer_record(std::initializer_list<std::pair<const char*, const char*>> fields) {
        // Pairs are joined into the inside of one JSON object, which the handler wraps. For
        // example {{型号,A1},{品牌,浪琴}} becomes 型号":"A1","品牌":"浪琴 and is served as
        // [{"型号":"A1","品牌":"浪琴"}]; no pairs gives [], and values are inserted unescaped.
        std::string fields_text;
        for (const auto& [name, value] : fields) {
            fields_text += (fields_text.empty() ? "" : "\",\"") + std::string(name) + "\":\"" + value;
        }
        std::lock_guard lock(record_mutex);
        record = std::move(fields_text);
    }

    std::mutex record_mutex;
    std::string record;
    // Atomic because the server's thread reads it while the test may set it.
    std::atomic<int> delay_ms{0};
    test::ScriptedServer server;
};

TEST_F(ScriptedLookupTest, CleansTheNumberAndWritesItBack) {
    // Spaces, dots and hyphens are removed and the case is kept; both catalogue POSTs carry the
    // cleaned number.
    answer_record({{"型号", "l43214116"}, {"品牌", "浪琴"}});
    look_up(" l43.214-116 ");

    EXPECT_EQ(model_box(), "l43214116");
    // The catalogue requests; the price history is read afterwards on a worker.
    std::vector<test::ScriptedRequest> posts = server.requests();
    std::erase_if(posts, [](const test::ScriptedRequest& request) { return request.method != "POST"; });
    ASSERT_EQ(posts.size(), 2u);
    for (const test::ScriptedRequest& request : posts) {
        EXPECT_NE(request.body.find("\"model\":\"l43214116\""), std::string::npos) << request.body;
    }
    EXPECT_EQ(caption(), "解析完毕");
}

TEST_F(ScriptedLookupTest, OnlySeparatorsTypedWarnsAndAsksNothing) {
    // Input that cleans to nothing empties the box and raises a warning with its own title, and no
    // request is sent.
    look_up(" ./-_ /");

    ASSERT_EQ(fake.messages().size(), 1u);
    const test::MessageRecord message = fake.messages()[0];
    EXPECT_EQ(message.text, "型号都木有写，你解析个毛线哟！");
    EXPECT_EQ(message.title, "什么鬼！");
    EXPECT_EQ(message.style, kMessageStyleWarning);
    EXPECT_EQ(message.owner, nullptr);
    EXPECT_EQ(model_box(), "");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(caption(), "开始解析");
}

TEST_F(ScriptedLookupTest, FieldRolesAndDisplayNames) {
    // The handler ignores the requested number, so each case looks up A1 and gets its own record.
    // 人民币 goes only to its label, 编号 is no parameter name and is dropped, a field before 型号 is
    // overwritten, and an empty value gives no line.
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, const char*>> record;
        const char* detail;
    };
    const Case cases[] = {
        {"model, brand, renminbi and movement",
         {{"型号", "A1"}, {"品牌", "浪琴"}, {"人民币", "12500"}, {"机芯类型", "石英"}},
         "型    号 ： A1\n品    牌 ： 浪琴\n机芯类型 ： 石英"},
        {"a designer and a field that is no parameter name",
         {{"型号", "A2"}, {"编号", "77"}, {"设计师", "某人"}},
         "型    号 ： A2\n设  计师 ： 某人"},
        {"a field that comes before the model line is overwritten by it",
         {{"款式", "男款"}, {"型号", "A3"}, {"功能", "计时"}},
         "型    号 ： A3\n功    能 ： 计时"},
        {"a field without a value is skipped",
         {{"型号", "A4"}, {"名称", ""}, {"夜光", "有"}},
         "型    号 ： A4\n夜    光 ： 有"},
    };
    for (const Case& c : cases) {
        answer_record(c.record);
        look_up("A1");
        EXPECT_EQ(detail(), c.detail) << c.what;
        EXPECT_EQ(caption(), "解析完毕") << c.what;
        // Only the first case has 人民币 as its third field; for the others the label must be empty
        // rather than left over from that case.
        EXPECT_EQ(label("bq_rmb"), c.record.begin()[2].first == std::string("人民币") ? "12500" : "") << c.what;
    }
}

TEST_F(ScriptedLookupTest, TheWindowKeepsPaintingAndTickingWhileASlowServiceAnswers) {
    // The record answer is delayed by 300 ms, and a 10 ms timer records the longest gap between
    // its ticks. Keeping that gap under 250 ms shows the GUI thread went on handling events while
    // waiting.
    answer_record({{"型号", "A1"}, {"品牌", "浪琴"}, {"图片", "http://pictures.test/red.png"}, {"人民币", "100"}});
    delay_ms = 300;
    window->show();
    QElapsedTimer since_tick;
    qint64 longest_gap = 0;
    int ticks = 0;
    QTimer clock;
    clock.setInterval(10);
    QObject::connect(&clock, &QTimer::timeout, [&] {
        ++ticks;
        longest_gap = std::max(longest_gap, since_tick.restart());
    });
    since_tick.start();
    clock.start();
    QElapsedTimer lookup;
    lookup.start();
    look_up("A1");
    EXPECT_GE(lookup.elapsed(), 300) << "the record is answered after 300 ms";
    EXPECT_GE(ticks, 10) << "timers ran while the lookup waited";
    EXPECT_LT(longest_gap, 250) << "the GUI thread never stood still for a whole answer";
    // The same results as a lookup that blocks.
    EXPECT_EQ(caption(), "解析完毕");
    EXPECT_EQ(label("bq_rmb"), "100");
    EXPECT_TRUE(picture()->has_picture());
    EXPECT_EQ(picture()->picture_bytes(), png_bytes(Qt::red, QSize(6, 4)));
}

TEST_F(ScriptedLookupTest, WhileThePictureLoadsTheDetailBoxShowsTheFieldsBeforeIt) {
    // Each download takes 200 ms, and a 5 ms timer keeps every new detail text. The last one seen
    // during the waits holds only the fields before 图片, with 人民币 going to its label, and 机芯类型
    // appears once the picture is in.
    answer_record({{"型号", "A1"},
                   {"品牌", "浪琴"},
                   {"人民币", "100"},
                   {"图片", "http://pictures.test/red.png"},
                   {"机芯类型", "石英"}});
    fake.http_handler = [](const std::string&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return png_bytes(Qt::red, QSize(6, 4));
    };
    window->show();
    // What the window shows while the lookup waits, read by a timer that runs during the waits.
    std::vector<std::string> seen;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (seen.empty() || seen.back() != detail()) {
            seen.push_back(detail());
        }
    });
    watcher.start();
    look_up("A1");
    watcher.stop();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "型    号 ： A1\n品    牌 ： 浪琴") << "shown while the picture was on its way";
    EXPECT_EQ(label("bq_rmb"), "100");
    EXPECT_EQ(detail(), "型    号 ： A1\n品    牌 ： 浪琴\n机芯类型 ： 石英");
    EXPECT_TRUE(picture()->has_picture());
}

TEST_F(ScriptedLookupTest, EachPriceGoesToItsLabel) {
    // bq_rmb takes 人民币, bq_eur 欧元, bq_dor 美元 and bq_hk 港币; apart from prices only 型号 remains, so
    // the detail has one line.
    answer_record({{"型号", "A1"}, {"人民币", "1"}, {"欧元", "2"}, {"美元", "3"}, {"港币", "4"}});
    look_up("A1");

    EXPECT_EQ(label("bq_rmb"), "1");
    EXPECT_EQ(label("bq_eur"), "2");
    EXPECT_EQ(label("bq_dor"), "3");
    EXPECT_EQ(label("bq_hk"), "4");
    EXPECT_EQ(detail(), "型    号 ： A1");

    answer_record({{"型号", "A2"}, {"欧元", "20"}});
    look_up("A2");
    EXPECT_EQ(label("bq_eur"), "20");
    EXPECT_EQ(label("bq_rmb"), "") << "a price missing from the record is not left over from A1";
    EXPECT_EQ(label("bq_dor"), "");
    EXPECT_EQ(label("bq_hk"), "");
}

TEST_F(ScriptedLookupTest, TheCalculatorNeverPricesAWatchWithThePreviousWatchsPrice) {
    // The cost formula 欧元价*欧元汇率 with 3100 and 7.8 gives 24180. Profit is 100 − 24180 = −24080, and
    // the rate is −24080 / 24180 ≈ −0.99586. A2 has no 欧元 price, so its cost cannot be computed
    // rather than reusing A1's.
    control<QLineEdit>(*window, "编辑框_计算成本")->setText(QStringLiteral("欧元价*欧元汇率"));
    control<QLineEdit>(*window, "编辑框_计算售价")->setText(QStringLiteral("100"));
    control<QLineEdit>(*window, "编辑框_欧元汇率")->setText(QStringLiteral("7.8"));
    answer_record({{"型号", "A1"}, {"欧元", "3100"}});
    look_up("A1");
    control<QPushButton>(*window, "按钮_计算利润")->click();
    EXPECT_EQ(std_text(control<QLineEdit>(*window, "编辑框_利润")->text()),
              "成本：24180 | 售价：100 | 利润：-24080 | 利润率：-0.9958643507031");

    answer_record({{"型号", "A2"}, {"人民币", "9000"}});
    look_up("A2");
    control<QPushButton>(*window, "按钮_计算利润")->click();
    EXPECT_EQ(std_text(control<QLineEdit>(*window, "编辑框_利润")->text()), "成本公式无法计算：没有欧元价 | 售价：100");
}

TEST_F(ScriptedLookupTest, AModelNotFoundLeavesPricesAndPictureAndTheCalculatorRefuses) {
    // After the not-found lookup, A1's price and picture stay on screen, but the calculator
    // refuses with a message, the second after the not-found one.
    control<QLineEdit>(*window, "编辑框_计算售价")->setText(QStringLiteral("100"));
    answer_record({{"型号", "A1"}, {"欧元", "3100"}, {"图片", "http://pictures.test/red.png"}});
    look_up("A1");
    answer_record({});
    look_up("A9");
    EXPECT_EQ(label("bq_eur"), "3100");
    EXPECT_TRUE(picture()->has_picture());
    EXPECT_EQ(caption(), "开始解析");
    control<QPushButton>(*window, "按钮_计算利润")->click();
    ASSERT_EQ(fake.messages().size(), 2u);
    EXPECT_EQ(fake.messages().back().text, "真不听话！先去解析下型号，有对应的价格才能计算啊，没价格你算个篮子？！");
}

TEST_F(ScriptedLookupTest, EnterInTheModelBoxStartsTheLookup) {
    // Return in the model box starts the lookup just as the button does, cleaning A-1 to A1.
    answer_record({{"型号", "A1"}, {"欧元", "2"}});
    auto* box = control<QLineEdit>(*window, "编辑框实例型号");
    box->setText(QStringLiteral("A-1"));
    box->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(box, &enter);
    EXPECT_EQ(model_box(), "A1");
    EXPECT_EQ(caption(), "解析完毕");
    EXPECT_EQ(label("bq_eur"), "2");
}

TEST_F(ScriptedLookupTest, AFoundRecordWithoutAPictureShowsNone) {
    // A record without 图片 clears the picture left by A1 and makes no download, so only A1 and A3
    // request an address.
    answer_record({{"型号", "A1"}, {"图片", "http://pictures.test/red.png"}, {"品牌", "浪琴"}});
    look_up("A1");
    ASSERT_TRUE(picture()->has_picture());

    answer_record({{"型号", "A2"}, {"品牌", "天梭"}});
    look_up("A2");
    EXPECT_TRUE(picture()->picture_bytes().empty()) << "A1's picture is not shown for A2";
    EXPECT_FALSE(picture()->has_picture());
    EXPECT_EQ(detail(), "型    号 ： A2\n品    牌 ： 天梭");

    // Only 型号 and 图片: the picture changes, the detail box stays as it was.
    answer_record({{"型号", "A3"}, {"图片", "http://pictures.test/missing.png"}});
    look_up("A3");
    EXPECT_FALSE(picture()->has_picture());
    EXPECT_TRUE(picture()->picture_bytes().empty());
    EXPECT_EQ(detail(), "型    号 ： A2\n品    牌 ： 天梭");
    EXPECT_EQ(caption(), "解析完毕");
    EXPECT_EQ(fake.http_requests(),
              (std::vector<std::string>{"http://pictures.test/red.png", "http://pictures.test/missing.png"}));
}

TEST_F(ScriptedLookupTest, EditingTheNumberResetsTheCaption) {
    // Any edit of the number brings back 开始解析, and a repeat lookup of the same number is judged
    // afresh, here as not found.
    answer_record({{"型号", "A1"}, {"品牌", "浪琴"}});
    look_up("A1");
    ASSERT_EQ(caption(), "解析完毕");

    control<QLineEdit>(*window, "编辑框实例型号")->setText(QStringLiteral("A12"));
    EXPECT_EQ(caption(), "开始解析");

    look_up("A12");
    ASSERT_EQ(caption(), "解析完毕");
    // A new lookup of the same number starts from "开始解析" too: unknown now.
    answer_record({});
    control<QPushButton>(*window, "按钮开始解析")->click();
    EXPECT_EQ(caption(), "开始解析");
}

TEST_F(ScriptedLookupTest, NotFoundMessageIsConvertedOutsideSimplifiedChinese) {
    struct Case {
        int locale;
        bool converted;
    };
    // No record is ever set, so every lookup is not found. Only 2052 keeps the message as written,
    // 1028 and 1033 get to_traditional, and the title stays the default each time.
    for (const Case c : {Case{2052, false}, Case{1028, true}, Case{1033, true}}) {
        fake.locale_id = c.locale;
        look_up("NONE");
        const std::string expected = "型号没找到，请核实型号是否正确";
        ASSERT_FALSE(fake.messages().empty());
        EXPECT_EQ(fake.messages().back().text, c.converted ? to_traditional(expected) : expected) << c.locale;
        EXPECT_EQ(fake.messages().back().title, kDefaultMessageTitle);
    }
    // Without this check, the conversion check above would prove nothing if this text were
    // unchanged by to_traditional.
    EXPECT_NE(to_traditional("型号没找到，请核实型号是否正确"), "型号没找到，请核实型号是否正确");
}

TEST_F(ScriptedLookupTest, DetailAndPricesStayUnconvertedInTraditionalMode) {
    // Unlike the not-found message, the detail lines and price labels keep the record's text under
    // 1028.
    fake.locale_id = 1028;
    answer_record({{"型号", "A1"}, {"品牌", "浪琴"}, {"人民币", "一万"}});
    look_up("A1");
    EXPECT_EQ(detail(), "型    号 ： A1\n品    牌 ： 浪琴");
    EXPECT_EQ(label("bq_rmb"), "一万");
}

} // namespace
} // namespace vellora
