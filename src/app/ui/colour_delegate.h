// The drawing side of the list colour table (listview/list_colours.h): an
// item delegate on a ReportList that draws every cell in the colours the
// table gives for its (row, column) position, so colours stay with the row
// position when texts move (sorting, rows removed). The set operations here
// are the ones the windows call: they update the table, make sure the list
// carries the delegate and redraw the list at once.
#pragma once

#include "app/list_colours.h"

#include <QStyledItemDelegate>

#include <cstdint>

namespace vellora {

class ReportList;

class ColourDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Draws list (its parent) from the table entry named by ref.
    ColourDelegate(ReportList& list, ListRef ref);

    const ListRef& list_ref() const { return ref_; }
    // The colours the cell at this position is drawn in, with the list's own colours as they are now.
    ResolvedColour cell_colour(std::int32_t row, std::int32_t column) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    ReportList& list_;
    ListRef ref_;
};

// Records the window, by its name, in AppState.subclassed_windows once, and
// takes it out again when the window goes away.
void note_coloured_window(QWidget* window, const std::string& window_name);

// Makes the list draw its cells from the table entry of (window_name,
// control_name); a list that already carries such a delegate keeps it. The
// window is recorded in AppState.subclassed_windows while it exists.
ColourDelegate& install_colour_delegate(ReportList& list, const std::string& window_name,
                                        const std::string& control_name);

// The delegate the list draws with, or null when it has none.
ColourDelegate* colour_delegate_of(const ReportList& list);

// set_cell_colour and set_row_stripes for a list of window, named by the
// window's and the list's object names, with the list's own colours read now.
void set_cell_colour(QWidget& window, ReportList& list, std::int32_t row, std::int32_t column, Colour text,
                     Colour background);
void set_row_stripes(QWidget& window, ReportList& list, Colour first, Colour second);

} // namespace vellora
