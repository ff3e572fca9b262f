// The exchange-rate pages of a shop network without internet: the service
// fetches the bank's quotation pages on behalf of every Vellora in the shop.
//
//     RatesRelay relay("http://srh.bankofchina.com");
//     std::string page = relay.page("1326");   // the euro page, or "" when never reached
//
// The page passed on is the service's own: the relay reads the rows of the
// bank's quotation table (currency, five prices, publication time) and writes
// them into a page of its own (quotation_page in protocol.h), so nothing else
// of the bank's answer, markup or script, reaches a browser.
//
// Each currency's page is fetched from the upstream at most once per refresh
// interval (10 minutes by default); a page that cannot be fetched leaves the
// last good one in place. A relay that has never reached the upstream answers
// an empty page, which Vellora shows as its "must be online" message.
#pragma once

#include "protocol/protocol.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

// The quotation rows of a page of the bank: each table row whose first cell
// is a currency's name and whose next cells, at least up to the spot selling
// price, are prices (a decimal number, or empty), with its publication time
// when the seventh cell holds one. Every other row, and everything outside the cells, is left out.
std::vector<QuotationRow> bank_quotation_rows(std::string_view page);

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
