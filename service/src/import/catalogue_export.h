// The catalogue as an .xlsx workbook in the import format: row 1 the titles
// (型号, 品牌, then every other field name in the order first met), one row
// per model, every value as text so prices come back exactly as written.
#pragma once

#include "data/catalogue_data.h"

#include <filesystem>
#include <string>

namespace vellora::service {

// The longest text an Excel cell holds, in characters.
constexpr std::size_t max_cell_characters = 32767;

// False, with `error` saying why (naming no path), when the workbook cannot be
// written or a field name or value is longer than a cell holds (the error
// names the model and the field).
bool export_catalogue(const CatalogueData& data, const std::filesystem::path& target, std::string& error);

} // namespace vellora::service
