/*
 * Sorts the rows of a ListTable by one column, either as text in GBK byte order or as numbers read
 * from the cells, and finds where a new key belongs among keys already sorted. Both paths share
 * insert_position. sorted_rows builds the row order by inserting each row's precomputed key in
 * turn, and sort_list_view then copies whole rows into that order, read backwards for descending.
 * batch_column_sort counts repeated clicks on one column so that its direction alternates.
 */
#include "listview/list_sorting.h"

#include "pricing/read_number.h"
#include "text/gbk.h"

namespace vellora {

namespace {

// Numbers closer than this compare as equal; e.g. 1.00000005 against 1 gives 0.
constexpr double kNumberTolerance = 1e-7;

int number_order(double a, double b) {
    const double difference = a - b;
    if (difference < -kNumberTolerance) {
        return -1;
    }
    return difference > kNumberTolerance ? 1 : 0;
}

// GBK byte strings compare byte by byte, unsigned, which is the order of their
// characters' one- and two-byte codes.
int gbk_bytes_order(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The insertion rule over n sorted keys; order_at(i) compares the new key
// with the zero-based key i. Returns a one-based position.
template <typename OrderAt> std::size_t insert_position(std::size_t n, OrderAt order_at) {
    if (n == 0) {
        return 1;
    }
    // A key equal to the last goes behind it and one equal to the first goes in front of it, so
    // only keys strictly inside the range reach the search.
    if (order_at(n - 1) >= 0) {
        return n + 1;
    }
    if (order_at(0) <= 0) {
        return 1;
    }
    // The search keeps the new key at or above key lo-1 and below key hi-1. With keys 1,3,5,7 and
    // new key 4, (lo, hi) goes from (1, 4) to (2, 4) and then (2, 3), and it returns position 3,
    // between 3 and 5.
    std::size_t lo = 1;
    std::size_t hi = n;
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int order = order_at(mid - 1);
        // An equal key ends the search at once and the new key goes right after it, which need not
        // be after the last of several equal keys.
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

// The rows in the order the insertion rule puts their keys. The keys are
// computed once per row (GBK bytes or numbers) so no comparison converts.
template <typename Key, typename Order>
std::vector<std::int32_t> insertion_order(const std::vector<Key>& keys, Order order) {
    std::vector<std::int32_t> rows;
    rows.reserve(keys.size());
    for (std::size_t r = 0; r < keys.size(); ++r) {
        // rows holds the row numbers inserted so far, already in order, so the i-th compared key
        // is that of row rows[i]; each insertion shifts the tail of the vector.
        const std::size_t position =
            insert_position(rows.size(), [&](std::size_t i) { return order(keys[r], keys[rows[i]]); });
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position - 1), static_cast<std::int32_t>(r));
    }
    return rows;
}

std::vector<std::int32_t> sorted_rows(const ListTable& table, int column, bool compare_as_text) {
    const int row_count = table.row_count();
    if (compare_as_text) {
        std::vector<std::string> keys;
        keys.reserve(static_cast<std::size_t>(row_count));
        for (int r = 0; r < row_count; ++r) {
            keys.push_back(utf8_to_gbk(table.cell_text(r, column)));
        }
        return insertion_order(keys, gbk_bytes_order);
    }
    std::vector<double> keys;
    keys.reserve(static_cast<std::size_t>(row_count));
    for (int r = 0; r < row_count; ++r) {
        keys.push_back(read_number(table.cell_text(r, column)));
    }
    return insertion_order(keys, number_order);
}

} // namespace

// Out-of-range coordinates, and cells missing from a short row, read as empty text.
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
    // A row shorter than the table's column count is padded with empty cells before the write;
    // out-of-range writes are dropped.
    if (cells.size() < static_cast<std::size_t>(columns_)) {
        cells.resize(static_cast<std::size_t>(columns_));
    }
    cells[static_cast<std::size_t>(column)] = std::move(text);
}

// Unlike sorted_rows, this reads the numbers again on every comparison, because the sorted keys
// are kept as text.
std::size_t find_insert_position(const TextList& keys, std::string_view key, bool compare_as_text) {
    return insert_position(keys.size(), [&](std::size_t i) {
        return compare_as_text ? gbk_compare(key, keys[i]) : number_order(read_number(key), read_number(keys[i]));
    });
}

void sort_list_view(ListTable& table, int column, bool compare_as_text, bool ascending) {
    const int row_count = table.row_count();
    const int column_count = table.column_count();
    if (row_count < 2) {
        return;
    }
    const std::vector<std::int32_t> rows = sorted_rows(table, column, compare_as_text);
    // Descending order is the ascending order read from the end, so rows with equal keys also come
    // out reversed.
    const auto source_of = [&](int q) { return rows[static_cast<std::size_t>(ascending ? q : row_count - 1 - q)]; };

    const auto at = [&](int q, int k) {
        return static_cast<std::size_t>(q) * static_cast<std::size_t>(column_count) + static_cast<std::size_t>(k);
    };
    // Every text is read before any is written, because a row's old text may be the source of a
    // row written earlier. Rows that keep their own place are neither read nor written.
    std::vector<std::string> texts(at(row_count, 0));
    for (int q = 0; q < row_count; ++q) {
        for (int k = 0; k < column_count && source_of(q) != q; ++k) {
            texts[at(q, k)] = table.cell_text(source_of(q), k);
        }
    }
    for (int q = 0; q < row_count; ++q) {
        for (int k = 0; k < column_count && source_of(q) != q; ++k) {
            table.set_cell_text(q, k, std::move(texts[at(q, k)]));
        }
    }
}

ColumnSort batch_column_sort(std::string_view label_caption, int column, std::int32_t& clicks) {
    std::string caption = format_int(column);
    // When label_caption already equals the column number as text, one more click is counted; any
    // other column starts again at 0. So clicking column 3 twice gives clicks 0 and then 1, and
    // the last flag is true, then false. The other flag is set only for columns 1 and 2.
    clicks = label_caption == caption ? clicks + 1 : 0;
    return ColumnSort{std::move(caption), column, column == 1 || column == 2, clicks % 2 == 0};
}

} // namespace vellora
