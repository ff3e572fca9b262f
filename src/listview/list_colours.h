// Cell and row colours of report list views, kept in a program-wide table
// (AppState.row_colours). Colours are 0x00BBGGRR values, red in the low byte.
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

} // namespace vellora
