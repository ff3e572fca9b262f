/*
 * Builds a model's history address, fetches it through the cache, reads the service's date-time
 * texts, and derives the change line, the label tooltip and the axis ticks from a PriceHistory.
 * Dates are compared as whole day numbers from days_from_civil, so the tooltip's age test ignores
 * the time of day. The tick helpers are plain arithmetic on a value range or a day span and keep
 * no state.
 */
#include "history/price_history.h"

#include "app/endpoints.h"
#include "pricing/read_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vellora {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long days_from_civil(int year, int month, int day) {
    // Years are counted from March, so a leap day falls at the end of a counted year; January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long year_of_era = year - era * 400;
    // Day of the March-based year: March 1 gives 0, January 1 gives (153*10+2)/5 = 306.
    const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the sum is 584388 + 135080 = 719468 (era 4, year of era 369, day of year
    // 306), so that date gives 0.
    return era * 146097 + day_of_era - 719468;
}

long day_number(const LocalDateTime& t) {
    return days_from_civil(t.year, t.month, t.day);
}

// Succeeds only when all digits characters from at form the number; reading two digits from "1-"
// fails because from_chars stops after the 1.
bool read_int(std::string_view text, std::size_t at, std::size_t digits, int& value) {
    if (at + digits > text.size()) {
        return false;
    }
    const char* begin = text.data() + at;
    const auto [end, error] = std::from_chars(begin, begin + digits, value);
    return error == std::errc() && end == begin + digits;
}

} // namespace

std::string price_history_address(const std::string& model) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string segment;
    for (const char c : model) {
        const auto byte = static_cast<unsigned char>(c);
        // Only unreserved URL characters pass through. Every other byte, each byte of a multi-byte
        // UTF-8 character included, becomes %XX, so a '/' in a model becomes %2F and cannot split
        // the path.
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            segment += c;
        } else {
            segment += '%';
            segment += kHex[byte >> 4];
            segment += kHex[byte & 0x0f];
        }
    }
    return catalogue_base_address() + "/api/models/" + segment + "/history";
}

FetchedBody fetch_price_history_body(const std::string& model) {
    return cached_get(CacheKind::price_history, price_history_address(model));
}

std::optional<LocalDateTime> parse_history_time(std::string_view text) {
    LocalDateTime t;
    // The date is required, and the day is only checked to lie in 1..31.
    if (!read_int(text, 0, 4, t.year) || text.size() < 10 || text[4] != '-' || !read_int(text, 5, 2, t.month) ||
        text[7] != '-' || !read_int(text, 8, 2, t.day) || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) {
        return std::nullopt;
    }
    // A time of day is read only after 'T' or a space. Anything after the seconds, such as an
    // offset, is ignored, so the time stays as the service wrote it.
    if (text.size() >= 16 && (text[10] == 'T' || text[10] == ' ') && read_int(text, 11, 2, t.hour) && text[13] == ':' &&
        read_int(text, 14, 2, t.minute)) {
        if (text.size() >= 19 && text[16] == ':') {
            read_int(text, 17, 2, t.second);
        }
    }
    return t;
}

std::string price_change_text(const PriceChange& change) {
    const std::string date = date_time_text({change.time.year, change.time.month, change.time.day, 0, 0, 0});
    const double before = read_number(change.old_value);
    const double after = read_number(change.new_value);
    // An old value read as zero or below gives no base for a percentage.
    if (before <= 0) {
        return date + " 定为 " + change.new_value;
    }
    char percent[32];
    // From 12500 to 13100: 600 / 12500 * 100 = 4.8, written as 上调 4.8%. The sign is dropped
    // because the word gives the direction, and an unchanged price reads 上调 0.0%.
    const double change_percent = (after - before) / before * 100.0;
    std::snprintf(percent, sizeof percent, "%.1f%%", change_percent < 0 ? -change_percent : change_percent);
    return date + (after < before ? " 下调 " : " 上调 ") + percent + "（原 " + change.old_value + "）";
}

std::string recent_change_tooltip(const PriceHistory& history, std::string_view field, const LocalDateTime& today) {
    const long today_number = day_number(today);
    std::string tooltip;
    // Walking the oldest-first list backwards puts the newest change first.
    for (auto change = history.changes.rbegin(); change != history.changes.rend(); ++change) {
        const long age = today_number - day_number(change->time);
        // Skips other fields, changes that keep the same text, changes dated after today, and
        // changes older than kRecentChangeDays whole days; a change exactly 90 days old still
        // counts.
        if (change->field != field || change->old_value == change->new_value || age < 0 || age > kRecentChangeDays) {
            continue;
        }
        tooltip += (tooltip.empty() ? "" : "\n") + price_change_text(*change);
    }
    return tooltip;
}

ValueTicks round_value_ticks(double low, double high) {
    constexpr int kMostParts = 5;
    if (high < low) {
        std::swap(low, high);
    }
    // A zero range would make rough 0 and its logarithm infinite. A single value of 0 widens to
    // -1..1.
    if (high == low) {
        const double pad = std::max(1.0, std::fabs(low) * 0.05);
        low -= pad;
        high += pad;
    }
    const double rough = (high - low) / kMostParts;
    // For 12500..13100: rough is 120 and power is 100. The multiple 1 gives 100, which is too
    // small, so the step is 200 and the axis runs 12400..13200. When even 5*power is below rough,
    // the step stays at 10*power.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    for (const double multiple : {1.0, 2.0, 5.0}) {
        if (multiple * power >= rough) {
            step = multiple * power;
            break;
        }
    }
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

DayTicks whole_day_ticks(int span_days) {
    constexpr int kMostSteps = 5;
    const int span = std::max(span_days, 1);
    // For 12 days: step ceil(12/5) = 3, steps ceil(12/3) = 4, ticks on days 0, 3, 6, 9 and 12. A
    // span of zero or less counts as one day.
    const int step_days = (span + kMostSteps - 1) / kMostSteps;
    return {step_days, (span + step_days - 1) / step_days};
}

} // namespace vellora
