#include "import_checks.h"

#include "model_number.h"

#include <algorithm>
#include <map>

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

std::optional<CheckedPriceList> check_price_list(const PriceList& list, const std::string& brand, std::string& error) {
    const auto model_column = std::find(list.titles.begin(), list.titles.end(), model_title);
    if (model_column == list.titles.end()) {
        error = "row 1 has no column titled 型号";
        return std::nullopt;
    }
    std::map<std::string, std::size_t, std::less<>> seen_titles;
    for (std::size_t c = 0; c < list.titles.size(); ++c) {
        const std::string& title = list.titles[c];
        if (title.empty()) {
            continue;
        }
        if (!seen_titles.emplace(title, c).second) {
            error = "row 1 has the column title " + title + " twice";
            return std::nullopt;
        }
        if (!reaches_client_intact({{title, "x"}})) {
            error = "the column title " + title + " would reach Vellora cut apart";
            return std::nullopt;
        }
    }
    const std::size_t model_index = static_cast<std::size_t>(model_column - list.titles.begin());
    const auto brand_column = std::find(list.titles.begin(), list.titles.end(), brand_title);
    CheckedPriceList checked;
    std::map<std::string, int> first_row;
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        const std::vector<std::string>& cells = list.rows[r];
        const int row = static_cast<int>(r) + 2;
        if (std::all_of(cells.begin(), cells.end(), [](const std::string& cell) { return cell.empty(); })) {
            continue;
        }
        const auto refuse = [&](std::string_view column, std::string message) {
            checked.problems.push_back({row, std::string(column), std::move(message)});
            ++checked.refused;
        };
        const std::string& written = cells[model_index];
        const std::string model = clean_model_number(written);
        if (model.empty()) {
            refuse(model_title, "型号 is missing");
            continue;
        }
        if (model != written) {
            checked.problems.push_back({row, std::string(model_title),
                                        "\"" + written +
                                            "\" holds characters Vellora removes from what users type "
                                            "(. - / _ and blanks); imported as " +
                                            model});
        }
        const auto [first, inserted] = first_row.emplace(fold_model_case(model), row);
        if (!inserted) {
            refuse(model_title,
                   "型号 " + model + " appears again (first in row " + std::to_string(first->second) + ")");
            continue;
        }
        ImportRow imported{row, {{std::string(model_title), model}}};
        if (!brand.empty() && (brand_column == list.titles.end() ||
                               cells[static_cast<std::size_t>(brand_column - list.titles.begin())].empty())) {
            imported.fields.emplace_back(brand_title, brand);
        }
        bool good = true;
        for (std::size_t c = 0; c < list.titles.size(); ++c) {
            const std::string& title = list.titles[c];
            if (c == model_index || title.empty() || cells[c].empty()) {
                continue;
            }
            const bool price =
                std::find(std::begin(price_titles), std::end(price_titles), title) != std::end(price_titles);
            if (price && !plain_number(cells[c])) {
                refuse(title, "\"" + cells[c] + "\" is not a plain number");
                good = false;
                break;
            }
            if (title == brand_title &&
                (cells[c] == CatalogueData::model_table || cells[c] == CatalogueData::info_table)) {
                refuse(title, "\"" + cells[c] + "\" cannot be a brand name");
                good = false;
                break;
            }
            imported.fields.emplace_back(title, cells[c]);
        }
        if (!good) {
            continue;
        }
        if (const std::optional<std::string> column = field_breaking_cuts(imported.fields)) {
            refuse(*column, "the text would reach Vellora cut apart: it must not hold \",\" or \":\" nor end so "
                            "that one forms with the quotes around it");
            continue;
        }
        checked.rows.push_back(std::move(imported));
    }
    return checked;
}

} // namespace vellora::service
