/*
 * Tests catalogue lookups against a local scripted server that answers only the exact request
 * bodies built by the helpers below; any other body gets "[]". A model lookup sends a brand
 * request, then a record request that carries the brand it found, and an info lookup sends one
 * request. The tests pin down body escaping, how many tries each stage makes, the offline cache
 * used while the service is unreachable, the Found/NotFound/NoAnswer split, how the connection
 * allowance header is read, and when a caller's event point runs. Each fixture test starts by
 * pointing the service address setting at its own server.
 */
#include "app/settings.h"
#include "catalogue/catalogue.h"
#include "net/reachability.h"
#include "support/fake_platform.h"
#include "support/scripted_server.h"
#include "workers/async_task.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace vellora {
namespace {

using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

// Every request must target this path, and its Referer must be the server's base address followed
// by it.
constexpr const char* kPath = "/index/api/watch_api_index";

// Reproduces the first-stage body byte for byte, because catalogue_answer matches by string
// equality: any difference sends the lookup to the "[]" fallback.
std::string brand_body(const std::string& model) {
    return "{\"from\":\"md\",\"page\":\"1\",\"pagesize\":\"10\",\"model\":\"" + model + "\",\"filed\":\"品牌\"}";
}

// The brand goes into "from"; when the brand stage finds nothing, the record stage still goes out
// with an empty "from".
std::string record_body(const std::string& brand, const std::string& model) {
    return "{\"from\":\"" + brand + "\",\"page\":\"1\",\"pagesize\":\"10\",\"model\":\"" + model +
           "\",\"filed\":\"*\"}";
}

// Info requests name the wanted key in "filed"; the rest of the body is fixed.
std::string info_body(const std::string& key) {
    return "{\"from\":\"info\",\"page\":\"1\",\"pagesize\":\"10\",\"编号\":\"tarnwel\",\"filed\":\"" + key + "\"}";
}

// Answers in the escaped style of the catalogue service: 浪琴 is \u6d6a\u7434,
// 品牌 \u54c1\u724c, 型号 \u578b\u53f7, 图片 \u56fe\u7247, 最新版本 \u6700\u65b0\u7248\u672c.
ScriptedResponse catalogue_answer(const ScriptedRequest& request) {
    if (request.body == brand_body("L43214116")) {
        return ScriptedResponse::text("[{\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\"}]");
    }
    if (request.body == record_body("浪琴", "L43214116")) {
        return ScriptedResponse::text("[{\"\\u578b\\u53f7\":\"L43214116\",\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\","
                                      "\"\\u56fe\\u7247\":\"http:\\/\\/127.0.0.1\\/p.png\"}]");
    }
    if (request.body == info_body("最新版本")) {
        return ScriptedResponse::text("{\"\\u6700\\u65b0\\u7248\\u672c\":\"5.32\"}");
    }
    if (request.body == info_body("主页说明")) {
        return ScriptedResponse::text("{\"\\u4e3b\\u9875\\u8bf4\\u660e\":\"\\u6b22\\u8fce\\r\\n\\u4f7f\\u7528\"}");
    }
    // Two fields in one answer: the info test expects the text from the first value up to the next
    // key-value separator, so the second key ends up inside the result.
    if (request.body == info_body("两个字段")) {
        return ScriptedResponse::text("{\"\\u6700\\u65b0\\u7248\\u672c\":\"5.32\",\"\\u52a0\\u7fa4\\u5730\\u5740\":"
                                      "\"http:\\/\\/x\"}");
    }
    // An answer that holds no record; the status test counts it as NotFound, not NoAnswer.
    return ScriptedResponse::text("[]");
}

class CatalogueTest : public ::testing::Test {
protected:
    // Runs before each test body, so every lookup in a fixture test reaches this fixture's server
    // unless the test rewrites the setting.
    void SetUp() override { write_setting("服务地址", "目录服务：", server.base_address()); }

    // Request bodies in the order the server received them, since the last clear_requests.
    std::vector<std::string> bodies() const {
        std::vector<std::string> result;
        for (const ScriptedRequest& request : server.requests()) {
            result.push_back(request.body);
        }
        return result;
    }

    // Its clock is what the cache test sets to stamp stored answers; it is declared before the
    // server, so it is built first and destroyed last.
    test::FakePlatform fake;
    // Answers with catalogue_answer until a test calls answer_always or set_handler.
    ScriptedServer server{catalogue_answer};
};

TEST_F(CatalogueTest, QueryReturnsTheDecodedRecord) {
    EXPECT_EQ(catalogue_query("L43214116"),
              "型号\":\"L43214116\",\"品牌\":\"浪琴\",\"图片\":\"http://127.0.0.1/p.png\"");
    // The second body carries the brand in raw UTF-8, so the escaped brand in the first answer is
    // decoded before it is sent back.
    EXPECT_EQ(bodies(), (std::vector<std::string>{brand_body("L43214116"), record_body("浪琴", "L43214116")}));
    for (const ScriptedRequest& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, kPath);
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Referer"), server.base_address() + kPath);
    }
}

// Request bodies keep UTF-8 and every other character as typed; only what
// would end or break a JSON string is escaped.
TEST_F(CatalogueTest, RequestBodiesEscapeOnlyWhatAJsonStringNeeds) {
    const struct {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"A\"B", "A\\\"B"},
        {"C:\\X", "C:\\\\X"},
        {"a\tb\r\n\b\f", "a\\tb\\r\\n\\b\\f"},
        {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\x7f"},
        {"型号/100%{x}", "型号/100%{x}"},
    };
    for (const auto& c : cases) {
        // Cleared before each lookup, so front() and back() are this case's first and last
        // requests.
        server.clear_requests();
        catalogue_query(c.text);
        ASSERT_FALSE(bodies().empty()) << c.escaped;
        EXPECT_EQ(bodies().front(), brand_body(c.escaped));
        // None of these models is known to catalogue_answer, so the brand stage gets "[]" and the
        // record request goes out with an empty brand.
        EXPECT_EQ(bodies().back(), record_body("", c.escaped));
        server.clear_requests();
        catalogue_info(c.text);
        ASSERT_FALSE(bodies().empty()) << c.escaped;
        EXPECT_EQ(bodies().front(), info_body(c.escaped));
    }
}

// "[]" is an answer, so the brand stage is not retried; exactly two requests go out.
TEST_F(CatalogueTest, UnknownModelSendsTheRecordRequestWithoutBrand) {
    EXPECT_EQ(catalogue_query("X0000"), "");
    EXPECT_EQ(bodies(), (std::vector<std::string>{brand_body("X0000"), record_body("", "X0000")}));
}

// An empty body counts as no answer: each stage makes three tries, and the record stage still runs
// after the brand stage gives up, with an empty brand.
TEST_F(CatalogueTest, EmptyAnswersAreTriedThreeTimesPerStage) {
    server.answer_always(ScriptedResponse::text(""));
    EXPECT_EQ(catalogue_query("L43214116"), "");
    const std::string brand = brand_body("L43214116");
    const std::string record = record_body("", "L43214116");
    EXPECT_EQ(bodies(), (std::vector<std::string>{brand, brand, brand, record, record, record}));
}

// Connections closed unanswered are tried like empty answers: three brand tries plus three record
// tries.
TEST_F(CatalogueTest, UnreachableServiceGivesEmptyTextsAfterAllTries) {
    server.answer_always(ScriptedResponse::close_without_answer());
    EXPECT_EQ(catalogue_query("L43214116"), "");
    EXPECT_EQ(server.request_count(), 6u);
    server.clear_requests();
    // Forget the failure, which would otherwise send the next 30 seconds of
    // requests straight to the offline cache.
    reachability_memory().note_answer(address_origin(server.base_address()));
    EXPECT_EQ(catalogue_info("最新版本"), "");
    EXPECT_EQ(server.request_count(), 3u);
}

// Uses the fake clock so the stored answer gets a known stamp that differs from the time of the
// offline read.
TEST_F(CatalogueTest, ALookupIsAnsweredFromTheCacheWhileTheServiceIsDown) {
    fake.clock = {2026, 12, 7, 9, 5, 0};
    const std::string record = catalogue_query("L43214116");
    ASSERT_FALSE(record.empty());
    // A live answer has no cached_at.
    EXPECT_FALSE(fetch_record("L43214116").cached_at) << "answered by the service";

    fake.clock = {2026, 12, 8, 10, 0, 0};
    server.answer_always(ScriptedResponse::close_without_answer());
    server.clear_requests();
    const CatalogueAnswer offline = fetch_record("L43214116");
    EXPECT_EQ(offline.text, record);
    ASSERT_TRUE(offline.cached_at);
    // The stamp is the time the live answer was stored, not the time of this offline read.
    EXPECT_EQ(date_time_text(*offline.cached_at), "2026年12月7日9时5分");
    // libcurl may retry a kept connection that closed without an answer once more.
    EXPECT_GE(server.request_count(), 6u) << "the first failing lookup still makes all its tries";

    // For the next 30 seconds lookups read the cache without asking.
    server.clear_requests();
    EXPECT_EQ(fetch_record("L43214116").text, record);
    // An unknown model has nothing stored, so it gives an empty text, and no request goes out
    // during the offline window either.
    EXPECT_EQ(catalogue_query("X0000"), "");
    EXPECT_EQ(server.request_count(), 0u);
}

// "[]", an empty 404 and an HTML 503 are all answers from the service, so the stored record must
// not stand in for any of them.
TEST_F(CatalogueTest, AModelTheServiceReportsUnknownIsNeverTakenFromTheCache) {
    ASSERT_FALSE(catalogue_query("L43214116").empty());
    for (const ScriptedResponse& answer : {ScriptedResponse::text("[]"), ScriptedResponse::text("", 404),
                                           ScriptedResponse::text("<html>busy</html>", 503)}) {
        server.answer_always(answer);
        const CatalogueAnswer lookup = fetch_record("L43214116");
        EXPECT_EQ(lookup.text, "") << answer.body;
        EXPECT_FALSE(lookup.cached_at) << answer.body;
    }
}

TEST_F(CatalogueTest, AnErrorPageDoesNotReplaceTheKeptAnswer) {
    const std::string record = catalogue_query("L43214116");
    ASSERT_FALSE(record.empty());
    server.answer_always(ScriptedResponse::text("<html>busy</html>", 503));
    // The error page yields an empty text, yet the following offline lookup still returns the
    // record stored before it.
    EXPECT_EQ(catalogue_query("L43214116"), "");
    server.answer_always(ScriptedResponse::close_without_answer());
    const CatalogueAnswer offline = fetch_record("L43214116");
    EXPECT_EQ(offline.status, CatalogueStatus::Found);
    EXPECT_EQ(offline.text, record);
    EXPECT_TRUE(offline.cached_at);
}

// Only the first request, the first brand try, is empty. That makes one retry, then the record
// request: three in all.
TEST_F(CatalogueTest, RetryingStopsAtTheFirstAnswer) {
    std::atomic<int> seen{0};
    server.set_handler([&seen](const ScriptedRequest& request) {
        return ++seen == 1 ? ScriptedResponse::text("") : catalogue_answer(request);
    });
    EXPECT_EQ(record_field_value(catalogue_query("L43214116"), "品牌"), "浪琴");
    EXPECT_EQ(server.request_count(), 3u);
}

// A non-empty answer, even an error page, ends a stage's tries, so one brand try and one record
// try.
TEST_F(CatalogueTest, AnswerWithoutMarkersStopsRetrying) {
    server.answer_always(ScriptedResponse::text("<html>error</html>", 500));
    EXPECT_EQ(catalogue_query("L43214116"), "");
    EXPECT_EQ(server.request_count(), 2u);
}

// The header name is matched without regard to case, and surrounding spaces are trimmed. A missing
// header, a non-number, a negative value or trailing letters all give 0.
TEST_F(CatalogueTest, TheServicesConnectionAllowanceIsReadFromItsLastAnswer) {
    const struct {
        std::vector<std::pair<std::string, std::string>> headers;
        std::size_t allowance;
    } cases[] = {
        {{{"X-Catalogue-Connections", "24"}}, 24},
        {{{"x-catalogue-connections", " 5 "}}, 5},
        {{}, 0},
        {{{"X-Catalogue-Connections", "many"}}, 0},
        {{{"X-Catalogue-Connections", "-3"}}, 0},
        {{{"X-Catalogue-Connections", "12abc"}}, 0},
    };
    // Each case replaces the handler, so the allowance comes from the latest answer alone; the
    // header-less case follows the case that gave 5 and must drop back to 0.
    for (const auto& c : cases) {
        server.set_handler([&c](const ScriptedRequest& request) {
            ScriptedResponse answer = catalogue_answer(request);
            answer.headers = c.headers;
            return answer;
        });
        ASSERT_TRUE(fetch_record("L43214116").found());
        EXPECT_EQ(catalogue_connection_allowance(), c.allowance) << testing::PrintToString(c.headers);
    }
    server.set_handler([](const ScriptedRequest& request) {
        ScriptedResponse answer = catalogue_answer(request);
        answer.headers = {{"X-Catalogue-Connections", "24"}};
        return answer;
    });
    ASSERT_TRUE(fetch_record("L43214116").found());
    // The allowance belongs to the service address: after switching to a server that has not
    // answered yet it reads 0, though the previous one said 24.
    ScriptedServer other;
    write_setting("服务地址", "目录服务：", other.base_address());
    EXPECT_EQ(catalogue_connection_allowance(), 0u) << "another service has said nothing yet";
}

// Every lookup answers "[]" here, so each stage sends exactly one request.
TEST_F(CatalogueTest, TextsAreJsonEscapedIntoTheBody) {
    catalogue_query("A\"B\\C\n");
    catalogue_info("键\"");
    EXPECT_EQ(bodies(), (std::vector<std::string>{brand_body("A\\\"B\\\\C\\n"), record_body("", "A\\\"B\\\\C\\n"),
                                                  info_body("键\\\"")}));
}

TEST_F(CatalogueTest, InfoReturnsTheDecodedValue) {
    struct Case {
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {"最新版本", "5.32"},
        {"主页说明", "欢迎\r\n使用"},
        {"两个字段", "5.32\",\"加群地址"},
        {"更新日志", ""},
    };
    for (const Case& c : cases) {
        server.clear_requests();
        EXPECT_EQ(catalogue_info(c.key), c.expected) << c.key;
        // Each info lookup is answered at its first try, so one request per case.
        EXPECT_EQ(bodies(), std::vector<std::string>{info_body(c.key)}) << c.key;
    }
}

TEST(RecordFieldValue, PicksTheNamedField) {
    const std::string record =
        "型号\":\"L43214116\",\"名称\":\"\",\"系列\":\"名匠\",\"描述\":\"a \"b\"\",\"图片\":\"http://x/p.png\"";
    struct Case {
        std::string record;
        std::string name;
        std::string expected;
    };
    // A value ends at the next "\",\"" or "\":\"", or at the end of the text; a missing closing
    // quote is tolerated. A name must match a whole key, so "型" finds nothing though "型号" starts
    // with it.
    const Case cases[] = {
        {record, "型号", "L43214116"},
        {record, "名称", ""},
        {record, "系列", "名匠"},
        {record, "描述", "a \"b\""},
        {record, "图片", "http://x/p.png"},
        {record, "型", ""},
        {record, "品牌", ""},
        {"型号\":\"L1\",\"描述\":\"say \"hi\"\"", "描述", "say \"hi\""},
        {"型号\":\"L1\",\"图片\":\"http://x/p.png", "图片", "http://x/p.png"},
        {"型号\":\"L1\",\"名称\":\"\"", "名称", ""},
        {"型号\":\"L1\",\"描述\":\"a\":\"b\"", "描述", "a"},
        {"", "型号", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(record_field_value(c.record, c.name), c.expected) << c.record << " | " << c.name;
    }
}

// The typed answer tells an unknown model from a service that did not answer:
// only the second may be stood in for by something else (a stored record).
TEST_F(CatalogueTest, AnswersSayWhetherTheServiceKnewTheModelOrDidNotAnswer) {
    struct Case {
        const char* what;
        std::function<ScriptedResponse(const ScriptedRequest&)> service;
        CatalogueStatus record_status;
        CatalogueStatus info_status;
    };
    // The brand stage is answered but every record try is empty, so the whole lookup counts as
    // NoAnswer.
    const auto brand_only = [](const ScriptedRequest& request) {
        return request.body == brand_body("L43214116") ? catalogue_answer(request) : ScriptedResponse::text("");
    };
    const Case cases[] = {
        {"a service that knows the model", catalogue_answer, CatalogueStatus::Found, CatalogueStatus::Found},
        {"a service that answers without a record", [](const ScriptedRequest&) { return ScriptedResponse::text("[]"); },
         CatalogueStatus::NotFound, CatalogueStatus::NotFound},
        {"an error page", [](const ScriptedRequest&) { return ScriptedResponse::text("oops", 500); },
         CatalogueStatus::NotFound, CatalogueStatus::NotFound},
        {"empty answers", [](const ScriptedRequest&) { return ScriptedResponse::text(""); }, CatalogueStatus::NoAnswer,
         CatalogueStatus::NoAnswer},
        {"connections closed unanswered",
         [](const ScriptedRequest&) { return ScriptedResponse::close_without_answer(); }, CatalogueStatus::NoAnswer,
         CatalogueStatus::NoAnswer},
        {"a brand but no record answer", brand_only, CatalogueStatus::NoAnswer, CatalogueStatus::NoAnswer},
    };
    for (const Case& c : cases) {
        // A service of its own per case: nothing kept in the offline cache or
        // remembered as unreachable carries over from another case.
        ScriptedServer service(c.service);
        write_setting("服务地址", "目录服务：", service.base_address());
        const CatalogueAnswer record = fetch_record("L43214116");
        EXPECT_EQ(record.status, c.record_status) << c.what;
        // found() holds exactly when the text is non-empty.
        EXPECT_EQ(record.found(), !record.text.empty()) << c.what;
        // The fresh server has nothing stored, so even after a NoAnswer marks it unreachable, the
        // plain call returns the same text.
        EXPECT_EQ(record.text, catalogue_query("L43214116")) << c.what;
        const CatalogueAnswer info = fetch_info("最新版本");
        EXPECT_EQ(info.status, c.info_status) << c.what;
        EXPECT_EQ(info.text, catalogue_info("最新版本")) << c.what;
    }
    // The fixture's server was never marked unreachable by these cases, so it answers live again.
    write_setting("服务地址", "目录服务：", server.base_address());
    EXPECT_EQ(fetch_info("最新版本").text, "5.32");
}

// Counts the passes of a caller's event point and when they happened relative
// to the requests.
class GuiEventsTest : public CatalogueTest {
protected:
    // The handler records the event count seen at each request. It answers empty when `empty` is
    // set, or when the request's index since the last pumps_seen() is in empty_requests.
    void SetUp() override {
        CatalogueTest::SetUp();
        server.set_handler([this](const ScriptedRequest& request) {
            // Read before taking the lock; `empty` is atomic and needs no lock.
            bool empty_here = empty;
            {
                std::lock_guard lock(mutex);
                // The index is the number of requests recorded since the last pumps_seen(), so the
                // indices restart from 0 for each lookup.
                empty_here = empty_here || empty_requests.count(pumps_at_request.size()) > 0;
                pumps_at_request.push_back(pumps.load());
            }
            return empty_here ? ScriptedResponse::text("") : catalogue_answer(request);
        });
    }
    // Returns and clears the recorded counts, which also restarts the request indices.
    std::vector<int> pumps_seen() {
        std::lock_guard lock(mutex);
        std::vector<int> seen;
        seen.swap(pumps_at_request);
        return seen;
    }

    std::atomic<int> pumps{0};
    // Lookups call this on the caller's thread; each call adds one to pumps.
    const EventPoint event_point = [this] { ++pumps; };
    std::atomic<bool> empty{false};
    std::mutex mutex;
    std::vector<int> pumps_at_request;
    std::set<std::size_t> empty_requests; // indices of requests answered with an empty text
};

TEST_F(GuiEventsTest, EventsRunBeforeEachBrandRequestOnly) {
    EXPECT_NE(catalogue_query("L43214116", event_point), "");
    // One event before the brand request; the record request sees the same count.
    EXPECT_EQ(pumps_seen(), (std::vector<int>{1, 1}));

    pumps = 0;
    empty = true;
    EXPECT_EQ(catalogue_query("L43214116", event_point), "");
    // The three brand tries see 1, 2 and 3. All three record tries see 3, so no events run before
    // record tries.
    EXPECT_EQ(pumps_seen(), (std::vector<int>{1, 2, 3, 3, 3, 3}));
}

// On the GUI thread the exchanges run on a pool thread, and a lookup's brand
// and record requests share one trip there; events still run before every
// brand try and never between the brand and the record.
TEST_F(GuiEventsTest, EventsRunBeforeEachBrandTryWhenTheExchangesRunOffTheGuiThread) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    // With an application object alive, the constructing thread counts as the GUI thread.
    QCoreApplication application(argc, argv);
    ASSERT_TRUE(on_gui_thread());
    const struct {
        std::set<std::size_t> empty;
        std::vector<int> pumps;
        bool found;
    } cases[] = {
        {{}, {1, 1}, true},
        {{0}, {1, 2, 2}, true},
        {{1}, {1, 1, 1}, true},
        {{0, 1, 2}, {1, 2, 3, 3}, false},
        {{1, 2, 3}, {1, 1, 1, 1}, false},
    };
    for (const auto& c : cases) {
        pumps = 0;
        {
            std::lock_guard lock(mutex);
            empty_requests = c.empty;
        }
        EXPECT_EQ(fetch_record("L43214116", event_point).found(), c.found) << testing::PrintToString(c.empty);
        EXPECT_EQ(pumps_seen(), c.pumps) << testing::PrintToString(c.empty);
    }
}

TEST_F(GuiEventsTest, EventsRunBeforeEachInfoRequest) {
    empty = true;
    EXPECT_EQ(catalogue_info("最新版本", event_point), "");
    // Each of the three empty info tries is preceded by one event.
    EXPECT_EQ(pumps_seen(), (std::vector<int>{1, 2, 3}));
}

TEST_F(GuiEventsTest, NoEventsRunOnAWorkerThread) {
    std::string record;
    std::string version;
    // The lookups run and finish on a separate thread; the fixture's counter must not move.
    std::thread([&] {
        record = catalogue_query("L43214116");
        version = catalogue_info("最新版本");
    }).join();
    EXPECT_EQ(record_field_value(record, "型号"), "L43214116");
    EXPECT_EQ(version, "5.32");
    EXPECT_EQ(pumps, 0);
}

} // namespace
} // namespace vellora
