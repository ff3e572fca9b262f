// The service relaying the bank's quotation pages to a shop network without
// internet. The "bank" is a scripted server on 127.0.0.1.
#include "catalogue_server.h"
#include "rates_relay.h"

#include "support/scripted_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vellora::service {
namespace {

using namespace std::chrono_literals;
using vellora::test::ScriptedRequest;
using vellora::test::ScriptedResponse;
using vellora::test::ScriptedServer;

const std::string bank_query =
    "/search/whpj/search.jsp?erectDate=&nothing=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E5%AD%97&pjname=";

std::string bank_page(const std::string& currency, const std::string& selling) {
    return "<table>\r\n<tr>\r\n<td>" + currency + "</td>\r\n<td>777.45</td>\r\n<td>753.31</td>\r\n<td>" + selling +
           "</td>\r\n<td>782.91</td>\r\n</tr>\r\n</table>\r\n";
}

TEST(RatesRelay, ServesTheBanksPageAndAsksTheBankAtMostOncePerInterval) {
    ScriptedServer bank([](const ScriptedRequest& request) {
        return ScriptedResponse::text(bank_page(request.target.ends_with("1326") ? "欧元" : "美元", "782.91"));
    });
    RatesRelay relay(bank.base_address() + "/");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(relay.page("1326"), bank_page("欧元", "782.91"));
    }
    EXPECT_EQ(relay.page("1316"), bank_page("美元", "782.91"));
    const std::vector<ScriptedRequest> requests = bank.requests();
    ASSERT_EQ(requests.size(), 2u) << "one fetch per currency within ten minutes";
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, bank_query + "1326");
    EXPECT_EQ(requests[1].target, bank_query + "1316");
}

TEST(RatesRelay, KeepsTheLastGoodPageWhenTheBankCannotBeReached) {
    std::atomic<int> asked{0};
    ScriptedServer bank([&asked](const ScriptedRequest&) {
        switch (asked++) {
        case 0:
            return ScriptedResponse::text(bank_page("欧元", "782.91"));
        case 1:
            return ScriptedResponse::text("maintenance", 503);
        case 2:
            return ScriptedResponse::close_without_answer();
        case 3:
            return ScriptedResponse::text("<html>no table today</html>");
        default:
            return ScriptedResponse::text(bank_page("欧元", "790.00"));
        }
    });
    RatesRelay relay(bank.base_address(), 0s);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(relay.page("1326"), bank_page("欧元", "782.91")) << "request " << i;
    }
    EXPECT_EQ(relay.page("1326"), bank_page("欧元", "790.00")) << "a newer page replaces the kept one";
    EXPECT_EQ(asked, 5);
}

TEST(RatesRelay, ARelayThatNeverReachedTheBankAnswersAnEmptyPage) {
    ScriptedServer bank([](const ScriptedRequest&) { return ScriptedResponse::text("", 502); });
    RatesRelay relay(bank.base_address());
    EXPECT_EQ(relay.page("1326"), "");
    EXPECT_EQ(relay.page("1326"), "");
    EXPECT_EQ(bank.request_count(), 1u) << "a failed fetch also waits for the interval";
}

TEST(RatesRelay, OnlyCurrencyCodesAreRelayed) {
    ScriptedServer bank([](const ScriptedRequest&) { return ScriptedResponse::text(bank_page("欧元", "1")); });
    RatesRelay relay(bank.base_address());
    for (const char* code : {"", "abc", "13 26", "1326&x=1", "123456789", "../1326"}) {
        EXPECT_EQ(relay.page(code), "") << code;
    }
    EXPECT_EQ(bank.request_count(), 0u);
}

TEST(RatesRelay, RefusesUpstreamAddressesItCannotUse) {
    std::string error;
    EXPECT_TRUE(RatesRelay("http://srh.bankofchina.com").valid(error));
    EXPECT_TRUE(RatesRelay("http://127.0.0.1:8080/").valid(error));
    for (const char* address : {"", "srh.bankofchina.com", "ftp://bank", "http://", "http://bank/search"}) {
        error.clear();
        EXPECT_FALSE(RatesRelay(address).valid(error)) << address;
        EXPECT_NE(error.find("rates upstream"), std::string::npos) << address;
    }
}

TEST(RatesRelay, TheServiceAnswersQuotationRequestsFromTheRelay) {
    ScriptedServer bank(
        [](const ScriptedRequest&) { return ScriptedResponse::text(bank_page("欧元", "782.91"), 200); });
    RatesRelay relay(bank.base_address());
    CatalogueServer server;
    server.set_quotation_source([&relay](const std::string& pjname) { return relay.page(pjname); });
    ASSERT_TRUE(server.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server.error();
    httplib::Client client(server.base_url());
    const httplib::Result page = client.Get(bank_query + "1326");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, bank_page("欧元", "782.91")) << "the bank's page, not the demo rates";
    const httplib::Result unknown = client.Get("/search/whpj/search.jsp?pjname=x");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->body, "");
}

} // namespace
} // namespace vellora::service
