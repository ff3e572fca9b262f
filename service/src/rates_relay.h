// The exchange-rate pages of a shop network without internet: the service
// fetches the bank's quotation pages on behalf of every Vellora in the shop.
//
//     RatesRelay relay("http://srh.bankofchina.com");
//     std::string page = relay.page("1326");   // the euro page, or "" when never reached
//
// Each currency's page is fetched from the upstream at most once per refresh
// interval (10 minutes by default); a page that cannot be fetched leaves the
// last good one in place. A relay that has never reached the upstream answers
// an empty page, which Vellora shows as its "must be online" message.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::service {

class RatesRelay {
public:
    using LogSink = std::function<void(const std::string& line)>;

    static constexpr const char* default_upstream = "http://srh.bankofchina.com";
    static constexpr std::chrono::seconds default_refresh = std::chrono::minutes(10);

    // `upstream` is "http://host[:port]" (or https), without a path.
    explicit RatesRelay(std::string upstream, std::chrono::seconds refresh = default_refresh, LogSink log = {});
    ~RatesRelay();
    RatesRelay(const RatesRelay&) = delete;
    RatesRelay& operator=(const RatesRelay&) = delete;

    // False, with the reason, when the upstream address cannot be used.
    bool valid(std::string& error) const;

    // The quotation page of the currency code (1 to 8 digits), from the
    // upstream or the last good copy; empty when there is none or the code
    // is no currency code. Safe to call from several threads.
    std::string page(std::string_view pjname);

private:
    struct Entry;

    std::optional<std::string> fetch(const std::string& pjname) const;

    std::string upstream_;
    std::chrono::seconds refresh_;
    LogSink log_;
    std::mutex entries_mutex_;
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

} // namespace vellora::service
