/*
 * Reads the four spot selling rates from the bank's quotation pages, turns each page into a rate
 * box text and reports it through the sink callbacks, falling back to the offline cache when a
 * page comes back empty. fetch_exchange_rates builds each address with quotation_page_address,
 * extracts the rate with rate_from_page and builds the caption with rate_time_caption. The message
 * helper lets the worker thread block until the user closes a box shown on the GUI thread.
 */
#include "rates/exchange_rates.h"

#include "app/endpoints.h"
#include "net/cached_get.h"
#include "net/text_extract.h"
#include "pricing/decimal_scan.h"
#include "text/gbk.h"
#include "workers/async_task.h"

#include <future>
#include <memory>

namespace vellora {

namespace {

constexpr std::string_view kQuotationPath =
    "/search/whpj/search.jsp?erectDate=&nothing=%E8%AF%B7%E8%BE%93%E5%85%A5%E5%85%B3%E9%94%AE%E5%AD%97&pjname=";
constexpr std::size_t kMaxCaptionBytes = 55;

} // namespace

std::string quotation_page_address(std::string_view pjname_code) {
    return quotation_base_address() + std::string(kQuotationPath) + std::string(pjname_code);
}

std::optional<std::string> rate_from_page(std::string_view page, std::string_view row_marker) {
    const std::size_t marker = page.find(row_marker);
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    // lines[0] is the rest of the marker's own line, so lines[3] is the third full line below it.
    const TextList lines = split_text(page.substr(marker + row_marker.size()), "\r\n");
    if (lines.size() < 4) {
        return std::nullopt;
    }
    const TextList cells = texts_between(lines[3], "<td>", "</td>", 1);
    if (cells.empty()) {
        return std::nullopt;
    }
    return format_double(read_leading_decimal(cells.front()) / 100.0);
}

std::string rate_time_caption(const LocalDateTime& when) {
    const std::string text = date_time_text(when);
    constexpr std::string_view kYear = "年";
    // Everything up to and including the first 年 is dropped; a text without 年 is kept whole, then
    // cut to whole characters within 55 GBK bytes.
    const std::size_t year_end = text.find(kYear);
    const std::string_view without_year =
        year_end == std::string::npos ? std::string_view(text) : std::string_view(text).substr(year_end + kYear.size());
    return gbk_prefix(without_year, kMaxCaptionBytes);
}

void fetch_exchange_rates(const ExchangeRateSink& sink) {
    // The receive time of the oldest kept page that stood in for a failed one.
    std::optional<LocalDateTime> cached_since;
    for (std::size_t currency = 0; currency < kRateCurrencies.size(); ++currency) {
        const RateCurrency& entry = kRateCurrencies[currency];
        const std::string address = quotation_page_address(entry.pjname_code);
        std::string page = platform().http_get(address);
        std::optional<std::string> rate;
        if (!page.empty()) {
            rate = rate_from_page(page, entry.row_marker);
            if (rate) {
                // Only a page that yielded a rate is kept, so a page without the expected row
                // never replaces a cached one.
                offline_cache()->store(CacheKind::rate_page, address, page, platform().now());
            }
        } else {
            // The message comes before the cache lookup and blocks this worker until it is closed;
            // the other currencies are fetched only afterwards.
            if (currency == kEuroRate && sink.show_message_and_wait) {
                sink.show_message_and_wait(kNoConnectionMessage);
            }
            FetchedBody kept = from_offline_cache(CacheKind::rate_page, address);
            if (kept.from_cache()) {
                rate = rate_from_page(kept.body, entry.row_marker);
                // Keeps the earliest receive time, so the caption never shows the cached rates as
                // newer than the oldest of them.
                if (!cached_since || kept.received < *cached_since) {
                    cached_since = kept.received;
                }
            }
        }
        if (rate && sink.set_rate) {
            sink.set_rate(static_cast<int>(currency), *rate);
        }
    }
    if (sink.set_time_caption) {
        sink.set_time_caption(cached_since ? rate_time_caption(*cached_since) + kCachedRatesMark
                                           : rate_time_caption(platform().now()));
    }
}

void show_message_on_gui_thread_and_wait(const QPointer<QObject>& context, const std::string& text) {
    // Waiting here for a task queued to this same thread would never end, so the box is shown
    // directly.
    if (on_gui_thread()) {
        show_message(nullptr, text);
        return;
    }
    // Only the task holds the promise: a task dropped unrun breaks it, which
    // also ends the wait.
    auto closed = std::make_shared<std::promise<void>>();
    std::future<void> done = closed->get_future();
    call_on_gui_thread(context, [text, closed = std::move(closed)] {
        show_message(nullptr, text);
        closed->set_value();
    });
    done.wait();
}

} // namespace vellora
