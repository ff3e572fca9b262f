/*
 * Implements header and parameter lookup over the ordered lists of Request and Response, header
 * replacement, percent-decoding, query splitting and status reason phrases. Every header lookup
 * goes through find_header and same_ignoring_case, so names match ignoring ASCII case and the
 * first header of a name wins. parse_query decodes with percent_decode, treating '+' as a blank,
 * and keeps repeated names as separate pairs for get_param_value to pick by index.
 */
#include "http/message.h"

#include <algorithm>

namespace vellora::service::http {

namespace {

// Folds only ASCII A to Z; other bytes, UTF-8 included, pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// Gives 0 to 15 for a hex digit of either case, or -1, which percent_decode takes to mean the '%'
// is not an escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

const std::string* find_header(const Headers& headers, std::string_view name) {
    const auto hit = std::find_if(headers.begin(), headers.end(),
                                  [name](const auto& header) { return same_ignoring_case(header.first, name); });
    return hit == headers.end() ? nullptr : &hit->second;
}

} // namespace

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string Request::get_header_value(std::string_view name) const {
    const std::string* value = find_header(headers, name);
    return value ? *value : std::string();
}

bool Request::has_header(std::string_view name) const {
    return find_header(headers, name) != nullptr;
}

std::string Request::get_param_value(std::string_view name, std::size_t index) const {
    for (const auto& [key, value] : params) {
        // index counts down only on matching names, so index 1 with "a=x&a=y" skips x and returns
        // y; fewer matches than index + 1 gives "".
        if (key == name && index-- == 0) {
            return value;
        }
    }
    return {};
}

bool Request::has_param(std::string_view name) const {
    return get_param_value_count(name) > 0;
}

std::size_t Request::get_param_value_count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(params.begin(), params.end(), [name](const auto& param) { return param.first == name; }));
}

void Response::set_header(std::string_view name, std::string value) {
    const auto hit = std::find_if(headers.begin(), headers.end(),
                                  [name](const auto& header) { return same_ignoring_case(header.first, name); });
    // Only the first same-named header is replaced; duplicates pushed into the vector directly
    // stay.
    if (hit != headers.end()) {
        hit->second = std::move(value);
    } else {
        headers.emplace_back(std::string(name), std::move(value));
    }
}

std::string Response::get_header_value(std::string_view name) const {
    const std::string* value = find_header(headers, name);
    return value ? *value : std::string();
}

bool Response::has_header(std::string_view name) const {
    return find_header(headers, name) != nullptr;
}

void Response::set_content(std::string content, std::string_view type) {
    body = std::move(content);
    set_header("Content-Type", std::string(type));
}

void Response::set_redirect(std::string location) {
    status = 302;
    set_header("Location", std::move(location));
}

std::string percent_decode(std::string_view text, bool plus_is_blank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The escape needs two characters after '%', and i + 2 < size guarantees text[i + 2]
        // exists: "a%41" gives "aA", while a trailing "%4" or "%zz" is copied literally.
        const int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
        if (low >= 0) {
            // Any byte can result, '/' from "%2F" included; escapes are handled before '+', so
            // "%2B" stays a '+' rather than a blank.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += plus_is_blank && text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> params;
    while (!query.empty()) {
        // find gives npos when no '&' is left; clamping to the size makes the last pair take the
        // rest.
        const std::size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        // end + 1 steps over the '&', and the clamp keeps remove_prefix in range on the last pair;
        // the empty pairs of "a=1&&b=2" or a trailing '&' are then skipped.
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty()) {
            continue;
        }
        // Only the first '=' splits, so "a=b=c" gives ("a", "b=c"); without '=' the whole text is
        // the name and the value is empty.
        const std::size_t equals = pair.find('=');
        params.emplace_back(percent_decode(pair.substr(0, equals), true),
                            equals == std::string_view::npos ? std::string()
                                                             : percent_decode(pair.substr(equals + 1), true));
    }
    return params;
}

std::string_view reason_phrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 421:
        return "Misdirected Request";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "";
    }
}

} // namespace vellora::service::http
