/*
 * Adapts a ReportList to the ListTable interface that the sorting code uses, and flattens a list's
 * titles and cells into text rows. Cell reads and writes go straight to the list. rearrange_rows
 * moves whole items in two passes. The first pass takes out every item that moves, and the second
 * places each one at its new row, so no item is overwritten before it is taken. Model signals are
 * blocked during the move, and one dataChanged covering the whole table follows.
 */
#include "ui/batch_list_table.h"

#include "ui/report_list.h"

#include <QSignalBlocker>

namespace vellora {

int ReportListTable::row_count() const {
    return list_.rowCount();
}

int ReportListTable::column_count() const {
    return list_.columnCount();
}

std::string ReportListTable::cell_text(int row, int column) const {
    return list_.cell_text(row, column);
}

void ReportListTable::set_cell_text(int row, int column, std::string text) {
    list_.set_cell_text(row, column, text);
}

// source_of[q] is the old row whose items belong at row q. For example, {1,0,2} takes rows 1 and
// 0, then fills row 0 from old row 1 and row 1 from old row 0; row 2 is skipped in both passes.
void ReportListTable::rearrange_rows(const std::vector<std::int32_t>& source_of) {
    const int rows = static_cast<int>(source_of.size());
    const int columns = list_.columnCount();
    if (rows == 0 || columns == 0) {
        return;
    }
    QAbstractItemModel* model = list_.model();
    {
        // The blocker's scope closes before the emit, so the single dataChanged does reach the
        // views.
        const QSignalBlocker quiet(model);
        // Taken items are stored row-major by destination row, with one slot per column; unmoved
        // rows keep null slots.
        std::vector<QTableWidgetItem*> taken(source_of.size() * static_cast<std::size_t>(columns), nullptr);
        const auto at = [columns](int q, int k) {
            return static_cast<std::size_t>(q) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(k);
        };
        // The items of a sorted list lie scattered in memory, and moving one
        // writes to it: most of the time goes in waiting for memory. Asking
        // for the items a few rows ahead lets those waits overlap.
        constexpr int kRowsAhead = 4;
        for (int q = 0; q < rows; ++q) {
            if (q + kRowsAhead < rows) {
                for (int k = 0; k < columns; ++k) {
                    // The second argument asks for the memory with the intent to write; it is only
                    // a hint and changes no result.
                    __builtin_prefetch(list_.item(source_of[static_cast<std::size_t>(q + kRowsAhead)], k), 1);
                }
            }
            for (int k = 0; k < columns && source_of[static_cast<std::size_t>(q)] != q; ++k) {
                taken[at(q, k)] = list_.takeItem(source_of[static_cast<std::size_t>(q)], k);
            }
        }
        for (int q = 0; q < rows; ++q) {
            if (q + kRowsAhead < rows) {
                for (int k = 0; k < columns; ++k) {
                    __builtin_prefetch(taken[at(q + kRowsAhead, k)], 1);
                }
            }
            for (int k = 0; k < columns && source_of[static_cast<std::size_t>(q)] != q; ++k) {
                list_.setItem(q, k, taken[at(q, k)]);
            }
        }
    }
    emit model->dataChanged(model->index(0, 0), model->index(rows - 1, columns - 1));
}

// The first row holds the column titles, so the result has rowCount plus one rows, which is what
// the reserve allows for.
std::vector<TextList> report_list_texts(const ReportList& list) {
    const int columns = list.columnCount();
    std::vector<TextList> rows;
    rows.reserve(static_cast<std::size_t>(list.rowCount()) + 1);
    TextList& titles = rows.emplace_back();
    for (int k = 0; k < columns; ++k) {
        titles.push_back(list.column_title(k));
    }
    for (int r = 0; r < list.rowCount(); ++r) {
        TextList& row = rows.emplace_back();
        row.reserve(static_cast<std::size_t>(columns));
        for (int k = 0; k < columns; ++k) {
            row.push_back(list.cell_text(r, k));
        }
    }
    return rows;
}

} // namespace vellora
