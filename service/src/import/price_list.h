// Reading a dealer's price list: a .csv (UTF-8 with or without a byte-order
// mark, or GBK as Excel writes it on a Chinese Windows) or an .xlsx workbook
// (one or more of its worksheets). A row near the top holds the column
// titles.
//
// A list is read one row at a time and never held whole: whatever a file
// within max_price_list_bytes holds, reading it takes a bounded amount of
// memory, or the file is refused.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

// The largest price list taken (the upload cap of the admin API); also what
// the entities of a workbook's XML may expand to.
constexpr std::size_t max_price_list_bytes = 32u << 20;
// The columns a list may use: a value further right refuses the file.
constexpr std::size_t max_price_list_columns = 1024;
// The text one row may hold, all its cells together.
constexpr std::size_t max_price_list_row_bytes = 4u << 20;

enum class PriceListFormat { Csv, Xlsx };

// A number as Excel shows it: at most 15 significant digits ("1390.1", "12500").
std::string excel_number_text(double number);

// The format by the file name's extension, or nothing for another one.
std::optional<PriceListFormat> price_list_format(std::string_view file_name);

// Receives a list row by row: row 1 first, its cells the column titles
// (trimmed), then every later row that holds a value, with its number in the
// file and as many cells as there are titles (missing ones empty, those
// beyond the titles dropped). Returning false stops the reading.
using PriceListRowSink = std::function<bool(int row, std::vector<std::string>& cells)>;

// Reads `bytes` into `sink`. False, with `error` saying why, when the bytes
// are not such a file or go beyond the limits above; false as well when the
// sink stopped the reading (`error` then as the sink left it).
bool read_price_list(std::string_view bytes, PriceListFormat format, const PriceListRowSink& sink, std::string& error);

// The rows searched for the titles when the layout does not name their row.
constexpr int title_search_rows = 20;

// Where a list's titles are and which worksheets are read.
struct PriceListLayout {
    // The row of the titles; 0 finds it: the first of the first
    // title_search_rows rows for which `is_titles` holds.
    int title_row = 0;
    std::function<bool(const std::vector<std::string>& cells)> is_titles;
    // The worksheet read, by name; empty for the first one with titles.
    std::string sheet;
    // Every worksheet with titles is read, one after another.
    bool all_sheets = false;
};

// A sheet's titles (trimmed) in row `row` of worksheet `sheet` (empty for a
// CSV), and the rows above them that held a value. Then its rows follow as a
// PriceListRowSink receives them, as many cells as there are titles.
using PriceListTitleSink = std::function<bool(const std::string& sheet, int row, std::vector<std::string>& titles,
                                              const std::vector<int>& skipped)>;

// The worksheets of a workbook in its order (none for a CSV), and those read.
struct PriceListSheets {
    std::vector<std::string> names;
    std::vector<std::string> read;
};

// Reads the sheets `layout` names. In a workbook a merged range of cells
// gives its value to every cell in it. False, with `error` saying why, as
// read_price_list; also when no worksheet read has titles.
bool read_price_list(std::string_view bytes, PriceListFormat format, const PriceListLayout& layout,
                     const PriceListTitleSink& titles, const PriceListRowSink& rows, PriceListSheets& sheets,
                     std::string& error);

} // namespace vellora::service
