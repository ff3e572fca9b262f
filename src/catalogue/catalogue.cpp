#include "catalogue/catalogue.h"

#include "app/endpoints.h"
#include "net/cached_get.h"
#include "net/reachability.h"
#include "net/text_extract.h"
#include "net/web_request.h"
#include "platform/platform.h"
#include "text/text_util.h"
#include "workers/async_task.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <tuple>
#include <utility>

namespace vellora {

namespace {

constexpr int kTries = 3;
// The field name 品牌 as the service escapes it, with the value's opening quote.
constexpr std::string_view kBrandStart = "\"\\u54c1\\u724c\":\"";
constexpr std::string_view kRecordStart = "{\"";
constexpr std::string_view kFieldSeparator = "\",\"";
constexpr std::string_view kNameValueSeparator = "\":\"";
constexpr const char* kInfoRecordId = "tarnwel";
// The answers' header that says how many connections one client may keep busy.
constexpr std::string_view kConnectionsHeader = "X-Catalogue-Connections";

// A request body: the members in the order the service's clients send them,
// UTF-8 kept; only quote, backslash and control characters are escaped.
std::string request_body(std::initializer_list<std::pair<const char*, std::string_view>> members) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    for (const auto& [name, value] : members) {
        body.emplace(name, value);
    }
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string brand_request(const std::string& model) {
    return request_body({{"from", "md"}, {"page", "1"}, {"pagesize", "10"}, {"model", model}, {"filed", "品牌"}});
}

std::string record_request(const std::string& brand, const std::string& model) {
    return request_body({{"from", brand}, {"page", "1"}, {"pagesize", "10"}, {"model", model}, {"filed", "*"}});
}

std::string info_request(const std::string& key) {
    return request_body({{"from", "info"}, {"page", "1"}, {"pagesize", "10"}, {"编号", kInfoRecordId}, {"filed", key}});
}

// What one request got: the answer's text ("" when nothing answered) and, when
// the text came from the offline cache, the time it was received.
struct Exchange {
    std::string text;
    std::optional<LocalDateTime> cached_at;
};

// What the service sent back to one POST: its text and HTTP status (0: no answer).
struct Reply {
    std::string text;
    int status = 0;
    bool answered() const { return status != 0; }
};

// Whether catalogue requests go straight to the offline cache: the service got
// no answer within the last 30 seconds. Decided once per lookup, so a lookup
// that meets a failing service still makes all its tries.
bool catalogue_remembered_unreachable() {
    return reachability_memory().recently_unreachable(address_origin(catalogue_base_address()));
}

std::string catalogue_url() {
    return catalogue_base_address() + kCataloguePath;
}

// The offline cache's key for a request.
std::string cache_key(const std::string& url, const std::string& body) {
    return url + "\n" + body;
}

// What the catalogue service's last answer said about parallel connections:
// the address origin it came from and the number (0: it said nothing).
struct ConnectionAllowance {
    std::mutex mutex;
    std::string origin;
    std::size_t connections = 0;
};

ConnectionAllowance& connection_allowance() {
    static ConnectionAllowance instance;
    return instance;
}

void note_connection_allowance(const std::string& url, const std::string& headers) {
    std::size_t connections = 0;
    if (const std::optional<std::string> value = response_header(headers, kConnectionsHeader)) {
        const char* end = value->data() + value->size();
        const auto [stop, error] = std::from_chars(value->data(), end, connections);
        if (error != std::errc() || stop != end) {
            connections = 0;
        }
    }
    ConnectionAllowance& allowance = connection_allowance();
    std::lock_guard lock(allowance.mutex);
    allowance.origin = address_origin(url);
    allowance.connections = connections;
}

// The answers' cache writes, done in order on one writer thread, so that no
// exchange waits for the offline cache: neither a batch run's prefetch
// worker, which goes on to its next request at once (and never queues behind
// another worker holding the cache), nor the GUI thread's helper. The writer
// is a job of worker_pool that starts with the first write and ends when none
// is left; a read of the cache first waits until the writes before it are done.
struct CacheWriter {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> writes;
    bool running = false;
};

CacheWriter& cache_writer() {
    static CacheWriter instance;
    return instance;
}

void write_kept_answers() {
    CacheWriter& writer = cache_writer();
    std::unique_lock lock(writer.mutex);
    while (!writer.writes.empty()) {
        std::function<void()> write = std::move(writer.writes.front());
        writer.writes.pop_front();
        lock.unlock();
        write();
        lock.lock();
    }
    writer.running = false;
    writer.idle.notify_all();
}

void keep_in_background(std::function<void()> write) {
    CacheWriter& writer = cache_writer();
    {
        std::lock_guard lock(writer.mutex);
        writer.writes.push_back(std::move(write));
        if (writer.running) {
            return;
        }
        writer.running = true;
    }
    worker_pool().start(write_kept_answers);
}

void wait_for_kept_answers() {
    CacheWriter& writer = cache_writer();
    std::unique_lock lock(writer.mutex);
    writer.idle.wait(lock, [&writer] { return !writer.running; });
}

// The one place every catalogue exchange passes: one POST of body, run where
// it is called. What the answer says about parallel connections is noted. A
// successful answer with text is kept in the offline cache by the cache
// writer, so the caller has the answer before the write is done.
Reply post_catalogue(const std::string& url, const std::string& body) {
    WebResult answer =
        web_request({.url = url, .method = kMethodPost, .body = body, .headers = "Content-Type: application/json"});
    Reply reply{std::move(answer.body), answer.status};
    if (reply.answered()) {
        note_connection_allowance(url, answer.headers);
    }
    if (reply.status >= 200 && reply.status < 300 && !reply.text.empty()) {
        // Everything the write needs is taken now: the write may run after
        // the platform that asked for it is gone.
        keep_in_background(
            [cache = offline_cache(), key = cache_key(url, body), text = reply.text, received = platform().now()] {
                cache->store(CacheKind::catalogue_answer, key, text, received);
            });
    }
    return reply;
}

// Posts body, off the GUI thread, up to `tries` more times while the answer is
// empty, passing the caller's event point before each try when there is one.
Reply retry_catalogue(const std::string& url, const std::string& body, int tries, const EventPoint& event_point,
                      Reply reply) {
    for (int attempt = 0; attempt < tries && reply.text.empty(); ++attempt) {
        if (event_point) {
            event_point();
        }
        reply = run_and_wait([url, body] { return post_catalogue(url, body); });
    }
    return reply;
}

// The outcome of a request's tries: an answer, even an empty one or an error
// page, is what the caller gets. When the last try got no answer at all, or
// the tries were skipped because the service is remembered as unreachable,
// the kept answer stands in for it, with its time.
Exchange settle_catalogue(const std::string& url, const std::string& body, std::optional<Reply> reply) {
    const std::string origin = address_origin(url);
    if (reply) {
        if (reply->answered()) {
            reachability_memory().note_answer(origin);
            return {std::move(reply->text), std::nullopt};
        }
        reachability_memory().note_no_answer(origin);
    }
    return run_and_wait([key = cache_key(url, body)]() -> Exchange {
        wait_for_kept_answers();
        FetchedBody kept = from_offline_cache(CacheKind::catalogue_answer, key);
        if (!kept.from_cache()) {
            return {};
        }
        return {std::move(kept.body), kept.received};
    });
}

// The one place single catalogue requests pass: body posted up to kTries
// times until the answer is not empty (each exchange off the GUI thread, the
// event point first), then settled as above; offline skips the tries.
Exchange ask_catalogue(const std::string& body, const EventPoint& event_point, bool offline) {
    const std::string url = catalogue_url();
    std::optional<Reply> reply;
    if (!offline) {
        reply = retry_catalogue(url, body, kTries, event_point, Reply{});
    }
    return settle_catalogue(url, body, std::move(reply));
}

// The brand named in an answer of the model-to-brand table.
std::string brand_of(const std::string& brand_answer) {
    return decode_unicode_escapes(text_between(brand_answer, kBrandStart, "\"}"));
}

// Found when there is text; otherwise NotFound when every exchange got an
// answer (live or kept) and NoAnswer when one did not.
CatalogueAnswer typed_answer(bool answered, std::string text, std::optional<LocalDateTime> cached_at) {
    if (!text.empty()) {
        return {CatalogueStatus::Found, std::move(text), cached_at};
    }
    if (!answered) {
        return {};
    }
    return {CatalogueStatus::NotFound, std::string(), cached_at};
}

} // namespace

CatalogueAnswer fetch_record(const std::string& model, const EventPoint& event_point) {
    const bool offline = catalogue_remembered_unreachable();
    const std::string url = catalogue_url();
    const std::string brand_body = brand_request(model);
    std::optional<Reply> brand_reply;
    std::optional<Reply> record_reply;
    if (!offline) {
        // The usual lookup costs one trip off the GUI thread: the brand's first
        // try and, when it brings the brand, the record's tries run in one job.
        // Any further brand try comes back here to pass the event point first.
        if (event_point) {
            event_point();
        }
        std::tie(brand_reply, record_reply) = run_and_wait([url, brand_body, model] {
            Reply brand = post_catalogue(url, brand_body);
            std::optional<Reply> record;
            if (!brand.text.empty()) {
                record = retry_catalogue(url, record_request(brand_of(brand.text), model), kTries, {}, Reply{});
            }
            return std::pair{std::move(brand), std::move(record)};
        });
        brand_reply = retry_catalogue(url, brand_body, kTries - 1, event_point, std::move(*brand_reply));
    }
    const Exchange brand_answer = settle_catalogue(url, brand_body, std::move(brand_reply));
    const std::string record_body = record_request(brand_of(brand_answer.text), model);
    if (!offline && !record_reply) {
        record_reply = retry_catalogue(url, record_body, kTries, {}, Reply{});
    }
    const Exchange record_answer = settle_catalogue(url, record_body, std::move(record_reply));
    std::string record = decode_unicode_escapes(text_between(record_answer.text, kRecordStart, "}"));
    // Without a brand answer the record request went out without a brand: an
    // answer without a record then says nothing about the model.
    return typed_answer(!brand_answer.text.empty() && !record_answer.text.empty(), std::move(record),
                        record_answer.cached_at);
}

std::string catalogue_query(const std::string& model, const EventPoint& event_point) {
    return fetch_record(model, event_point).text;
}

std::size_t catalogue_connection_allowance() {
    const std::string origin = address_origin(catalogue_base_address());
    ConnectionAllowance& allowance = connection_allowance();
    std::lock_guard lock(allowance.mutex);
    return allowance.origin == origin ? allowance.connections : 0;
}

std::string record_field_value(std::string_view record, std::string_view name) {
    const TextList fields = split_text(record, kFieldSeparator);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        TextList parts = split_text(fields[i], kNameValueSeparator);
        if (parts.size() < 2 || parts[0] != name) {
            continue;
        }
        std::string& value = parts[1];
        const bool runs_to_record_end = i + 1 == fields.size() && parts.size() == 2;
        if (runs_to_record_end && value.ends_with('"')) {
            value.pop_back();
        }
        return value;
    }
    return std::string();
}

CatalogueAnswer fetch_info(const std::string& key, const EventPoint& event_point) {
    const Exchange answer = ask_catalogue(info_request(key), event_point, catalogue_remembered_unreachable());
    TextList pieces =
        split_text(decode_unicode_escapes(text_between(answer.text, kRecordStart, "\"}")), kNameValueSeparator);
    return typed_answer(!answer.text.empty(), pieces.size() >= 2 ? std::move(pieces[1]) : std::string(),
                        answer.cached_at);
}

std::string catalogue_info(const std::string& key, const EventPoint& event_point) {
    return fetch_info(key, event_point).text;
}

} // namespace vellora
