#include "support/workbook_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vellora::test {

namespace {

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; hex != "-" && i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const SheetCell& cell) {
    return out << cell.kind << " " << cell.format << " \"" << cell.text << "\"";
}

std::map<std::string, SheetCell> read_sheet_with_script(const std::string& interpreter, const std::string& script,
                                                        const std::filesystem::path& workbook) {
    // One file per process: test processes run side by side, and one must
    // never run a script another is still writing.
    const std::filesystem::path script_path =
        std::filesystem::path(testing::TempDir()) /
        ("read_sheet_" + std::to_string(std::hash<std::string>{}(script)) + "_" + std::to_string(getpid()) + ".py");
    std::ofstream(script_path) << script;
    const std::string command = interpreter + " '" + script_path.string() + "' '" + workbook.string() + "'";
    std::map<std::string, SheetCell> cells;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return cells;
    }
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0) << "the workbook could not be read";
    std::filesystem::remove(script_path);
    std::istringstream lines(output);
    for (std::string reference, kind, format, hex; lines >> reference >> kind >> format >> hex;) {
        cells[reference] = SheetCell{kind, format, from_hex(hex)};
    }
    return cells;
}

namespace {

// Reads a quote sheet with openpyxl: one line per written cell (reference,
// type, number format with "|bold" for a bold font, value), then the frozen
// cell, the filter range, each picture's anchor and size, the column widths
// and the height of row 2, each as a key with its value.
constexpr const char* kQuoteSheetReader = R"(import sys, openpyxl
from openpyxl.utils import get_column_letter
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
def out(key, kind, fmt, value):
    print(key, kind, fmt, str(value).encode('utf-8').hex() or '-', sep='\t')
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            out(c.coordinate, c.data_type, c.number_format.replace(' ', '_') + ('|bold' if c.font.b else ''), c.value)
out('frozen', '-', '-', ws.freeze_panes)
out('filter', '-', '-', ws.auto_filter.ref)
for image in ws._images:
    at = image.anchor._from
    out('picture@' + get_column_letter(at.col + 1) + str(at.row + 1), '-', '-', '%dx%d' % (image.width, image.height))
for k in range(1, 7):
    out('width@' + get_column_letter(k), '-', '-', int(ws.column_dimensions[get_column_letter(k)].width or 0))
out('height@2', '-', '-', round(ws.row_dimensions[2].height or 0))
fit = ws.sheet_properties.pageSetUpPr is not None and ws.sheet_properties.pageSetUpPr.fitToPage
out('print', '-', '-', '%s fit %s wide %s high %s, titles %s' % (
    ws.page_setup.paperSize, fit, ws.page_setup.fitToWidth or 1, ws.page_setup.fitToHeight, ws.print_title_rows))
)";

} // namespace

std::map<std::string, std::string> read_quote_sheet(const std::filesystem::path& workbook) {
    std::map<std::string, std::string> sheet;
    for (const auto& [key, cell] : read_sheet_with_script("/usr/bin/python3", kQuoteSheetReader, workbook)) {
        sheet[key] = cell.kind == "-" ? cell.text : cell.kind + " " + cell.format + " " + cell.text;
    }
    return sheet;
}

} // namespace vellora::test
