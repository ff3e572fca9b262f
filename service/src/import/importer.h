// One import of a price list into the catalogue, as the command line and the
// admin API run it: read the file, find its titles, map its columns, check
// its rows, apply the good ones.
#pragma once

#include "import/column_map.h"
#include "store/catalogue_store.h"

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
    // The row of the column titles; 0 finds it (see PriceListLayout).
    int title_row = 0;
    // The worksheet read, by name; empty for the first with titles.
    std::string sheet = {};
    bool all_sheets = false;
    // Targets chosen for column titles, over those remembered for the supplier.
    ColumnMap columns = {};
    // The supplier whose choices are used and, once the import is written,
    // remembered with these; empty for none.
    std::string supplier = {};
};

// A guide price an import sets to another value.
struct PriceChange {
    std::string model;
    std::string price;
    std::string before;
    std::string after;
};

// The price changes an import reports; the others are counted.
constexpr std::size_t reported_price_changes = 500;

// How a list is read: its worksheets, the one whose titles are shown, where
// they are, each column's target, and the choices that made them.
struct ImportLayout {
    std::vector<std::string> sheets;
    std::vector<std::string> sheets_read;
    int title_row = 0;
    std::vector<std::string> titles;
    std::vector<std::string> targets;
    ColumnMap choices;
    // The rows below the titles that hold a value, in every worksheet read.
    int rows = 0;
};

struct ImportResult : ImportSummary {
    ImportLayout layout;
    // The first reported_price_changes changes of a guide price, and how many there are.
    std::vector<PriceChange> price_changes;
    int price_change_count = 0;
};

// Nothing, with `error` saying why, when the file cannot be read or the
// database cannot be changed. Notices about the whole file (rows above the
// titles, sheets not read, model numbers cleaned, no guide price changed) come
// first among the problems, with row 0.
std::optional<ImportResult> import_price_list(CatalogueStore& store, std::string_view bytes,
                                              const ImportRequest& request, std::string& error);

// How the file would be read, without checking its rows.
std::optional<ImportLayout> price_list_layout(CatalogueStore& store, std::string_view bytes,
                                              const ImportRequest& request, std::string& error);

// The report printed on the command line: "import N: A new, B changed, C
// unchanged, D refused" (or "dry run: …", or "nothing imported: …" when
// all-or-nothing met a refused row), then the first 50 problems in the
// messages of messages.h.
std::string import_report(const ImportSummary& summary, const ImportRequest& request);

} // namespace vellora::service
