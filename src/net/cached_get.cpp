/*
 * Fetches an address through the reachability memory and the offline cache, and returns a
 * FetchedBody that records where its body came from. The cache is keyed by the full url, and
 * reachability by the url's origin.
 */
#include "net/cached_get.h"

#include "net/reachability.h"
#include "net/web_request.h"
#include "platform/platform.h"

namespace vellora {

std::string offline_data_text(const std::optional<LocalDateTime>& received) {
    // With no time the result is ""; with a time it is kOfflineDataLabel followed by
    // date_time_text of that time.
    return received ? kOfflineDataLabel + date_time_text(*received) : std::string();
}

FetchedBody from_offline_cache(CacheKind kind, const std::string& key) {
    FetchedBody fetched;
    // When there is no entry, fetched keeps Source::none, an empty body and a default received
    // time.
    if (std::optional<CachedEntry> entry = offline_cache()->find(kind, key)) {
        fetched.source = FetchedBody::Source::cache;
        fetched.body = std::move(entry->body);
        fetched.received = entry->received;
    }
    return fetched;
}

FetchedBody cached_get(CacheKind kind, const std::string& url, bool (*worth_keeping)(std::string_view)) {
    const std::string origin = address_origin(url);
    // While the origin is remembered as unreachable, the network is not tried at all.
    if (reachability_memory().recently_unreachable(origin)) {
        return from_offline_cache(kind, url);
    }
    WebResult answer = web_request({.url = url});
    // Only a missing answer falls back to the cache. Any answered status, even an error, goes on
    // to be returned below.
    if (!answer.answered()) {
        reachability_memory().note_no_answer(origin);
        return from_offline_cache(kind, url);
    }
    reachability_memory().note_answer(origin);
    // Only a 2xx status with a non-empty body that passes worth_keeping (when given) is stored.
    // Error pages are returned but never kept.
    if (answer.status >= 200 && answer.status < 300 && !answer.body.empty() &&
        (worth_keeping == nullptr || worth_keeping(answer.body))) {
        offline_cache()->store(kind, url, answer.body, platform().now());
    }
    // received stays default here, because it is only meaningful for cached bodies.
    FetchedBody fetched;
    fetched.source = FetchedBody::Source::service;
    fetched.body = std::move(answer.body);
    return fetched;
}

} // namespace vellora
