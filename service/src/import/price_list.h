// Reading a dealer's price list: a .csv (UTF-8 with or without a byte-order
// mark, or GBK as Excel writes it on a Chinese Windows) or an .xlsx workbook
// (its first worksheet). Row 1 holds the column titles.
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

} // namespace vellora::service
