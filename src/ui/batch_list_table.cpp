#include "ui/batch_list_table.h"

#include "ui/report_list.h"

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
