// A report-mode list view: column titles and widths, cell texts, rows that can
// be appended and deleted, a selected row, and the list's own text colour and
// text background colour (0x00BBGGRR values, as the colour table uses them).
#pragma once

#include "app/list_colours.h"

#include <QTableWidget>

#include <string>

namespace vellora {

class ReportList : public QTableWidget {
    Q_OBJECT
public:
    explicit ReportList(QWidget* parent = nullptr);

    void add_column(const std::string& title, int width);
    void set_column_title(int column, const std::string& title);
    std::string column_title(int column) const;
    // Appends an empty row; returns its index.
    int append_row();
    void delete_row(int row);
    // Writing to a cell that does not exist has no effect; reading one gives "".
    void set_cell_text(int row, int column, const std::string& text);
    std::string cell_text(int row, int column) const;

    Colour text_colour() const { return text_colour_; }
    void set_text_colour(Colour colour);
    Colour text_background_colour() const { return text_background_colour_; }
    void set_text_background_colour(Colour colour);

private:
    // The cell's item, made empty when there is none yet; nullptr outside the list.
    QTableWidgetItem* cell_item(int row, int column);

    Colour text_colour_ = kColourBlack;
    Colour text_background_colour_ = 0xFFFFFF;
};

// Qt colour of a 0x00BBGGRR value.
QColor qt_colour(Colour colour);

// How every report list looks and takes clicks: no row numbers, whole rows
// selected one at a time, nothing edited in place, no wrapping, the texts on
// the given background colour.
void set_report_look(QTableView& view, Colour background);
void set_background_colour(QTableView& view, Colour colour);
// Gives the column its designed width, or the width its title needs when that is more.
void set_designed_width(QTableView& view, int column, const std::string& title, int width);

} // namespace vellora
