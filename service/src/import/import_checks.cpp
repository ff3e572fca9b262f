#include "import_checks.h"

#include "model_number.h"

#include <algorithm>
#include <set>

namespace vellora::service {

namespace {

constexpr std::string_view model_title = "型号";
constexpr std::string_view brand_title = "品牌";
constexpr std::string_view price_titles[] = {"人民币", "欧元", "港币", "美元"};

// Digits with at most one decimal point between digits: "12500", "1390.5".
bool plain_number(std::string_view text) {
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
    fields.emplace_back("x", "x");
    return check_client_split(fields).empty();
}

// The title of the first field whose value the client's marker cuts would
// break, or nothing.
std::optional<std::string> field_breaking_cuts(const std::vector<Field>& fields) {
    if (reaches_client_intact(fields)) {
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

} // namespace

std::optional<ImportChecks> ImportChecks::for_titles(const std::vector<std::string>& titles, const std::string& brand,
                                                     std::string& error) {
    const auto model_column = std::find(titles.begin(), titles.end(), model_title);
    if (model_column == titles.end()) {
        error = "row 1 has no column titled 型号";
        return std::nullopt;
    }
    std::set<std::string, std::less<>> seen_titles;
    for (const std::string& title : titles) {
        if (title.empty()) {
            continue;
        }
        if (!seen_titles.insert(title).second) {
            error = "row 1 has the column title " + title + " twice";
            return std::nullopt;
        }
        if (!reaches_client_intact({{title, "x"}})) {
            error = "the column title " + title + " would reach Vellora cut apart";
            return std::nullopt;
        }
    }
    ImportChecks checks;
    checks.titles_ = titles;
    checks.brand_ = brand;
    checks.model_column_ = static_cast<std::size_t>(model_column - titles.begin());
    if (const auto brand_column = std::find(titles.begin(), titles.end(), brand_title); brand_column != titles.end()) {
        checks.brand_column_ = static_cast<std::size_t>(brand_column - titles.begin());
    }
    return checks;
}

std::optional<ImportRow> ImportChecks::check(int row, const std::vector<std::string>& cells,
                                             ImportSummary& summary) const {
    if (std::all_of(cells.begin(), cells.end(), [](const std::string& cell) { return cell.empty(); })) {
        return std::nullopt;
    }
    const auto refuse = [&](std::string_view column, std::string message) {
        summary.add_problem({row, std::string(column), std::move(message)});
        ++summary.refused;
        return std::nullopt;
    };
    const std::string& written = cells[model_column_];
    const std::string model = clean_model_number(written);
    if (model.empty()) {
        return refuse(model_title, "型号 is missing");
    }
    if (model != written) {
        summary.add_problem({row, std::string(model_title),
                             "\"" + written +
                                 "\" holds characters Vellora removes from what users type "
                                 "(. - / _ and blanks); imported as " +
                                 model});
    }
    ImportRow imported{row, {{std::string(model_title), model}}};
    if (!brand_.empty() && (!brand_column_ || cells[*brand_column_].empty())) {
        imported.fields.emplace_back(brand_title, brand_);
    }
    for (std::size_t c = 0; c < titles_.size(); ++c) {
        const std::string& title = titles_[c];
        if (c == model_column_ || title.empty() || cells[c].empty()) {
            continue;
        }
        const bool price = std::find(std::begin(price_titles), std::end(price_titles), title) != std::end(price_titles);
        if (price && !plain_number(cells[c])) {
            return refuse(title, "\"" + cells[c] + "\" is not a plain number");
        }
        if (title == brand_title && (cells[c] == CatalogueData::model_table || cells[c] == CatalogueData::info_table)) {
            return refuse(title, "\"" + cells[c] + "\" cannot be a brand name");
        }
        imported.fields.emplace_back(title, cells[c]);
    }
    if (const std::optional<std::string> column = field_breaking_cuts(imported.fields)) {
        return refuse(*column, "the text would reach Vellora cut apart: it must not hold \",\" or \":\" nor end so "
                               "that one forms with the quotes around it");
    }
    return imported;
}

} // namespace vellora::service
