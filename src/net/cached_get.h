// Reading through the offline cache: a typed answer that says whether the body
// came from the service, from the cache (and when it was received) or from
// nowhere. The cache is used only when the host gave no answer at all (or is
// remembered as unreachable); an answer, even one that is an error or says
// "not found", is what the caller gets.
#pragma once

#include "net/offline_cache.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellora {

struct FetchedBody {
    enum class Source {
        service, // the host answered (body may be empty)
        cache,   // no answer; the last kept body
        none,    // no answer and nothing kept
    };
    Source source = Source::none;
    std::string body;
    // When the kept body was received; meaningful for Source::cache only.
    LocalDateTime received;

    bool from_cache() const { return source == Source::cache; }
};

// Starts the status-bar text of data shown from the cache.
inline constexpr const char* kOfflineDataLabel = "离线数据：";

// The status-bar text for the data shown: kOfflineDataLabel followed by the
// date-and-time text of when it was received, or "" when it came from the service.
std::string offline_data_text(const std::optional<LocalDateTime>& received);

// A plain GET of url (web_request's defaults). A non-empty body answered with
// a success status is kept under (kind, url) with the time of platform().now(),
// when worth_keeping (if given) says so. When the host does not answer, or did
// not answer within the last 30 seconds, the kept body is returned instead,
// without waiting on the network.
FetchedBody cached_get(CacheKind kind, const std::string& url, bool (*worth_keeping)(std::string_view) = nullptr);

// The cache side of a fetch: the kept body under (kind, key), or Source::none.
FetchedBody from_offline_cache(CacheKind kind, const std::string& key);

} // namespace vellora
