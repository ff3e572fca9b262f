// One import of a price list into the catalogue, as the command line and the
// admin API run it: read the file, check its rows, apply the good ones.
#pragma once

#include "catalogue_store.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellora::service {

struct ImportRequest {
    // The file's name (its extension gives the format; it is the history's source).
    std::string file_name;
    std::string brand;
    bool dry_run = false;
    bool all_or_nothing = false;
};

// Nothing, with `error` saying why, when the file cannot be read or the
// database cannot be changed.
std::optional<ImportSummary> import_price_list(CatalogueStore& store, std::string_view bytes,
                                               const ImportRequest& request, std::string& error);

// The report printed on the command line: "import N: A new, B changed, C
// unchanged, D refused" (or "dry run: …", or "nothing imported: …" when
// all-or-nothing met a refused row), then the first 50 problems.
std::string import_report(const ImportSummary& summary, const ImportRequest& request);

} // namespace vellora::service
