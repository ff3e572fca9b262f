// The "unreachable" memory: after an exchange with a host that got no answer
// at all, requests to that host go straight to the offline cache for the next
// 30 seconds instead of each waiting for a time-out. Any answer from the host
// (even an error page) clears it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace vellora {

inline constexpr std::chrono::seconds kUnreachableFor{30};

class ReachabilityMemory {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // clock: the time source (the steady clock when empty); tests pass their own.
    explicit ReachabilityMemory(Clock clock = {});

    void note_no_answer(const std::string& origin);
    void note_answer(const std::string& origin);
    // True within kUnreachableFor of the last exchange with origin that got no answer.
    bool recently_unreachable(const std::string& origin) const;

private:
    std::chrono::steady_clock::time_point now() const;

    Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> failed_at_;
};

// The program's memory, shared by every thread.
ReachabilityMemory& reachability_memory();

// The scheme, host and port of an address ("http://127.0.0.1:18080" for
// "http://127.0.0.1:18080/index/api"), lower-cased; the whole text when it has
// no "//".
std::string address_origin(std::string_view address);

} // namespace vellora
