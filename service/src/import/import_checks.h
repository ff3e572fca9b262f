// The checks of an import file, row by row, before anything reaches the
// database: 型号 present, cleaned of what Vellora removes from typed model
// numbers, not twice in the file; no text the client's marker cuts would
// break; guide prices plain numbers. What passes becomes ImportRows.
#pragma once

#include "catalogue_store.h"
#include "price_list.h"

#include <string>
#include <vector>

namespace vellora::service {

struct CheckedPriceList {
    std::vector<ImportRow> rows;
    std::vector<ImportProblem> problems;
    int refused = 0;
};

// `brand`, when not empty, is the 品牌 of every row that has none of its own.
// Nothing, with `error` saying why, when the file as a whole cannot be
// imported (no 型号 column, a title that breaks the marker cuts).
std::optional<CheckedPriceList> check_price_list(const PriceList& list, const std::string& brand, std::string& error);

} // namespace vellora::service
