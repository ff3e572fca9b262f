#include "batch/list_sorting.h"

#include "pricing/read_number.h"
#include "text/gbk.h"

#include <algorithm>
#include <functional>

namespace vellora {

namespace {

constexpr double kNumberTolerance = 1e-7;

int number_order(double a, double b) {
    const double difference = a - b;
    if (difference < -kNumberTolerance) {
        return -1;
    }
    return difference > kNumberTolerance ? 1 : 0;
}

// The insertion rule over n sorted keys; order_at(i) compares the new key
// with the zero-based key i. Returns a one-based position.
template <typename OrderAt> std::size_t insert_position(std::size_t n, OrderAt order_at) {
    if (n == 0) {
        return 1;
    }
    if (order_at(n - 1) >= 0) {
        return n + 1;
    }
    if (order_at(0) <= 0) {
        return 1;
    }
    std::size_t lo = 1;
    std::size_t hi = n;
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int order = order_at(mid - 1);
        if (order == 0) {
            lo = mid;
            break;
        }
        if (order < 0) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return lo + 1;
}

// The rows in the order the insertion rule puts their keys, by inserting them
// one by one. Costs up to n*n/2 entry moves; used only for number keys that
// lie within the tolerance of one another without being equal, where "equal"
// is not transitive and only the rule itself says where a key goes.
template <typename Key, typename Order>
std::vector<std::int32_t> insertion_order_directly(const std::vector<Key>& keys, Order order) {
    std::vector<std::int32_t> rows;
    rows.reserve(keys.size());
    for (std::size_t r = 0; r < keys.size(); ++r) {
        const std::size_t position =
            insert_position(rows.size(), [&](std::size_t i) { return order(keys[r], keys[rows[i]]); });
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position - 1), static_cast<std::int32_t>(r));
    }
    return rows;
}

// A Fenwick tree of counts over positions 0 .. size - 1.
class CountTree {
public:
    explicit CountTree(std::size_t size) : counts_(size + 1, 0) {}
    void add(std::size_t position, int amount) {
        for (std::size_t i = position + 1; i < counts_.size(); i += i & (~i + 1)) {
            counts_[i] += amount;
        }
    }
    // The sum of the counts at positions below position.
    std::size_t count_below(std::size_t position) const {
        std::size_t sum = 0;
        for (std::size_t i = position; i > 0; i -= i & (~i + 1)) {
            sum += static_cast<std::size_t>(counts_[i]);
        }
        return sum;
    }
    // The position at which the counts from position 0 reach k (k >= 1).
    std::size_t kth(std::size_t k) const {
        std::size_t at = 0;
        std::size_t step = 1;
        while (step * 2 < counts_.size()) {
            step *= 2;
        }
        for (; step > 0; step /= 2) {
            if (at + step < counts_.size() && static_cast<std::size_t>(counts_[at + step]) < k) {
                at += step;
                k -= static_cast<std::size_t>(counts_[at]);
            }
        }
        return at;
    }

private:
    std::vector<std::int32_t> counts_;
};

// The same order as insertion_order_directly, in O(n log n), for keys whose
// order is a strict weak order (equal keys are exactly the keys of one rank).
// The sorted list then holds the keys below a new key first, then those equal
// to it, then those above it, so the binary search of the rule can be played
// out on the counts alone; the positions at which each row went in give the
// final order when they are replayed backwards over the free slots.
std::vector<std::int32_t> insertion_order_by_ranks(const std::vector<std::size_t>& ranks, std::size_t rank_count) {
    const std::size_t n = ranks.size();
    std::vector<std::size_t> positions(n);
    CountTree inserted(rank_count);
    for (std::size_t r = 0; r < n; ++r) {
        const std::size_t below = inserted.count_below(ranks[r]);
        const std::size_t equal = inserted.count_below(ranks[r] + 1) - below;
        positions[r] = insert_position(r, [&](std::size_t i) { return i < below ? 1 : (i < below + equal ? 0 : -1); });
        inserted.add(ranks[r], 1);
    }
    std::vector<std::int32_t> rows(n);
    CountTree free_slots(n);
    for (std::size_t slot = 0; slot < n; ++slot) {
        free_slots.add(slot, 1);
    }
    for (std::size_t r = n; r-- > 0;) {
        const std::size_t slot = free_slots.kth(positions[r]);
        rows[slot] = static_cast<std::int32_t>(r);
        free_slots.add(slot, -1);
    }
    return rows;
}

// Ranks of the keys under less: equal keys share a rank, ranks count from 0.
template <typename Key, typename Less>
std::vector<std::size_t> key_ranks(const std::vector<Key>& keys, Less less, std::size_t& rank_count) {
    std::vector<std::int32_t> by_key(keys.size());
    for (std::size_t r = 0; r < keys.size(); ++r) {
        by_key[r] = static_cast<std::int32_t>(r);
    }
    std::sort(by_key.begin(), by_key.end(), [&](std::int32_t a, std::int32_t b) { return less(keys[a], keys[b]); });
    std::vector<std::size_t> ranks(keys.size());
    rank_count = 0;
    for (std::size_t i = 0; i < by_key.size(); ++i) {
        if (i > 0 && less(keys[by_key[i - 1]], keys[by_key[i]])) {
            ++rank_count;
        }
        ranks[by_key[i]] = rank_count;
    }
    rank_count += keys.empty() ? 0 : 1;
    return ranks;
}

std::vector<std::int32_t> sorted_rows(const ListTable& table, int column, bool compare_as_text) {
    const int row_count = table.row_count();
    std::size_t rank_count = 0;
    if (compare_as_text) {
        std::vector<std::string> keys;
        keys.reserve(static_cast<std::size_t>(row_count));
        for (int r = 0; r < row_count; ++r) {
            keys.push_back(utf8_to_gbk(table.cell_text(r, column)));
        }
        const std::vector<std::size_t> ranks = key_ranks(keys, std::less<std::string>(), rank_count);
        return insertion_order_by_ranks(ranks, rank_count);
    }
    std::vector<double> keys;
    keys.reserve(static_cast<std::size_t>(row_count));
    for (int r = 0; r < row_count; ++r) {
        keys.push_back(read_number(table.cell_text(r, column)));
    }
    const std::vector<std::size_t> ranks = key_ranks(keys, std::less<double>(), rank_count);
    // Distinct numbers within the tolerance of each other compare as equal
    // while their neighbours may not: then only the rule itself will do.
    std::vector<double> distinct(rank_count);
    for (std::size_t r = 0; r < keys.size(); ++r) {
        distinct[ranks[r]] = keys[r];
    }
    for (std::size_t i = 1; i < distinct.size(); ++i) {
        if (number_order(distinct[i], distinct[i - 1]) != 1) {
            return insertion_order_directly(keys, number_order);
        }
    }
    return insertion_order_by_ranks(ranks, rank_count);
}

} // namespace

std::string TextRowsTable::cell_text(int row, int column) const {
    if (row < 0 || column < 0 || row >= row_count() || column >= columns_) {
        return std::string();
    }
    const TextList& cells = rows_[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < cells.size() ? cells[static_cast<std::size_t>(column)] : std::string();
}

void TextRowsTable::set_cell_text(int row, int column, std::string text) {
    if (row < 0 || column < 0 || row >= row_count() || column >= columns_) {
        return;
    }
    TextList& cells = rows_[static_cast<std::size_t>(row)];
    if (cells.size() < static_cast<std::size_t>(columns_)) {
        cells.resize(static_cast<std::size_t>(columns_));
    }
    cells[static_cast<std::size_t>(column)] = std::move(text);
}

std::size_t find_insert_position(const TextList& keys, std::string_view key, bool compare_as_text) {
    return insert_position(keys.size(), [&](std::size_t i) {
        return compare_as_text ? gbk_compare(key, keys[i]) : number_order(read_number(key), read_number(keys[i]));
    });
}

void ListTable::rearrange_rows(const std::vector<std::int32_t>& source_of) {
    const int row_count = static_cast<int>(source_of.size());
    const int column_count = this->column_count();
    const auto at = [&](int q, int k) {
        return static_cast<std::size_t>(q) * static_cast<std::size_t>(column_count) + static_cast<std::size_t>(k);
    };
    std::vector<std::string> texts(at(row_count, 0));
    for (int q = 0; q < row_count; ++q) {
        for (int k = 0; k < column_count && source_of[static_cast<std::size_t>(q)] != q; ++k) {
            texts[at(q, k)] = cell_text(source_of[static_cast<std::size_t>(q)], k);
        }
    }
    for (int q = 0; q < row_count; ++q) {
        for (int k = 0; k < column_count && source_of[static_cast<std::size_t>(q)] != q; ++k) {
            set_cell_text(q, k, std::move(texts[at(q, k)]));
        }
    }
}

void TextRowsTable::rearrange_rows(const std::vector<std::int32_t>& source_of) {
    move_rows(rows_, source_of);
}

void sort_list_view(ListTable& table, int column, bool compare_as_text, bool ascending) {
    const int row_count = table.row_count();
    if (row_count < 2) {
        return;
    }
    std::vector<std::int32_t> rows = sorted_rows(table, column, compare_as_text);
    if (!ascending) {
        std::reverse(rows.begin(), rows.end());
    }
    table.rearrange_rows(rows);
}

ColumnSort batch_column_sort(std::string_view label_caption, int column, std::int32_t& clicks) {
    std::string caption = format_int(column);
    clicks = label_caption == caption ? clicks + 1 : 0;
    return ColumnSort{std::move(caption), column, column == 1 || column == 2, clicks % 2 == 0};
}

} // namespace vellora
