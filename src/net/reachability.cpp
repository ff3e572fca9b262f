/*
 * Remembers, per origin, when an exchange last got no answer, so that callers can skip that host
 * for kUnreachableFor. A single static instance serves the program, and every member locks mutex_.
 */
#include "net/reachability.h"

#include <cctype>

namespace vellora {

ReachabilityMemory::ReachabilityMemory(Clock clock) : clock_(std::move(clock)) {}

std::chrono::steady_clock::time_point ReachabilityMemory::now() const {
    // An empty clock falls back to the steady clock.
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

void ReachabilityMemory::note_no_answer(const std::string& origin) {
    // The time is read before the lock is taken, so the clock call runs outside it.
    const auto at = now();
    std::lock_guard lock(mutex_);
    failed_at_[origin] = at;
}

void ReachabilityMemory::note_answer(const std::string& origin) {
    std::lock_guard lock(mutex_);
    failed_at_.erase(origin);
}

bool ReachabilityMemory::recently_unreachable(const std::string& origin) const {
    const auto at = now();
    std::lock_guard lock(mutex_);
    const auto found = failed_at_.find(origin);
    // The comparison is strict: exactly kUnreachableFor after the failure, the origin counts as
    // reachable again.
    return found != failed_at_.end() && at - found->second < kUnreachableFor;
}

ReachabilityMemory& reachability_memory() {
    static ReachabilityMemory memory;
    return memory;
}

std::string address_origin(std::string_view address) {
    const std::size_t scheme_end = address.find("//");
    std::size_t end = address.size();
    if (scheme_end != std::string_view::npos) {
        const std::size_t path = address.find_first_of("/?#", scheme_end + 2);
        if (path != std::string_view::npos) {
            end = path;
        }
    }
    std::string origin(address.substr(0, end));
    for (char& c : origin) {
        // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return origin;
}

} // namespace vellora
