// A request as the service's handlers see it and the answer they fill in.
// The transport (server.h) reads the one and writes the other; handlers never
// touch a socket.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::service::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// True when `a` and `b` are the same ignoring ASCII case (header names, host names).
bool same_ignoring_case(std::string_view a, std::string_view b);

struct Request {
    std::string method;
    // The target as sent ("/search/whpj/search.jsp?pjname=1326").
    std::string target;
    // The target's path, percent-decoded.
    std::string path;
    // The query's parameters in their order, percent-decoded ('+' is a blank).
    std::vector<std::pair<std::string, std::string>> params;
    Headers headers;
    std::string body;
    // The client's address ("127.0.0.1").
    std::string remote_addr;
    // The groups of the route's pattern: [0] the whole path, [1] the first group...
    std::vector<std::string> matches;

    // The first header of that name (any case), or "".
    std::string get_header_value(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The `index`-th parameter of that name, or "".
    std::string get_param_value(std::string_view name, std::size_t index = 0) const;
    bool has_param(std::string_view name) const;
    std::size_t get_param_value_count(std::string_view name) const;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;

    // Adds a header; one of the same name set before is replaced.
    void set_header(std::string_view name, std::string value);
    std::string get_header_value(std::string_view name) const;
    bool has_header(std::string_view name) const;
    // The body and its Content-Type.
    void set_content(std::string content, std::string_view type);
    // A 302 to `location` (a path of this service).
    void set_redirect(std::string location);
};

// `text` with %XX sequences decoded; with `plus_is_blank`, '+' becomes a blank
// (query parameters).
std::string percent_decode(std::string_view text, bool plus_is_blank);

// Splits "a=1&b=2" into its decoded pairs.
std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query);

// The usual reason phrase of a status ("Not Found"), or "" for one not used.
std::string_view reason_phrase(int status);

} // namespace vellora::service::http
