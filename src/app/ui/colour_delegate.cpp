/*
 * Connects the colour table to Qt drawing. Each ReportList gets a ColourDelegate whose
 * initStyleOption asks colour_for_cell about the cell's position, using the list's current own
 * colours. The window-level set operations build the ListRef from object names, install the
 * delegate when needed, update the table and then schedule a repaint. Windows are noted once by
 * name and removed from the record when destroyed.
 */
#include "app/ui/colour_delegate.h"

#include "app/app_state.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"

#include <algorithm>

namespace vellora {

void note_coloured_window(QWidget* window, const std::string& window_name) {
    auto& windows = app_state().subclassed_windows;
    const auto named = [&](const SubclassedWindow& entry) { return entry.window == window_name; };
    // Names are the key, so a second window under a recorded name is neither added nor connected.
    if (std::any_of(windows.begin(), windows.end(), named)) {
        return;
    }
    windows.push_back(SubclassedWindow{window_name});
    // A null window is recorded but never removed, because there is no destroyed signal to
    // connect.
    if (window == nullptr) {
        return;
    }
    QObject::connect(window, &QObject::destroyed, [window_name] {
        // The destroyed signal can arrive after the program state is gone, and then there is
        // nothing to erase.
        if (!app_state_exists()) {
            return;
        }
        auto& recorded = app_state().subclassed_windows;
        recorded.erase(std::remove_if(recorded.begin(), recorded.end(),
                                      [&](const SubclassedWindow& entry) { return entry.window == window_name; }),
                       recorded.end());
    });
}

namespace {

ListRef list_ref_of(const QWidget& window, const ReportList& list) {
    return ListRef{std_text(window.objectName()), std_text(list.objectName())};
}

void redraw(ReportList& list) {
    list.viewport()->update();
}

} // namespace

ColourDelegate::ColourDelegate(ReportList& list, ListRef ref)
    : QStyledItemDelegate(&list), list_(list), ref_(std::move(ref)) {}

ResolvedColour ColourDelegate::cell_colour(std::int32_t row, std::int32_t column) const {
    return colour_for_cell(ref_, row, column, list_.text_colour(), list_.text_background_colour());
}

void ColourDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base class fills in text, font and selection first; the two colours below then override
    // what it set.
    QStyledItemDelegate::initStyleOption(option, index);
    const ResolvedColour colours = cell_colour(index.row(), index.column());
    option->backgroundBrush = QBrush(qt_colour(colours.background));
    option->palette.setColor(QPalette::Text, qt_colour(colours.text));
}

ColourDelegate& install_colour_delegate(ReportList& list, const std::string& window_name,
                                        const std::string& control_name) {
    const ListRef ref{window_name, control_name};
    ColourDelegate* delegate = colour_delegate_of(list);
    // A delegate for a different ref is replaced. The new one is parented to the list, and the old
    // one is not deleted here.
    if (delegate == nullptr || delegate->list_ref() != ref) {
        delegate = new ColourDelegate(list, ref);
        list.setItemDelegate(delegate);
    }
    note_coloured_window(list.window(), window_name);
    return *delegate;
}

ColourDelegate* colour_delegate_of(const ReportList& list) {
    return qobject_cast<ColourDelegate*>(list.itemDelegate());
}

void set_cell_colour(QWidget& window, ReportList& list, std::int32_t row, std::int32_t column, Colour text,
                     Colour background) {
    const ListRef ref = list_ref_of(window, list);
    // The delegate is installed before the table changes, so the repaint below already draws
    // through it.
    install_colour_delegate(list, ref.window, ref.control);
    set_cell_colour(ref, list.text_colour(), list.text_background_colour(), row, column, text, background);
    redraw(list);
}

void set_row_stripes(QWidget& window, ReportList& list, Colour first, Colour second) {
    const ListRef ref = list_ref_of(window, list);
    install_colour_delegate(list, ref.window, ref.control);
    set_row_stripes(ref, list.text_colour(), first, second);
    redraw(list);
}

} // namespace vellora
