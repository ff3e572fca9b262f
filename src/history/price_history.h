// Guide-price history of a model, as the catalogue service's public history
// endpoint gives it (GET <catalogue>/api/models/<型号>/history, changes oldest
// first), and the texts Vellora shows about it: one line per change with its
// date and percentage, and the tooltip of a guide-price label whose price
// changed lately.
#pragma once

#include "net/cached_get.h"
#include "text/text_util.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// The four guide-price fields, in the order of the labels and the chart.
inline constexpr std::array<std::string_view, 4> kGuidePriceFields = {"人民币", "欧元", "港币", "美元"};
// A change older than this many days gives its label no tooltip.
inline constexpr int kRecentChangeDays = 90;

struct PriceChange {
    LocalDateTime time; // as the service wrote it, in its own local time
    std::string field;
    std::string old_value;
    std::string new_value;
};

struct PriceHistory {
    std::string model;
    std::vector<PriceChange> changes; // oldest first
};

// The history address of a model, the model percent-encoded as one path segment.
std::string price_history_address(const std::string& model);

// Reads the model's history through the offline cache (the cache stands in
// only when the service gives no answer at all).
FetchedBody fetch_price_history_body(const std::string& model);

// "2026-10-01T09:30:00+08:00" (seconds and offset optional) as a local time;
// nothing when the text does not start with a date.
std::optional<LocalDateTime> parse_history_time(std::string_view text);

// "2026年10月1日 上调 4.8%（原 12500）": the date, the direction and the
// change in percent with one decimal, and the old price. Without an old price
// to divide by: "2026年10月1日 定为 13100".
std::string price_change_text(const PriceChange& change);

// The tooltip of the guide-price label of field: the changes of that field
// within kRecentChangeDays before today, newest first, one a line; "" when
// there are none.
std::string recent_change_tooltip(const PriceHistory& history, std::string_view field, const LocalDateTime& today);

// The ticks of a price axis over the values low to high: a round step (1, 2
// or 5 times a power of ten) of at least a fifth of the range, and the range
// widened to whole steps (so five or six parts), every tick a round number.
// A range of one value is widened around it.
struct ValueTicks {
    double from = 0;
    double to = 1;
    double step = 1;
};
ValueTicks round_value_ticks(double low, double high);

// The ticks of a time axis over span_days days from a first date: a tick every
// step_days whole days, steps of them (at most five), reaching the span, so
// that no two ticks fall on the same date.
struct DayTicks {
    int step_days = 1;
    int steps = 1;
};
DayTicks whole_day_ticks(int span_days);

} // namespace vellora
