/*
 * Tests the exchange-rate feed: reading a selling price out of a quotation page, formatting the
 * time caption, and fetch_exchange_rates. That function requests one page per currency code and
 * reports rates, a no-connection message and a caption through an ExchangeRateSink.
 * ExchangeRateFeedTest points the rates-service setting at a local ScriptedServer, whose handler
 * answers each code at the end of the query. FakePlatform records messages and HTTP requests and
 * supplies the clock. Rates read in one run are kept for later runs, so the order of fetches
 * within a test matters.
 */
#include "app/settings.h"
#include "rates/exchange_rates.h"
#include "support/fake_platform.h"
#include "support/scripted_server.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace vellora {
namespace {

using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

// A quotation table row laid out like the bank's page: one cell per line,
// the selling price on the fourth line behind the currency cell.
std::string quotation_page(std::string_view marker, std::string_view selling_cell) {
    // Each cell is on its own line, separated by \r\n. The cells around the selling cell hold
    // other values, so reading the wrong line gives a visibly wrong rate.
    return "<html><table>\r\n<tr>\r\n" + std::string(marker) + "\r\n<td>780.10</td>\r\n<td>755.62</td>\r\n" +
           std::string(selling_cell) + "\r\n<td>790.00</td>\r\n</tr>\r\n</table></html>";
}

// The cell value is divided by 100: 781.23 gives "7.8123" and 100 gives "1". The cell text reads
// like a leading number: "--" and an empty cell give "0", "12.5e1 RMB" gives 125 and so "1.25",
// and only the first cell of the line counts. A missing marker, a page too short to reach the
// line, or a line without a cell gives nullopt. The marker line may hold other cells too, as the
// last case shows.
TEST(RateFromPage, ReadsTheFourthLineCell) {
    const std::string euro = "<td>欧元</td>";
    struct Case {
        std::string page;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {quotation_page(euro, "<td>781.23</td>"), "7.8123"},
        {quotation_page(euro, "<td>100</td>"), "1"},
        {quotation_page(euro, "<td>--</td>"), "0"},
        {quotation_page(euro, "<td></td>"), "0"},
        {quotation_page(euro, "<td>  12.5e1 RMB</td>"), "1.25"},
        {quotation_page(euro, "<td>-5</td>"), "-0.05"},
        {quotation_page(euro, "<td>1e</td>"), "0.01"},
        {quotation_page(euro, "<td>0.3</td><td>9</td>"), "0.003"},
        {quotation_page(euro, "no cell here"), std::nullopt},
        {quotation_page("<td>美元</td>", "<td>781.23</td>"), std::nullopt},
        {"<td>欧元</td>\r\n<td>1</td>\r\n<td>2</td>", std::nullopt},
        {"", std::nullopt},
        {"<tr><td>欧元</td><td>a</td>\r\n<td>1</td>\r\n<td>2</td>\r\n<td>654.3</td>", "6.543"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rate_from_page(c.page, euro), c.expected) << c.page;
    }
}

// The caption leaves out zero seconds, and at exactly midnight the whole time of day, as in 1月2日.
TEST(RateTimeCaption, LeavesTheYearOut) {
    EXPECT_EQ(rate_time_caption({2026, 3, 7, 9, 5, 0}), "3月7日9时5分");
    EXPECT_EQ(rate_time_caption({2026, 12, 31, 23, 59, 58}), "12月31日23时59分58秒");
    EXPECT_EQ(rate_time_caption({2026, 1, 2, 0, 0, 0}), "1月2日");
}

// What fetch_exchange_rates reported, in order.
struct Reports {
    // Each pair is a box index, from 0 to 3 in the order the codes 1326, 1316, 1315 and 1317 are
    // requested, together with the rate text.
    std::vector<std::pair<int, std::string>> rates;
    std::vector<std::string> captions;
    // The three kinds of report are interleaved in one list, so tests can check that the message
    // comes before any rate and the caption comes last.
    std::vector<std::string> order;

    ExchangeRateSink sink() {
        ExchangeRateSink sink;
        sink.set_rate = [this](int currency, const std::string& rate) {
            rates.emplace_back(currency, rate);
            order.push_back("rate");
        };
        // The sink passes the text to show_message with no owner, so it lands in the FakePlatform
        // record that tests read through fake.messages().
        sink.show_message_and_wait = [this](const std::string& text) {
            show_message(nullptr, text);
            order.push_back("message");
        };
        sink.set_time_caption = [this](const std::string& caption) {
            captions.push_back(caption);
            order.push_back("caption");
        };
        return sink;
    }
};

class ExchangeRateFeedTest : public ::testing::Test {
protected:
    // The base address gets a trailing slash, so request targets arrive at the server as
    // /search/whpj/... paths.
    void SetUp() override { write_setting("服务地址", "汇率服务：", server.base_address() + "/"); }

    // Answers each currency code with its page; a code not in pages gets an empty body.
    void serve(std::map<std::string, std::string> pages) {
        // The code is whatever follows the last '=' in the target, which is the pjname value. The
        // map is moved into the handler, so it outlives this call.
        server.set_handler([pages = std::move(pages)](const ScriptedRequest& request) {
            const std::string code = request.target.substr(request.target.rfind('=') + 1);
            const auto found = pages.find(code);
            return ScriptedResponse::text(found == pages.end() ? "" : found->second);
        });
    }

    // Members are built in declaration order and destroyed in reverse, so the server and the
    // reports go away before the fake platform does.
    test::FakePlatform fake;
    ScriptedServer server;
    Reports reports;
};

// The four codes must be requested with GET in a fixed order on the same query. Each rate is the
// cell value over 100: 712.5 gives "7.125" and 91.03 gives "0.9103".
TEST_F(ExchangeRateFeedTest, FillsTheFourBoxesFromTheirPages) {
    serve({{"1326", quotation_page("<td>欧元</td>", "<td>781.23</td>")},
           {"1316", quotation_page("<td>美元</td>", "<td>712.5</td>")},
           {"1315", quotation_page("<td>港币</td>", "<td>91.03</td>")},
           {"1317", quotation_page("<td>瑞士法郎</td>", "<td>100</td>")}});
    // The caption takes its time from the fake clock at the moment of the fetch.
    fake.clock = {2026, 3, 7, 9, 5, 0};
    fetch_exchange_rates(reports.sink());

    // Only pjname varies between the four requests; the rest of the query is fixed text.
    const std::string query = "/search/whpj/search.jsp?erectDate=&nothing=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE"
                              "%E5%AD%97&pjname=";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* codes[] = {"1326", "1316", "1315", "1317"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].method, "GET");
        EXPECT_EQ(requests[i].target, query + codes[i]);
    }
    EXPECT_EQ(reports.rates,
              (std::vector<std::pair<int, std::string>>{{0, "7.8123"}, {1, "7.125"}, {2, "0.9103"}, {3, "1"}}));
    EXPECT_EQ(reports.captions, std::vector<std::string>{"3月7日9时5分"});
    EXPECT_TRUE(fake.messages().empty());
}

// With every page empty, all four codes are still requested, exactly one message is shown, and a
// caption still follows it.
TEST_F(ExchangeRateFeedTest, AllPagesFailingGiveOneMessageAndNoRates) {
    serve({});
    fetch_exchange_rates(reports.sink());
    EXPECT_EQ(server.request_count(), 4u);
    const auto messages = fake.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "如果要获取实时汇率，必须联网！");
    EXPECT_EQ(messages[0].title, "信息：");
    EXPECT_EQ(messages[0].style, 0);
    EXPECT_TRUE(reports.rates.empty());
    EXPECT_EQ(reports.order, (std::vector<std::string>{"message", "caption"}));
}

// Tests reach no host outside this machine, so the bank reads as unreachable
// here, as it does for a user without internet.
TEST(ExchangeRateFeed, WithoutARatesServiceInConfigIniTheBanksOwnPagesAreRead) {
    // No SetUp writes a service address here, so the requests go through FakePlatform's HTTP
    // client to the bank host. The test only inspects the URLs that were asked for.
    test::FakePlatform fake;
    Reports reports;
    fetch_exchange_rates(reports.sink());
    const std::vector<std::string> requests = fake.http_requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* codes[] = {"1326", "1316", "1315", "1317"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i], std::string("http://srh.bankofchina.com/search/whpj/search.jsp?erectDate=&nothing="
                                           "%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E5%AD%97&pjname=") +
                                   codes[i]);
    }
    const auto messages = fake.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "如果要获取实时汇率，必须联网！") << "no made-up number in place of the bank's";
    EXPECT_TRUE(reports.rates.empty());
}

// A failed euro page does not stop the others. The message comes first, before any rate, then the
// three readable rates in request order, then the caption; 850 gives "8.5".
TEST_F(ExchangeRateFeedTest, FailedEuroPageStillFillsTheOthers) {
    serve({{"1316", quotation_page("<td>美元</td>", "<td>712.5</td>")},
           {"1315", quotation_page("<td>港币</td>", "<td>91.03</td>")},
           {"1317", quotation_page("<td>瑞士法郎</td>", "<td>850</td>")}});
    fetch_exchange_rates(reports.sink());
    EXPECT_EQ(fake.messages().size(), 1u);
    EXPECT_EQ(reports.rates, (std::vector<std::pair<int, std::string>>{{1, "7.125"}, {2, "0.9103"}, {3, "8.5"}}));
    EXPECT_EQ(reports.order, (std::vector<std::string>{"message", "rate", "rate", "rate", "caption"}));
}

// Rates read live are kept, so a later run whose pages fail can fall back on them.
TEST_F(ExchangeRateFeedTest, WithoutConnectionTheLastRatesReadAreShownWithTheirTime) {
    serve({{"1326", quotation_page("<td>欧元</td>", "<td>781.23</td>")},
           {"1316", quotation_page("<td>美元</td>", "<td>712.5</td>")},
           {"1317", quotation_page("<td>瑞士法郎</td>", "<td>850</td>")}});
    fake.clock = {2026, 3, 7, 9, 5, 0};
    fetch_exchange_rates(reports.sink());

    // The next run finds the euro and franc pages unreadable: their last rates
    // stand in, the time is that of the kept pages, and the message still shows.
    serve({{"1316", quotation_page("<td>美元</td>", "<td>713</td>")},
           {"1315", quotation_page("<td>港币</td>", "<td>91.03</td>")}});
    // The clock moves on, but the caption must show the time the kept rates were read, marked
    // （缓存）.
    fake.clock = {2026, 3, 9, 14, 0, 0};
    Reports offline;
    // The euro and franc rates come from the first run's kept values, while the dollar (713 gives
    // "7.13") and the HK rate are read live. The message still appears because pages failed.
    fetch_exchange_rates(offline.sink());
    EXPECT_EQ(offline.rates,
              (std::vector<std::pair<int, std::string>>{{0, "7.8123"}, {1, "7.13"}, {2, "0.9103"}, {3, "8.5"}}));
    EXPECT_EQ(offline.captions, std::vector<std::string>{"3月7日9时5分（缓存）"});
    ASSERT_EQ(fake.messages().size(), 1u);
    EXPECT_EQ(fake.messages()[0].text, "如果要获取实时汇率，必须联网！");

    // The euro page readable again: its live rate; the others still kept.
    serve({{"1326", quotation_page("<td>欧元</td>", "<td>790</td>")}});
    Reports online;
    fetch_exchange_rates(online.sink());
    EXPECT_EQ(online.captions, std::vector<std::string>{"3月7日9时5分（缓存）"})
        << "the oldest kept page used gives the time";
    EXPECT_EQ(online.rates.front(), (std::pair<int, std::string>{0, "7.9"}));
}

// The euro page lacks the marker, the franc page is too short, and the HK code gets an empty body.
// No message is expected, only the dollar box is set, and one caption still appears.
TEST_F(ExchangeRateFeedTest, UnreadablePagesLeaveTheirBoxesAlone) {
    serve({{"1326", "<html>maintenance</html>"},
           {"1316", quotation_page("<td>美元</td>", "<td>712.5</td>")},
           {"1317", "<td>瑞士法郎</td>\r\n<td>1</td>"}});
    fetch_exchange_rates(reports.sink());
    EXPECT_TRUE(fake.messages().empty());
    EXPECT_EQ(reports.rates, (std::vector<std::pair<int, std::string>>{{1, "7.125"}}));
    EXPECT_EQ(reports.captions.size(), 1u);
}

// A running application on the test's thread, which is then the GUI thread.
class MessageOnGuiThread : public ::testing::Test {
protected:
    // Runs events until done holds (or 20 seconds passed).
    template <typename Done> bool run_events_until(Done done) {
        // processEvents with a 5 ms cap lets posted events run while the loop polls done. The
        // 20-second deadline stops a hung worker from blocking the suite, and the final done()
        // tells whether the condition was ever met.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return done();
    }

    // argc and argv are declared before application, so they are built first and outlive it;
    // QCoreApplication keeps a reference to argc.
    test::FakePlatform fake;
    int argc = 1;
    char name[5] = "test";
    char* argv[1] = {name};
    QCoreApplication application{argc, argv};
    // window is created on the test thread, so it lives on the GUI thread that the workers' guards
    // point at.
    QObject window;
};

// A worker calling show_message_on_gui_thread_and_wait must have the box shown on the GUI thread
// and must block until it closes. The on_message hook checks that the worker has not returned yet
// and records which thread showed the box.
TEST_F(MessageOnGuiThread, WorkerWaitsUntilTheBoxWasClosed) {
    std::atomic<bool> returned{false};
    std::thread::id shown_on;
    fake.on_message = [&](const test::MessageRecord&) {
        EXPECT_FALSE(returned) << "the worker waits while the box is open";
        shown_on = std::this_thread::get_id();
    };
    // The QPointer turns null if window is destroyed, which lets the call notice that its window
    // is gone.
    std::thread worker([&returned, guard = QPointer<QObject>(&window)] {
        show_message_on_gui_thread_and_wait(guard, kNoConnectionMessage);
        returned = true;
    });
    // Whatever the worker posts runs only while this thread processes events, so this wait loop is
    // what lets the box show and the worker return.
    EXPECT_TRUE(run_events_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(shown_on, std::this_thread::get_id());
    ASSERT_EQ(fake.messages().size(), 1u);
    EXPECT_EQ(fake.messages()[0].text, kNoConnectionMessage);
    EXPECT_EQ(fake.messages()[0].title, kDefaultMessageTitle);
    // The box is shown without an owner even though a guard object was passed.
    EXPECT_EQ(fake.messages()[0].owner, nullptr);
}

TEST_F(MessageOnGuiThread, ReturnsWhenItsWindowIsGoneBeforeTheBoxCouldShow) {
    auto closing = std::make_unique<QObject>();
    std::atomic<bool> returned{false};
    std::thread worker([&returned, guard = QPointer<QObject>(closing.get())] {
        show_message_on_gui_thread_and_wait(guard, "x");
        returned = true;
    });
    // The object is deleted before this thread processes any events, so by the time the posted
    // call runs, the guard is already null.
    closing.reset();
    EXPECT_TRUE(run_events_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(fake.messages().empty());
}

// Called on the GUI thread itself, the box shows at once without running the event loop.
TEST_F(MessageOnGuiThread, OnTheGuiThreadShowsAtOnce) {
    show_message_on_gui_thread_and_wait(&window, "now");
    EXPECT_EQ(fake.messages().size(), 1u);
}

// Without a QCoreApplication there is no GUI thread to post to, so the worker's call returns
// without showing anything instead of waiting.
TEST(MessageWithoutApplication, ReturnsAtOnce) {
    test::FakePlatform fake;
    QObject window;
    std::thread([guard = QPointer<QObject>(&window)] { show_message_on_gui_thread_and_wait(guard, "x"); }).join();
    EXPECT_TRUE(fake.messages().empty());
}

} // namespace
} // namespace vellora
