/*
 * Fetches a URL with a GET and falls back to the offline cache: an origin remembered as
 * unreachable is not asked at all, each request notes whether its origin answered, and a
 * successful answer worth keeping is stored for later offline use.
 */
#include "cache/cached_get.h"

#include "cache/reachability.h"
#include "net/web_request.h"
#include "platform/platform.h"

namespace vellora {

// An empty string when there is no time; otherwise the offline label followed by the time.
std::string offline_data_text(const std::optional<LocalDateTime>& received) {
    return received ? kOfflineDataLabel + date_time_text(*received) : std::string();
}

FetchedBody from_offline_cache(CacheKind kind, const std::string& key) {
    FetchedBody fetched;
    if (std::optional<CachedEntry> entry = offline_cache()->find(kind, key)) {
        fetched.source = FetchedBody::Source::cache;
        fetched.body = std::move(entry->body);
        fetched.received = entry->received;
    }
    return fetched;
}

FetchedBody cached_get(CacheKind kind, const std::string& url, bool (*worth_keeping)(std::string_view)) {
    const std::string origin = address_origin(url);
    if (reachability_memory().recently_unreachable(origin)) {
        return from_offline_cache(kind, url);
    }
    int status = 0;
    std::string body = web_request(url, kMethodGet, "", std::nullopt, nullptr, "", nullptr, &status);
    // Status 0 means nothing answered, so the origin is noted as unreachable and the kept answer
    // is served instead.
    if (status == 0) {
        reachability_memory().note_no_answer(origin);
        return from_offline_cache(kind, url);
    }
    reachability_memory().note_answer(origin);
    // Only a 2xx answer with text, accepted by worth_keeping or with none given, is stored; an
    // error page still returns as the service's answer.
    if (status >= 200 && status < 300 && !body.empty() && (worth_keeping == nullptr || worth_keeping(body))) {
        offline_cache()->store(kind, url, body, platform().now());
    }
    FetchedBody fetched;
    fetched.source = FetchedBody::Source::service;
    fetched.body = std::move(body);
    return fetched;
}

} // namespace vellora
