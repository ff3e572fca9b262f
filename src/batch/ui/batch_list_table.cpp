/*
 * Serves the batch rows to a Qt view and to the list sort. rowCount reports only shown_rows_, so
 * rows appended while collecting stay unseen until show_collected_rows announces them in one
 * insertion. Every setter checks exists() against all rows (shown or not), writes into rows_, and
 * then cells_changed signals only the cells it touched, and only for rows the view already knows.
 * Colours are looked up by row position in the colour table, so after a sort the stripes stay
 * where they were.
 */
#include "batch/ui/batch_list_table.h"

#include "app/ui/colour_delegate.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"

#include <QBrush>

namespace vellora {

BatchListModel::BatchListModel(ListRef colours, QObject* parent)
    : QAbstractTableModel(parent), colours_(std::move(colours)) {}

int BatchListModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent gets 0; collected rows are left out so the view
    // never asks about rows it was not told were inserted.
    return parent.isValid() ? 0 : shown_rows_;
}

int BatchListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kBatchColumnCount;
}

QVariant BatchListModel::data(const QModelIndex& index, int role) const {
    // Rows already appended but not yet shown give an empty variant.
    if (!index.isValid() || index.row() >= shown_rows_) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return qt_text(cell_text(index.row(), index.column()));
    case Qt::ToolTipRole: {
        const std::string tooltip = cell_tooltip(index.row(), index.column());
        // An empty tooltip becomes an invalid QVariant, so the view shows no tooltip at all.
        return tooltip.empty() ? QVariant() : QVariant(qt_text(tooltip));
    }
    case Qt::BackgroundRole:
        return QBrush(qt_colour(cell_colour(index.row(), index.column()).background));
    case Qt::ForegroundRole:
        return QBrush(qt_colour(cell_colour(index.row(), index.column()).text));
    default:
        return {};
    }
}

QVariant BatchListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kBatchColumnCount) {
        // Vertical headers and other roles fall back to the base class.
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return qt_text(kBatchColumnTitles[static_cast<std::size_t>(section)]);
}

std::string BatchListModel::cell_text(int row, int column) const {
    // exists() counts collected rows too, so the run and the sort can read rows the view does not
    // show yet.
    return exists(row, column) ? this->row(row).text(column) : std::string();
}

void BatchListModel::set_cell_text(int row, int column, std::string text) {
    if (!exists(row, column)) {
        return;
    }
    rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)].text = std::move(text);
    cells_changed(row, column, column);
}

std::string BatchListModel::cell_tooltip(int row, int column) const {
    if (!exists(row, column)) {
        return std::string();
    }
    const BatchRow& cells = this->row(row);
    // The as-read model column shows the offline note; every other column shows its cell's reason.
    return column == kBatchModelAsRead ? cells.offline_note : cells.cells[static_cast<std::size_t>(column)].reason;
}

void BatchListModel::rearrange_rows(const std::vector<std::int32_t>& source_of) {
    // Whole BatchRow objects move, so a row's offline note and picture travel with its texts; any
    // shown cell may now differ, so the whole shown block is announced.
    move_rows(rows_, source_of);
    // With no row shown there is no valid index to name, so no signal is sent.
    if (shown_rows_ > 0) {
        emit dataChanged(index(0, 0), index(shown_rows_ - 1, kBatchColumnCount - 1));
    }
}

int BatchListModel::append_row() {
    rows_.emplace_back();
    if (!collecting_) {
        show_collected_rows();
    }
    // The new row is the last one in rows_, whether it is shown yet or not.
    return row_count() - 1;
}

void BatchListModel::collect_appended_rows(bool on) {
    collecting_ = on;
    if (!on) {
        show_collected_rows();
    }
}

void BatchListModel::show_collected_rows() {
    // Nothing new to show; beginInsertRows needs first <= last. Example: 3 shown and 7 held
    // inserts rows 3 to 6.
    if (shown_rows_ == row_count()) {
        return;
    }
    beginInsertRows(QModelIndex(), shown_rows_, row_count() - 1);
    shown_rows_ = row_count();
    endInsertRows();
}

void BatchListModel::set_cell(int row, int column, BatchCell cell) {
    if (!exists(row, column)) {
        return;
    }
    rows_[static_cast<std::size_t>(row)].cells[static_cast<std::size_t>(column)] = std::move(cell);
    cells_changed(row, column, column);
}

void BatchListModel::set_price_cells(int row, const std::array<BatchCell, 6>& cells) {
    if (!exists(row, kBatchCost)) {
        return;
    }
    // The six cells overwrite the columns starting at kBatchCost; one signal then covers
    // kBatchCost to kBatchSaleRatio.
    std::copy(cells.begin(), cells.end(), rows_[static_cast<std::size_t>(row)].cells.begin() + kBatchCost);
    cells_changed(row, kBatchCost, kBatchSaleRatio);
}

void BatchListModel::set_offline_note(int row, std::string note) {
    if (exists(row, kBatchModelAsRead)) {
        rows_[static_cast<std::size_t>(row)].offline_note = std::move(note);
        cells_changed(row, kBatchModelAsRead, kBatchModelAsRead);
    }
}

void BatchListModel::set_picture(int row, std::string address) {
    if (exists(row, kBatchModel)) {
        // The picture shows in no cell, so the view is not told.
        rows_[static_cast<std::size_t>(row)].picture = std::move(address);
    }
}

void BatchListModel::number_rows() {
    for (int row = 0; row < row_count(); ++row) {
        // Numbers follow position, shown or collected: row 0 gets "1", row 4 gets "5".
        rows_[static_cast<std::size_t>(row)].cells[kBatchNumber].text = format_int(row + 1);
    }
    if (shown_rows_ > 0) {
        emit dataChanged(index(0, kBatchNumber), index(shown_rows_ - 1, kBatchNumber));
    }
}

std::vector<TextList> BatchListModel::texts() const {
    std::vector<TextList> texts;
    texts.reserve(rows_.size() + 1);
    texts.emplace_back(kBatchColumnTitles.begin(), kBatchColumnTitles.end());
    for (const BatchRow& row : rows_) {
        TextList& cells = texts.emplace_back();
        cells.reserve(kBatchColumnCount);
        for (const BatchCell& cell : row.cells) {
            cells.push_back(cell.text);
        }
    }
    return texts;
}

void BatchListModel::set_row_stripes(QWidget& window, Colour first, Colour second) {
    note_coloured_window(&window, colours_.window);
    // After the colour table holds the new stripes, only the background and foreground roles of
    // shown cells are refreshed.
    vellora::set_row_stripes(colours_, text_colour(), first, second);
    if (shown_rows_ > 0) {
        emit dataChanged(index(0, 0), index(shown_rows_ - 1, kBatchColumnCount - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
    }
}

ResolvedColour BatchListModel::cell_colour(int row, int column) const {
    return colour_for_cell(colours_, row, column, text_colour(), text_background_colour());
}

void BatchListModel::cells_changed(int row, int first_column, int last_column) {
    // Rows not yet shown are announced later by show_collected_rows, which covers their contents.
    if (row < shown_rows_) {
        emit dataChanged(index(row, first_column), index(row, last_column));
    }
}

} // namespace vellora
