// The HTTP request engine: one synchronous exchange on libcurl, with a fixed
// set of default request headers, per-phase time-outs and cookie bookkeeping.
// Every catalogue request goes through web_request; the plain GET
// (pictures/plain_get.h) uses it too.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// Method indices of a WebRequest; any other index is taken as kMethodGet.
inline constexpr int kMethodGet = 0;
inline constexpr int kMethodPost = 1;
inline constexpr int kMethodHead = 2;
inline constexpr int kMethodPut = 3;
inline constexpr int kMethodOptions = 4;
inline constexpr int kMethodDelete = 5;
inline constexpr int kMethodTrace = 6;
inline constexpr int kMethodConnect = 7;

// The largest response body accepted; a larger one fails the exchange.
inline constexpr std::size_t kMaxResponseBodyBytes = 64u * 1024u * 1024u;

// The longest one exchange may take in all, on top of the per-phase time-outs,
// so that a server trickling a byte every few seconds cannot hold a caller for
// ever. A per-phase time-out longer than this stands instead.
inline constexpr std::chrono::milliseconds kExchangeTimeLimit{60'000};

// Replaces the limit above for every exchange that starts from now on and
// returns the one it replaced (tests shorten it; the program never calls it).
std::chrono::milliseconds set_exchange_time_limit(std::chrono::milliseconds limit);

// While set, every exchange under way gives up within a second and every
// later one fails at once without a connection (status 0): the program is
// ending. (Tests clear it again.)
void set_exchanges_cancelled(bool cancelled);

// A request object: one libcurl handle with its own connection cache, so
// consecutive requests to one host reuse their connection. Each thread has one
// of its own that web_request uses by default; a caller may hand in another.
// One session serves one exchange at a time (never share it between threads
// that run at once).
class WebSession {
public:
    WebSession();
    ~WebSession();
    WebSession(const WebSession&) = delete;
    WebSession& operator=(const WebSession&) = delete;

    // The libcurl easy handle; nullptr when it could not be created.
    void* handle() const { return handle_; }

private:
    void* handle_ = nullptr;
};

// What one exchange sends.
struct WebRequest {
    std::string url{};
    // An index into GET, POST, HEAD, PUT, OPTIONS, DELETE, TRACE, CONNECT; any
    // other index is taken as kMethodGet.
    int method = kMethodGet;
    // The body, as raw bytes (a text goes as its UTF-8 bytes).
    std::string body{};
    // When given (even empty), sent as the "Cookie" header and merged into the
    // result's cookies (see merge_cookie_texts) when merge_cookies is true.
    std::optional<std::string> cookies{};
    // Extra request header lines "Name: value", separated by CR LF. The
    // defaults "Accept: */*", "Referer: <url>", "Accept-Language: zh-cn",
    // "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)" and, for
    // POST only, "Content-Type: application/x-www-form-urlencoded" are appended
    // in that order when the text (case-sensitively) lacks "Accept:",
    // "Referer:", "Accept-Language:", "User-Agent:", "Content-Type:". The lines
    // go out in that order; the client adds only Host and Content-Length.
    std::string headers{};
    bool follow_redirects = true;
    // "host:port" of an HTTP proxy; empty for a direct connection (a proxy
    // named in the environment is not used either).
    std::string proxy{};
    // -1 leaves libcurl's own time-outs; 1 or more that many seconds; anything
    // else 15 seconds. Applied per phase: name resolution and connection, and
    // no progress while sending or receiving for that long. The whole exchange
    // ends after kExchangeTimeLimit in any case.
    int timeout_seconds = 0;
    // With a proxy, a user and mode 1, "Proxy-Authorization: Basic
    // base64(user:password)" goes to the proxy only (through a tunnel, on the
    // CONNECT request alone); any other mode sends no credentials.
    std::string proxy_user{};
    std::string proxy_password{};
    int proxy_auth_mode = 1;
    // The session to use instead of this thread's own.
    WebSession* session = nullptr;
    // Whether the sent cookies are merged into the result's cookies.
    bool merge_cookies = true;
};

// What one exchange got back.
struct WebResult {
    // The final status code; 0 when there was no response.
    int status = 0;
    // The final response's header lines (no status line) joined by CR LF.
    std::string headers{};
    // The response body as raw bytes.
    std::string body{};
    // The cookies the response sets, "name=value" items joined by "; ", in
    // the order of their Set-Cookie lines; merged with the request's cookies
    // when it gave some and merge_cookies is true.
    std::string cookies{};
    // Why there was no response (libcurl's description); "" when there was one.
    std::string error;

    bool answered() const { return status != 0; }
};

// One synchronous HTTP exchange; never throws and shows nothing.
//
// Only http and https addresses are fetched; certificates are verified for the
// service's own addresses (app/endpoints.h), where a refused one fails the
// exchange and writes a line on standard error, and ignored elsewhere; a body
// over kMaxResponseBodyBytes fails the exchange. A failed exchange gives
// status 0, no headers, no body and no cookies but the sent ones when merging.
// An HTTP error status is no failure: its body is returned. Safe on any
// thread; each thread keeps its connection open for the next call.
WebResult web_request(const WebRequest& request);

// The value (trimmed) of the first line named name (case-insensitively) among
// header lines joined by CR LF, as a WebResult's headers give them;
// nothing when no line has that name.
std::optional<std::string> response_header(std::string_view header_lines, std::string_view name);

// The per-phase time-out in seconds that web_request applies for a
// request's timeout_seconds; nothing when libcurl's own time-outs stay.
std::optional<int> phase_timeout_seconds(int timeout_seconds);

// The cookie merge: the received cookies first, in their order, then the sent
// ones whose names the response did not set (only the first of several sent
// items with one name); items ending in "=deleted" are dropped, duplicates
// removed. Spaces (ASCII and full-width) are removed from both texts first.
std::string merge_cookie_texts(std::string_view sent, std::string_view received);

// Splits at separator, keeps the first occurrence of each item (exact
// comparison) and joins the kept items with separator.
std::string remove_duplicate_items(std::string_view text, std::string_view separator);

// Base64 (RFC 4648, standard alphabet, "=" padding); "" for no bytes.
std::string base64_encode(std::string_view bytes);

} // namespace vellora
