/*
 * Serves each currency's quotation page from a cache with one entry per code, which page() refills
 * through fetch() once the refresh interval has passed. page() checks the code, then finds or
 * creates the code's Entry under the map lock. It then holds only that Entry's lock for the
 * freshness check and the fetch, so different currencies can fetch at the same time. fetch()
 * streams the body with a size cap and returns nothing on any failure, which leaves the cached
 * page untouched.
 */
#include "rates_relay.h"

#include <httplib.h>

#include <optional>

namespace vellora::service {

namespace {

// The bank's page address, as Vellora asks for it.
constexpr const char* quotation_target =
    "/search/whpj/search.jsp?erectDate=&nothing=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E5%AD%97&pjname=";
// A quotation page is a few tens of kilobytes; anything far larger is not one.
constexpr std::size_t max_page_bytes = 4 << 20;
constexpr std::size_t max_code_length = 8;
// The bank quotes a few dozen currencies; requests for more codes than this
// are not relayed, so nobody can make the service fetch without end.
constexpr std::size_t max_currencies = 64;
constexpr time_t connect_timeout_seconds = 10;
constexpr time_t read_timeout_seconds = 20;

// Accepts only 1 to 8 ASCII digits: "1326" passes, while "", "13a6" or a nine-digit code fail.
bool currency_code(std::string_view pjname) {
    if (pjname.empty() || pjname.size() > max_code_length) {
        return false;
    }
    for (const char c : pjname) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

// One cached currency: the mutex serialises its refreshes, page stays empty until a fetch first
// succeeds, and fetched_at is unset until the first attempt.
struct RatesRelay::Entry {
    std::mutex mutex;
    std::string page;
    std::optional<std::chrono::steady_clock::time_point> fetched_at;
};

RatesRelay::RatesRelay(std::string upstream, std::chrono::seconds refresh, LogSink log)
    : upstream_(std::move(upstream)), refresh_(refresh), log_(std::move(log)) {
    while (!upstream_.empty() && upstream_.back() == '/') {
        upstream_.pop_back();
    }
}

RatesRelay::~RatesRelay() = default;

bool RatesRelay::valid(std::string& error) const {
    std::string_view rest;
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (std::string_view(upstream_).starts_with(scheme)) {
            rest = std::string_view(upstream_).substr(scheme.size());
        }
    }
    // rest stays empty when neither scheme matched or nothing follows it; a '/', '?' or '#' after
    // the scheme means a path, query or fragment, which is refused.
    if (rest.empty() || rest.find_first_of("/?#") != std::string_view::npos || !httplib::Client(upstream_).is_valid()) {
        error = "the rates upstream must be an address like http://host or http://host:port, not \"" + upstream_ + "\"";
        return false;
    }
    return true;
}

std::optional<std::string> RatesRelay::fetch(const std::string& pjname) const {
    httplib::Client client(upstream_);
    client.set_connection_timeout(connect_timeout_seconds);
    client.set_read_timeout(read_timeout_seconds);
    client.set_follow_location(true);
    std::string body;
    bool too_large = false;
    const httplib::Result result =
        client.Get(quotation_target + pjname, [&body, &too_large](const char* data, std::size_t length) {
            too_large = body.size() + length > max_page_bytes;
            if (!too_large) {
                body.append(data, length);
            }
            return !too_large;
        });
    std::string problem;
    if (too_large) {
        problem = "the page is larger than " + std::to_string(max_page_bytes) + " bytes";
    } else if (!result) {
        problem = httplib::to_string(result.error()) + " error";
    } else if (result->status != 200) {
        problem = "status " + std::to_string(result->status);
    } else if (body.find("</td>") == std::string::npos) {
        problem = "the answer holds no quotation table";
    }
    if (!problem.empty()) {
        if (log_) {
            log_("rates: cannot read page " + pjname + " from " + upstream_ + ": " + problem);
        }
        return std::nullopt;
    }
    return body;
}

std::string RatesRelay::page(std::string_view pjname) {
    if (!currency_code(pjname)) {
        return std::string();
    }
    Entry* entry = nullptr;
    {
        std::lock_guard lock(entries_mutex_);
        auto hit = entries_.find(pjname);
        if (hit == entries_.end()) {
            // A new code beyond max_currencies gets an empty page and no entry, which caps memory
            // and the number of upstream pages.
            if (entries_.size() >= max_currencies) {
                return std::string();
            }
            hit = entries_.emplace(std::string(pjname), std::make_unique<Entry>()).first;
        }
        // The pointer stays usable after the map lock is released because entries are never erased
        // here and unique_ptr keeps each Entry at one address.
        entry = hit->second.get();
    }
    // Requests for one currency wait for a fetch under way and then share its page.
    std::lock_guard lock(entry->mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!entry->fetched_at || now - *entry->fetched_at >= refresh_) {
        // Stamped before fetching, so a failed fetch is not retried until refresh_ has passed, and
        // callers waiting on the entry lock find the entry fresh.
        entry->fetched_at = now;
        if (std::optional<std::string> fresh = fetch(std::string(pjname))) {
            entry->page = std::move(*fresh);
        }
    }
    return entry->page;
}

} // namespace vellora::service
