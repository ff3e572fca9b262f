// The service relaying the bank's quotation pages to a shop network without
// internet. The "bank" is a scripted server on 127.0.0.1.
#include "protocol/catalogue_server.h"
#include "rates/rates_relay.h"
#include "store/catalogue_store.h"

#include "demo_data.h"
#include "rates/exchange_rates.h"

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

// The exact target the relay is expected to send upstream, and the path the service answers
// quotations on; a currency code such as "1326" is appended after pjname=, and the request tests
// compare targets to bank_query plus that code.
const std::string bank_query =
    "/search/whpj/search.jsp?erectDate=&nothing=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E5%AD%97&pjname=";

// A minimal bank table with one row, each cell on its own CR LF line; only the currency cell and
// the fourth cell (the selling price read by rate_from_page) vary, the other prices are fixed.
std::string bank_page(const std::string& currency, const std::string& selling) {
    return "<table>\r\n<tr>\r\n<td>" + currency + "</td>\r\n<td>777.45</td>\r\n<td>753.31</td>\r\n<td>" + selling +
           "</td>\r\n<td>782.91</td>\r\n</tr>\r\n</table>\r\n";
}

// The rate Vellora reads from a page for the currency named `currency`.
std::string rate_read(const std::string& page, const std::string& currency) {
    // A missing rate becomes the string "no rate", so EXPECT_EQ can compare it like any other
    // reading. The marker is the whole cell, so a cell holding anything besides the exact name
    // yields no rate.
    return vellora::rate_from_page(page, "<td>" + currency + "</td>").value_or("no rate");
}

// A page as the bank lays it out: indented cells, a title row, a publication
// time, and the rest of a web page around the table.
std::string full_bank_page(const std::string& around_table) {
    // `around_table` is placed between the body tag and the table's div, so a case can put markup
    // beside the table. The table holds two rows for the same currency: a full one first, then an
    // older one with an empty cell and an &nbsp; cell.
    return "<html>\r\n<head><script src=\"/js/jquery.js\"></script><style>td { color: red }</style></head>\r\n"
           "<body onload=\"init()\">\r\n" +
           around_table +
           "<div class=\"BOC_main publish\">\r\n"
           "<table cellpadding=\"0\" align=\"left\" cellspacing=\"0\" width=\"100%\">\r\n"
           "\t<tr>\r\n\t\t<th>货币名称</th>\r\n\t\t<th>现汇买入价</th>\r\n\t\t<th>现钞买入价</th>\r\n"
           "\t\t<th>现汇卖出价</th>\r\n\t\t<th>现钞卖出价</th>\r\n\t\t<th>中行折算价</th>\r\n"
           "\t\t<th>发布时间</th>\r\n\t</tr>\r\n"
           "\t<tr class=\"odd\">\r\n\t\t<td>欧元</td>\r\n\t\t<td>777.45</td>\r\n\t\t<td>753.31</td>\r\n"
           "\t\t<td>782.91</td>\r\n\t\t<td>785.43</td>\r\n\t\t<td>779.82</td>\r\n"
           "\t\t<td class=\"pjrq\">2026.12.13 10:30:00</td>\r\n\t</tr>\r\n"
           "\t<tr>\r\n\t\t<td>欧元</td>\r\n\t\t<td>777.01</td>\r\n\t\t<td>&nbsp;</td>\r\n"
           "\t\t<td>782.50</td>\r\n\t\t<td></td>\r\n\t\t<td>779.82</td>\r\n"
           "\t\t<td class=\"pjrq\">2026.12.13 10:00:00</td>\r\n\t</tr>\r\n"
           "</table>\r\n</div>\r\n<script>var pages = 1;</script>\r\n</body>\r\n</html>\r\n";
}

// The relayed page must give the same rate reading as the bank's page (782.91 in the first row
// reads as 7.8291), keep both rows and the older row's time, and drop scripts, styles, the onload
// attribute and the div's class.
TEST(RatesRelay, VelloraReadsTheRelayedPageAsItReadsTheBanksOwn) {
    const std::string bank = full_bank_page("");
    ScriptedServer upstream([&bank](const ScriptedRequest&) { return ScriptedResponse::text(bank); });
    RatesRelay relay(upstream.base_address());
    const std::string relayed = relay.page("1326");
    EXPECT_EQ(rate_read(bank, "欧元"), "7.8291");
    EXPECT_EQ(rate_read(relayed, "欧元"), rate_read(bank, "欧元"));
    // Both rows survive, including the one whose cells are empty or hold only &nbsp;.
    EXPECT_EQ(bank_quotation_rows(relayed).size(), 2u);
    EXPECT_NE(relayed.find("2026.12.13 10:00:00"), std::string::npos);
    for (const char* foreign : {"<script", "onload", "<style", "BOC_main"}) {
        EXPECT_EQ(relayed.find(foreign), std::string::npos) << foreign;
    }
}

TEST(RatesRelay, OnlyTheQuotationRowsOfTheBanksPageArePassedOn) {
    // Each case hides markup in one place of a bank page; `currency` is the name the rate is read
    // under and `rate` the expected reading. Markup inside a cell is expected to be stripped so
    // its text remains ("7<b ...>00</b>" reads as 700, giving 7). A price that is no number, or an
    // escaped reference used as a currency name, is expected to give "no rate".
    const struct {
        const char* name;
        std::string page;
        std::string currency;
        std::string rate;
    } cases[] = {
        {"a script beside the table", full_bank_page("<script>fetch('/api/session')</script>\r\n"), "欧元", "7.8291"},
        {"markup inside the currency cell",
         "<table><tr><td>欧<img src=x onerror=alert(1)>元<script>alert(2)</script></td><td>1</td><td>2</td>"
         "<td>700</td><td>4</td><td>5</td></tr></table>",
         "欧元", "7"},
        {"a '>' inside a quoted attribute",
         "<table><tr><td>欧元<img src=x onerror=\"fetch('/api/session').then(r=>r.json())\" alt='a>b'></td><td>1</td>"
         "<td>2</td><td>700</td><td>4</td><td>5</td></tr></table>",
         "欧元", "7"},
        {"a reference in the currency cell",
         "<table><tr><td>&lt;img src=x onerror=alert(1)&gt;</td><td>1</td><td>2</td><td>700</td><td>4</td>"
         "<td>5</td></tr></table>",
         "&lt;img src=x onerror=alert(1)&gt;", "no rate"},
        {"markup in a price cell",
         "<table><tr><td>欧元</td><td>1</td><td>2</td><td>7<b onclick=alert(1)>00</b></td><td>4</td>"
         "<td>5</td></tr></table>",
         "欧元", "7"},
        {"a price that is no number",
         "<table><tr><td>欧元</td><td>1</td><td>2</td><td>javascript:alert(1)</td><td>4</td><td>5</td></tr>"
         "</table>",
         "欧元", "no rate"},
        {"a time that is markup",
         "<TABLE><TR><TD>欧元</TD><TD>1</TD><TD>2</TD><TD>700</TD><TD>4</TD><TD>5</TD><TD>\"><svg onload=x></TD>"
         "</TR></TABLE>",
         "欧元", "7"},
    };
    for (const auto& c : cases) {
        std::string relayed;
        {
            // A new bank and a new relay per case, and the scope ends the scripted server before
            // the checks, so no case can be served a page kept from an earlier one.
            ScriptedServer upstream([&c](const ScriptedRequest&) { return ScriptedResponse::text(c.page); });
            relayed = RatesRelay(upstream.base_address()).page("1326");
        }
        EXPECT_EQ(rate_read(relayed, c.currency), c.rate) << c.name << "\n" << relayed;
        // None of these fragments may reach the shop network, whatever the case's rate outcome.
        for (const char* foreign : {"<script", "<img", "<svg", "<b ", "onerror", "onload", "onclick", "javascript:"}) {
            EXPECT_EQ(relayed.find(foreign), std::string::npos) << c.name << ": " << foreign;
        }
    }
}

// The demo quotation page built from the store must show markup in a currency name as text, with
// <, >, double and single quotes turned into character references.
TEST(RatesRelay, TheDemoPageShowsMarkupInACurrencyNameAsText) {
    vellora::test::TempDir dir;
    std::string error;
    // The store is opened on a copy inside the temporary directory, so the quotation put below is
    // written there.
    const std::unique_ptr<CatalogueStore> store = CatalogueStore::open(test::copy_demo_data(dir), error);
    ASSERT_TRUE(store) << error;
    const std::string name = "<img src=x onerror=\"fetch('/api/session')\">";
    // Code "9999" with one row of five prices whose third is "700".
    ASSERT_TRUE(store->put_quotation({"9999", name, {{"1", "2", "700", "4", "5"}}}, error)) << error;
    const std::string page = quotation_page(*store->snapshot(), "9999", 0);
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;img src=x onerror=&quot;fetch(&#39;/api/session&#39;)&quot;&gt;"), std::string::npos)
        << page;
}

// With the default interval, three requests for one code cause a single fetch, and a second code
// causes its own fetch. The base address ends with "/", yet the expected target starts with a
// single slash, so the relay does not double it.
TEST(RatesRelay, ServesTheBanksPageAndAsksTheBankAtMostOncePerInterval) {
    ScriptedServer bank([](const ScriptedRequest& request) {
        // The bank answers a row named after the requested code, so a fetch sent with the wrong
        // code would show up as a missing rate.
        return ScriptedResponse::text(bank_page(request.target.ends_with("1326") ? "欧元" : "美元", "782.91"));
    });
    RatesRelay relay(bank.base_address() + "/");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rate_read(relay.page("1326"), "欧元"), "7.8291");
    }
    EXPECT_EQ(rate_read(relay.page("1316"), "美元"), "7.8291");
    const std::vector<ScriptedRequest> requests = bank.requests();
    ASSERT_EQ(requests.size(), 2u) << "one fetch per currency within ten minutes";
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, bank_query + "1326");
    EXPECT_EQ(requests[1].target, bank_query + "1316");
}

// Four bad answers in turn (a good page, a 503, a closed connection, a page without a table) must
// all leave the first page's reading 7.8291 in place; the fifth answer, 790.00, then replaces it
// and reads as 7.9.
TEST(RatesRelay, KeepsTheLastGoodPageWhenTheBankCannotBeReached) {
    // Atomic because the handler runs on the scripted server's thread while the test reads the
    // count at the end.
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
    // An interval of zero makes every page() call ask the bank, so each scripted answer is reached
    // in order.
    RatesRelay relay(bank.base_address(), 0s);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rate_read(relay.page("1326"), "欧元"), "7.8291") << "request " << i;
    }
    EXPECT_EQ(rate_read(relay.page("1326"), "欧元"), "7.9") << "a newer page replaces the kept one";
    EXPECT_EQ(asked, 5);
}

// A 502 before any good page leaves nothing to serve, so the answer is empty; the second call must
// not ask again.
TEST(RatesRelay, ARelayThatNeverReachedTheBankAnswersAnEmptyPage) {
    ScriptedServer bank([](const ScriptedRequest&) { return ScriptedResponse::text("", 502); });
    RatesRelay relay(bank.base_address());
    EXPECT_EQ(relay.page("1326"), "");
    EXPECT_EQ(relay.page("1326"), "");
    EXPECT_EQ(bank.request_count(), 1u) << "a failed fetch also waits for the interval";
}

// Codes with letters, spaces, query characters, path parts, nine digits or nothing at all are
// answered empty without any request to the bank.
TEST(RatesRelay, OnlyCurrencyCodesAreRelayed) {
    ScriptedServer bank([](const ScriptedRequest&) { return ScriptedResponse::text(bank_page("欧元", "1")); });
    RatesRelay relay(bank.base_address());
    for (const char* code : {"", "abc", "13 26", "1326&x=1", "123456789", "../1326"}) {
        EXPECT_EQ(relay.page(code), "") << code;
    }
    EXPECT_EQ(bank.request_count(), 0u);
}

// valid() accepts an http address with a host, optionally with a port and a trailing slash; an
// empty address, a missing or other scheme, a missing host or a path is refused with a message
// naming the rates upstream.
TEST(RatesRelay, RefusesUpstreamAddressesItCannotUse) {
    std::string error;
    EXPECT_TRUE(RatesRelay("http://srh.bankofchina.com").valid(error));
    EXPECT_TRUE(RatesRelay("http://127.0.0.1:8080/").valid(error));
    for (const char* address : {"", "srh.bankofchina.com", "ftp://bank", "http://", "http://bank/search"}) {
        // Cleared so each refusal is checked against its own message, not one left by an earlier
        // case.
        error.clear();
        EXPECT_FALSE(RatesRelay(address).valid(error)) << address;
        EXPECT_NE(error.find("rates upstream"), std::string::npos) << address;
    }
}

// The service, with the relay as its quotation source, must answer the bank's rate rather than the
// demo rate, mark the page with the text "转发", and answer an empty body for a code the relay
// refuses.
TEST(RatesRelay, TheServiceAnswersQuotationRequestsFromTheRelay) {
    ScriptedServer bank(
        [](const ScriptedRequest&) { return ScriptedResponse::text(bank_page("欧元", "782.91"), 200); });
    RatesRelay relay(bank.base_address());
    CatalogueServer server;
    server.set_quotation_source([&relay](const std::string& pjname) { return relay.page(pjname); });
    // Port 0 lets the system choose a free port; base_url() then carries the chosen one.
    ASSERT_TRUE(server.start("127.0.0.1", 0, VELLORA_SERVICE_DATA_DIR)) << server.error();
    httplib::Client client(server.base_url());
    const httplib::Result page = client.Get(bank_query + "1326");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(rate_read(page->body, "欧元"), "7.8291") << "the bank's rates, not the demo rates";
    EXPECT_NE(page->body.find("转发"), std::string::npos) << page->body;
    const httplib::Result unknown = client.Get("/search/whpj/search.jsp?pjname=x");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->body, "");
}

} // namespace
} // namespace vellora::service
