// Writing report lists and quote sheets into Excel workbooks (.xlsx, written
// directly).
#pragma once

#include "text/text_util.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora {

// Creates every missing directory named by the text of path up to and
// including each "/", from left to right: "/a/b/" creates /a and /a/b, and
// "/a/b/file.xlsx" creates the folder of the file. Levels that exist are left
// as they are. False for a path that is not absolute (nothing is created) or
// when the last of these levels is not a directory afterwards.
bool create_directory_path(const std::string& path);

// Writes rows into the first worksheet of a new workbook at path: rows[0]
// (the column titles) becomes row 1, rows[r] row 1 + r. The titles give the
// number of columns; a row without a cell for a column gets an empty one.
// Every cell is a text cell with the "@" number format, so "00123" and
// "1.23457e+06" stay texts. Any file at path is deleted first; the workbook
// appears at path only once it is complete, so a failed export (folder not
// writable, disk full) leaves no file there. True when the file was written.
bool export_to_excel(const std::vector<TextList>& rows, const std::string& path);

// The export of the batch list: rows as for export_to_excel (the 19 column
// titles first). Writes the workbook into the folder "核价数据" below the
// program directory (created when missing), named by the date-and-time text of
// now followed by "核价数据.xlsx", then opens that folder, whether the
// workbook could be written or not. Returns the path of the written workbook,
// "" when it could not be written. Reports nothing to the user.
std::string export_batch_list(const std::vector<TextList>& rows);

// A new file in the export folder (created when missing): its path, the
// date-and-time text of now followed by suffix.
std::string new_export_path(std::string_view suffix);

// One row of a quote sheet, what a customer may see of a watch: never its
// cost, 进价, profit or any ratio or rate.
struct QuoteRow {
    std::string model;
    std::string brand;
    std::optional<double> guide_price; // 官网指导价, renminbi
    std::optional<double> sale_price;  // 售价
    std::string picture;               // the small picture as PNG bytes (quote_picture); "" for none
};

// Pictures of a quote sheet are at most this high and this wide, in pixels.
inline constexpr int kQuotePictureHeight = 80;
inline constexpr int kQuotePictureWidth = 200;

// The small picture of a quote sheet row from the downloaded bytes: reduced
// to fit kQuotePictureWidth x kQuotePictureHeight (never enlarged) and
// encoded as PNG; "" when the bytes do not decode.
std::string quote_picture(std::string_view downloaded);

// Writes a quote sheet at path: a bold header row 序号, 图片, 型号, 品牌,
// 官网指导价, 售价, frozen and with a filter; then one row per quote row,
// numbered from 1, its picture embedded in the 图片 cell (moving and sizing
// with it), prices as numbers in the "#,##0" format (empty cells for none),
// and columns as wide as their contents; printed on A4, one page wide, each
// page starting with the titles. Any file at path is replaced; a
// failed write leaves none. True when the file was written.
bool write_quote_sheet(const std::vector<QuoteRow>& rows, const std::string& path);

} // namespace vellora
