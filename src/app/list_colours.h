// Cell and row colours of report list views, kept in a program-wide table
// (AppState.row_colours). Colours are 0x00BBGGRR values, red in the low byte.
// The table is pure data: the list widgets read the colour of each cell
// position from it when they draw (colour_for_cell), so colours stay with the
// row position when cell texts move. GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellora {

using Colour = std::uint32_t;

inline constexpr Colour kColourBlack = 0x000000;
inline constexpr Colour kColourRed = 0x0000FF;
inline constexpr Colour kColourGreen = 0x00E080;
inline constexpr Colour kColourSilver = 0xC0C0C0;

// A list view named by the object name of its window and its own control name,
// so that a window opened again finds its settings again.
struct ListRef {
    std::string window;
    std::string control;
    bool operator==(const ListRef&) const = default;
};

struct CellColour {
    std::int32_t row = 0;
    std::int32_t column = 0;
    Colour text = kColourBlack;
    Colour background = kColourBlack;
};

struct RowStripes {
    Colour first = 0;
    Colour second = 0;
    Colour text = 0;
};

struct ListColourEntry {
    ListRef list;
    std::vector<CellColour> cells;
    RowStripes stripes;
    std::int32_t stripes_on = 0;
};

// The colours a cell is drawn in.
struct ResolvedColour {
    Colour text = kColourBlack;
    Colour background = kColourBlack;
    bool operator==(const ResolvedColour&) const = default;
};

// Colours one cell of a list. own_text and own_background are the list's own
// text colour and text background colour now: a cell set to exactly these
// colours loses its setting instead. A list seen for the first time gets an
// entry at the end of the table (even when no cell is kept); its stripes stay
// as they are.
void set_cell_colour(const ListRef& list, Colour own_text, Colour own_background, std::int32_t row, std::int32_t column,
                     Colour text, Colour background);

// Switches a list to alternating row backgrounds: first for rows 0, 2, 4 ...,
// second for rows 1, 3, 5 ...; cells without a setting keep own_text (the
// list's own text colour now) as their text colour. The cell settings stay.
void set_row_stripes(const ListRef& list, Colour own_text, Colour first, Colour second);

// The table entry of a list, or null when the list was never coloured. The
// pointer is valid until the next set operation.
const ListColourEntry* find_list_colours(const ListRef& list);

// The colours in which the cell (row, column) of a list is drawn, given the
// list's own text colour and text background colour now:
// - a list without an entry draws in its own colours;
// - a cell with a setting draws in that setting, in either mode;
// - in stripes mode other cells draw in the stripes' text colour on the
//   first colour (even rows) or the second colour (odd rows);
// - in cells mode other cells draw black on the list's own text background colour.
ResolvedColour colour_for_cell(const ListRef& list, std::int32_t row, std::int32_t column, Colour own_text,
                               Colour own_background);

} // namespace vellora
