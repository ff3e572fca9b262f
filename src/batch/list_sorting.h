// Sorting the rows of a report list by one column. Only cell texts move: the
// rows stay where they are, so whatever belongs to a row position (selection,
// stripe colours) stays with the position.
#pragma once

#include "text/text_util.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora {

// The cells of a list as the sort sees them. Reading a cell that does not
// exist gives "".
class ListTable {
public:
    virtual ~ListTable() = default;
    virtual int row_count() const = 0;
    virtual int column_count() const = 0;
    virtual std::string cell_text(int row, int column) const = 0;
    virtual void set_cell_text(int row, int column, std::string text) = 0;
    // Gives row q the texts of row source_of[q], for every row q (source_of
    // holds every row once). Every text is read before any is written; rows
    // whose texts stay are not written.
    virtual void rearrange_rows(const std::vector<std::int32_t>& source_of);
};

// Puts row source_of[q] at position q, for every q, moving the rows.
template <typename Row> void move_rows(std::vector<Row>& rows, const std::vector<std::int32_t>& source_of) {
    std::vector<Row> rearranged;
    rearranged.reserve(rows.size());
    for (const std::int32_t source : source_of) {
        rearranged.push_back(std::move(rows[static_cast<std::size_t>(source)]));
    }
    rows.swap(rearranged);
}

// A ListTable over rows of texts held by the caller; every row counts the
// given number of columns. Writing to a cell that does not exist has no effect.
class TextRowsTable final : public ListTable {
public:
    TextRowsTable(std::vector<TextList>& rows, int columns) : rows_(rows), columns_(columns) {}
    int row_count() const override { return static_cast<int>(rows_.size()); }
    int column_count() const override { return columns_; }
    std::string cell_text(int row, int column) const override;
    void set_cell_text(int row, int column, std::string text) override;
    // Moves whole rows.
    void rearrange_rows(const std::vector<std::int32_t>& source_of) override;

private:
    std::vector<TextList>& rows_;
    int columns_;
};

// The one-based position at which key goes into the sorted keys: 1 before the
// first, keys.size() + 1 after the last. A key equal to the last goes after
// it, one equal to the first (and not the last) before it, and one equal to a
// key met by the binary search in between right after that key. Texts compare
// by their GBK codes, case-sensitive, a prefix first; numbers compare by
// read_number, a difference within 1e-7 counting as equal.
std::size_t find_insert_position(const TextList& keys, std::string_view key, bool compare_as_text);

// Sorts the rows of the table by the texts of one column: the rows are taken
// from the top and each is inserted where find_insert_position puts its key;
// descending is that order read backwards. Every text is read before any is
// written; rows whose texts stay are not written. The order is found in
// O(n log n) by playing the rule's binary search out on key counts; only
// number keys that differ by less than the tolerance fall back to inserting
// one by one.
void sort_list_view(ListTable& table, int column, bool compare_as_text, bool ascending);

// What a click on a column header of the batch list asks for.
struct ColumnSort {
    std::string label_caption; // the new caption of the hidden label that remembers the last column
    int column = 0;
    bool compare_as_text = false;
    bool ascending = true;
};

// The column-click rule of the batch list. label_caption is the hidden label's
// caption (the last clicked column, empty after the window opened) and clicks
// is AppState.batch_sort_clicks: a click on the same column again counts one
// more click, another column starts at 0; an even count sorts ascending.
// Columns 1 (编号) and 2 (型号) compare as text, every other one as number.
ColumnSort batch_column_sort(std::string_view label_caption, int column, std::int32_t& clicks);

} // namespace vellora
