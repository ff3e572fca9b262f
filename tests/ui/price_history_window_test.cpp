/*
 * Drives the main window's price history menu command against a scripted catalogue service and
 * checks the window it opens. PriceHistoryTest's SetUp installs a handler that serves the history
 * JSON currently held in its history member, then points the settings at that server and fixes the
 * fake clock. Each test looks a model up through the line edit and button, then opens the window
 * with open_history, which waits until the summary has changed. Tests may replace history
 * beforehand or make the server close connections afterwards.
 */
#include "app/app_state.h"
#include "app/settings.h"
#include "app/ui/qt_text.h"
#include "history/ui/price_history_window.h"
#include "lookup/ui/main_window.h"
#include "support/catalogue_answers.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "support/gui_eventually.h"
#include "support/main_window_fixture.h"
#include "support/scripted_server.h"

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <memory>

namespace vellora {
namespace {

using test::control;

using test::ScriptedRequest;
using test::ScriptedResponse;

// Three changes of one model, from 1350 to 1390, from 12500 to 13100, and from a to b with source
// edit; the window's list is expected to hold only the first two.
constexpr const char* kHistory =
    "{\"model\":\"L43214116\",\"changes\":["
    "{\"time\":\"2026-03-01T10:00:00+08:00\",\"field\":\"\\u6b27\\u5143\",\"old\":\"1350\",\"new\":\"1390\","
    "\"source\":\"2026\\u6625.xlsx\"},"
    "{\"time\":\"2026-10-01T09:30:00+08:00\",\"field\":\"\\u4eba\\u6c11\\u5e01\",\"old\":\"12500\",\"new\":\"13100\","
    "\"source\":\"2026\\u79cb\\u5b63\\u4ef7\\u76ee.xlsx\"},"
    "{\"time\":\"2026-10-02T09:30:00+08:00\",\"field\":\"\\u7cfb\\u5217\",\"old\":\"a\",\"new\":\"b\","
    "\"source\":\"edit\"}]}";

using test::eventually;

// A scripted service: one model for lookups, and the history the test sets.
class PriceHistoryTest : public test::MainWindowFixture {
protected:
    void SetUp() override {
        // GET succeeds only on this model's history route, answering whatever history holds at
        // that moment; a body asking for the brand gets the brand record, and any other request
        // gets the lookup answer.
        server.set_handler([this](const ScriptedRequest& request) {
            if (request.method == "GET") {
                return request.target == "/api/models/L43214116/history" ? ScriptedResponse::text(history)
                                                                         : ScriptedResponse::text("not found", 404);
            }
            if (request.body.find("\"filed\":\"品牌\"") != std::string::npos) {
                return ScriptedResponse::text(test::service_record({{"品牌", "浪琴"}}));
            }
            return ScriptedResponse::text(test::service_escaped("[{\"型号\":\"L43214116\",\"人民币\":\"13100\","
                                                                "\"欧元\":\"1390\",\"品牌\":\"浪琴\"}]"));
        });
        // The address and clock are set before the fixture's SetUp; the offline test later expects
        // this clock's time as the time of the kept history.
        write_setting("服务地址", "目录服务：", server.base_address());
        fake.clock = {2026, 12, 12, 10, 30, 15};
        MainWindowFixture::SetUp();
    }

    void look_up(const char* model) {
        control<QLineEdit>(*window, "编辑框实例型号")->setText(qt_text(model));
        control<QPushButton>(*window, "按钮开始解析")->click();
    }

    // Runs "查看价格历史" and waits until the opened window has its answer.
    PriceHistoryWindow* open_history() {
        control<QAction>(*window, "查看价格历史")->trigger();
        auto* opened = window->findChild<PriceHistoryWindow*>();
        if (opened != nullptr) {
            // The summary text right after opening counts as the loading text, and any change
            // means the answer arrived; if no window opened, nothing is awaited and nullptr is
            // returned.
            const QString loading = opened->summary->text();
            EXPECT_TRUE(eventually([&] { return opened->summary->text() != loading; }));
        }
        return opened;
    }

    std::string history = kHistory;
    test::ScriptedServer server;
};

TEST_F(PriceHistoryTest, TheMenuShowsTheChartAndEveryPriceChangeOfTheModelLastLookedUp) {
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_EQ(menus.size(), 7);
    EXPECT_EQ(std_text(menus[6]->text()), "价格历史");
    EXPECT_EQ(std_text(control<QAction>(*window, "查看价格历史")->text()), "查看价格历史");

    look_up("L43214116");
    PriceHistoryWindow* opened = open_history();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(std_text(opened->windowTitle()), "价格历史：L43214116");
    ASSERT_EQ(opened->changes->count(), 2) << "only guide prices";
    // (1390 − 1350) / 1350 = 2.96%, shown with one decimal as 3.0%; the next line's 600 / 12500
    // gives 4.8%.
    EXPECT_EQ(std_text(opened->changes->item(0)->text()), "欧元 2026年3月1日 上调 3.0%（原 1350）");
    EXPECT_EQ(std_text(opened->changes->item(1)->text()), "人民币 2026年10月1日 上调 4.8%（原 12500）");
    EXPECT_FALSE(opened->charts->isHidden());
    EXPECT_EQ(std_text(opened->offline_note->text()), "");
}

TEST_F(PriceHistoryTest, EachCurrencyHasAChartOfItsOwnWithRoundTicksAndDistinctDates) {
    look_up("L43214116");
    PriceHistoryWindow* opened = open_history();
    ASSERT_NE(opened, nullptr);
    const QList<QChartView*> views = opened->charts->findChildren<QChartView*>();
    ASSERT_EQ(views.size(), 2) << "renminbi and euro have a history, Hong Kong and US dollars none";
    struct Expected {
        const char* title;
        double from;
        double to;
        double step;
        QStringList dates;
    };
    // Bounds lie on multiples of the step around the prices: 12500 and 13100 give 12400 to 13200
    // in steps of 200. The six dates are evenly spaced, 15 days apart for one currency and 58 for
    // the other, from the first change to just past the fake clock's 12 December.
    const Expected expected[] = {
        {"人民币",
         12400,
         13200,
         200,
         {"2026-10-01", "2026-10-16", "2026-10-31", "2026-11-15", "2026-11-30", "2026-12-15"}},
        {"欧元", 1350, 1390, 10, {"2026-03-01", "2026-04-28", "2026-06-25", "2026-08-22", "2026-10-19", "2026-12-16"}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        QChart* chart = views[static_cast<qsizetype>(i)]->chart();
        EXPECT_EQ(std_text(chart->title()), expected[i].title);
        ASSERT_EQ(chart->series().size(), 1);
        const QList<QAbstractAxis*> prices = chart->axes(Qt::Vertical);
        ASSERT_EQ(prices.size(), 1);
        auto* price_axis = qobject_cast<QValueAxis*>(prices[0]);
        ASSERT_NE(price_axis, nullptr);
        EXPECT_EQ(price_axis->min(), expected[i].from) << expected[i].title;
        EXPECT_EQ(price_axis->max(), expected[i].to) << expected[i].title;
        EXPECT_EQ(price_axis->tickType(), QValueAxis::TicksDynamic);
        EXPECT_EQ(price_axis->tickInterval(), expected[i].step) << expected[i].title;
        auto* time_axis = qobject_cast<QCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
        ASSERT_NE(time_axis, nullptr);
        EXPECT_EQ(time_axis->categoriesLabels(), expected[i].dates) << expected[i].title;
    }
}

TEST_F(PriceHistoryTest, AModelWithoutHistoryGetsOneSentence) {
    // The model still resolves, but its history has no changes, so only the summary sentence
    // remains.
    history = "{\"model\":\"L43214116\",\"changes\":[]}";
    look_up("L43214116");
    PriceHistoryWindow* opened = open_history();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(std_text(opened->summary->text()), "该型号暂无价格历史。");
    EXPECT_TRUE(opened->charts->isHidden());
    EXPECT_TRUE(opened->changes->isHidden());
}

TEST_F(PriceHistoryTest, OfflineTheKeptHistoryIsShownWithItsTime) {
    look_up("L43214116");
    // This first opening is answered and its history kept; afterwards every connection closes
    // unanswered and the clock moves on a day.
    open_history()->close();
    server.answer_always(ScriptedResponse::close_without_answer());
    fake.clock = {2026, 12, 13, 8, 0, 0};
    PriceHistoryWindow* opened = nullptr;
    control<QAction>(*window, "查看价格历史")->trigger();
    // The closed window may still be a child of the main window, so only the visible one is taken.
    for (PriceHistoryWindow* candidate : window->findChildren<PriceHistoryWindow*>()) {
        opened = candidate->isVisible() ? candidate : opened;
    }
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(eventually([&] { return opened->changes->count() == 2; }));
    // The note carries the time of the earlier fetch, 12 December 10:30:15, not the current fake
    // time.
    EXPECT_EQ(std_text(opened->offline_note->text()), "离线数据：2026年12月12日10时30分15秒");
}

TEST_F(PriceHistoryTest, TextsAreConvertedOutsideSimplifiedChinese) {
    // With this locale id the expected texts are in traditional characters, while the model number
    // is unchanged.
    fake.locale_id = 1028;
    look_up("L43214116");
    PriceHistoryWindow* opened = open_history();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(std_text(opened->windowTitle()), "價格歷史：L43214116");
    EXPECT_EQ(std_text(opened->changes->item(1)->text()), "人民幣 2026年10月1日 上調 4.8%（原 12500）");
}

TEST_F(PriceHistoryTest, WithoutALookupTheMenuAsksForOne) {
    control<QAction>(*window, "查看价格历史")->trigger();
    EXPECT_EQ(window->findChild<PriceHistoryWindow*>(), nullptr);
    ASSERT_EQ(fake.messages().size(), 1u);
    EXPECT_EQ(fake.messages()[0].text, "请先解析一个型号，再查看它的价格历史。");
}

TEST_F(PriceHistoryTest, APriceChangedLatelyGetsATooltipAndKeepsItsText) {
    look_up("L43214116");
    // The renminbi change on 1 October is 72 days before the fake 12 December, while the euro
    // change on 1 March is far beyond 90 days, so only the renminbi label gets a tooltip.
    ASSERT_TRUE(eventually([&] { return !control<QLabel>(*window, "bq_rmb")->toolTip().isEmpty(); }));
    EXPECT_EQ(std_text(control<QLabel>(*window, "bq_rmb")->toolTip()), "2026年10月1日 上调 4.8%（原 12500）");
    EXPECT_EQ(std_text(control<QLabel>(*window, "bq_rmb")->text()), "13100");
    EXPECT_EQ(std_text(control<QLabel>(*window, "bq_eur")->toolTip()), "") << "changed more than 90 days ago";
}

} // namespace
} // namespace vellora
