/*
 * Builds the report list widget on QTableWidget and converts 0x00BBGGRR colours to QColor. The
 * constructor applies the shared report look with the default white background. Columns are
 * appended with widths widened to fit their titles, and cells get items created on first write.
 * The list's own colours are kept in fields for the colour table and also put into the palette.
 */
#include "app/ui/report_list.h"

#include "app/ui/qt_text.h"

#include <QHeaderView>
#include <QStyle>

#include <algorithm>

namespace vellora {

QColor qt_colour(Colour colour) {
    // Red is the low byte: kColourGreen 0x00E080 gives red 0x80 (128), green 0xE0 (224) and blue
    // 0.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

void set_report_look(QTableView& view, Colour background) {
    view.verticalHeader()->setVisible(false);
    // Each row is 6 pixels taller than one line of the view's font.
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 6);
    view.horizontalHeader()->setStretchLastSection(false);
    view.horizontalHeader()->setSectionsClickable(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setWordWrap(false);
    set_background_colour(view, background);
}

void set_background_colour(QTableView& view, Colour colour) {
    QPalette colours = view.palette();
    colours.setColor(QPalette::Base, qt_colour(colour));
    view.setPalette(colours);
    view.viewport()->update();
}

void set_designed_width(QTableView& view, int column, const std::string& title, int width) {
    // A title wider than the designed column widens it by what it lacks.
    const int margin = view.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view.horizontalHeader());
    // A 70-pixel title with a 3-pixel margin needs 76 pixels, so a designed width of 50 becomes 76
    // while 90 stays 90.
    const int title_width = view.horizontalHeader()->fontMetrics().horizontalAdvance(qt_text(title)) + 2 * margin;
    view.setColumnWidth(column, std::max(width, title_width));
}

ReportList::ReportList(QWidget* parent) : QTableWidget(parent) {
    set_report_look(*this, text_background_colour_);
}

void ReportList::add_column(const std::string& title, int width) {
    const int column = columnCount();
    // The new column always goes last, at the old column count.
    insertColumn(column);
    setHorizontalHeaderItem(column, new QTableWidgetItem(qt_text(title)));
    set_designed_width(*this, column, title, width);
}

void ReportList::set_column_title(int column, const std::string& title) {
    // Out-of-range columns are ignored, so setting a title never creates a column.
    if (column < 0 || column >= columnCount()) {
        return;
    }
    setHorizontalHeaderItem(column, new QTableWidgetItem(qt_text(title)));
}

std::string ReportList::column_title(int column) const {
    const QTableWidgetItem* header = horizontalHeaderItem(column);
    return header == nullptr ? std::string() : std_text(header->text());
}

int ReportList::append_row() {
    const int row = rowCount();
    insertRow(row);
    return row;
}

void ReportList::delete_row(int row) {
    if (row >= 0 && row < rowCount()) {
        removeRow(row);
    }
}

QTableWidgetItem* ReportList::cell_item(int row, int column) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return nullptr;
    }
    // QTableWidget keeps no item for a cell that was never written, so one is made and handed to
    // the table.
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    return cell;
}

void ReportList::set_cell_text(int row, int column, const std::string& text) {
    if (QTableWidgetItem* cell = cell_item(row, column)) {
        cell->setText(qt_text(text));
    }
}

std::string ReportList::cell_text(int row, int column) const {
    const QTableWidgetItem* cell = item(row, column);
    // item gives null both for an unwritten cell and for a position outside the list, so both read
    // as "".
    return cell == nullptr ? std::string() : std_text(cell->text());
}

void ReportList::set_text_colour(Colour colour) {
    // The field feeds colour_for_cell; the palette gives the text colour when no colour delegate
    // is installed.
    text_colour_ = colour;
    QPalette colours = palette();
    colours.setColor(QPalette::Text, qt_colour(colour));
    setPalette(colours);
}

void ReportList::set_text_background_colour(Colour colour) {
    text_background_colour_ = colour;
    set_background_colour(*this, colour);
}

} // namespace vellora
