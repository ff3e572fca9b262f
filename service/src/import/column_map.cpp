/*
 * Maps spreadsheet column titles to the catalogue's field names. A user's explicit choices
 * (title/target pairs) come first, then a fixed alias table matched after ASCII letters are
 * lowered; any other title stays as it is. Choices are written and read as "title=target" lines,
 * and merging them lets a later target replace an earlier one for the same title while keeping the
 * first order.
 */
#include "import/column_map.h"

#include <algorithm>

namespace vellora::service {

namespace {

struct Alias {
    std::string_view title;
    std::string_view target;
};

// Titles compare after ASCII letters are lowered.
constexpr Alias aliases[] = {
    {"型号", "型号"},   {"型號", "型号"},      {"款号", "型号"},   {"货号", "型号"},     {"ref", "型号"},
    {"ref.", "型号"},   {"reference", "型号"}, {"model", "型号"},  {"欧元价", "欧元"},   {"欧元", "欧元"},
    {"eur", "欧元"},    {"\u20AC", "欧元"},    {"港币价", "港币"}, {"港币", "港币"},     {"hkd", "港币"},
    {"美元价", "美元"}, {"美元", "美元"},      {"usd", "美元"},    {"人民币", "人民币"}, {"大陆价", "人民币"},
    {"公价", "人民币"}, {"rmb", "人民币"},     {"cny", "人民币"},  {"品牌", "品牌"},     {"brand", "品牌"},
};

// Only ASCII letters change: "EUR" becomes "eur", while the bytes of "欧元价" stay as they are.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return out;
}

// Trims spaces and tabs only; text made only of them becomes empty.
std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

} // namespace

// Choices match the title exactly, case included. With the choice "Ref"=品牌, "Ref" maps to 品牌, but
// "REF" goes through the alias table and gives 型号.
std::string column_target(std::string_view title, const ColumnMap& chosen) {
    const auto choice = std::find_if(chosen.begin(), chosen.end(), [&](const auto& c) { return c.first == title; });
    if (choice != chosen.end()) {
        return choice->second;
    }
    const std::string key = lowered(title);
    const auto alias =
        std::find_if(std::begin(aliases), std::end(aliases), [&](const Alias& a) { return a.title == key; });
    // An unknown title comes back unchanged, in its own case.
    return alias == std::end(aliases) ? std::string(title) : std::string(alias->target);
}

std::vector<std::string> mapped_titles(const std::vector<std::string>& titles, const ColumnMap& chosen) {
    std::vector<std::string> mapped;
    for (const std::string& title : titles) {
        std::string target = title.empty() ? std::string() : column_target(title, chosen);
        // A title chosen as ignored_column maps to an empty string, the same as an empty title
        // does.
        mapped.push_back(target == ignored_column ? std::string() : std::move(target));
    }
    return mapped;
}

bool holds_model_title(const std::vector<std::string>& cells, const ColumnMap& chosen) {
    // True when any non-empty cell maps to 型号, whether through a choice or an alias.
    return std::any_of(cells.begin(), cells.end(),
                       [&](const std::string& cell) { return !cell.empty() && column_target(cell, chosen) == "型号"; });
}

// Splits at the first '=' and trims both sides: " 价格 = 欧元 " gives ("价格", "欧元"), while "=x" and
// "a=" give nothing.
std::optional<std::pair<std::string, std::string>> parse_column_choice(std::string_view text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    std::string title = trimmed(text.substr(0, equals));
    std::string target = trimmed(text.substr(equals + 1));
    if (title.empty() || target.empty()) {
        return std::nullopt;
    }
    return std::make_pair(std::move(title), std::move(target));
}

ColumnMap merged_choices(ColumnMap earlier, const ColumnMap& later) {
    // A title already chosen gets the later target in its old place; a new title is appended at
    // the end.
    for (const auto& [title, target] : later) {
        const auto same = std::find_if(earlier.begin(), earlier.end(), [&](const auto& c) { return c.first == title; });
        if (same == earlier.end()) {
            earlier.emplace_back(title, target);
        } else {
            same->second = target;
        }
    }
    return earlier;
}

std::string column_map_text(const ColumnMap& map) {
    std::string text;
    for (const auto& [title, target] : map) {
        text += title + "=" + target + "\n";
    }
    return text;
}

// One choice per line, split on '\n'; the last line needs no line break, and lines that do not
// parse are skipped.
ColumnMap column_map_from_text(std::string_view text) {
    ColumnMap map;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (const auto choice = parse_column_choice(text.substr(0, end))) {
            map.push_back(*choice);
        }
        // The min keeps remove_prefix within the text when the last line has no line break.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return map;
}

} // namespace vellora::service
