// The exchange-rate feed: the spot exchange selling rates of the euro, the US
// dollar, the Hong Kong dollar and the Swiss franc, read once per run from the
// bank's quotation pages (quotation_base_address(), app/endpoints.h) and
// written into the four rate boxes of MainWindow.
//
// The work is split so that the core never touches a widget:
// - rate_from_page and rate_time_caption are pure and tested on page texts;
// - fetch_exchange_rates does the four GETs through platform().http_get and
//   hands every result to an ExchangeRateSink that the UI fills.
//
// MainWindow::start_exchange_rate_worker (lookup/ui/main_window.cpp) fills the sink:
// set_rate and set_time_caption queue their writes on the GUI thread
// (call_on_gui_thread, guarded by a QPointer to the window), the message goes
// through show_message_on_gui_thread_and_wait, and the routine runs as a job
// of worker_pool (workers/async_task.h).
#pragma once

#include "platform/platform.h"
#include "text/text_util.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

// The currencies in the order the feed reads them; a currency's index is its
// place here (0 euro, 1 US dollar, 2 Hong Kong dollar, 3 Swiss franc).
struct RateCurrency {
    std::string_view pjname_code; // the page's currency code
    std::string_view row_marker;  // the cell that starts the currency's row (UTF-8, as on the page)
    std::string_view box_name;    // the MainWindow edit box that shows the rate
};
inline constexpr std::array<RateCurrency, 4> kRateCurrencies = {{
    {"1326", "<td>欧元</td>", "编辑框_欧元汇率"},
    {"1316", "<td>美元</td>", "编辑框_美元汇率"},
    {"1315", "<td>港币</td>", "编辑框_港币汇率"},
    {"1317", "<td>瑞士法郎</td>", "编辑框_瑞郎汇率"},
}};
inline constexpr int kEuroRate = 0;

// Shown when the euro page cannot be read.
inline constexpr const char* kNoConnectionMessage = "如果要获取实时汇率，必须联网！";

// Follows the time caption when the rates shown are the last ones kept.
inline constexpr const char* kCachedRatesMark = "（缓存）";

// The quotation page address of one currency code.
std::string quotation_page_address(std::string_view pjname_code);

// The rate box text for one quotation page: the first <td> cell of the fourth
// line (lines split at CR LF) behind the row marker, the first of them being
// the rest of the marker's line, read as a decimal number (0 when it holds
// none), divided by 100 and written as "%.13g" ("781.23" gives "7.8123").
// Nothing (the box stays as it is) when the marker is missing, fewer than four
// lines follow it or the line holds no cell.
std::optional<std::string> rate_from_page(std::string_view page, std::string_view row_marker);

// The caption of 标签_汇率时间: the date-and-time text without the year
// ("3月7日9时5分" at 09:05:00 on 7 March), at most 55 GBK bytes.
std::string rate_time_caption(const LocalDateTime& when);

// Where fetch_exchange_rates reports. Every callback is called on the worker
// thread; an unset callback is skipped.
struct ExchangeRateSink {
    // A rate for the box of kRateCurrencies[currency]. Post the write to the GUI thread.
    std::function<void(int currency, const std::string& rate)> set_rate;
    // The euro page was empty: show the message (OK button, no icon, default
    // title) on the GUI thread and return only when it was closed.
    std::function<void(const std::string& text)> show_message_and_wait;
    // Called last, whatever happened: the new caption of 标签_汇率时间.
    std::function<void(const std::string& caption)> set_time_caption;
};

// The worker routine: reads the four quotation pages one after another with
// platform().http_get and reports to the sink. An empty euro page gives the
// one message; other empty pages are skipped silently; a page that yields no
// rate leaves its box alone. Every page that yields a rate is kept in the
// offline cache; a page that cannot be read is replaced by the kept one, and
// the caption then shows when the oldest kept page used was received,
// followed by kCachedRatesMark. Blocks for the four GETs (and the message).
void fetch_exchange_rates(const ExchangeRateSink& sink);

// Shows a message box (default title, no icon, no owner) on the GUI thread
// and returns when it was closed. On the GUI thread it shows the box directly;
// when the task is dropped unrun (context gone, no application) it returns then.
void show_message_on_gui_thread_and_wait(const QPointer<QObject>& context, const std::string& text);

} // namespace vellora
