// A report list seen as the table the core sorting works on, and its texts
// as the rows an export writes.
#pragma once

#include "listview/list_sorting.h"
#include "text/text_util.h"

#include <string>
#include <vector>

namespace vellora {

class ReportList;

class ReportListTable final : public ListTable {
public:
    explicit ReportListTable(ReportList& list) : list_(list) {}
    int row_count() const override;
    int column_count() const override;
    std::string cell_text(int row, int column) const override;
    void set_cell_text(int row, int column, std::string text) override;
    // Moves the cells' items rather than their texts, telling the view once.
    void rearrange_rows(const std::vector<std::int32_t>& source_of) override;

private:
    ReportList& list_;
};

// The column titles of the list, then the texts of every row, each row with
// one text per column.
std::vector<TextList> report_list_texts(const ReportList& list);

} // namespace vellora
