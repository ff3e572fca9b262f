// The HTTP request engine: one synchronous exchange on libcurl, with a fixed
// set of default request headers, per-phase time-outs and cookie bookkeeping.
// Every catalogue request goes through web_request; the plain GET
// (net/plain_get.h) uses it too.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// Method indices of web_request; any other index is taken as kMethodGet.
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

// One synchronous HTTP exchange. Returns the response body as raw bytes;
// never throws and shows nothing.
//
// method: index into GET, POST, HEAD, PUT, OPTIONS, DELETE, TRACE, CONNECT.
// post_text: the body (sent as UTF-8) when post_bytes is empty.
// cookies: when given (even empty), sent as the "Cookie" header and merged
//   into cookies_out (see merge_cookie_texts) when merge_cookies is true.
// cookies_out: the cookies the response sets, "name=value" items joined by "; ".
// headers: extra request header lines "Name: value", separated by CR LF. The
//   defaults "Accept: */*", "Referer: <url>", "Accept-Language: zh-cn",
//   "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)" and, for
//   POST only, "Content-Type: application/x-www-form-urlencoded" are appended in
//   that order when the text (case-sensitively) lacks "Accept:", "Referer:",
//   "Accept-Language:", "User-Agent:", "Content-Type:". The lines go out in
//   that order; the client adds only Host and Content-Length.
// headers_out: the final response's header lines (no status line) joined by CR LF.
// status_out: the final status code; 0 when there was no response.
// no_redirect: true leaves redirects unfollowed.
// post_bytes: when not empty, sent as the body instead of post_text.
// proxy: "host:port" of an HTTP proxy; empty for a direct connection.
// timeout_seconds: -1 leaves libcurl's own time-outs; 1 or more that many
//   seconds; anything else 15 seconds. Applied per phase: name resolution and
//   connection, and no progress while sending or receiving for that long. The
//   whole exchange ends after kExchangeTimeLimit in any case.
// proxy_user, proxy_password, proxy_auth_mode: with a proxy, a user and mode 1,
//   "Proxy-Authorization: Basic base64(user:password)" goes to the proxy.
// request_object: the session to use instead of this thread's own.
//
// Only http and https addresses are fetched; certificates are verified for the
// service's own addresses (app/endpoints.h), where a refused one fails the
// exchange and writes a line on standard error, and ignored elsewhere; a
// body over kMaxResponseBodyBytes fails the exchange. A failed exchange gives
// an empty body, headers_out "", status_out 0 and cookies_out "" (or the sent
// cookies when merging). An HTTP error status is no failure: its body is returned.
// Safe on any thread; each thread keeps its connection open for the next call.
std::string web_request(const std::string& url, int method = kMethodGet, const std::string& post_text = "",
                        const std::optional<std::string>& cookies = std::nullopt, std::string* cookies_out = nullptr,
                        const std::string& headers = "", std::string* headers_out = nullptr, int* status_out = nullptr,
                        bool no_redirect = false, const std::string& post_bytes = "", const std::string& proxy = "",
                        int timeout_seconds = 0, const std::string& proxy_user = "",
                        const std::string& proxy_password = "", int proxy_auth_mode = 1,
                        WebSession* request_object = nullptr, bool merge_cookies = true);

// The value (trimmed) of the first line named name (case-insensitively) among
// header lines joined by CR LF, as web_request's headers_out gives them;
// nothing when no line has that name.
std::optional<std::string> response_header(std::string_view header_lines, std::string_view name);

// The per-phase time-out in seconds that web_request applies for a
// timeout_seconds argument; nothing when libcurl's own time-outs stay.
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
