/*
 * Tests web_request. It takes a request description (address, method index, body, header text,
 * cookies, proxy, time-out, optional WebSession) and returns the status, the final response
 * headers, the raw body, the resulting cookies and an error text. A ScriptedServer fixture records
 * every request, so each test checks exactly what went over the wire: completed header lines,
 * cookies, proxy and tunnel requests, redirects, allowed schemes, limits on time and body size,
 * and connection reuse per thread. The free helpers for cookie merging, duplicate removal, Base64
 * and time-out mapping are checked on their own.
 */
#include "net/web_request.h"
#include "pictures/plain_get.h"
#include "support/fake_platform.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <tuple>

namespace vellora {
namespace {

using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;

// The User-Agent that web_request sends when the caller gives none.
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The header names as sent, without the two that libcurl adds itself.
std::vector<std::string> caller_header_names(const ScriptedRequest& request) {
    // Names are kept in the order the server received them, which is the order the header tests
    // compare.
    std::vector<std::string> names;
    for (const std::string& name : request.header_names()) {
        if (name != "Host" && name != "Content-Length") {
            names.push_back(name);
        }
    }
    return names;
}

class WebRequestTest : public ::testing::Test {
protected:
    ScriptedServer server;
    // Every test gets its own server, and the path defaults to /page.
    std::string url(const std::string& path = "/page") const { return server.base_address() + path; }
};

TEST_F(WebRequestTest, CompletesTheHeaderLinesInTheirOrder) {
    struct Case {
        int method;
        std::string headers;
        std::vector<std::string> expected_names;
    };
    // Caller lines come first, in their own order. Then Accept, Referer, Accept-Language and
    // User-Agent are added in that order unless a line with that exact name is present, so
    // lower-case "accept" does not stop "Accept" from being added. A caller's Referer stays where
    // it is, and a POST without a Content-Type gets one at the end. Blank lines and lines without
    // a colon are dropped.
    const Case cases[] = {
        {kMethodPost,
         "Content-Type: application/json",
         {"Content-Type", "Accept", "Referer", "Accept-Language", "User-Agent"}},
        {kMethodGet, "", {"Accept", "Referer", "Accept-Language", "User-Agent"}},
        {kMethodGet, "accept: text/html", {"accept", "Accept", "Referer", "Accept-Language", "User-Agent"}},
        {kMethodPost, "", {"Accept", "Referer", "Accept-Language", "User-Agent", "Content-Type"}},
        {kMethodGet, "Referer: http://elsewhere/", {"Referer", "Accept", "Accept-Language", "User-Agent"}},
        {kMethodGet,
         "X-One:   1  \r\n\r\nno colon here\r\nX-Two:",
         {"X-One", "X-Two", "Accept", "Referer", "Accept-Language", "User-Agent"}},
    };
    for (const Case& c : cases) {
        server.clear_requests();
        // The server is cleared before each case, so requests()[0] is always that case's request.
        web_request({.url = url(), .method = c.method, .headers = c.headers});
        ASSERT_EQ(server.request_count(), 1u) << c.headers;
        const ScriptedRequest request = server.requests()[0];
        EXPECT_EQ(caller_header_names(request), c.expected_names) << c.headers;
        EXPECT_FALSE(request.header("Expect")) << c.headers;
    }
}

TEST_F(WebRequestTest, DefaultHeaderValues) {
    web_request(
        {.url = url("/a?b=1"), .method = kMethodPost, .body = "{}", .headers = "Content-Type: application/json"});
    const ScriptedRequest request = server.requests().at(0);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "*/*");
    // The default Referer is the request address itself, query included.
    EXPECT_EQ(request.header("Referer"), url("/a?b=1"));
    EXPECT_EQ(request.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(request.header("User-Agent"), kUserAgent);
    EXPECT_EQ(request.header("X-Two"), std::nullopt);

    server.clear_requests();
    web_request({.url = url(), .method = kMethodPost, .body = "a=1"});
    // A POST body without a Content-Type from the caller is sent as form data.
    EXPECT_EQ(server.requests().at(0).header("Content-Type"), "application/x-www-form-urlencoded");

    server.clear_requests();
    web_request({.url = url(), .headers = "X-One:   1  \r\nX-Two:"});
    // Spaces around a value are trimmed, and a name with an empty value is still sent, with an
    // empty value.
    EXPECT_NE(server.requests().at(0).raw.find("\r\nX-One: 1\r\n"), std::string::npos);
    EXPECT_EQ(server.requests().at(0).header("X-Two"), "");
}

TEST_F(WebRequestTest, MethodIndexPicksTheMethod) {
    // Indexes 0 to 7 pick a method, and 9 and −2 fall back to GET. A HEAD result has an empty
    // body.
    const std::pair<int, std::string> cases[] = {
        {0, "GET"},    {1, "POST"},  {2, "HEAD"},    {3, "PUT"}, {4, "OPTIONS"},
        {5, "DELETE"}, {6, "TRACE"}, {7, "CONNECT"}, {9, "GET"}, {-2, "GET"},
    };
    server.answer_always(ScriptedResponse::text("body"));
    for (const auto& [index, name] : cases) {
        server.clear_requests();
        const WebResult answer = web_request({.url = url(), .method = index});
        ASSERT_EQ(server.request_count(), 1u) << index;
        EXPECT_EQ(server.requests()[0].method, name) << index;
        EXPECT_EQ(answer.status, 200) << index;
        EXPECT_EQ(answer.body, name == "HEAD" ? "" : "body") << index;
    }
}

TEST_F(WebRequestTest, SendsTheBodyAsGiven) {
    // Bytes including a NUL and 0xFF go out unchanged.
    const std::string bytes("a\0b\xff", 4);
    web_request({.url = url(), .method = kMethodPost, .body = bytes});
    web_request({.url = url(), .method = kMethodPost, .body = "型号 \"L43214116\""});
    web_request({.url = url(), .method = kMethodPut});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, bytes);
    EXPECT_EQ(requests[1].body, "型号 \"L43214116\"");
    // A PUT without a body still announces a length of zero.
    EXPECT_EQ(requests[2].header("Content-Length"), "0");
}

TEST_F(WebRequestTest, LargeBodyGoesWithoutExpectOrSecondContentType) {
    // Even for a 3 MiB body, no Expect header is sent and the caller's Content-Type is not joined
    // by a second one.
    const std::string big(3 * 1024 * 1024, 'x');
    web_request({.url = url(), .method = kMethodPost, .body = big, .headers = "Content-Type: application/json"});
    const ScriptedRequest request = server.requests().at(0);
    EXPECT_EQ(request.body.size(), big.size());
    EXPECT_FALSE(request.header("Expect"));
    EXPECT_EQ(caller_header_names(request),
              (std::vector<std::string>{"Content-Type", "Accept", "Referer", "Accept-Language", "User-Agent"}));
}

TEST_F(WebRequestTest, ReturnsRawBodyFinalHeadersAndStatus) {
    const std::string bytes("\x89PNG\0\r\n", 7);
    ScriptedResponse answer = ScriptedResponse::text(bytes, 404);
    answer.headers = {{"X-First", "1"}, {"X-Second", "two words"}};
    server.answer_always(answer);
    const WebResult got = web_request({.url = url()});
    EXPECT_EQ(got.body, bytes);
    EXPECT_EQ(got.status, 404);
    // The headers text holds only the header lines, joined by CRLF, with no status line and no
    // trailing CRLF. The Content-Length that the server added is included. A 404 still counts as a
    // full result with an empty error.
    EXPECT_EQ(got.headers, "X-First: 1\r\nX-Second: two words\r\nContent-Length: 7");
    EXPECT_EQ(got.error, "");
}

TEST_F(WebRequestTest, CookiesFromTheResponse) {
    struct Case {
        std::vector<std::string> set_cookie_lines;
        std::optional<std::string> sent;
        bool merge;
        std::string expected;
    };
    // The result cookies are the name=value parts of the Set-Cookie lines, with attributes
    // dropped, followed by the sent cookies whose names were not received. A received "deleted"
    // value removes that name. With merging off, only the received cookies come back. The Cookie
    // request header is the sent text unchanged, and it is absent when none was given.
    const Case cases[] = {
        {{"a=1; path=/", "b=2"}, std::nullopt, true, "a=1; b=2"},
        {{"a=1", "c=deleted; path=/"}, "a=0; c=3", true, "a=1"},
        {{}, std::nullopt, true, ""},
        {{}, "", true, ""},
        {{"a=1"}, "x=1; y=2", true, "a=1; x=1; y=2"},
        {{"a=1"}, "x=1", false, "a=1"},
        {{"  spaced = 5 ;Path=/"}, std::nullopt, true, "spaced = 5"},
    };
    for (const Case& c : cases) {
        ScriptedResponse answer = ScriptedResponse::text("");
        for (const std::string& line : c.set_cookie_lines) {
            answer.headers.emplace_back("Set-Cookie", line);
        }
        server.answer_always(answer);
        server.clear_requests();
        const WebResult got = web_request({.url = url(), .cookies = c.sent, .merge_cookies = c.merge});
        EXPECT_EQ(got.cookies, c.expected) << c.expected;
        EXPECT_EQ(server.requests().at(0).header("Cookie"), c.sent) << c.expected;
    }
}

TEST_F(WebRequestTest, FailedExchangeGivesNoStatusHeadersOrBodyButSaysWhy) {
    struct Case {
        std::optional<std::string> sent;
        bool merge;
        std::string expected_cookies;
    };
    const Case cases[] = {
        {std::nullopt, true, ""},
        {"a=1; b=deleted", true, "a=1"},
        {"a=1", false, ""},
    };
    // When the connection closes before any answer, the result has status 0, empty headers and
    // body, and a non-empty error. With merging on, the sent cookies still come back minus the
    // "deleted" ones; with merging off, nothing comes back.
    server.answer_always(ScriptedResponse::close_without_answer());
    for (const Case& c : cases) {
        const WebResult answer = web_request({.url = url(), .cookies = c.sent, .merge_cookies = c.merge});
        EXPECT_EQ(answer.body, "");
        EXPECT_EQ(answer.headers, "");
        EXPECT_EQ(answer.status, 0);
        EXPECT_FALSE(answer.answered());
        EXPECT_NE(answer.error, "");
        EXPECT_EQ(answer.cookies, c.expected_cookies) << c.sent.value_or("(none)");
    }
}

TEST(CookieMerge, FollowsTheMergeRules) {
    struct Case {
        std::string sent;
        std::string received;
        std::string expected;
    };
    // Received pairs come first, then sent names that were not received. Of repeated names the
    // first one stays (x=1, not x=3). Names and values are trimmed, including the ideographic
    // space U+3000. A bare name is replaced by a received pair of the same name, and a "deleted"
    // value removes the name.
    const Case cases[] = {
        {"a=0; c=3", "a=1; c=deleted", "a=1"},
        {"x=1; y=2; x=3", "y=9", "y=9; x=1"},
        {"a=1", "", "a=1"},
        {"", "", ""},
        {" a = 1 \u3000", "", "a=1"},
        {"", "a=1; a=1; b=2", "a=1; b=2"},
        {"flag; a=1", "flag=on", "flag=on; a=1"},
        {"gone=deleted", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge_cookie_texts(c.sent, c.received), c.expected) << c.sent << " | " << c.received;
    }
}

TEST(RemoveDuplicateItems, KeepsFirstOccurrences) {
    // Items are compared exactly and case-sensitively. Empty items count too, so "x,,y,," keeps
    // one empty item and drops the two repeats.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a; b; a; c; b", "; ", "a; b; c"},
        {"A,a,A", ",", "A,a"},
        {"x,,y,,", ",", "x,,y"},
        {"", ",", ""},
    };
    for (const auto& [text, separator, expected] : cases) {
        EXPECT_EQ(remove_duplicate_items(text, separator), expected) << text;
    }
}

TEST(Base64, EncodesRfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\x00\xfe", 3), "/wD+"},
        {"user:", "dXNlcjo="},
    };
    for (const auto& [bytes, encoded] : cases) {
        EXPECT_EQ(base64_encode(bytes), encoded);
    }
}

TEST_F(WebRequestTest, ProxyGetsTheRequestAndBasicCredentials) {
    struct Case {
        std::string user;
        std::string password;
        int mode;
        std::optional<std::string> expected;
    };
    // Only mode 1 with a non-empty user sends Basic credentials, built from "user:password" even
    // when the password is empty. Modes 0 and 2 send none here.
    const Case cases[] = {
        {"user", "", 1, "Basic " + base64_encode("user:")},
        {"user", "p@ss", 1, "Basic " + base64_encode("user:p@ss")},
        {"", "p@ss", 1, std::nullopt},
        {"user", "p@ss", 0, std::nullopt},
        {"user", "p@ss", 2, std::nullopt},
    };
    const std::string proxy = "127.0.0.1:" + std::to_string(server.port());
    for (const Case& c : cases) {
        server.clear_requests();
        web_request({.url = "http://catalogue.invalid/index",
                     .proxy = proxy,
                     .proxy_user = c.user,
                     .proxy_password = c.password,
                     .proxy_auth_mode = c.mode});
        ASSERT_EQ(server.request_count(), 1u);
        const ScriptedRequest request = server.requests()[0];
        // Through a plain-http proxy, the request line carries the full address, and the
        // credentials header comes after the added defaults.
        EXPECT_EQ(request.target, "http://catalogue.invalid/index");
        EXPECT_EQ(request.header("Proxy-Authorization"), c.expected) << c.user << c.mode;
        std::vector<std::string> names = {"Accept", "Referer", "Accept-Language", "User-Agent"};
        if (c.expected) {
            names.push_back("Proxy-Authorization");
        }
        EXPECT_EQ(caller_header_names(request), names) << request.raw;
    }
}

// Through a tunnel to an https server the proxy sees only the CONNECT request
// with its credentials: the cookies and header lines meant for the server
// never reach it.
TEST_F(WebRequestTest, TunnelRequestCarriesNoCookiesOrServerHeaders) {
    test::FakePlatform fake; // an https address is checked against the service's own addresses
    // The proxy refuses the tunnel with 403, so there is no result from the server and answered()
    // is false.
    server.answer_always(ScriptedResponse::text("no tunnel", 403));
    const WebResult answer = web_request({.url = "https://catalogue.invalid/index",
                                          .cookies = "session=secret",
                                          .headers = "X-Token: secret",
                                          .proxy = "127.0.0.1:" + std::to_string(server.port()),
                                          .proxy_user = "user",
                                          .proxy_password = "p@ss"});
    EXPECT_FALSE(answer.answered());
    ASSERT_EQ(server.request_count(), 1u);
    const ScriptedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, "CONNECT");
    EXPECT_EQ(request.header("Proxy-Authorization"), "Basic " + base64_encode("user:p@ss"));
    // Neither the cookie nor the caller's header reaches the proxy, since "secret" appears nowhere
    // in the raw request.
    EXPECT_EQ(request.raw.find("secret"), std::string::npos) << request.raw;
    EXPECT_FALSE(request.header("Accept")) << request.raw;
}

// A proxy named in the environment is never used: without a proxy of its own
// the request goes straight to the server, with one it goes to that one.
TEST_F(WebRequestTest, AProxyNamedInTheEnvironmentIsNotUsed) {
    ScriptedServer environment_proxy;
    ScriptedServer named_proxy;
    const std::string environment_address = "http://127.0.0.1:" + std::to_string(environment_proxy.port());
    // The variable is saved here and restored before any expectation runs, so a failing check
    // cannot leave it set for later tests.
    const char* saved = std::getenv("http_proxy");
    const std::optional<std::string> before = saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("http_proxy", environment_address.c_str(), 1);
    server.answer_always(ScriptedResponse::text("direct"));
    named_proxy.answer_always(ScriptedResponse::text("named"));
    struct Case {
        std::string proxy;
        std::string expected_body;
    };
    const Case cases[] = {
        {"", "direct"},
        {"127.0.0.1:" + std::to_string(named_proxy.port()), "named"},
    };
    std::vector<std::string> bodies;
    for (const Case& c : cases) {
        WebSession fresh; // a handle made after the variable was set
        bodies.push_back(web_request({.url = url(), .proxy = c.proxy, .session = &fresh}).body);
    }
    if (before) {
        ::setenv("http_proxy", before->c_str(), 1);
    } else {
        ::unsetenv("http_proxy");
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(bodies[i], cases[i].expected_body) << cases[i].proxy;
    }
    // The direct request reached the server once, the named proxy was used once, and the
    // environment proxy was never asked.
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(named_proxy.request_count(), 1u);
    EXPECT_EQ(environment_proxy.request_count(), 0u);
}

TEST_F(WebRequestTest, FollowsRedirectsUnlessTold) {
    server.set_handler([this](const ScriptedRequest& request) {
        if (request.target == "/old") {
            return ScriptedResponse::redirect(url("/new"));
        }
        if (request.target == "/file") {
            return ScriptedResponse::redirect("file:///etc/hostname");
        }
        return ScriptedResponse::text("arrived");
    });
    // The 302 from /old is followed and the POST turns into a GET on /new. The headers text holds
    // only the final answer's Content-Length.
    const WebResult followed_answer = web_request({.url = url("/old"), .method = kMethodPost, .body = "x=1"});
    EXPECT_EQ(followed_answer.body, "arrived");
    EXPECT_EQ(followed_answer.status, 200);
    EXPECT_EQ(followed_answer.headers, "Content-Length: 7");
    const auto followed = server.requests();
    ASSERT_EQ(followed.size(), 2u);
    EXPECT_EQ(followed[1].target, "/new");
    EXPECT_EQ(followed[1].method, "GET");

    server.clear_requests();
    // Without following, the result is the 302 itself, with its Location header and an empty body,
    // after a single request.
    const WebResult unfollowed = web_request({.url = url("/old"), .follow_redirects = false});
    EXPECT_EQ(unfollowed.body, "");
    EXPECT_EQ(unfollowed.status, 302);
    EXPECT_NE(unfollowed.headers.find("Location: " + url("/new")), std::string::npos);
    EXPECT_EQ(server.request_count(), 1u);

    // A redirect to a file address is not followed, and the exchange fails with status 0.
    const WebResult elsewhere = web_request({.url = url("/file")});
    EXPECT_EQ(elsewhere.body, "");
    EXPECT_EQ(elsewhere.status, 0);
}

TEST_F(WebRequestTest, FetchesOnlyWebAddresses) {
    test::FakePlatform fake; // the plain GET reads through the offline cache of the platform
    test::TempDir directory;
    const auto file = directory.path() / "secret.txt";
    std::ofstream(file) << "secret";
    // A file address, an ftp address, an address without a scheme and an empty address are all
    // refused without reaching the server, both by web_request and by plain_http_get.
    const std::string addresses[] = {
        "file://" + file.string(),
        "ftp://127.0.0.1:" + std::to_string(server.port()) + "/",
        "127.0.0.1:" + std::to_string(server.port()) + "/page",
        "",
    };
    for (const std::string& address : addresses) {
        const WebResult answer = web_request({.url = address});
        EXPECT_EQ(answer.body, "") << address;
        EXPECT_EQ(answer.status, 0) << address;
        EXPECT_EQ(plain_http_get(address), "") << address;
    }
    EXPECT_EQ(server.request_count(), 0u);
    // An http address on the same server does reach it, and the server counts one request.
    EXPECT_EQ(plain_http_get(url()), "");
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(PhaseTimeout, MapsTheArgument) {
    // −1 means no phase time-out, 0 and other negatives fall back to 15 s, and positive values are
    // used as given.
    const std::pair<int, std::optional<int>> cases[] = {
        {-1, std::nullopt}, {0, 15}, {-5, 15}, {1, 1}, {30, 30},
    };
    for (const auto& [argument, expected] : cases) {
        EXPECT_EQ(phase_timeout_seconds(argument), expected) << argument;
    }
}

TEST_F(WebRequestTest, ServerThatNeverAnswersFailsAfterTheTimeout) {
    server.answer_always(ScriptedResponse::never_answer());
    // The one-second time-out ends a request that the server never answers, leaving status 0 and
    // an empty body.
    const WebResult answer = web_request({.url = url(), .timeout_seconds = 1});
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.status, 0);
}

TEST_F(WebRequestTest, SlowButSteadyAnswerIsNotCutOff) {
    // Two bytes every half second for 3.5 seconds against a 2-second time-out:
    // the answer keeps making progress, so no phase runs out.
    ScriptedResponse answer = ScriptedResponse::text("0123456789abcdef");
    answer.trickle_pieces = 8;
    answer.trickle_pause_ms = 500;
    server.answer_always(answer);
    EXPECT_EQ(web_request({.url = url(), .timeout_seconds = 2}).body, "0123456789abcdef");
}

TEST_F(WebRequestTest, AnswerTrickledPastTheExchangeLimitFails) {
    // A byte every 200 ms keeps every phase alive; only the limit on the whole
    // exchange (shortened here from its minute) ends it.
    ScriptedResponse answer = ScriptedResponse::text(std::string(40, 'x'));
    answer.trickle_pieces = 40;
    answer.trickle_pause_ms = 200;
    server.answer_always(answer);
    // The call returns the old limit, which is restored right after the request and before any
    // check, so later tests keep the default.
    const std::chrono::milliseconds previous = set_exchange_time_limit(std::chrono::milliseconds(1500));
    EXPECT_EQ(previous, kExchangeTimeLimit);
    const auto start = std::chrono::steady_clock::now();
    const WebResult got = web_request({.url = url(), .timeout_seconds = 1});
    const auto took = std::chrono::steady_clock::now() - start;
    set_exchange_time_limit(previous);
    EXPECT_EQ(got.body, "");
    EXPECT_EQ(got.status, 0);
    // 40 pieces at 200 ms would take about 8 s. Ending between 1.4 s and 4 s shows that the 1.5 s
    // exchange limit cut the answer off.
    EXPECT_GE(took, std::chrono::milliseconds(1400));
    EXPECT_LT(took, std::chrono::milliseconds(4000));
}

TEST_F(WebRequestTest, BodyLargerThanTheCapFails) {
    struct Case {
        std::size_t size;
        bool content_length;
        bool accepted;
    };
    const Case cases[] = {
        {kMaxResponseBodyBytes, false, true},
        {kMaxResponseBodyBytes + 1, false, false},
        {kMaxResponseBodyBytes + 1, true, false},
    };
    for (const Case& c : cases) {
        ScriptedResponse answer = ScriptedResponse::text(std::string(c.size, 'z'));
        answer.content_length = c.content_length;
        server.answer_always(std::move(answer));
        const WebResult got = web_request({.url = url()});
        EXPECT_EQ(got.body.size(), c.accepted ? c.size : 0u) << c.size;
        EXPECT_EQ(got.status, c.accepted ? 200 : 0) << c.size;
    }
}

TEST_F(WebRequestTest, ReusesTheConnectionPerThread) {
    server.answer_always(ScriptedResponse::text("ok"));
    EXPECT_EQ(web_request({.url = url()}).body, "ok");
    EXPECT_EQ(web_request({.url = url(), .method = kMethodPost, .body = "x"}).body, "ok");
    // Calls without a session on one thread share one connection, POST and GET alike.
    EXPECT_EQ(server.connection_count(), 1);

    WebSession own;
    EXPECT_EQ(web_request({.url = url(), .session = &own}).body, "ok");
    // An explicit WebSession opens its own connection. The next call without a session goes back
    // to the thread's first connection, so the count stays at 2.
    EXPECT_EQ(server.connection_count(), 2);
    EXPECT_EQ(web_request({.url = url()}).body, "ok");
    EXPECT_EQ(server.connection_count(), 2);
}

TEST_F(WebRequestTest, ManyThreadsAtOnce) {
    server.set_handler([](const ScriptedRequest& request) { return ScriptedResponse::text(request.body); });
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 25;
    std::vector<std::thread> threads;
    std::vector<int> correct(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread counts the echoes that match its own body, so any mix-up between threads
        // would lower a count.
        threads.emplace_back([this, t, &correct] {
            for (int i = 0; i < kCallsEach; ++i) {
                const std::string text = std::to_string(t) + "-" + std::to_string(i);
                correct[static_cast<std::size_t>(t)] +=
                    web_request({.url = url(), .method = kMethodPost, .body = text}).body == text ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(correct[static_cast<std::size_t>(t)], kCallsEach);
    }
    EXPECT_EQ(server.request_count(), static_cast<std::size_t>(kThreads * kCallsEach));
    // There is one connection per thread: four threads give four connections for all 100 requests.
    EXPECT_EQ(server.connection_count(), kThreads);
}

} // namespace
} // namespace vellora
