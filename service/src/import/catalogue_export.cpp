/*
 * Writes the catalogue to an .xlsx workbook in two passes over the data. The first walks every
 * brand's models to collect the column titles in the order first met and checks that each name and
 * value fits a cell; it stops at the first problem. The second writes the titles in row 0 and one
 * row per model under those columns, through libxlsxwriter in constant-memory mode.
 */
#include "import/catalogue_export.h"

#include "common/messages.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <map>

namespace vellora::service {

namespace {

// Characters (code points) of UTF-8 text, as Excel and libxlsxwriter count a
// cell's length.
std::size_t characters(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "型号" is 6 bytes but 2
    // characters.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

bool export_catalogue(const CatalogueData& data, const std::filesystem::path& target, std::string& error) {
    std::vector<std::string> titles = {"型号", "品牌"};
    std::map<std::string, lxw_col_t> columns = {{"型号", 0}, {"品牌", 1}};
    std::string problem;
    const auto titles_of = [&](const Record& record) {
        for (const auto& [name, value] : record.fields) {
            if (columns.emplace(name, static_cast<lxw_col_t>(titles.size())).second) {
                titles.push_back(name);
            }
            for (const std::string* text : {&name, &value}) {
                // Only the first problem is kept; the model is named by the value of its record's
                // first field.
                if (const std::size_t length = characters(*text); length > max_cell_characters && problem.empty()) {
                    problem = error_message(text == &name ? ErrorCode::export_name_too_long
                                                          : ErrorCode::export_value_too_long,
                                            {record.fields.front().second, name, std::to_string(length),
                                             std::to_string(max_cell_characters)});
                }
            }
        }
    };
    for (const std::string& brand : data.brands()) {
        // A brand whose models cannot be read stops the check with catalogue_unreadable.
        if (!data.for_each_model(brand, titles_of)) {
            problem = error_message(ErrorCode::catalogue_unreadable);
        }
        if (!problem.empty()) {
            error = problem;
            return false;
        }
    }
    // Rows go out as they are written, so the workbook never sits whole in memory.
    lxw_workbook_options options{};
    // Constant-memory mode needs rows written in order; `row` only grows, so it never goes back.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(target.c_str(), &options);
    if (!workbook) {
        error = error_message(ErrorCode::workbook_not_written);
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "目录");
    for (std::size_t c = 0; c < titles.size(); ++c) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), titles[c].c_str(), nullptr);
    }
    lxw_row_t row = 1;
    bool read = true;
    for (const std::string& brand : data.brands()) {
        // Once one brand fails, `read &&` skips the brands after it.
        read = read && data.for_each_model(brand, [&](const Record& record) {
            // Column 1 takes the brand being walked.
            worksheet_write_string(sheet, row, 1, brand.c_str(), nullptr);
            for (const auto& [name, value] : record.fields) {
                if (!value.empty()) {
                    // Every name met in the first pass already has a column.
                    worksheet_write_string(sheet, row, columns[name], value.c_str(), nullptr);
                }
            }
            ++row;
        });
    }
    const lxw_error result = workbook_close(workbook);
    if (result != LXW_NO_ERROR) {
        error = error_message(ErrorCode::workbook_not_written) + "：" + lxw_strerror(result);
        return false;
    }
    // A walk that failed in the second pass still leaves a written workbook, but false is
    // returned.
    if (!read) {
        error = error_message(ErrorCode::catalogue_unreadable);
    }
    return read;
}

} // namespace vellora::service
