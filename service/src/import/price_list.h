// Reading a dealer's price list: a .csv (UTF-8 with or without a byte-order
// mark, or GBK as Excel writes it on a Chinese Windows) or an .xlsx workbook
// (its first worksheet). Row 1 holds the column titles.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::service {

struct PriceList {
    std::vector<std::string> titles;
    // The rows after the title row, each as long as `titles` (missing cells empty).
    std::vector<std::vector<std::string>> rows;
};

enum class PriceListFormat { Csv, Xlsx };

// The format by the file name's extension, or nothing for another one.
std::optional<PriceListFormat> price_list_format(std::string_view file_name);

// Nothing, with `error` saying why, when the bytes are not such a file.
std::optional<PriceList> read_price_list(std::string_view bytes, PriceListFormat format, std::string& error);

// The CSV text decoded to UTF-8: a UTF-8 byte-order mark is dropped, valid
// UTF-8 stays as it is, anything else is read as GBK.
std::string decode_csv_text(std::string_view bytes);

} // namespace vellora::service
