// The batch list's rows as the table model its view shows. The rows are typed
// (pricing/batch_row.h): the view asks for texts, tooltips and colours, the
// sort and the exports read the rows, and every change tells the view about
// the cells it touched only.
//
// During a run the rows appended are collected and shown in one insertion
// whenever the window repaints, so that a long list does not make the view lay
// itself out once per row.
#pragma once

#include "app/list_colours.h"
#include "batch/batch_row.h"
#include "batch/list_sorting.h"
#include "text/text_util.h"

#include <QAbstractTableModel>

#include <array>
#include <string>
#include <vector>

class QWidget;

namespace vellora {

class BatchListModel final : public QAbstractTableModel, public ListTable {
    Q_OBJECT
public:
    // colours names the list's entry in the colour table.
    BatchListModel(ListRef colours, QObject* parent);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The cell's text, its tooltip, and its colours from the colour table.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Every row, shown or still collected. Reading a cell that does not exist gives "".
    int row_count() const override { return static_cast<int>(rows_.size()); }
    int column_count() const override { return kBatchColumnCount; }
    std::string cell_text(int row, int column) const override;
    // Writes the text only, as the catalogue and the rates give it; writing
    // to a cell that does not exist has no effect.
    void set_cell_text(int row, int column, std::string text) override;
    // Moves whole rows; the rows' positions keep their selection and colours.
    void rearrange_rows(const std::vector<std::int32_t>& source_of) override;
    std::string cell_tooltip(int row, int column) const;
    const BatchRow& row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

    // Appends an empty row; returns its index. It is shown at once unless rows are collected.
    int append_row();
    // While on, appended rows wait for show_collected_rows; turning it off shows them.
    void collect_appended_rows(bool on);
    void show_collected_rows();

    void set_cell(int row, int column, BatchCell cell);
    // The six price columns, 成本 to 售价折率.
    void set_price_cells(int row, const std::array<BatchCell, 6>& cells);
    void set_offline_note(int row, std::string note);
    void set_picture(int row, std::string address);
    // Writes "1", "2", ... into 序号.
    void number_rows();

    // The column titles, then the texts of every row.
    std::vector<TextList> texts() const;

    // The list's own colours, which cells without a colour of their own take.
    Colour text_colour() const { return kColourBlack; }
    Colour text_background_colour() const { return kOwnBackground; }
    // Alternating row backgrounds, first for rows 0, 2, 4 ...: the colour table
    // records them for the list, and window among the coloured windows while it exists.
    void set_row_stripes(QWidget& window, Colour first, Colour second);
    // The colours the cell at this position is drawn in.
    ResolvedColour cell_colour(int row, int column) const;

private:
    static constexpr Colour kOwnBackground = 0xFFFFFF;

    bool exists(int row, int column) const {
        return row >= 0 && row < row_count() && column >= 0 && column < kBatchColumnCount;
    }
    // Tells the view about cells first_column .. last_column of a shown row.
    void cells_changed(int row, int first_column, int last_column);

    ListRef colours_;
    std::vector<BatchRow> rows_;
    int shown_rows_ = 0;
    bool collecting_ = false;
};

} // namespace vellora
