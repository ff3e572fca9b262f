/*
 * Writes lists and quote sheets as .xlsx files through libxlsxwriter. Both public writers go
 * through replace_file: it deletes the target, lets a workbook writer build a file named with
 * ".part" appended, and renames it onto the target only after success. The plain list writer
 * streams text cells in constant-memory mode. The quote writer formats titles, numbered rows,
 * prices and embedded PNG pictures, measuring each column's width as it writes. new_export_path
 * names files in the export folder by the current date and time, creating the folder when needed.
 */
#include "batch/excel_export.h"

#include "app/file_places.h"
#include "pictures/picture_decoder.h"
#include "pictures/png_encoder.h"
#include "platform/platform.h"
#include "text/gbk.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <system_error>
#include <utility>

namespace vellora {

namespace {

// The name under which the workbook is built next to its final path.
std::string partial_path(const std::string& path) {
    // For example, ".../x.xlsx" is built as ".../x.xlsx.part".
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
    // written carries the outcome of every step; once it is false the loops stop writing, but the
    // workbook is still closed below.
    bool written = sheet != nullptr && text_format != nullptr;
    if (written) {
        format_set_num_format(text_format, "@");
    }
    // The first row fixes the column count: cells beyond it are dropped, and missing ones are
    // written as "".
    const std::size_t columns = rows.empty() ? 0 : rows.front().size();
    for (std::size_t r = 0; written && r < rows.size(); ++r) {
        for (std::size_t k = 0; written && k < columns; ++k) {
            const char* text = k < rows[r].size() ? rows[r][k].c_str() : "";
            written = worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(k), text,
                                             text_format) == LXW_NO_ERROR;
        }
    }
    // workbook_close runs first and always, so the workbook is created and freed even after a
    // failed write; success needs both.
    return workbook_close(workbook) == LXW_NO_ERROR && written;
}

// Deletes any file at path, has write build the new one next to it and moves
// it into place only when it is complete.
bool replace_file(const std::string& path, const std::function<bool(const std::string&)>& write) {
    std::error_code error;
    // Errors are ignored here; deleting first means a failed write leaves no file at path, not
    // even the old one.
    std::filesystem::remove(path, error);
    const std::string partial = partial_path(path);
    if (write(partial)) {
        // A failed rename leaves the partial file, which is removed below.
        std::filesystem::rename(partial, path, error);
        if (!error) {
            return true;
        }
    }
    // Reached only after a failed write or a failed rename.
    std::filesystem::remove(partial, error);
    return false;
}

// Quote sheet columns.
enum QuoteColumn : lxw_col_t {
    kQuoteNumber,
    kQuotePicture,
    kQuoteModel,
    kQuoteBrand,
    kQuoteGuidePrice,
    kQuoteSalePrice,
    kQuoteColumnCount
};
constexpr const char* kQuoteTitles[kQuoteColumnCount] = {"序号", "图片", "型号", "品牌", "官网指导价", "售价"};
constexpr const char* kQuotePriceFormat = "#,##0";

// A whole price as "#,##0" shows it, to measure its column.
std::string grouped_price_text(double price) {
    // Works on the rounded magnitude: -1234567.6 gives "1234568", commas go in at 4 and then 1 for
    // "1,234,568", and the sign is added back to give "-1,234,568".
    std::string digits = format_int(static_cast<long long>(std::llround(std::fabs(price))));
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return price < 0 ? "-" + digits : digits;
}

// The width in characters that shows text in full: GBK counts a Chinese
// character as two, as wide as two digits, plus a margin.
double column_width_for(std::string_view text) {
    // For example, "12,345" needs 6 + 3 = 9 characters and "型号" needs 4 + 3 = 7.
    return static_cast<double>(gbk_length(text)) + 3.0;
}

bool write_quote_workbook(const std::vector<QuoteRow>& rows, const std::string& file_name) {
    lxw_workbook* workbook = workbook_new(file_name.c_str());
    if (workbook == nullptr) {
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "报价单");
    lxw_format* title = workbook_add_format(workbook);
    lxw_format* price = workbook_add_format(workbook);
    lxw_format* middle = workbook_add_format(workbook);
    // If any object could not be created, the workbook is closed and the write reported as failed.
    bool written = sheet != nullptr && title != nullptr && price != nullptr && middle != nullptr;
    if (!written) {
        workbook_close(workbook);
        return false;
    }
    format_set_bold(title);
    format_set_align(title, LXW_ALIGN_CENTER);
    format_set_num_format(price, kQuotePriceFormat);
    format_set_align(price, LXW_ALIGN_VERTICAL_CENTER);
    format_set_align(middle, LXW_ALIGN_VERTICAL_CENTER);

    std::array<double, kQuoteColumnCount> widths{};
    for (lxw_col_t k = 0; k < kQuoteColumnCount; ++k) {
        written = written && worksheet_write_string(sheet, 0, k, kQuoteTitles[k], title) == LXW_NO_ERROR;
        // Each column's width starts at its title's width, and data rows can only widen it.
        widths[k] = column_width_for(kQuoteTitles[k]) + 1.0; // bold is wider
    }
    int picture_width = 0;
    for (std::size_t r = 0; written && r < rows.size(); ++r) {
        const QuoteRow& row = rows[r];
        const auto at = static_cast<lxw_row_t>(r + 1);
        // Each data row is as high as the tallest picture plus the two 4-pixel offsets, vertically
        // centred.
        worksheet_set_row_pixels(sheet, at, kQuotePictureHeight + 8, middle);
        // The text is used only to measure the 序号 column; the cell itself holds a number.
        const std::string number = format_int(static_cast<long long>(r + 1));
        written = worksheet_write_number(sheet, at, kQuoteNumber, static_cast<double>(r + 1), middle) == LXW_NO_ERROR &&
                  worksheet_write_string(sheet, at, kQuoteModel, row.model.c_str(), middle) == LXW_NO_ERROR &&
                  worksheet_write_string(sheet, at, kQuoteBrand, row.brand.c_str(), middle) == LXW_NO_ERROR;
        widths[kQuoteNumber] = std::max(widths[kQuoteNumber], column_width_for(number));
        widths[kQuoteModel] = std::max(widths[kQuoteModel], column_width_for(row.model));
        widths[kQuoteBrand] = std::max(widths[kQuoteBrand], column_width_for(row.brand));
        const std::pair<lxw_col_t, std::optional<double>> prices[] = {{kQuoteGuidePrice, row.guide_price},
                                                                      {kQuoteSalePrice, row.sale_price}};
        for (const auto& [column, value] : prices) {
            // An absent price leaves the cell empty and the column width unchanged.
            if (value) {
                written = written && worksheet_write_number(sheet, at, column, *value, price) == LXW_NO_ERROR;
                widths[column] = std::max(widths[column], column_width_for(grouped_price_text(*value)));
            }
        }
        const std::optional<PngSize> size = png_size(row.picture);
        // When png_size yields no size the row gets no picture, and the picture column ignores it.
        if (written && size) {
            lxw_image_options options{};
            options.x_offset = 4;
            options.y_offset = 4;
            options.object_position = LXW_OBJECT_MOVE_AND_SIZE;
            written = worksheet_insert_image_buffer_opt(sheet, at, kQuotePicture,
                                                        reinterpret_cast<const unsigned char*>(row.picture.data()),
                                                        row.picture.size(), &options) == LXW_NO_ERROR;
            // The widest picture decides the picture column's pixel width.
            picture_width = std::max(picture_width, size->width);
        }
    }
    for (lxw_col_t k = 0; k < kQuoteColumnCount; ++k) {
        if (k != kQuotePicture) {
            worksheet_set_column(sheet, k, k, widths[k], nullptr);
        }
    }
    // The picture column is measured in pixels: the widest picture and its margins.
    worksheet_set_column_pixels(sheet, kQuotePicture, kQuotePicture, std::max(picture_width + 8, 64), nullptr);
    // Freezes the header row so it stays visible while scrolling.
    worksheet_freeze_panes(sheet, 1, 0);
    // Printed, every page is as wide as the sheet and starts with the titles.
    worksheet_set_paper(sheet, 9); // A4
    // A height of 0 lets the print run over as many pages as it needs while keeping it one page
    // wide.
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    // The filter spans the header in row 0 down to the last data row, at rows.size(), across all
    // six columns.
    written = written && worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows.size()),
                                              kQuoteColumnCount - 1) == LXW_NO_ERROR;
    return workbook_close(workbook) == LXW_NO_ERROR && written;
}

} // namespace

bool create_directory_path(const std::string& path) {
    // Relative paths are refused, so nothing is created relative to the working directory.
    if (!std::filesystem::path(path).is_absolute()) {
        return false;
    }
    std::error_code error;
    std::string level;
    // Visits each prefix up to a slash: "/a/b/f.xlsx" gives "/", "/a/" and "/a/b/"; creation
    // errors are ignored, and only the final check decides the result.
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        level = path.substr(0, slash + 1);
        std::filesystem::create_directory(level, error);
    }
    // level is the last prefix visited; a path without any "/" leaves it empty, and the result is
    // false.
    return std::filesystem::is_directory(level, error);
}

bool export_to_excel(const std::vector<TextList>& rows, const std::string& path) {
    return replace_file(path, [&rows](const std::string& file_name) { return write_workbook(rows, file_name); });
}

std::string new_export_path(std::string_view suffix) {
    const std::string folder = export_directory();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        // The trailing "/" makes create_directory_path create the folder itself; its result is not
        // checked, and a failed write later shows up as an empty export path.
        create_directory_path(folder + "/");
    }
    return folder + "/" + date_time_text(platform().now()) + std::string(suffix);
}

std::string export_batch_list(const std::vector<TextList>& rows) {
    const std::string path = new_export_path("核价数据.xlsx");
    const bool written = export_to_excel(rows, path);
    // The folder is opened whether or not the workbook was written.
    platform().open_folder(export_directory());
    return written ? path : std::string();
}

std::string quote_picture(std::string_view downloaded) {
    return encode_png(decode_picture(downloaded, kQuotePictureWidth, kQuotePictureHeight));
}

bool write_quote_sheet(const std::vector<QuoteRow>& rows, const std::string& path) {
    return replace_file(path, [&rows](const std::string& file_name) { return write_quote_workbook(rows, file_name); });
}

} // namespace vellora
