/*
 * Checks the price history feature: how a single PriceChange becomes its dated Chinese sentence,
 * how history timestamps are parsed, the tooltip that lists a field's recent changes, the client
 * that fetches a model's history from the configured catalogue service with an offline-cache
 * fallback, and the tick layout for the chart's price and time axes. Fixtures are built by the
 * change helper from timestamp text, so every case also passes through parse_history_time.
 */
#include "app/settings.h"
#include "history/price_history.h"
#include "support/fake_platform.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

// Dereferences the parsed time without a check, so every fixture timestamp must be one that
// parse_history_time accepts.
PriceChange change(const char* time, const char* field, const char* old_value, const char* new_value) {
    return {*parse_history_time(time), field, old_value, new_value};
}

TEST(PriceChangeText, NamesTheDateTheDirectionThePercentageAndTheOldPrice) {
    struct Case {
        PriceChange change;
        const char* text;
    };
    // Percentages are relative to the old price and rounded to one decimal: 600/12500 gives 4.8%,
    // and −40/1390 is about −2.88%, shown as 下调 2.9%. The date is the one written, not shifted by
    // its offset, so 23:59:59Z stays 1月2日. An empty or zero old price has no percentage and reads
    // 定为 with the new price, while "1550" to "1550.0" still reads 上调 0.0%.
    const Case cases[] = {
        {change("2026-10-01T09:30:00+08:00", "人民币", "12500", "13100"), "2026年10月1日 上调 4.8%（原 12500）"},
        {change("2026-03-15T00:00:00+08:00", "欧元", "1390", "1350"), "2026年3月15日 下调 2.9%（原 1390）"},
        {change("2025-12-31", "美元", "1550", "1550.0"), "2025年12月31日 上调 0.0%（原 1550）"},
        {change("2026-01-02T23:59:59Z", "港币", "", "12800"), "2026年1月2日 定为 12800"},
        {change("2026-01-02T10:00", "港币", "0", "12800"), "2026年1月2日 定为 12800"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(price_change_text(c.change), c.text) << c.text;
    }
}

TEST(PriceChangeText, TimesThatAreNoDatesAreRefused) {
    // A bare date such as "2025-12-31" is accepted. Dates need a two-digit month and day and a
    // valid month, and the dashes must be present.
    for (const char* text : {"", "2026", "2026-1-01", "20261001", "2026-13-01T00:00", "yesterday"}) {
        EXPECT_FALSE(parse_history_time(text)) << text;
    }
    const LocalDateTime t = *parse_history_time("2026-10-01T09:30:05+08:00");
    EXPECT_EQ(date_time_text(t), "2026年10月1日9时30分5秒");
}

TEST(RecentChangeTooltip, OnlyChangesOfTheLabelsPriceWithinNinetyDaysShowNewestFirst) {
    const PriceHistory history{"L43214116",
                               {
                                   change("2026-01-10T10:00:00+08:00", "人民币", "12000", "12500"),
                                   change("2026-09-20T10:00:00+08:00", "欧元", "1390", "1450"),
                                   change("2026-10-01T09:30:00+08:00", "人民币", "12500", "13100"),
                                   change("2026-11-02T09:30:00+08:00", "港币", "12800", "12800"),
                                   change("2026-12-20T09:30:00+08:00", "美元", "1550", "1600"),
                               }};
    // The window is counted in calendar days. 9月20日 is 83 days before 12月12日. On 12月19日 (90 days
    // later) it still shows even at 23:00, but on 12月20日 (91 days later) it does not show at
    // midnight, although both times lie more than 90 × 24 hours after 10:00 on 9月20日. The January
    // 人民币 change lies outside the window.
    const LocalDateTime today{2026, 12, 12, 10, 30, 0};
    struct Case {
        const char* field;
        const char* tooltip;
    };
    const Case cases[] = {
        {"人民币", "2026年10月1日 上调 4.8%（原 12500）"},
        {"欧元", "2026年9月20日 上调 4.3%（原 1390）"}, // 83 days ago
        {"港币", ""},                                   // the same price again is no change
        {"美元", ""},                                   // dated after today
        {"型号", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recent_change_tooltip(history, c.field, today), c.tooltip) << c.field;
    }
    EXPECT_EQ(recent_change_tooltip(history, "欧元", {2026, 12, 20, 0, 0, 0}), "") << "91 days ago";
    EXPECT_EQ(recent_change_tooltip(history, "欧元", {2026, 12, 19, 23, 0, 0}), "2026年9月20日 上调 4.3%（原 1390）");

    // A second 人民币 change inside the window is listed first, and the two are joined by a line
    // feed. 13100 to 12900 is −200/13100, about −1.53%, shown as 1.5%.
    PriceHistory twice = history;
    twice.changes.push_back(change("2026-12-01T08:00:00+08:00", "人民币", "13100", "12900"));
    EXPECT_EQ(recent_change_tooltip(twice, "人民币", today),
              "2026年12月1日 下调 1.5%（原 13100）\n2026年10月1日 上调 4.8%（原 12500）");
}

TEST(PriceHistoryClient, AsksTheModelsHistoryAndFallsBackToTheCacheOnlyWithoutAnswer) {
    test::FakePlatform fake;
    test::ScriptedServer server([](const test::ScriptedRequest&) {
        return test::ScriptedResponse::text("{\"model\":\"A/B 1\",\"changes\":[]}");
    });
    // The catalogue address is read from this setting, so the client's request goes to the
    // scripted server.
    write_setting("服务地址", "目录服务：", server.base_address());
    EXPECT_EQ(fetch_price_history_body("A/B 1").body, "{\"model\":\"A/B 1\",\"changes\":[]}");
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // The slash and the space in the model name are percent-encoded, so the name stays one path
    // segment.
    EXPECT_EQ(server.requests()[0].target, "/api/models/A%2FB%201/history");

    // When the host gives no answer at all, the body comes from the offline cache that the first
    // fetch filled.
    server.answer_always(test::ScriptedResponse::close_without_answer());
    EXPECT_TRUE(fetch_price_history_body("A/B 1").from_cache());
}

TEST(ChartTicks, PriceAxesTickAtRoundNumbers) {
    struct Case {
        double low;
        double high;
        ValueTicks ticks;
    };
    // Bounds are widened outward to multiples of the step. 12500/200 is 62.5, so the axis starts
    // at 12400, and 13100 ends at 13200. Equal bounds are padded to 94..106, reversed bounds give
    // the same axis as ordered ones, and every axis has at most six steps.
    const Case cases[] = {
        {1350, 1390, {1350, 1390, 10}}, {12500, 13100, {12400, 13200, 200}}, {6023, 12046, {6000, 14000, 2000}},
        {100, 100, {94, 106, 2}},       {13100, 12500, {12400, 13200, 200}}, {0, 7, {0, 8, 2}},
    };
    for (const Case& c : cases) {
        const ValueTicks ticks = round_value_ticks(c.low, c.high);
        EXPECT_EQ(ticks.from, c.ticks.from) << c.low << "-" << c.high;
        EXPECT_EQ(ticks.to, c.ticks.to) << c.low << "-" << c.high;
        EXPECT_EQ(ticks.step, c.ticks.step) << c.low << "-" << c.high;
        EXPECT_LE((ticks.to - ticks.from) / ticks.step, 6) << c.low << "-" << c.high;
    }
}

TEST(ChartTicks, TimeAxesTickOnDistinctWholeDays) {
    struct Case {
        int span_days;
        int step_days;
        int steps;
    };
    // A span of 0 still gets one one-day step. From 6 days on, the step grows so that five or
    // fewer steps cover the span: 72 days give 5 × 15 = 75, and 365 days give 5 × 73 = 365.
    const Case cases[] = {{0, 1, 1}, {1, 1, 1}, {3, 1, 3}, {5, 1, 5}, {6, 2, 3}, {72, 15, 5}, {365, 73, 5}};
    for (const Case& c : cases) {
        const DayTicks ticks = whole_day_ticks(c.span_days);
        EXPECT_EQ(ticks.step_days, c.step_days) << c.span_days;
        EXPECT_EQ(ticks.steps, c.steps) << c.span_days;
        EXPECT_GE(ticks.step_days * ticks.steps, c.span_days) << c.span_days;
    }
}

} // namespace
} // namespace vellora
