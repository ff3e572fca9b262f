// Which handler answers a request: routes per method, each a path pattern
// (an ECMAScript regular expression matched against the whole decoded path,
// or a plain path compared as it is), plus a hook before and after routing.
//
//     http::Router router;
//     router.Get("/api/models/([^/]+)", [](const http::Request& request, http::Response& response) {
//         ... request.matches[1] ...
//     });
//
// A HEAD request is answered by the GET route without the body.
#pragma once

#include "http/message.h"

#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace vellora::service::http {

using Handler = std::function<void(const Request&, Response&)>;

// Where a route's handler runs: `blocking` ones (database, files, hashing,
// imports) on the server's worker threads; `quick` ones (a lookup in memory)
// on the thread that read the request, which saves two thread switches.
enum class Work { blocking, quick };

class Router {
public:
    void Get(const std::string& pattern, Handler handler, Work work = Work::blocking);
    void Post(const std::string& pattern, Handler handler, Work work = Work::blocking);
    void Put(const std::string& pattern, Handler handler, Work work = Work::blocking);
    void Delete(const std::string& pattern, Handler handler, Work work = Work::blocking);

    // Runs before routing; returning true means `response` is the answer.
    void set_pre_routing_handler(std::function<bool(const Request&, Response&)> hook);
    // Runs on every answer, also refusals and error answers (to add headers).
    void set_post_routing_handler(Handler hook);
    // Fills the body of an error answer (status 400 and up) a handler left empty.
    void set_error_handler(Handler hook);

    // How the request's route runs (`blocking` when no route takes it).
    Work work_of(const Request& request) const;
    // Answers the request: the pre-routing hook, the route (404 when none;
    // 500 when its handler throws), the error and post-routing hooks.
    void handle(Request& request, Response& response) const;
    // The error and post-routing hooks alone, for an answer the transport
    // gave itself (a request it refused before routing).
    void finish(const Request& request, Response& response) const;

private:
    struct Route {
        std::string method;
        std::string pattern;
        bool plain = false;
        std::regex expression;
        Handler handler;
        Work work = Work::blocking;
    };

    void add(const char* method, const std::string& pattern, Handler handler, Work work);
    // The route for the request, with its groups in `matches` when given.
    const Route* find(const Request& request, std::vector<std::string>* matches) const;

    std::vector<Route> routes_;
    std::function<bool(const Request&, Response&)> pre_routing_;
    Handler post_routing_;
    Handler error_;
};

} // namespace vellora::service::http
