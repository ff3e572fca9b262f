/*
 * Keeps routes in registration order and answers a request with the first whose method and path
 * match, so the order of registration decides between overlapping patterns. handle runs the
 * pre-routing hook, then the route, then finish, which runs the error hook for status 400 and up
 * and then the post-routing hook. work_of repeats the same lookup without recording groups, so it
 * can be asked before handle runs.
 */
#include "http/router.h"

namespace vellora::service::http {

void Router::Get(const std::string& pattern, Handler handler, Work work) {
    add("GET", pattern, std::move(handler), work);
}

void Router::Post(const std::string& pattern, Handler handler, Work work) {
    add("POST", pattern, std::move(handler), work);
}

void Router::Put(const std::string& pattern, Handler handler, Work work) {
    add("PUT", pattern, std::move(handler), work);
}

void Router::Delete(const std::string& pattern, Handler handler, Work work) {
    add("DELETE", pattern, std::move(handler), work);
}

void Router::set_pre_routing_handler(std::function<bool(const Request&, Response&)> hook) {
    pre_routing_ = std::move(hook);
}

void Router::set_post_routing_handler(Handler hook) {
    post_routing_ = std::move(hook);
}

void Router::set_error_handler(Handler hook) {
    error_ = std::move(hook);
}

void Router::add(const char* method, const std::string& pattern, Handler handler, Work work) {
    Route route;
    route.method = method;
    route.pattern = pattern;
    // A pattern with no regular-expression metacharacter is compared as a string: "/api/models" is
    // plain, "/api/models/([^/]+)" is not; std::regex throws regex_error here on an invalid
    // pattern.
    route.plain = pattern.find_first_of("()[]{}*+?.\\|^$") == std::string::npos;
    if (!route.plain) {
        route.expression = std::regex(pattern);
    }
    route.handler = std::move(handler);
    route.work = work;
    routes_.push_back(std::move(route));
}

const Router::Route* Router::find(const Request& request, std::vector<std::string>* matches) const {
    // HEAD is looked up as GET, so it reaches the GET routes.
    const std::string_view method = request.method == "HEAD" ? std::string_view("GET") : request.method;
    for (const Route& route : routes_) {
        if (route.method != method) {
            continue;
        }
        if (route.plain) {
            if (route.pattern == request.path) {
                if (matches) {
                    *matches = {request.path};
                }
                return &route;
            }
            continue;
        }
        std::smatch groups;
        if (std::regex_match(request.path, groups, route.expression)) {
            if (matches) {
                // Group 0 is the whole path, then one entry per capture group; an optional group
                // that did not take part gives "".
                matches->assign(groups.begin(), groups.end());
            }
            return &route;
        }
    }
    return nullptr;
}

Work Router::work_of(const Request& request) const {
    const Route* route = find(request, nullptr);
    return route ? route->work : Work::blocking;
}

void Router::handle(Request& request, Response& response) const {
    // A true return from the pre-routing hook skips routing but still passes through finish below.
    if (!pre_routing_ || !pre_routing_(request, response)) {
        if (const Route* route = find(request, &request.matches)) {
            try {
                route->handler(request, response);
            } catch (...) {
                // The handler's partial response is discarded, so headers and body it set before
                // throwing are lost.
                response = Response{};
                response.status = 500;
                response.set_content("error: the service failed to answer this request\n", "text/plain; charset=utf-8");
            }
        } else {
            response.status = 404;
        }
    }
    finish(request, response);
}

void Router::finish(const Request& request, Response& response) const {
    if (response.status >= 400 && error_) {
        error_(request, response);
    }
    if (post_routing_) {
        post_routing_(request, response);
    }
}

} // namespace vellora::service::http
