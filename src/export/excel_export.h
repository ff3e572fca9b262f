// Writing report lists into Excel workbooks (.xlsx, written directly).
#pragma once

#include "text/text_util.h"

#include <string>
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

} // namespace vellora
