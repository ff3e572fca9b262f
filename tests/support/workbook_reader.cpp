#include "support/workbook_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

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
    const std::filesystem::path script_path =
        std::filesystem::path(testing::TempDir()) /
        ("read_sheet_" + std::to_string(std::hash<std::string>{}(script)) + ".py");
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
    std::istringstream lines(output);
    for (std::string reference, kind, format, hex; lines >> reference >> kind >> format >> hex;) {
        cells[reference] = SheetCell{kind, format, from_hex(hex)};
    }
    return cells;
}

} // namespace vellora::test
