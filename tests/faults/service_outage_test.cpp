// The catalogue service refusing connections, answering too late and dying in
// the middle of a batch run: the program gives up as it should and stays usable.
#include "faults/fault_support.h"
#include "support/png_pictures.h"

#include "app/ui/qt_text.h"
#include "batch/ui/batch_list_table.h"
#include "batch/ui/batch_price_window.h"
#include "net/web_request.h"
#include "protocol/catalogue_server.h"
#include "rates/exchange_rates.h"
#include "workers/async_task.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellora::test {
namespace {

using namespace std::chrono_literals;

// Models of the bundled catalogue, in the order a batch run asks for them.
const std::vector<std::string> kSampleModels = {"L43214116", "L43214112", "L47094216", "L47094212",
                                                "L27934786", "L27934783", "L27934926", "L26284783"};

std::string joined_lines(std::vector<std::string>::const_iterator from, std::vector<std::string>::const_iterator to) {
    std::string text;
    for (auto it = from; it != to; ++it) {
        text += *it + "\n";
    }
    return text;
}

class ServiceOutageTest : public FaultTest {
protected:
    std::string caption() const { return std_text(control<QPushButton>("按钮开始解析")->text()); }
};

TEST_F(ServiceOutageTest, RefusedAtStartTheWindowOpensEmptyAndLookupsSayNotFoundAtOnce) {
    RefusingPort down;
    use_services(down.base_address(), down.base_address());
    open_main_window(true);
    ASSERT_TRUE(wait_for_workers(60s)) << "the exchange-rate worker ends";
    drain_gui_events();

    EXPECT_EQ(detail_text(), "");
    EXPECT_EQ(std_text(control<QTextEdit>("超级编辑框程序最新版本")->toPlainText()), "") << "no version to check";
    EXPECT_TRUE(fake.opened_links().empty());
    EXPECT_FALSE(fake.exit_code().has_value());
    ASSERT_EQ(messages_besides_disclaimer(), std::vector<std::string>{kNoConnectionMessage});
    EXPECT_EQ(fake.messages().size(), 2u) << "the disclaimer and the one rate message";
    for (QLineEdit* box : {control<QLineEdit>("编辑框_欧元汇率"), control<QLineEdit>("编辑框_美元汇率"),
                           control<QLineEdit>("编辑框_港币汇率"), control<QLineEdit>("编辑框_瑞郎汇率")}) {
        EXPECT_EQ(box->text(), QString()) << std_text(box->objectName());
    }
    EXPECT_EQ(std_text(control<QLabel>("标签_汇率时间")->text()), "12月12日10时30分15秒");

    const auto started = std::chrono::steady_clock::now();
    look_up("L43214116");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "a refused connection fails without a time-out";
    EXPECT_EQ(messages_besides_disclaimer(), (std::vector<std::string>{kNoConnectionMessage, kNotFoundMessage}));
    EXPECT_EQ(caption(), "开始解析");
    EXPECT_EQ(detail_text(), "");

    // The service comes up: the next lookup works without a restart.
    service::CatalogueServer service;
    ASSERT_TRUE(service.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << service.error();
    use_services(service.base_url(), down.base_address());
    look_up("L43214116");
    EXPECT_EQ(caption(), "解析完毕");
    EXPECT_EQ(detail_text().rfind("型    号 ： L43214116", 0), 0u) << detail_text();
    EXPECT_EQ(fake.messages().size(), 3u);
}

TEST(LateAnswerTest, AnAnswerAfterTheTimeOutIsDroppedAndTheNextCallGetsItsOwn) {
    std::atomic<int> calls{0};
    ScriptedServer server([&calls](const ScriptedRequest&) {
        if (calls++ == 0) {
            ScriptedResponse late = ScriptedResponse::text("late");
            late.delay_ms = 3000;
            return late;
        }
        return ScriptedResponse::text("fresh");
    });
    const std::string url = server.base_address() + "/page";
    const WebResult late = web_request({.url = url, .method = kMethodPost, .body = "{}", .timeout_seconds = 1});
    EXPECT_EQ(late.body, "");
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.headers, "");
    const WebResult fresh = web_request({.url = url, .method = kMethodPost, .body = "{}", .timeout_seconds = 1});
    EXPECT_EQ(fresh.body, "fresh");
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(server.connection_count(), 2) << "the timed-out connection is not used again";
}

TEST(LateAnswerTest, ABodyThatStallsPastTheTimeOutGivesNothingRatherThanPart) {
    ScriptedResponse stalled = ScriptedResponse::text("first half|second half");
    stalled.trickle_pieces = 2;
    stalled.trickle_pause_ms = 3000;
    ScriptedServer server;
    server.answer_always(stalled);
    const WebResult answer = web_request({.url = server.base_address(), .timeout_seconds = 1});
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.status, 0);
}

TEST_F(ServiceOutageTest, ALookupWhoseFirstAnswerComesAfterTheTimeOutRetriesAndSucceeds) {
    ScriptedCatalogue catalogue;
    std::atomic<int> brand_requests{0};
    ScriptedServer server([&](const ScriptedRequest& request) {
        if (request.target == "/L43214116.png") {
            return ScriptedResponse::text(png_bytes(0x336699));
        }
        ScriptedResponse response = catalogue.answer(request);
        if (request_body_value(request.body, "from") == "md" && brand_requests++ == 0) {
            response.delay_ms = 20000; // well beyond the 15-second time-out of every catalogue call
        }
        return response;
    });
    catalogue.add(watch_record("L43214116", "浪琴", server.base_address() + "/L43214116.png"));
    RefusingPort no_rates;
    use_services(server.base_address(), no_rates.base_address());
    open_main_window(false);

    look_up("L43214116");
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(caption(), "解析完毕");
    EXPECT_EQ(detail_text().rfind("型    号 ： L43214116", 0), 0u) << detail_text();
    EXPECT_EQ(std_text(control<QLabel>("bq_rmb")->text()), "12500");
    // The price history that each lookup reads afterwards on a worker is left out.
    const auto lookup_requests = [&server] {
        std::vector<ScriptedRequest> requests = server.requests();
        std::erase_if(requests, [](const ScriptedRequest& r) { return r.target.ends_with("/history"); });
        return requests;
    };
    const std::vector<ScriptedRequest> requests = lookup_requests();
    ASSERT_EQ(requests.size(), 4u) << "brand (too late), brand, record, picture";
    EXPECT_EQ(request_body_value(requests[1].body, "from"), "md");
    EXPECT_NE(requests[1].connection, requests[0].connection);
    EXPECT_EQ(request_body_value(requests[2].body, "from"), "浪琴");

    // Still usable: the next lookup goes straight through.
    look_up("L43214116");
    EXPECT_EQ(lookup_requests().size(), 7u);
    EXPECT_TRUE(fake.messages().empty());
}

class BatchOutageTest : public ServiceOutageTest {
protected:
    void SetUp() override {
        ServiceOutageTest::SetUp();
        ASSERT_TRUE(service.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << service.error();
        use_services(service.base_url(), no_rates.base_address());
        open_main_window(false);
        control<QLineEdit>("编辑框_计算成本")->setText(qt_text("欧元价*欧元汇率/100"));
        control<QLineEdit>("编辑框_计算售价")->setText(qt_text("大陆价*.9"));
        control<QLineEdit>("编辑框_欧元汇率")->setText(QStringLiteral("780"));
        window = open_batch_price_window(main_window.get(), *main_window);
    }

    void run_all_models() const {
        window->models_edit->setPlainText(qt_text(joined_lines(kSampleModels.begin(), kSampleModels.end())));
        window->price_button->click();
    }

    // Runs every model; the service stops at the first point where events run
    // with `rows` rows found.
    void run_all_models_stopping_the_service_once_found(int rows) {
        QTimer watcher(window);
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (found_rows() >= rows) {
                watcher.stop();
                service.stop();
            }
        });
        watcher.start();
        run_all_models();
    }

    int found_rows() const {
        int found = 0;
        while (found < window->rows->row_count() && !window->rows->cell_text(found, 2).empty()) {
            ++found;
        }
        return found;
    }

    // The rows after the found ones hold their model, nothing looked up, and
    // are listed as not found; every row is numbered.
    void expect_rest_not_found(int found) const {
        ASSERT_EQ(window->rows->row_count(), static_cast<int>(kSampleModels.size()));
        for (int r = 0; r < window->rows->row_count(); ++r) {
            const std::string& model = kSampleModels[static_cast<std::size_t>(r)];
            EXPECT_EQ(window->rows->cell_text(r, 0), std::to_string(r + 1));
            EXPECT_EQ(window->rows->cell_text(r, 1), model);
            EXPECT_EQ(window->rows->cell_text(r, 2), r < found ? model : "") << r;
            EXPECT_EQ(window->rows->cell_text(r, 16), r < found ? "780" : "") << r;
        }
        EXPECT_EQ(std_text(window->not_found_edit->toPlainText()),
                  joined_lines(kSampleModels.begin() + found, kSampleModels.end()));
        EXPECT_FALSE(window->busy());
        EXPECT_TRUE(window->price_button->isEnabled());
        EXPECT_TRUE(fake.messages().empty());
    }

    RefusingPort no_rates;
    service::CatalogueServer service;
    BatchPriceWindow* window = nullptr;
};

TEST_F(BatchOutageTest, TheServiceStoppedBetweenTwoModelsLeavesTheRestNotFound) {
    // Between models the run lets GUI events run: there the service goes away
    // once three models were found. Each model is looked up only when its row
    // is filled, so none of the later ones was fetched before.
    window->set_prefetch_connections(0);
    run_all_models_stopping_the_service_once_found(3);
    EXPECT_EQ(found_rows(), 3);
    expect_rest_not_found(3);
}

TEST_F(BatchOutageTest, TheServiceDyingWhileAnsweringEndsTheRunAllTheSame) {
    // The service is stopped from another thread as it takes the seventh
    // request (the brand of the fourth model): that model and all later ones
    // are not found, or that one just made it.
    std::atomic<int> requests{0};
    std::atomic<bool> stopping{false};
    std::thread stopper;
    std::mutex stopper_mutex;
    service.stop();
    service::CatalogueServer dying;
    dying.set_log([&](const std::string&) {
        if (++requests == 7) {
            std::lock_guard lock(stopper_mutex);
            stopper = std::thread([&] {
                stopping = true;
                dying.stop();
            });
            // The connection reads no further request while its log line is
            // written: hold it until the stop is under way, so the client
            // cannot slip more requests in before it.
            while (!stopping) {
                std::this_thread::yield();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    ASSERT_TRUE(dying.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << dying.error();
    use_services(dying.base_url(), no_rates.base_address());
    // Fetched ahead over one connection, the requests go out in list order.
    window->set_prefetch_connections(1);
    run_all_models();
    {
        std::lock_guard lock(stopper_mutex);
        ASSERT_TRUE(stopper.joinable());
        stopper.join();
    }
    const int found = found_rows();
    EXPECT_GE(found, 3);
    EXPECT_LE(found, 4);
    expect_rest_not_found(found);
}

TEST_F(BatchOutageTest, TheServiceStoppedDuringAPrefetchedRunListsEveryModelWithoutARecordInOrder) {
    // Records fetched ahead before the service went away still fill their
    // rows; every other model is listed as not found, in list order.
    run_all_models_stopping_the_service_once_found(2);
    ASSERT_EQ(window->rows->row_count(), static_cast<int>(kSampleModels.size()));
    std::string not_found;
    for (int r = 0; r < window->rows->row_count(); ++r) {
        const std::string& model = kSampleModels[static_cast<std::size_t>(r)];
        const std::string shown = window->rows->cell_text(r, 2);
        EXPECT_EQ(window->rows->cell_text(r, 0), std::to_string(r + 1));
        EXPECT_TRUE(shown == model || shown.empty()) << r;
        EXPECT_EQ(window->rows->cell_text(r, 16), shown.empty() ? "" : "780") << r;
        not_found += shown.empty() ? model + "\n" : "";
    }
    EXPECT_GE(found_rows(), 2);
    EXPECT_EQ(std_text(window->not_found_edit->toPlainText()), not_found);
    EXPECT_FALSE(window->busy());
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(BatchOutageTest, AfterTheServiceStopsARunIsPricedFromTheOfflineCacheAndSaysSo) {
    fake.clock = {2026, 12, 7, 9, 5, 0};
    run_all_models();
    ASSERT_EQ(found_rows(), static_cast<int>(kSampleModels.size()));
    const std::string online_price = window->rows->cell_text(0, 4);
    EXPECT_EQ(std_text(window->windowTitle()), "");

    // The same list again, fetched ahead, with the service gone: every row is
    // priced from the kept answers and carries their time.
    service.stop();
    fake.clock = {2026, 12, 8, 10, 0, 0};
    run_all_models();
    EXPECT_EQ(found_rows(), static_cast<int>(kSampleModels.size()));
    EXPECT_EQ(std_text(window->not_found_edit->toPlainText()), "");
    EXPECT_EQ(window->rows->cell_text(0, 4), online_price) << "the same guide price as online";
    for (int r = 0; r < window->rows->row_count(); ++r) {
        EXPECT_EQ(window->rows->cell_tooltip(r, 1), "离线数据：2026年12月7日9时5分") << r;
    }
    EXPECT_EQ(std_text(window->windowTitle()), "（8 行来自离线数据）");
    EXPECT_TRUE(fake.messages().empty());
}

} // namespace
} // namespace vellora::test
