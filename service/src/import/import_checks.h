// The checks of an import file, row by row, before anything reaches the
// database: 型号 present and cleaned of what Vellora removes from typed model
// numbers; no text the client's marker cuts would break; guide prices plain
// numbers. What passes becomes an ImportRow. (That a 型号 comes twice in a
// file is found as the rows are applied, see CatalogueStore::import_rows.)
#pragma once

#include "store/catalogue_store.h"

#include <optional>
#include <string>
#include <vector>

namespace vellora::service {

// What the checks noticed beyond the problems of single rows, reported
// once for a whole file.
struct ImportNotices {
    // Model numbers that held characters Vellora removes from what users
    // type (. - / _ and blanks) and were imported without them.
    int cleaned_models = 0;
};

class ImportChecks {
public:
    // The checks for a file with these column titles, found in row
    // `title_row`; nothing, with `error` saying why, when the file as a whole
    // cannot be imported (no 型号 column, a title twice, a title that breaks
    // the marker cuts). `brand`, when not empty, is the 品牌 of every row
    // that has none of its own.
    static std::optional<ImportChecks> for_titles(const std::vector<std::string>& titles, const std::string& brand,
                                                  std::string& error, int title_row = 1);

    // The row numbered `row` in the file, one cell per title, as an
    // ImportRow; nothing when it is refused, skipped or empty. A row whose
    // first value or 型号 holds only blanks or holds CJK punctuation (a note
    // such as "以上价格不含税，运费另计。") is skipped with a notice. A guide
    // price is read as price lists write it ("5,950", "€1,450"); one that is
    // no number leaves out that cell alone. Its problems are added to
    // `summary`, a refused row counted there.
    std::optional<ImportRow> check(int row, const std::vector<std::string>& cells, ImportSummary& summary,
                                   ImportNotices& notices) const;

private:
    std::vector<std::string> titles_;
    std::string brand_;
    std::size_t model_column_ = 0;
    std::optional<std::size_t> brand_column_;
};

} // namespace vellora::service
