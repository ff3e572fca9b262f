/*
 * Carries out one synchronous HTTP exchange on a libcurl easy handle, either this thread's own or
 * one the caller gives. web_request resets the handle, sets the protocol, certificate, proxy,
 * time-out and header options, runs curl_easy_perform, and gathers the body and the last
 * response's header lines through two callbacks into a ResponseParts on its stack. Cancellation
 * and the exchange time limit are process-wide atomics that every exchange reads, and cancellation
 * is also checked on each progress callback. The header lists live in HeaderList objects on the
 * stack, and their pointers are cleared from the handle before those objects are destroyed.
 * Received Set-Cookie lines become a "name=value; ..." text, which can be merged with the sent
 * cookies.
 */
#include "net/web_request.h"

#include "app/endpoints.h"
#include "net/network.h"
#include "net/text_extract.h"
#include "text/text_util.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <vector>

namespace vellora {

namespace {

// Indexed by the kMethod constants; web_request maps any out-of-range index to GET before
// indexing, so 1 gives "POST" and 2 gives "HEAD".
constexpr std::array<const char*, 8> kMethodNames = {"GET",     "POST",   "HEAD",  "PUT",
                                                     "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kDefaultPhaseTimeoutSeconds = 15;
// Kept as a raw millisecond count so it can be atomic; it starts at kExchangeTimeLimit (60000) and
// is read once as each exchange starts.
std::atomic<std::chrono::milliseconds::rep> exchange_time_limit_ms{kExchangeTimeLimit.count()};
std::atomic<bool> exchanges_cancelled{false};
// Applies only while follow_redirects is set; past this many hops libcurl ends the exchange with
// an error.
constexpr long kMaxRedirects = 10;
constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// A curl header list freed with its owner.
class HeaderList {
public:
    HeaderList() = default;
    ~HeaderList() { curl_slist_free_all(list_); }
    // Copying is forbidden because the object owns list_, and two copies would both free it.
    HeaderList(const HeaderList&) = delete;
    HeaderList& operator=(const HeaderList&) = delete;

    // Adds "name: value"; an empty value is sent as an empty header.
    void set(const std::string& name, const std::string& value) {
        // libcurl reads "Name:" with nothing after it as a removal, so an empty value is written
        // "Name;", which libcurl sends as an empty header.
        add_line(value.empty() ? name + ";" : name + ": " + value);
        // Only names that were set are recorded, so has() does not see suppressed names.
        names_.push_back(name);
    }
    // Stops libcurl from adding a header of that name on its own.
    void suppress(const std::string& name) { add_line(name + ":"); }
    // Compares ASCII letters without case; web_request uses it to decide whether libcurl's own
    // Expect and Content-Type lines are suppressed.
    bool has(std::string_view name) const {
        return std::any_of(names_.begin(), names_.end(), [name](const std::string& held) {
            return held.size() == name.size() && std::equal(held.begin(), held.end(), name.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
        });
    }
    curl_slist* get() const { return list_; }

private:
    void add_line(const std::string& line) {
        // When the append fails, curl_slist_append returns null and leaves the old list as it was;
        // keeping list_ then loses only this one line.
        if (curl_slist* grown = curl_slist_append(list_, line.c_str())) {
            list_ = grown;
        }
    }

    curl_slist* list_ = nullptr;
    std::vector<std::string> names_;
};

struct ResponseParts {
    std::string body;
    std::vector<std::string> header_lines;
};

// The libcurl write callback. Returning fewer bytes than it was handed (0 here) makes libcurl end
// the exchange with a write error. Example: a 60 MiB body plus a 5 MiB chunk needs 65 MiB, which
// is over the 64 MiB cap, so the exchange fails.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    const std::size_t needed = body->size() + bytes;
    if (needed > kMaxResponseBodyBytes) {
        return 0;
    }
    // Grow by doubling, but never past the cap: a body of unknown length that
    // is refused at the cap then costs at most the cap, not twice it.
    if (needed > body->capacity()) {
        // Example: with capacity 1000 and 1500 bytes needed, max(1500, 2000) reserves 2000; near
        // the cap, the reserve stops at kMaxResponseBodyBytes.
        body->reserve(std::min(kMaxResponseBodyBytes, std::max(needed, body->capacity() * 2)));
    }
    body->append(data, bytes);
    return bytes;
}

// The per-phase time-out while sending and receiving: the exchange is given
// up once no byte went out or came in for the limit. (libcurl's low-speed
// check averages over several seconds, so a server that stays silent after
// a request would hold the caller that much longer than the phase allows.)
struct ProgressWatch {
    // web_request starts this at duration::max(), so without a phase time-out only cancellation
    // ends an exchange here.
    std::chrono::steady_clock::duration limit{};
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    curl_off_t last_bytes = 0;
};

// A non-zero return aborts the exchange with CURLE_ABORTED_BY_CALLBACK. Any change in the total of
// sent and received bytes counts as progress. Silence before the first byte is measured from the
// moment the watch was built, just before perform. Example: with a 15 s limit and no byte since
// 10:00:00, the check fails from 10:00:15 on.
int give_up_without_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    if (exchanges_cancelled.load()) {
        return 1;
    }
    auto* watch = static_cast<ProgressWatch*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (received + sent != watch->last_bytes) {
        watch->last_bytes = received + sent;
        watch->last_progress = now;
        return 0;
    }
    return now - watch->last_progress >= watch->limit ? 1 : 0;
}

// Keeps the header lines of the last response: a status line starts a new one
// (after redirects, "100 Continue" or a proxy's CONNECT answer).
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
    // libcurl hands this callback one header line per call, including the blank line that ends the
    // headers; that blank line is dropped here.
    auto* lines = static_cast<std::vector<std::string>*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    // Example: a 301 followed by a 200 leaves only the 200's lines, because each "HTTP/" status
    // line empties the list.
    if (line.starts_with("HTTP/")) {
        lines->clear();
    } else if (!line.empty()) {
        lines->emplace_back(line);
    }
    return bytes;
}

// Returns the trimmed text before the first colon, or "" when there is no colon; web_request skips
// lines with an empty name.
std::string header_name(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string() : trim_text(line.substr(0, colon));
}

// Only the first colon splits the line, so "X: a: b" gives "a: b".
std::string header_value(std::string_view line) {
    const std::size_t colon = line.find(':');
    return colon == std::string_view::npos ? std::string() : trim_text(line.substr(colon + 1));
}

// Gives "" both when the marker is missing and when it sits at position 0.
std::string text_before(std::string_view text, std::string_view marker) {
    const std::size_t found = text.find(marker);
    return found == std::string_view::npos ? std::string() : std::string(text.substr(0, found));
}

// "sid=42" gives "sid"; an item without "=" is its own name.
std::string cookie_name(std::string_view item) {
    const std::size_t equals = item.find('=');
    return trim_text(equals == std::string_view::npos ? item : item.substr(0, equals));
}

std::string without_spaces(std::string_view text) {
    // The second pattern is U+3000, the ideographic space, as its UTF-8 bytes.
    return replace_all(replace_all(text, " ", ""), "\u3000", "");
}

// Drops the last two characters of a list built as "item; item; " (nothing to drop when empty).
std::string drop_list_end(std::string text) {
    // "a=1; b=2; " gives "a=1; b=2".
    text.resize(text.size() >= 2 ? text.size() - 2 : 0);
    return text;
}

// The caller's header text completed with the default lines, in their order.
std::string complete_headers(std::string headers, const std::string& url, int method) {
    // The search is a case-sensitive substring check over the whole text, so "Accept:" found
    // anywhere, even inside another value, counts as present.
    auto add_when_absent = [&headers](std::string_view searched, const std::string& line) {
        if (headers.find(searched) != std::string::npos) {
            return;
        }
        if (!headers.empty()) {
            headers += "\r\n";
        }
        headers += line;
    };
    add_when_absent("Accept:", "Accept: */*");
    add_when_absent("Referer:", "Referer: " + url);
    add_when_absent("Accept-Language:", "Accept-Language: zh-cn");
    add_when_absent("User-Agent:", std::string("User-Agent: ") + kUserAgent);
    if (method == kMethodPost) {
        add_when_absent("Content-Type:", "Content-Type: application/x-www-form-urlencoded");
    }
    return headers;
}

// Only lines whose text before ": " is exactly "Set-Cookie" count. Example: "Set-Cookie: sid=42;
// Path=/" gives " sid=42" from text_between, which is trimmed to "sid=42". A line without ";"
// keeps everything after "Set-Cookie:".
std::string cookies_from_header_lines(const std::vector<std::string>& lines) {
    std::string cookies;
    for (const std::string& line : lines) {
        if (text_before(line, ": ") != "Set-Cookie") {
            continue;
        }
        const std::string item = line.find(';') != std::string::npos ? text_between(line, "Set-Cookie:", ";")
                                                                     : replace_all(line, "Set-Cookie:", "");
        cookies += trim_text(item) + "; ";
    }
    return drop_list_end(std::move(cookies));
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& line : lines) {
        if (!joined.empty()) {
            joined += "\r\n";
        }
        joined += line;
    }
    return joined;
}

bool is_web_address(std::string_view url) {
    auto starts_with_scheme = [url](std::string_view scheme) {
        return url.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return starts_with_scheme("http://") || starts_with_scheme("https://");
}

// Built on first use in each thread and destroyed when that thread exits, so each thread keeps its
// own handle and connection cache.
WebSession& thread_session() {
    thread_local WebSession session;
    return session;
}

} // namespace

WebSession::WebSession() {
    initialise_network();
    // curl_easy_init can return null; web_request checks handle() for this and reports "no libcurl
    // handle".
    handle_ = curl_easy_init();
}

WebSession::~WebSession() {
    curl_easy_cleanup(static_cast<CURL*>(handle_));
}

void set_exchanges_cancelled(bool cancelled) {
    exchanges_cancelled.store(cancelled);
}

std::chrono::milliseconds set_exchange_time_limit(std::chrono::milliseconds limit) {
    // The atomic exchange stores the new count and returns the old one in one step.
    return std::chrono::milliseconds(exchange_time_limit_ms.exchange(limit.count()));
}

// The first line with a matching name wins. Example: looking up "content-type" in "Content-Type:
// text/html" gives "text/html".
std::optional<std::string> response_header(std::string_view header_lines, std::string_view name) {
    for (const std::string& line : split_text(header_lines, "\r\n")) {
        const std::string line_name = header_name(line);
        const bool same =
            line_name.size() == name.size() &&
            std::equal(name.begin(), name.end(), line_name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            });
        if (same) {
            return header_value(line);
        }
    }
    return std::nullopt;
}

std::optional<int> phase_timeout_seconds(int timeout_seconds) {
    if (timeout_seconds == -1) {
        return std::nullopt;
    }
    // Examples: -1 gives nothing; 0 or -5 gives 15; 30 gives 30.
    return timeout_seconds >= 1 ? timeout_seconds : kDefaultPhaseTimeoutSeconds;
}

WebResult web_request(const WebRequest& request) {
    const std::string& url = request.url;
    int method = request.method;
    if (method < 0 || method >= static_cast<int>(kMethodNames.size())) {
        method = kMethodGet;
    }
    // The handle is used on its own for the whole exchange, so a caller-given session must not be
    // in use elsewhere at the same time.
    WebSession& session = request.session != nullptr ? *request.session : thread_session();
    auto* curl = static_cast<CURL*>(session.handle());
    WebResult result;
    if (curl == nullptr) {
        result.error = "no libcurl handle";
        return result;
    }
    // Clears every option left from the previous exchange but keeps the connection cache, so every
    // option below starts from libcurl's defaults.
    curl_easy_reset(curl);

    ResponseParts response;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Limits both the first address and every redirect target to http and https.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Keeps libcurl from using signals, which it needs when several threads run exchanges.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    // The service's own https addresses are verified (app/endpoints.h); other
    // hosts are taken as they are.
    const bool verify = url.starts_with("https://") && is_service_address(url);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    const std::string certificate_file = verify ? service_certificate_file() : std::string();
    if (!certificate_file.empty()) {
        // The system's certificates stay trusted through libcurl's CA folder.
        curl_easy_setopt(curl, CURLOPT_CAINFO, certificate_file.c_str());
    }
    // libcurl writes into this stack buffer during perform; the option is cleared again before the
    // buffer goes out of scope.
    char error_text[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    // An empty proxy also keeps proxy settings from the environment out.
    curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());
    // Lets libcurl refuse early when a Content-Length announces more than the cap; collect_body
    // catches bodies of unknown length.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxResponseBodyBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.header_lines);
    // The progress check also ends the exchange once exchanges are cancelled.
    ProgressWatch watch;
    watch.limit = std::chrono::steady_clock::duration::max();
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, give_up_without_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    std::chrono::milliseconds exchange_limit(exchange_time_limit_ms.load());
    // Example: timeout_seconds 0 gives a 15 s phase and an overall limit of max(60000 ms, 15 s) =
    // 60000 ms, while 90 gives 90000 ms. With -1, only the overall limit applies.
    if (const std::optional<int> phase = phase_timeout_seconds(request.timeout_seconds)) {
        exchange_limit = std::max<std::chrono::milliseconds>(exchange_limit, std::chrono::seconds(*phase));
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(*phase));
        watch.limit = std::chrono::seconds(*phase);
    }
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(exchange_limit.count()));

    // Proxy credentials go to the proxy only, never on to the server.
    HeaderList proxy_headers;
    proxy_headers.suppress("Proxy-Connection");
    if (!request.proxy.empty() && !request.proxy_user.empty() && request.proxy_auth_mode == 1) {
        proxy_headers.set("Proxy-Authorization",
                          "Basic " + base64_encode(request.proxy_user + ":" + request.proxy_password));
    }
    // Keeps HTTPHEADER lines away from the proxy and PROXYHEADER lines away from the server.
    curl_easy_setopt(curl, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
    curl_easy_setopt(curl, CURLOPT_PROXYHEADER, proxy_headers.get());

    HeaderList request_headers;
    // The Cookie line goes first; an empty cookies text is still sent, as an empty header.
    if (request.cookies) {
        request_headers.set("Cookie", *request.cookies);
    }
    for (const std::string& line : split_text(complete_headers(request.headers, url, method), "\r\n")) {
        const std::string name = header_name(line);
        if (!name.empty()) {
            request_headers.set(name, header_value(line));
        }
    }
    // Unless the caller supplied them, libcurl's own Expect and form Content-Type lines are
    // removed; a POST still gets its default Content-Type from complete_headers.
    for (const char* own : {"Expect", "Content-Type"}) {
        if (!request_headers.has(own)) {
            request_headers.suppress(own);
        }
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request_headers.get());

    const std::string& body = request.body;
    // Copied into a std::string so the comparison below is a text comparison, and so c_str() stays
    // valid until perform has run.
    const std::string method_name = kMethodNames[static_cast<std::size_t>(method)];
    if (method == kMethodHead) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        // POST and PUT always send a body, even an empty one; other methods send one only when it
        // is non-empty. The explicit size lets zero bytes inside the body count, and request.body
        // must outlive perform because libcurl does not copy it here.
        const bool sends_body = !body.empty() || method == kMethodPost || method == kMethodPut;
        if (sends_body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        } else {
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        }
        // A POST or GET is left to libcurl, which turns a redirected POST into a GET.
        if (method_name != (sends_body ? "POST" : "GET")) {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name.c_str());
        }
    }

    // An address that is not http or https, or a cancelled state, fails at once without a
    // connection attempt.
    const CURLcode outcome = !is_web_address(url)         ? CURLE_URL_MALFORMAT
                             : exchanges_cancelled.load() ? CURLE_ABORTED_BY_CALLBACK
                                                          : curl_easy_perform(curl);
    if (outcome == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        result.status = static_cast<int>(status);
        result.headers = join_lines(response.header_lines);
        result.body = std::move(response.body);
        result.cookies = cookies_from_header_lines(response.header_lines);
    } else {
        // The error buffer's message is preferred because it is more specific; the generic text
        // for the code fills in when the buffer is empty.
        result.error = error_text[0] != '\0' ? error_text : curl_easy_strerror(outcome);
    }
    if (outcome == CURLE_PEER_FAILED_VERIFICATION || outcome == CURLE_SSL_CACERT_BADFILE) {
        std::fprintf(stderr, "vellora: the certificate of %s was refused: %s\n", url.c_str(), result.error.c_str());
    }
    // These options point into this frame's buffer and header lists, which die at return; clearing
    // them leaves no stale pointers in the handle.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_PROXYHEADER, nullptr);
    // This merge also runs after a failure, when result.cookies is empty, so the result then holds
    // the sent cookies.
    if (request.merge_cookies && request.cookies) {
        result.cookies = merge_cookie_texts(*request.cookies, result.cookies);
    }
    return result;
}

// Example: sent "a=1; b=2" and received "a=3; c=deleted" give [a=3, c=deleted, b=2]. Dropping the
// deleted item leaves "a=3; b=2".
std::string merge_cookie_texts(std::string_view sent, std::string_view received) {
    TextList merged = split_text(without_spaces(received), ";");
    for (const std::string& old_item : split_text(without_spaces(sent), ";")) {
        const std::string name = cookie_name(old_item);
        const bool renewed = std::any_of(merged.begin(), merged.end(),
                                         [&name](const std::string& item) { return cookie_name(item) == name; });
        if (!renewed) {
            merged.push_back(old_item);
        }
    }
    std::string result;
    for (const std::string& item : merged) {
        if (!item.ends_with("=deleted")) {
            result += item + "; ";
        }
    }
    return remove_duplicate_items(drop_list_end(std::move(result)), "; ");
}

std::string remove_duplicate_items(std::string_view text, std::string_view separator) {
    std::unordered_set<std::string> seen;
    std::string result;
    bool first = true;
    for (std::string& item : split_text(text, separator)) {
        // insert reports false for an item already seen, so only each first occurrence is kept.
        // Example: "x; y; x" with "; " gives "x; y".
        if (!seen.insert(item).second) {
            continue;
        }
        if (!first) {
            result += separator;
        }
        result += item;
        first = false;
    }
    return result;
}

std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    // Each group of three input bytes becomes four characters. In a final short group, the missing
    // bytes are read as zero.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t available = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            group = (group << 8) | (k < available ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n available bytes yield n+1 real characters, and the rest of the four become "=".
            // Example: "ab" is 0x616200, which gives "YWI=".
            encoded.push_back(k <= available ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return encoded;
}

} // namespace vellora
