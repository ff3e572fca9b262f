#include "export/excel_export.h"

#include "app/file_places.h"
#include "platform/platform.h"

#include <xlsxwriter.h>

#include <filesystem>
#include <system_error>

namespace vellora {

namespace {

// The name under which the workbook is built next to its final path.
std::string partial_path(const std::string& path) {
    return path + ".part";
}

// Writes the workbook to file_name. Rows are written in order, so each is
// streamed out at once (constant-memory mode, texts stored in their cells)
// rather than kept in a shared-string table. libxlsxwriter creates the file
// only when the workbook is closed; a failure at any step still closes (and
// frees) it.
bool write_workbook(const std::vector<TextList>& rows, const std::string& file_name) {
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(file_name.c_str(), &options);
    if (workbook == nullptr) {
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* text_format = workbook_add_format(workbook);
    bool written = sheet != nullptr && text_format != nullptr;
    if (written) {
        format_set_num_format(text_format, "@");
    }
    const std::size_t columns = rows.empty() ? 0 : rows.front().size();
    for (std::size_t r = 0; written && r < rows.size(); ++r) {
        for (std::size_t k = 0; written && k < columns; ++k) {
            const char* text = k < rows[r].size() ? rows[r][k].c_str() : "";
            written = worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(k), text,
                                             text_format) == LXW_NO_ERROR;
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR && written;
}

} // namespace

bool create_directory_path(const std::string& path) {
    if (!std::filesystem::path(path).is_absolute()) {
        return false;
    }
    std::error_code error;
    std::string level;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        level = path.substr(0, slash + 1);
        std::filesystem::create_directory(level, error);
    }
    return std::filesystem::is_directory(level, error);
}

bool export_to_excel(const std::vector<TextList>& rows, const std::string& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    const std::string partial = partial_path(path);
    if (write_workbook(rows, partial)) {
        std::filesystem::rename(partial, path, error);
        if (!error) {
            return true;
        }
    }
    std::filesystem::remove(partial, error);
    return false;
}

std::string export_batch_list(const std::vector<TextList>& rows) {
    const std::string folder = export_directory();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        create_directory_path(folder + "/");
    }
    const std::string path = folder + "/" + date_time_text(platform().now()) + "核价数据.xlsx";
    const bool written = export_to_excel(rows, path);
    platform().open_folder(folder);
    return written ? path : std::string();
}

} // namespace vellora
