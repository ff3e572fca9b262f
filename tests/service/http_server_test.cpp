// The service's HTTP layer as an attacker on the shop network meets it:
// requests whose framing a proxy in front could read differently, Host names
// of a rebound DNS name, request lines meant to garble the log, and HTTPS.
#include "admin/admin_pages.h"
#include "admin/password.h"
#include "client_view.h"
#include "protocol/catalogue_server.h"
#include "raw_connection.h"
#include "store/catalogue_store.h"

#include "demo_data.h"
#include "support/test_certificates.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <mutex>

namespace vellora::service {
namespace {

using namespace std::chrono_literals;
using test::brand_request;
using test::RawConnection;

const std::string api = "/index/api/watch_api_index";
const std::string brand_answer = "{\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\"}";
// A GET path answered outside the admin page; the tests expect 200 for it from any Host and a
// sandbox policy on its answer.
const std::string quotation = "/search/whpj/search.jsp?pjname=1326";

// The search restarts one character after each hit, so overlapping occurrences are counted too.
std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The status code of an answer as it came over the wire, or 0.
int status_of(const std::string& answer) {
    // Reads the three digits after the 9-character "HTTP/1.1 " of the first answer. Text that does
    // not start with it, including an empty answer, gives 0.
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::stoi(answer.substr(9, 3)) : 0;
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives the admin pages a directory to serve from, so /admin/ can answer 200.
        server_.set_admin_dir(default_admin_dir());
        // Added in mixed case; the cases show shop.local and SHOP.LOCAL are both accepted.
        server_.add_allowed_host("Shop.Local");
        // The log callback may be called from the server's threads, so every access to log_ takes
        // log_mutex_.
        server_.set_log([this](const std::string& line) {
            std::lock_guard lock(log_mutex_);
            log_ += line + "\n";
        });
        // Each test works on its own copy of the demo data, so setting the password changes only
        // this test's store.
        ASSERT_TRUE(server_.start("127.0.0.1", 0, test::copy_demo_data(dir_))) << server_.error();
        std::string error;
        // Set after start through the running server's store; the login case in the Host test
        // sends this same password.
        ASSERT_TRUE(server_.store().set_password_hash(hash_password("counter"), error)) << error;
    }

    // Stops the server before reading, so no line can arrive while the log is copied. After this
    // call the fixture's server answers nothing more.
    std::string log() {
        server_.stop();
        std::lock_guard lock(log_mutex_);
        return log_;
    }

    int port() const { return server_.port(); }

    // Declared before server_, so server_ is destroyed first and the temporary data is removed
    // only after the server no longer uses it.
    vellora::test::TempDir dir_;
    std::mutex log_mutex_;
    std::string log_;
    CatalogueServer server_;
};

// Each request is followed on its connection by a second one hidden where a
// server that read the framing one way would see a body, and one that read it
// the other way a request of its own.
TEST_F(HttpServerTest, RequestsWithAmbiguousFramingAreRefusedAndTheConnectionClosed) {
    const std::string body = brand_request("L43214116");
    const std::string smuggled = "GET /pictures/smuggled.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string length = std::to_string(body.size());
    // With this length, a reader that believes it would take the smuggled GET as part of the body.
    const std::string longer = std::to_string(body.size() + smuggled.size());
    const struct {
        const char* what;
        std::string headers;
        int status;
    } cases[] = {
        {"one Content-Length", "Content-Length: " + length + "\r\n", 200},
        {"two different Content-Length, the first larger",
         "Content-Length: " + longer + "\r\nContent-Length: " + length + "\r\n", 400},
        {"two equal Content-Length", "Content-Length: " + length + "\r\nContent-Length: " + length + "\r\n", 400},
        {"Content-Length and Transfer-Encoding", "Content-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n",
         400},
        {"a blank before the colon", "Content-Length: " + length + "\r\nTransfer-Encoding : chunked\r\n", 400},
        {"a blank before the colon alone", "Transfer-Encoding : chunked\r\n", 400},
        {"obsolete line folding", "Content-Length: " + length + "\r\nX-Note: a\r\n  folded line\r\n", 400},
        {"folding into Content-Length",
         "X-Note: a\r\n Content-Length: " + longer + "\r\nContent-Length: " + length + "\r\n", 400},
    };
    for (const auto& c : cases) {
        RawConnection connection(port());
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send_text("POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.headers + "\r\n" +
                                         body + smuggled));
        bool closed = false;
        // A kept-open 200 connection ends only at the timeout, so it waits 1000 ms; a refusal
        // should end by the server closing, so it is given up to 5000 ms.
        const std::string received = connection.receive_until_closed(c.status == 200 ? 1000ms : 5000ms, closed);
        EXPECT_EQ(status_of(received), c.status) << c.what << "\n" << received;
        if (c.status == 200) {
            EXPECT_NE(received.find(brand_answer), std::string::npos) << c.what;
            EXPECT_EQ(count_of(received, "HTTP/1.1 "), 2u) << c.what << ": the second request is answered too";
            EXPECT_FALSE(closed) << c.what;
        } else {
            EXPECT_EQ(count_of(received, "HTTP/1.1 "), 1u) << c.what << ": nothing after the refusal is served";
            EXPECT_TRUE(closed) << c.what;
        }
    }
    // Exactly one: only the single Content-Length case may serve the smuggled GET, so a refused
    // case that also served it would raise the count.
    EXPECT_EQ(count_of(log(), "/pictures/smuggled.png"), 1u);
}

TEST_F(HttpServerTest, AKeptAliveConnectionServesEveryRequestItCarries) {
    RawConnection connection(port());
    ASSERT_TRUE(connection.connected());
    const std::string body = brand_request("L43214116");
    for (int i = 0; i < 50; ++i) {
        // Some clients end a body with a line break of their own.
        ASSERT_TRUE(connection.send_text(
            (i % 10 == 9 ? "\r\n" : "") + std::string("POST ") + api +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        const std::string answer = connection.receive_answer(5000ms);
        ASSERT_EQ(status_of(answer), 200) << "request " << i << "\n" << answer;
        // Checks only the end of the answer: the body is the last thing on the wire, so a wrong
        // framing would show here.
        EXPECT_EQ(answer.substr(answer.size() - brand_answer.size()), brand_answer);
        EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << "request " << i;
    }
    EXPECT_FALSE(connection.closed_by_peer());
}

TEST_F(HttpServerTest, ControlCharactersOfARequestLineAreEscapedInTheLog) {
    // The targets carry ESC, 0x01, DEL and backspaces: bytes that could move the cursor, clear the
    // screen or erase text when the log is shown in a terminal.
    const std::string targets[] = {"/pictures/a\x1b[2Jb.png", std::string("/x\x01y\x7fz"),
                                   "/pictures/ok.png\x08\x08\x08\x08\x08\x08"};
    for (const std::string& target : targets) {
        RawConnection connection(port());
        ASSERT_TRUE(connection.send_text("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        EXPECT_NE(status_of(connection.receive_answer(5000ms)), 0) << target;
    }
    const std::string lines = log();
    // Three requests must give three lines, so no byte from a target may split a line.
    EXPECT_EQ(count_of(lines, "\n"), 3u) << lines;
    for (const char c : lines) {
        EXPECT_TRUE((static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) || c == '\n') << static_cast<int>(c);
    }
    // The expected escapes are \x followed by two uppercase hex digits, as the 1B and 7F in the
    // strings show.
    for (const char* escaped : {"a\\x1B[2Jb.png", "/x\\x01y\\x7Fz", "ok.png\\x08\\x08"}) {
        EXPECT_NE(lines.find(escaped), std::string::npos) << escaped << "\n" << lines;
    }
}

TEST_F(HttpServerTest, TheAdminPageAnswersOnlyToTheServicesOwnHostNames) {
    const std::string at_port = ":" + std::to_string(port());
    const std::string login = "{\"password\":\"counter\"}";
    const struct {
        std::string method;
        std::string path;
        std::optional<std::string> host;
        // /api/session answers 401 without a cookie once the Host is accepted, so 401 against 421
        // shows the Host check alone. A wrong port, a longer name, an empty Host and a missing
        // Host are all refused. Lookups, history reads, the quotation page and pictures answer any
        // Host.
        int status;
    } cases[] = {
        {"GET", "/api/session", "127.0.0.1" + at_port, 401},
        {"GET", "/api/session", "127.0.0.1", 401},
        {"GET", "/api/session", "localhost" + at_port, 401},
        {"GET", "/api/session", "LocalHost", 401},
        {"GET", "/api/session", "[::1]" + at_port, 401},
        {"GET", "/api/session", "shop.local" + at_port, 401},
        {"GET", "/api/session", "SHOP.LOCAL", 401},
        {"GET", "/api/session", "attacker.example" + at_port, 421},
        {"GET", "/api/session", "127.0.0.1:1", 421},
        {"GET", "/api/session", "127.0.0.1.attacker.example", 421},
        {"GET", "/api/session", "shop.local.attacker.example", 421},
        {"GET", "/api/session", "", 421},
        {"GET", "/api/session", std::nullopt, 421},
        {"POST", "/api/login", "attacker.example", 421},
        {"POST", "/api/login", "127.0.0.1" + at_port, 200},
        {"GET", "/api/catalogue.db", "attacker.example", 421},
        {"GET", "/admin/", "attacker.example", 421},
        {"GET", "/admin", "attacker.example", 421},
        {"GET", "/admin/", "localhost" + at_port, 200},
        {"GET", "/api/models/L43214116/history", "attacker.example", 200},
        {"POST", "/api/models/L43214116/history", "attacker.example", 421},
        {"POST", api, "attacker.example", 200},
        {"GET", quotation, "attacker.example", 200},
        {"GET", "/pictures/none.png", "attacker.example", 404},
    };
    for (const auto& c : cases) {
        RawConnection connection(port());
        // The lookup path gets a brand request and other POSTs get the login body; GETs send
        // Content-Length: 0.
        const std::string body = c.method == "POST" ? (c.path == api ? brand_request("L43214116") : login) : "";
        ASSERT_TRUE(connection.send_text(c.method + " " + c.path + " HTTP/1.1\r\n" +
                                         (c.host ? "Host: " + *c.host + "\r\n" : "") +
                                         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
        const std::string answer = connection.receive_answer(5000ms);
        EXPECT_EQ(status_of(answer), c.status) << c.method << " " << c.path << " Host " << c.host.value_or("(none)");
    }
}

TEST_F(HttpServerTest, EveryAnswerForbidsSniffingAndPagesOutsideTheAdminPageAreSandboxed) {
    // The 413 case shows the size limit for a lookup body lies below 70000 bytes.
    const std::string big(70000, 'x');
    const struct {
        std::string request;
        int status;
        const char* policy; // the start of the Content-Security-Policy, or nullptr for none
    } cases[] = {
        {"POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
             std::to_string(brand_request("L43214116").size()) + "\r\n\r\n" + brand_request("L43214116"),
         200, nullptr},
        {"GET " + quotation + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "sandbox; default-src 'none'"},
        {"GET /search/whpj/search.jsp?pjname=%3Cscript%3E HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200,
         "sandbox; default-src 'none'"},
        {"GET /pictures/L43214116.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, nullptr},
        {"GET /pictures/none.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, nullptr},
        {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 404, nullptr},
        {"GET /admin/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200, "default-src 'self'"},
        {"POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 70000\r\n\r\n" + big, 413, nullptr},
        {"POST " + api + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n1", 400,
         nullptr},
    };
    for (const auto& c : cases) {
        RawConnection connection(port());
        ASSERT_TRUE(connection.send_text(c.request));
        const std::string answer = connection.receive_answer(5000ms);
        const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
        const std::string line = c.request.substr(0, c.request.find('\r'));
        EXPECT_EQ(status_of(answer), c.status) << line;
        EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff"), std::string::npos) << line << "\n" << head;
        const std::size_t policy = head.find("\r\nContent-Security-Policy: ");
        if (c.policy) {
            // 27 is the length of "\r\nContent-Security-Policy: " (2 + 23 + 2). Only the start of
            // the policy is compared.
            EXPECT_EQ(head.substr(policy + 27, std::string(c.policy).size()), c.policy) << line << "\n" << head;
        } else {
            EXPECT_EQ(policy, std::string::npos) << line << "\n" << head;
        }
    }
}

class TlsTest : public ::testing::Test {
protected:
    // The certificates are made by openssl when the fixture is built; a failure there stops the
    // test instead of counting as a TLS failure.
    void SetUp() override { ASSERT_TRUE(certificates_.ok()) << "openssl could not make the test certificates"; }

    vellora::test::TestCertificates certificates_;
    vellora::test::TempDir dir_;
};

TEST_F(TlsTest, ALookupOverHttpsIsVerifiedWithTheShopsCa) {
    CatalogueServer server;
    server.set_tls_files(certificates_.certificate(), certificates_.key());
    ASSERT_TRUE(server.start("127.0.0.1", 0, test::copy_demo_data(dir_))) << server.error();
    // With TLS files set, base_url switches its scheme to https.
    EXPECT_EQ(server.base_url(), "https://127.0.0.1:" + std::to_string(server.port()));

    httplib::SSLClient trusting("127.0.0.1", server.port());
    trusting.set_ca_cert_path(certificates_.ca().c_str());
    trusting.enable_server_certificate_verification(true);
    const httplib::Result found = trusting.Post(api.c_str(), brand_request("L43214116"), "application/json");
    ASSERT_TRUE(found) << httplib::to_string(found.error());
    EXPECT_EQ(found->body, brand_answer);
    EXPECT_EQ(found->get_header_value("X-Content-Type-Options"), "nosniff");
    const httplib::Result record =
        trusting.Post(api.c_str(), R"({"from":"浪琴","model":"L43214116","filed":"图片"})", "application/json");
    ASSERT_TRUE(record);
    // Any backslash escapes in the record are decoded first, so the picture link can be matched as
    // plain text with the https scheme and the port.
    EXPECT_NE(test::decode(record->body).find("https://127.0.0.1:" + std::to_string(server.port()) + "/pictures/"),
              std::string::npos)
        << record->body;

    httplib::SSLClient doubting("127.0.0.1", server.port());
    doubting.set_ca_cert_path(certificates_.other_ca().c_str());
    doubting.enable_server_certificate_verification(true);
    // This client trusts a different CA, so verification fails and the result is empty.
    EXPECT_FALSE(doubting.Post(api.c_str(), brand_request("L43214116"), "application/json"));

    httplib::Client plain("http://127.0.0.1:" + std::to_string(server.port()));
    plain.set_read_timeout(5s);
    const httplib::Result in_clear = plain.Post(api.c_str(), brand_request("L43214116"), "application/json");
    // Plain HTTP sent to the TLS port must either fail or get something other than the lookup
    // answer.
    EXPECT_TRUE(!in_clear || in_clear->body != brand_answer);

    // The service goes on answering after the refused handshakes.
    EXPECT_TRUE(trusting.Post(api.c_str(), brand_request("L43214116"), "application/json"));
}

TEST_F(TlsTest, TheSessionCookieIsSecureOnlyOverHttps) {
    // Each round starts its own server on fresh data, so the two rounds share no state.
    for (const bool tls : {true, false}) {
        CatalogueServer server;
        if (tls) {
            server.set_tls_files(certificates_.certificate(), certificates_.key());
        }
        vellora::test::TempDir data;
        ASSERT_TRUE(server.start("127.0.0.1", 0, test::copy_demo_data(data))) << server.error();
        std::string error;
        ASSERT_TRUE(server.store().set_password_hash(hash_password("counter"), error)) << error;
        httplib::Client client(server.base_url());
        // The same client code serves both rounds because base_url carries the scheme. The CA path
        // matters only in the https round.
        client.set_ca_cert_path(certificates_.ca().c_str());
        const httplib::Result login = client.Post("/api/login", R"({"password":"counter"})", "application/json");
        ASSERT_TRUE(login) << tls;
        ASSERT_EQ(login->status, 200) << tls;
        const std::string cookie = login->get_header_value("Set-Cookie");
        EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
        // Secure must appear exactly when the round uses TLS, and not in the plain round.
        EXPECT_EQ(cookie.find("; Secure") != std::string::npos, tls) << cookie;
    }
}

TEST_F(TlsTest, UnusableCertificateFilesStopTheStartWithTheReason) {
    const struct {
        std::filesystem::path certificate;
        std::filesystem::path key;
        std::string named;
    } cases[] = {
        {dir_.path() / "missing.pem", certificates_.key(), "missing.pem"},
        {certificates_.certificate(), dir_.path() / "missing.key", "missing.key"},
        {certificates_.certificate(), certificates_.ca(), certificates_.ca().string()},
    };
    for (const auto& c : cases) {
        CatalogueServer server;
        server.set_tls_files(c.certificate, c.key);
        vellora::test::TempDir data;
        // Start must fail with an error naming the unusable file, not start without TLS.
        EXPECT_FALSE(server.start("127.0.0.1", 0, test::copy_demo_data(data)));
        EXPECT_NE(server.error().find(c.named), std::string::npos) << server.error();
    }
}

} // namespace
} // namespace vellora::service
