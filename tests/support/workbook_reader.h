// Reading a workbook back in tests: a Python script prints one line per cell
// of the first worksheet (reference, kind, number format, the value's UTF-8
// bytes in hex or "-"), and this turns its output into cells.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace vellora::test {

struct SheetCell {
    std::string kind;
    std::string format;
    std::string text;
    bool operator==(const SheetCell&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SheetCell& cell);

// Runs the script with the interpreter on the workbook; the cells by
// reference ("A1", "S12", ...). A script that fails is a test failure.
std::map<std::string, SheetCell> read_sheet_with_script(const std::string& interpreter, const std::string& script,
                                                        const std::filesystem::path& workbook);

// A quote sheet read with openpyxl, by key: each written cell by reference
// ("C2") as its type, number format (with "|bold" for a bold font) and value
// ("n #,##0 12500"); "frozen" (the first cell below the frozen panes),
// "filter" (the filter range), "picture@B2" (the size of the picture anchored
// there, "40x80"), "width@A" to "width@F" (whole characters) and "height@2"
// (points), "print" (paper size, whether it is fitted to pages, how many
// wide and high, the rows repeated on every page: "9 fit True wide 1 high 0,
// titles $1:$1").
std::map<std::string, std::string> read_quote_sheet(const std::filesystem::path& workbook);

} // namespace vellora::test
