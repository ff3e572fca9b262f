/*
 * Tests how the batch list is sorted when a column is clicked. batch_column_sort takes the
 * previous label caption and a click counter and gives a ColumnSort with column, direction and
 * comparison. sort_list_view moves whole rows of a ListTable by one column. It compares keys
 * either as numbers through read_number, counting differences within 1e-7 as equal, or as text
 * through gbk_compare. find_insert_position gives the one-based place for a key among sorted keys.
 * reference_sort restates the insertion rule directly, and random and tie-heavy lists check
 * sort_list_view against it.
 */
#include "batch/list_sorting.h"
#include "pricing/read_number.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

namespace vellora {
namespace {

// Matches the 19 titles of the batch list.
constexpr int kBatchColumns = 19;
constexpr int kProfit = 10; // 利润额
constexpr int kCost = 8;    // 成本
constexpr int kBrand = 3;   // 品牌

// A batch row: 序号, 编号, 型号, 品牌 and the cost and profit columns; the rest stay empty.
TextList batch_row(const std::string& number, const std::string& model, const std::string& brand,
                   const std::string& cost, const std::string& profit) {
    // The model goes into both 编号 and 型号 (columns 1 and 2).
    TextList row(kBatchColumns);
    row[0] = number;
    row[1] = model;
    row[2] = model;
    row[kBrand] = brand;
    row[kCost] = cost;
    row[kProfit] = profit;
    return row;
}

TextList column_texts(const std::vector<TextList>& rows, int column) {
    TextList texts;
    for (const TextList& row : rows) {
        texts.push_back(row[static_cast<std::size_t>(column)]);
    }
    return texts;
}

// One-column rows from texts.
std::vector<TextList> single_column(const TextList& texts) {
    std::vector<TextList> rows;
    for (const std::string& text : texts) {
        rows.push_back({text});
    }
    return rows;
}

// Sorts a one-column copy through a TextRowsTable, which writes back into rows, and returns the
// column in its new order.
TextList sorted_texts(const TextList& texts, bool compare_as_text, bool ascending) {
    std::vector<TextList> rows = single_column(texts);
    TextRowsTable table(rows, 1);
    sort_list_view(table, 0, compare_as_text, ascending);
    return column_texts(rows, 0);
}

TEST(BatchColumnSort, CountsClicksOnTheSameColumnAndChoosesTheComparison) {
    std::string caption;
    std::int32_t clicks = 0;
    const struct {
        int column;
        std::int32_t clicks;
        bool ascending;
        bool as_text;
    } steps[] = {
        {10, 0, true, false}, {10, 1, false, false}, {10, 2, true, false}, {8, 0, true, false},
        {1, 0, true, true},   {1, 1, false, true},   {2, 0, true, true},   {0, 0, true, false},
        {3, 0, true, false},  {3, 1, false, false},  {18, 0, true, false},
    };
    for (const auto& step : steps) {
        // The caption from the previous step tells batch_column_sort which column was clicked
        // last.
        const ColumnSort sort = batch_column_sort(caption, step.column, clicks);
        caption = sort.label_caption;
        EXPECT_EQ(caption, std::to_string(step.column));
        EXPECT_EQ(sort.column, step.column);
        EXPECT_EQ(clicks, step.clicks) << step.column;
        EXPECT_EQ(sort.ascending, step.ascending) << step.column;
        EXPECT_EQ(sort.compare_as_text, step.as_text) << step.column;
    }
}

TEST(BatchColumnSort, TheFirstClickAfterTheWindowOpensCountsAsAFirstClick) {
    // The click count lives for the whole run; the label is empty on every opening.
    std::int32_t clicks = 7;
    // An empty caption means no column was clicked yet, so a stale count of 7 is reset.
    const ColumnSort sort = batch_column_sort("", 18, clicks);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(sort.ascending);
    EXPECT_EQ(sort.label_caption, "18");
}

TEST(SortListView, ProfitTwiceThenCost) {
    std::vector<TextList> rows = {
        batch_row("1", "A1", "Rolex", "800", "200"),
        batch_row("2", "A2", "Omega", "1500.5", "-50"),
        batch_row("3", "A3", "Tudor", "90", "1000"),
        batch_row("4", "A4", "Longines", "1200", "35.5"),
    };
    TextRowsTable table(rows, kBatchColumns);
    std::string caption;
    std::int32_t clicks = 0;
    const auto click = [&](int column) {
        const ColumnSort sort = batch_column_sort(caption, column, clicks);
        caption = sort.label_caption;
        sort_list_view(table, sort.column, sort.compare_as_text, sort.ascending);
        return column_texts(rows, 1);
    };
    // Profits -50, 35.5, 200 and 1000 give A2, A4, A1, A3; the second click on 利润额 reverses this
    // order.
    EXPECT_EQ(click(kProfit), (TextList{"A2", "A4", "A1", "A3"}));
    EXPECT_EQ(click(kProfit), (TextList{"A3", "A1", "A4", "A2"}));
    // A new column sorts ascending; costs 90, 800, 1200 and 1500.5 happen to give the order the
    // descending profit sort left.
    EXPECT_EQ(click(kCost), (TextList{"A3", "A1", "A4", "A2"}));
    EXPECT_EQ(column_texts(rows, kCost), (TextList{"90", "800", "1200", "1500.5"}));
    // Whole rows move together; the 序号 column moves with them and is not renumbered.
    EXPECT_EQ(rows[0], batch_row("3", "A3", "Tudor", "90", "1000"));
    EXPECT_EQ(column_texts(rows, 0), (TextList{"3", "1", "4", "2"}));
}

TEST(SortListView, BrandsReadAsZeroSoAscendingKeepsAndDescendingReverses) {
    const TextList brands = {"Rolex", "欧米茄", "", "Tudor", "百达翡丽"};
    // All brands read as 0, so every key ties with the last and is appended in input order.
    // Descending reads that result backwards, reversing the input.
    EXPECT_EQ(sorted_texts(brands, false, true), brands);
    EXPECT_EQ(sorted_texts(brands, false, false), (TextList{"百达翡丽", "Tudor", "", "欧米茄", "Rolex"}));
}

TEST(SortListView, TextsWithoutALeadingNumberSortWithTheZeros) {
    // "abc" reads as 0. It is inserted before "0" is, and "0" then meets it in the binary search
    // and goes right after it, giving -1, abc, 0, 2.
    EXPECT_EQ(sorted_texts({"2", "abc", "-1", "0"}, false, true), (TextList{"-1", "abc", "0", "2"}));
    // The expected order requires " 11元" to read as 11 and "１２" as above 11, while "x5" reads as 0
    // and goes first.
    EXPECT_EQ(sorted_texts({"10", "9", "１２", " 11元", "x5"}, false, true),
              (TextList{"x5", "9", "10", " 11元", "１２"}));
}

TEST(SortListView, TextColumnsCompareByGbkCodeCaseSensitiveAPrefixFirst) {
    const struct {
        TextList texts;
        TextList ascending;
    } cases[] = {
        {{"l43214116", "L43214116"}, {"L43214116", "l43214116"}},
        {{"T0636101605200", "T063"}, {"T063", "T0636101605200"}},
        {{"l43214116", "T0636101605200", "L43214116", "T063", ""},
         {"", "L43214116", "T063", "T0636101605200", "l43214116"}},
        // GBK puts 啊 (B0A1) before 一 (D2BB), unlike their Unicode order; any ASCII first.
        {{"一", "啊", "z"}, {"z", "啊", "一"}},
        // Digits compare as characters, not numbers.
        {{"10", "9", "100"}, {"10", "100", "9"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sorted_texts(c.texts, true, true), c.ascending);
        const TextList descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(sorted_texts(c.texts, true, false), descending);
    }
}

TEST(SortListView, NumbersWithin1e7CountAsEqual) {
    const struct {
        TextList texts;
        TextList ascending;
    } cases[] = {
        // Equal to the last key: stays after it although it is smaller.
        {{"1.00000005", "1"}, {"1.00000005", "1"}},
        {{"1.0000002", "1"}, {"1", "1.0000002"}},
        // Equal to the first key (not the last): goes in front although it is greater.
        {{"5", "1", "1.00000005"}, {"1.00000005", "1", "5"}},
        {{"5", "1", "1.0000002"}, {"1", "1.0000002", "5"}},
        {{"-0.00000009", "0", "0.00000009"}, {"-0.00000009", "0", "0.00000009"}},
    };
    // In the last case, -9e-8 and 9e-8 differ by 1.8e-7 yet keep their order, because each new key
    // is compared with the last one, 0, and lies within 1e-7 of it.
    for (const auto& c : cases) {
        EXPECT_EQ(sorted_texts(c.texts, false, true), c.ascending) << c.texts[0];
    }
}

TEST(SortListView, EmptyAndOneRowListsAreLeftUnchanged) {
    std::vector<TextList> none;
    TextRowsTable empty(none, kBatchColumns);
    // No rows and one row must both leave the list as it was, in either comparison and either
    // direction.
    sort_list_view(empty, kProfit, false, true);
    EXPECT_TRUE(none.empty());

    const TextList row = batch_row("1", "L43214116", "Rolex", "100", "5");
    std::vector<TextList> one = {row};
    TextRowsTable single(one, kBatchColumns);
    for (const bool ascending : {true, false}) {
        sort_list_view(single, 1, true, ascending);
        sort_list_view(single, kProfit, false, ascending);
        EXPECT_EQ(one, std::vector<TextList>{row});
    }
}

TEST(SortListView, AColumnBeyondTheListReadsAsEmptyTexts) {
    EXPECT_EQ(sorted_texts({"b", "a", "c"}, true, true), (TextList{"a", "b", "c"}));
    std::vector<TextList> rows = single_column({"b", "a", "c"});
    TextRowsTable table(rows, 1);
    // Column 5 lies beyond the one-column table and reads as empty texts. All keys tie, so
    // descending just reverses b, a, c into c, a, b.
    sort_list_view(table, 5, true, false);
    EXPECT_EQ(column_texts(rows, 0), (TextList{"c", "a", "b"}));
}

// Positions are one-based; n keys give a position from 1 to n + 1.
TEST(FindInsertPosition, FollowsTheTieRules) {
    const struct {
        TextList keys;
        std::string key;
        bool as_text;
        std::size_t position;
    } cases[] = {
        {{}, "7", false, 1},
        {{"1", "2", "3"}, "3", false, 4},
        {{"1", "2", "3"}, "1", false, 1},
        {{"2", "2", "2"}, "2", false, 4},
        {{"1", "3"}, "2", false, 2},
        // Found in the middle: right after the key the binary search met.
        {{"1", "2", "2", "2", "3"}, "2", false, 4},
        {{"1", "2", "3", "3", "3", "3", "3", "4"}, "2", false, 3},
        {{"1", "2", "3", "3", "3", "3", "3", "4"}, "3", false, 5},
        {{"1", "2", "3", "4"}, "2.00000009", false, 3},
        {{"1", "2", "3", "4"}, "1.99999991", false, 3},
        {{"1", "2", "3", "4"}, "1.9999998", false, 2},
        {{"A", "B"}, "AB", true, 2},
        {{"A", "B"}, "a", true, 3},
        {{"A", "B"}, "A", true, 1},
        {{"T063", "T0636101605200", "l4"}, "T0636", true, 2},
        {{"L43214116", "T063", "l43214116"}, "T063", true, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_insert_position(c.keys, c.key, c.as_text), c.position) << c.key;
    }
}

// The list's sort exactly as its rule reads: one-based positions, every
// comparison converting its texts again, entries inserted one by one.
std::vector<TextList> reference_sort(const std::vector<TextList>& rows, int column, bool as_text, bool ascending) {
    // Each comparison reads both texts again; nothing is cached between comparisons.
    const auto difference = [](const std::string& a, const std::string& b) { return read_number(a) - read_number(b); };
    TextList keys;
    std::vector<int> row_list;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string& key = rows[r][static_cast<std::size_t>(column)];
        const std::size_t n = keys.size();
        std::size_t p = 0;
        if (n == 0) {
            p = 1;
        } else if (as_text ? gbk_compare(key, keys[n - 1]) >= 0 : difference(key, keys[n - 1]) >= -1e-7) {
            p = n + 1;
        } else if (as_text ? gbk_compare(key, keys[0]) <= 0 : difference(key, keys[0]) <= 1e-7) {
            p = 1;
        } else {
            // Reached only with n >= 2, because with one key one of the two checks above always
            // holds; hi - 1 therefore cannot wrap. lo and hi are one-based positions that close in
            // until they are adjacent.
            std::size_t lo = 1;
            std::size_t hi = n;
            while (lo < hi - 1) {
                const std::size_t mid = (lo + hi) / 2;
                const std::string& middle = keys[mid - 1];
                // A tie found in the middle stops the search, and the key goes right after that
                // middle entry, not after the last of the equal run.
                if (as_text ? gbk_compare(key, middle) == 0 : std::fabs(difference(key, middle)) <= 1e-7) {
                    lo = mid;
                    break;
                }
                if (as_text ? gbk_compare(key, middle) < 0 : difference(key, middle) < -1e-7) {
                    hi = mid;
                } else {
                    lo = mid;
                }
            }
            p = lo + 1;
        }
        keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(p - 1), key);
        row_list.insert(row_list.begin() + static_cast<std::ptrdiff_t>(p - 1), static_cast<int>(r));
    }
    std::vector<TextList> sorted;
    for (std::size_t q = 0; q < rows.size(); ++q) {
        // Descending reads the ascending positions backwards, so equal keys also come out in
        // reverse input order.
        sorted.push_back(rows[static_cast<std::size_t>(row_list[ascending ? q : rows.size() - 1 - q])]);
    }
    return sorted;
}

// A table that fails the test when a cell is read after the first write.
class ReadsBeforeWritesTable final : public ListTable {
public:
    ReadsBeforeWritesTable(std::vector<TextList>& rows, int columns) : inner_(rows, columns) {}
    int row_count() const override { return inner_.row_count(); }
    int column_count() const override { return inner_.column_count(); }
    std::string cell_text(int row, int column) const override {
        // sort_list_view must take every key before it writes its first cell. EXPECT_FALSE records
        // the failure and lets the sort go on.
        EXPECT_FALSE(written_) << "read after a write";
        return inner_.cell_text(row, column);
    }
    void set_cell_text(int row, int column, std::string text) override {
        written_ = true;
        inner_.set_cell_text(row, column, std::move(text));
    }

private:
    TextRowsTable inner_;
    bool written_ = false;
};

// Two picks in ten are texts like empty, words or full-width digits. The rest are bases plus
// offsets on both sides of the 1e-7 tolerance. Printing with ten significant digits drops the
// offset from 1000000, so 1000000 + 5e-8 prints as "1000000".
std::string random_number_text(std::mt19937& random) {
    static const char* const bases[] = {"0", "1", "2.5", "-3", "1000000", "0.1"};
    static const double offsets[] = {0.0, 5e-8, -5e-8, 9e-8, -9e-8, 1.5e-7, -1.5e-7, 3e-7};
    static const char* const others[] = {"", "abc", "品牌", "１２", " 12元", "-", "1e3", "Infinity"};
    const unsigned pick = random() % 10;
    if (pick < 2) {
        return others[random() % std::size(others)];
    }
    const double value = std::stod(bases[random() % std::size(bases)]) + offsets[random() % std::size(offsets)];
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Zero to three pieces, so empty texts occur.
std::string random_plain_text(std::mt19937& random) {
    static const char* const pieces[] = {"A", "a", "B", "T063", "6101", "l4", "L4", "啊", "一", "中文", "-", " "};
    std::string text;
    for (unsigned count = random() % 4; count > 0; --count) {
        text += pieces[random() % std::size(pieces)];
    }
    return text;
}

TEST(SortListView, MatchesTheInsertionRuleOnRandomLists) {
    std::mt19937 random(20260512);
    constexpr int kColumns = 4;
    // Counts 0 and 1 check the trivial lists; larger counts reach the binary search.
    for (const std::size_t row_count : {0, 1, 2, 3, 5, 8, 17, 64, 300}) {
        for (int round = 0; round < 12; ++round) {
            std::vector<TextList> rows;
            for (std::size_t r = 0; r < row_count; ++r) {
                // Column 0 numbers, column 1 texts, columns 2 and 3 row markers.
                rows.push_back({random_number_text(random), random_plain_text(random), "row" + std::to_string(r),
                                random_number_text(random)});
            }
            // Column 2 is never sorted; its unique "row" markers show exactly where each row ended
            // up.
            for (const int column : {0, 1, 3}) {
                for (const bool as_text : {false, true}) {
                    for (const bool ascending : {true, false}) {
                        std::vector<TextList> sorted = rows;
                        ReadsBeforeWritesTable table(sorted, kColumns);
                        sort_list_view(table, column, as_text, ascending);
                        ASSERT_EQ(sorted, reference_sort(rows, column, as_text, ascending))
                            << row_count << " rows, column " << column << (as_text ? " text" : " number")
                            << (ascending ? " ascending" : " descending");
                    }
                }
            }
        }
    }
}

// Long lists with few distinct keys: most insertions meet equal keys in the
// middle of the list, where the binary search decides where a tie goes.
TEST(SortListView, MatchesTheInsertionRuleOnLongListsFullOfEqualKeys) {
    std::mt19937 random(7);
    static const char* const numbers[] = {"0", "1", "2", "2.0", "3.5", "-1", "abc", "1000", "999.9", "1e3"};
    static const char* const texts[] = {"A", "a", "B", "T063", "T0636", "", "中", "l4"};
    for (const std::size_t row_count : {50, 257, 1000, 3001}) {
        for (const unsigned distinct : {1u, 2u, 3u, 10u}) {
            std::vector<TextList> rows;
            for (std::size_t r = 0; r < row_count; ++r) {
                // Only the first distinct entries of each pool are used, so with one or two keys
                // nearly every insertion ties.
                rows.push_back({numbers[random() % std::min<unsigned>(distinct, std::size(numbers))],
                                texts[random() % std::min<unsigned>(distinct, std::size(texts))],
                                "row" + std::to_string(r)});
            }
            for (const int column : {0, 1}) {
                for (const bool ascending : {true, false}) {
                    std::vector<TextList> sorted = rows;
                    TextRowsTable table(sorted, 3);
                    // Column 1 compares as text and column 0 as numbers.
                    sort_list_view(table, column, column == 1, ascending);
                    ASSERT_EQ(sorted, reference_sort(rows, column, column == 1, ascending))
                        << row_count << " rows, " << distinct << " keys, column " << column
                        << (ascending ? " ascending" : " descending");
                }
            }
        }
    }
}

} // namespace
} // namespace vellora
