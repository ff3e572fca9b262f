// Which handler the service's router picks for a request, and what it hands it.
#include "http/router.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vellora::service::http {
namespace {

// A handler that answers with its name and the groups of its pattern.
Handler named(const std::string& name) {
    // Builds the body from the name followed by each capture group from index 1 on; index 0 is the
    // whole match. For example, the history route on /api/models/L43214116/history gives "history
    // L43214116".
    return [name](const Request& request, Response& response) {
        std::string body = name;
        for (std::size_t i = 1; i < request.matches.size(); ++i) {
            body += " " + request.matches[i];
        }
        response.set_content(body, "text/plain");
    };
}

// A path matches only when the whole path fits the pattern: a trailing slash, extra letters and
// extra segments all give 404, and so does a method with no route, such as PATCH.
TEST(HttpRouter, EachRequestReachesTheRouteOfItsMethodAndWholePath) {
    Router router;
    // Only this route is registered as Work::quick. The cases show every other request, including
    // unmatched ones, reports Work::blocking.
    router.Post("/index/api/watch_api_index", named("lookup"), Work::quick);
    // Because `[^/]+` cannot cross a slash, the history and model patterns never overlap, and
    // /api/models/a/b/c matches neither.
    router.Get("/api/models/([^/]+)/history", named("history"));
    router.Get("/api/models/([^/]+)", named("model"));
    router.Put("/api/models/([^/]+)", named("put"));
    router.Delete("/api/models/([^/]+)", named("delete"));
    // The cases show a throwing handler turns into status 500 with the router's fixed error body,
    // not an exception leaving handle.
    router.Get("/broken", [](const Request&, Response&) { throw std::runtime_error("broken"); });
    const struct {
        std::string method;
        std::string path;
        int status;
        std::string body;
        Work work;
    } cases[] = {
        {"POST", "/index/api/watch_api_index", 200, "lookup", Work::quick},
        {"POST", "/index/api/watch_api_index/", 404, "", Work::blocking},
        {"POST", "/index/api/watch_api_indexes", 404, "", Work::blocking},
        {"GET", "/index/api/watch_api_index", 404, "", Work::blocking},
        {"GET", "/api/models/L43214116", 200, "model L43214116", Work::blocking},
        {"HEAD", "/api/models/L43214116", 200, "model L43214116", Work::blocking},
        {"GET", "/api/models/L43214116/history", 200, "history L43214116", Work::blocking},
        {"PUT", "/api/models/L43214116", 200, "put L43214116", Work::blocking},
        {"DELETE", "/api/models/L43214116", 200, "delete L43214116", Work::blocking},
        {"PATCH", "/api/models/L43214116", 404, "", Work::blocking},
        {"GET", "/api/models/a/b/c", 404, "", Work::blocking},
        {"GET", "/broken", 500, "error: the service failed to answer this request\n", Work::blocking},
    };
    for (const auto& c : cases) {
        Request request;
        request.method = c.method;
        request.path = c.path;
        Response response;
        // work_of is asked before handle, on a request that has not yet been routed.
        EXPECT_EQ(router.work_of(request), c.work) << c.method << " " << c.path;
        router.handle(request, response);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(response.body, c.body) << c.method << " " << c.path;
    }
}

// The hook looks up "host" while the requests set "Host", so header lookup ignores case.
TEST(HttpRouter, HooksSeeEveryAnswerAndMayAnswerBeforeRouting) {
    Router router;
    router.Get("/api/session", named("session"));
    // Returning true ends handling with whatever the hook set, and the handler is skipped; the 421
    // case gets its body only from the error handler.
    router.set_pre_routing_handler([](const Request& request, Response& response) {
        if (request.get_header_value("host") != "localhost") {
            response.status = 421;
            return true;
        }
        return false;
    });
    // The cases show this runs for the 421 set by the hook and for the 404 of an unknown path, and
    // fills in a body only when none was set.
    router.set_error_handler([](const Request&, Response& response) {
        if (response.body.empty()) {
            response.set_content("error " + std::to_string(response.status), "text/plain");
        }
    });
    // The header is checked on all three cases, so this hook runs even when the pre-routing hook
    // answered the request.
    router.set_post_routing_handler(
        [](const Request&, Response& response) { response.set_header("X-Content-Type-Options", "nosniff"); });
    const struct {
        std::string host;
        std::string path;
        int status;
        std::string body;
    } cases[] = {
        {"localhost", "/api/session", 200, "session"},
        {"elsewhere", "/api/session", 421, "error 421"},
        {"localhost", "/nothing", 404, "error 404"},
    };
    for (const auto& c : cases) {
        Request request;
        request.method = "GET";
        request.path = c.path;
        request.headers = {{"Host", c.host}};
        Response response;
        router.handle(request, response);
        EXPECT_EQ(response.status, c.status) << c.host << " " << c.path;
        EXPECT_EQ(response.body, c.body) << c.host << " " << c.path;
        EXPECT_EQ(response.get_header_value("x-content-type-options"), "nosniff") << c.host << " " << c.path;
    }
}

TEST(HttpMessage, QueriesAndPathsAreDecoded) {
    // With false, '+' stays as it is; malformed escapes such as %zz and a trailing %4 are kept
    // unchanged.
    EXPECT_EQ(percent_decode("/pictures/..%2Finfo.json", false), "/pictures/../info.json");
    EXPECT_EQ(percent_decode("a+b%20c%zz%4", false), "a+b c%zz%4");
    EXPECT_EQ(percent_decode("a+b", true), "a b");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"model", "L43214116"}, {"model", "T 1"}, {"file", "秋季.csv"}, {"flag", ""}};
    // Repeated keys are kept in order, the empty piece between && is skipped, a key without '='
    // gets an empty value, and percent-encoded UTF-8 is decoded.
    EXPECT_EQ(parse_query("model=L43214116&model=T+1&&file=%E7%A7%8B%E5%AD%A3.csv&flag"), expected);
    Request request;
    request.params = expected;
    EXPECT_EQ(request.get_param_value_count("model"), 2u);
    EXPECT_EQ(request.get_param_value("model", 1), "T 1");
    // An index past the last value gives an empty string rather than failing.
    EXPECT_EQ(request.get_param_value("model", 2), "");
    EXPECT_TRUE(request.has_param("flag"));
    EXPECT_FALSE(request.has_param("brand"));
}

} // namespace
} // namespace vellora::service::http
