/*
 * Keeps each list's colour settings in the shared table and answers which text and background
 * colour each cell is drawn in. The set operations find or append the list's entry, then edit its
 * cell list or its stripes. colour_for_cell only reads the table: it checks for a cell setting
 * first, then stripes, then falls back to the list's own background.
 */
#include "app/list_colours.h"

#include "app/app_state.h"

#include <algorithm>

namespace vellora {

namespace {

ListColourEntry* find_entry(const ListRef& list) {
    auto& table = app_state().row_colours;
    const auto found =
        std::find_if(table.begin(), table.end(), [&](const ListColourEntry& entry) { return entry.list == list; });
    // This is a pointer into the vector, so any later push_back may move the entries it points at.
    return found == table.end() ? nullptr : &*found;
}

// The entry of a list, appended to the table with no cells, zero stripes and
// stripes off when the list has none yet.
ListColourEntry& entry_for(const ListRef& list) {
    if (ListColourEntry* entry = find_entry(list)) {
        return *entry;
    }
    auto& table = app_state().row_colours;
    // The entry is appended even when the caller then keeps nothing, so a list that was set once
    // always has an entry.
    table.push_back(ListColourEntry{list, {}, {}, 0});
    return table.back();
}

auto at_position(std::int32_t row, std::int32_t column) {
    return [row, column](const CellColour& cell) { return cell.row == row && cell.column == column; };
}

} // namespace

void set_cell_colour(const ListRef& list, Colour own_text, Colour own_background, std::int32_t row, std::int32_t column,
                     Colour text, Colour background) {
    auto& cells = entry_for(list).cells;
    // If the list's own colours are black on white, setting a cell to black on white removes its
    // stored setting instead of keeping it.
    const bool own_colours = text == own_text && background == own_background;
    const auto found = std::find_if(cells.begin(), cells.end(), at_position(row, column));
    if (found != cells.end()) {
        if (own_colours) {
            cells.erase(found);
        } else {
            found->text = text;
            found->background = background;
        }
    } else if (!own_colours) {
        cells.push_back(CellColour{row, column, text, background});
    }
}

void set_row_stripes(const ListRef& list, Colour own_text, Colour first, Colour second) {
    ListColourEntry& entry = entry_for(list);
    // own_text is captured now, so a later change of the list's text colour does not reach striped
    // cells.
    entry.stripes = RowStripes{first, second, own_text};
    entry.stripes_on = 1;
}

const ListColourEntry* find_list_colours(const ListRef& list) {
    return find_entry(list);
}

ResolvedColour colour_for_cell(const ListRef& list, std::int32_t row, std::int32_t column, Colour own_text,
                               Colour own_background) {
    const ListColourEntry* entry = find_entry(list);
    if (entry == nullptr) {
        return {own_text, own_background};
    }
    const auto cell = std::find_if(entry->cells.begin(), entry->cells.end(), at_position(row, column));
    if (cell != entry->cells.end()) {
        return {cell->text, cell->background};
    }
    if (entry->stripes_on != 0) {
        // Row 3 gives 3 % 2 == 1 and takes the second colour; a negative row also leaves a nonzero
        // remainder and takes the second colour.
        return {entry->stripes.text, row % 2 == 0 ? entry->stripes.first : entry->stripes.second};
    }
    // The text here is black, not own_text.
    return {kColourBlack, own_background};
}

} // namespace vellora
