/*
 * Builds one ImportChecks from the mapped titles of a price list, refusing the whole file when 型号
 * is absent, a title repeats or a title fails the client split check, and then checks each data
 * row against it. A row goes through these steps in order: empty rows are dropped silently, note
 * rows are skipped, the 型号 is cleaned and case-folded, the given brand is added where the row has
 * none, other non-empty cells are copied with guide prices normalised, and the whole field list is
 * tested against the client split. Problems go to the caller's ImportSummary, and only refusals
 * raise its refused count.
 */
#include "import/import_checks.h"

#include "common/messages.h"
#include "common/model_number.h"
#include "import/price_list.h"
#include "pricing/decimal_scan.h"

#include <algorithm>
#include <set>

namespace vellora::service {

namespace {

// Titles are compared exactly because the checks receive titles already mapped to their targets,
// so a supplier's alias has become this word before it arrives.
constexpr std::string_view model_title = "型号";
constexpr std::string_view brand_title = "品牌";
// Only cells under these four titles are read as prices; every other cell is copied as written.
constexpr std::string_view price_titles[] = {"人民币", "欧元", "港币", "美元"};

// Digits with at most one decimal point between digits: "12500", "1390.5".
bool plain_number(std::string_view text) {
    // Only the first point splits the text, so a second point leaves a non-digit in the right
    // part: "1.2.3" fails, and so do "12." and ".5", whose parts are empty.
    const std::size_t point = text.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return point == std::string_view::npos ? digits(text)
                                           : digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

// Whether the client gets these fields back intact, checked by the loader's
// rule with one more field after them, so that every value is followed by a
// separator as it is inside a record (a value ending in "\"," breaks there).
bool reaches_client_intact(std::vector<Field> fields) {
    // The dummy field puts a separator after the last real value, as a record would.
    fields.emplace_back("x", "x");
    return check_client_split(fields).empty();
}

// The title of the first field whose value the client's marker cuts would
// break, or nothing.
std::optional<std::string> field_breaking_cuts(const std::vector<Field>& fields) {
    // The cheap tests come first. When the full list fails, prefixes grow one field at a time and
    // the first prefix that fails names the field: for fields A, B, C where {A} passes and {A, B}
    // fails, B's title is returned.
    if (splits_plainly(fields) || reaches_client_intact(fields)) {
        return std::nullopt;
    }
    std::vector<Field> prefix;
    for (const Field& field : fields) {
        prefix.push_back(field);
        if (!reaches_client_intact(prefix)) {
            return field.first;
        }
    }
    return fields.back().first;
}

// Hands `visit` the code points of UTF-8 text one by one (a byte that begins
// no sequence stands for itself) until it returns false; whether it never did.
template <typename Visit> bool every_code_point(std::string_view text, Visit visit) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte sets the sequence length, and the mask keeps its payload bits: 0xF0 and up
        // gives 4 bytes with 3 bits, 0xE0 gives 3 with 4, and 0xC0 gives 2 with 5. A stray
        // continuation byte is below 0xC0 and counts as one. For example, "，" is EF BC 8C, giving
        // 0xF, then 0x3FC, then 0xFF0C.
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t point = length == 1 ? lead : lead & (0x3F >> (length - 1));
        // A sequence cut short by the end of the text takes only the bytes that are there; i still
        // advances by the full length, which ends the loop.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (!visit(point)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool blank(char32_t c) {
    // ASCII space, tab through carriage return, the no-break space and the ideographic space used
    // in Chinese text.
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x3000;
}

// CJK punctuation: the CJK symbols block (、。「」 and the like), the full-width
// forms of ASCII punctuation (，：；！？（）) and the dashes and quotes
// Chinese text uses (— … “ ”).
bool cjk_punctuation(char32_t c) {
    return (c >= 0x3001 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
           (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65) || (c >= 0x2014 && c <= 0x201D) || c == 0x2026;
}

// A text that no model number can be: only blanks, or with CJK punctuation.
bool cannot_be_model(std::string_view text) {
    bool only_blanks = true;
    // The visitor stops at the first CJK punctuation mark, so only_blanks then covers just the
    // code points seen so far; punctuated alone decides that case.
    const bool punctuated = !every_code_point(text, [&only_blanks](char32_t c) {
        only_blanks = only_blanks && blank(c);
        return !cjk_punctuation(c);
    });
    // Empty text is not treated as a note here, so an empty 型号 reaches the model_missing refusal
    // instead of being skipped.
    return !text.empty() && (only_blanks || punctuated);
}

bool guide_price(std::string_view title) {
    return std::find(std::begin(price_titles), std::end(price_titles), title) != std::end(price_titles);
}

} // namespace

std::optional<ImportChecks> ImportChecks::for_titles(const std::vector<std::string>& titles, const std::string& brand,
                                                     std::string& error, int title_row) {
    // An ignored column arrives as an empty title and an alias arrives as 型号, so the first exact
    // 型号 is the model column.
    const auto model_column = std::find(titles.begin(), titles.end(), model_title);
    if (model_column == titles.end()) {
        error = import_message(ImportCode::no_model_column, {std::to_string(title_row)});
        return std::nullopt;
    }
    std::set<std::string, std::less<>> seen_titles;
    for (const std::string& title : titles) {
        // Empty titles are ignored columns and may appear any number of times.
        if (title.empty()) {
            continue;
        }
        // std::less<> makes the set transparent; insert reports false for a title already seen.
        if (!seen_titles.insert(title).second) {
            error = import_message(ImportCode::title_twice, {std::to_string(title_row), title});
            return std::nullopt;
        }
        // Each title is tested as a field with a dummy value, the way it travels to the client.
        if (!reaches_client_intact({{title, "x"}})) {
            error = import_message(ImportCode::title_cut_apart, {title});
            return std::nullopt;
        }
    }
    ImportChecks checks;
    checks.titles_ = titles;
    checks.brand_ = brand;
    checks.model_column_ = static_cast<std::size_t>(model_column - titles.begin());
    // A 品牌 column is optional; without one, every row takes brand_ when brand_ is set.
    if (const auto brand_column = std::find(titles.begin(), titles.end(), brand_title); brand_column != titles.end()) {
        checks.brand_column_ = static_cast<std::size_t>(brand_column - titles.begin());
    }
    return checks;
}

std::optional<ImportRow> ImportChecks::check(int row, const std::vector<std::string>& cells, ImportSummary& summary,
                                             ImportNotices& notices) const {
    // A row with no value at all returns nothing and adds no problem or count.
    const auto first_value =
        std::find_if(cells.begin(), cells.end(), [](const std::string& cell) { return !cell.empty(); });
    if (first_value == cells.end()) {
        return std::nullopt;
    }
    const auto refuse = [&](std::string_view column, ImportCode code, std::initializer_list<std::string_view> what) {
        summary.add_problem(import_problem(row, column, code, what));
        ++summary.refused;
        return std::nullopt;
    };
    // cells needs a cell for each title, because model_column_ and every column index below are
    // used without a bounds test.
    const std::string& written = cells[model_column_];
    // The first non-empty cell is tested first, so a note in it causes a skip even when the 型号
    // cell holds something else; otherwise the 型号 cell itself is tested. Skipped rows get a
    // problem but are not counted as refused.
    const std::string& not_model = cannot_be_model(*first_value) ? *first_value : written;
    if (cannot_be_model(not_model)) {
        summary.add_problem(import_problem(row, model_title, ImportCode::row_skipped, {not_model}));
        return std::nullopt;
    }
    const std::string model = clean_model_number(written);
    if (model.empty()) {
        return refuse(model_title, ImportCode::model_missing, {});
    }
    if (model != written) {
        ++notices.cleaned_models;
    }
    // 型号 is always the first field, and the importer reads a row's model from fields.front(). The
    // folded form is what repeated models are matched on, and first_met is filled in later by the
    // reader thread.
    ImportRow imported{row, {{std::string(model_title), model}}, fold_model_case(model), std::nullopt};
    // The file-wide brand fills in only where the row's own 品牌 is absent or empty; a non-empty
    // cell wins and is copied in the loop below.
    if (!brand_.empty() && (!brand_column_ || cells[*brand_column_].empty())) {
        imported.fields.emplace_back(brand_title, brand_);
    }
    for (std::size_t c = 0; c < titles_.size(); ++c) {
        const std::string& title = titles_[c];
        if (c == model_column_ || title.empty() || cells[c].empty()) {
            continue;
        }
        if (title == brand_title && (cells[c] == CatalogueData::model_table || cells[c] == CatalogueData::info_table)) {
            return refuse(title, ImportCode::not_a_brand, {cells[c]});
        }
        // Non-price cells and prices already plain are copied as written. Other prices are parsed
        // and written back as Excel number text, and are kept only if that text is plain. A price
        // that cannot be read drops that one cell with a problem, and the rest of the row still
        // goes on.
        if (!guide_price(title) || plain_number(cells[c])) {
            imported.fields.emplace_back(title, cells[c]);
        } else if (const std::optional<double> price = read_price(cells[c]);
                   price && plain_number(excel_number_text(*price))) {
            imported.fields.emplace_back(title, excel_number_text(*price));
        } else {
            summary.add_problem(import_problem(row, title, ImportCode::not_a_number, {cells[c]}));
        }
    }
    // This runs after the brand and prices are settled, so the check sees the values that will
    // actually be stored.
    if (const std::optional<std::string> column = field_breaking_cuts(imported.fields)) {
        return refuse(*column, ImportCode::cut_apart, {});
    }
    return imported;
}

} // namespace vellora::service
