// How a supplier's column titles become the catalogue's fields: the titles
// that name 型号, 品牌 and the four guide prices in the words suppliers use
// ("Ref.", "欧元价", "HKD"), and the choices a dealer makes for one supplier
// (`--map 'TITLE=TARGET'`, or a choice per column in the admin page).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellora::service {

// What a column is imported as when it is chosen to be left out.
constexpr std::string_view ignored_column = "忽略";

// Chosen targets by column title, later choices first to count.
using ColumnMap = std::vector<std::pair<std::string, std::string>>;

// The target of a column title: a chosen one, else a built-in alias (型号,
// 品牌 or a guide price, compared without regard to ASCII case), else the
// title itself, a field of that name. ignored_column leaves the column out.
std::string column_target(std::string_view title, const ColumnMap& chosen);

// The titles as the checks take them: each its target, an ignored column
// without a title.
std::vector<std::string> mapped_titles(const std::vector<std::string>& titles, const ColumnMap& chosen);

// Whether a row holds the titles: one of its cells is 型号 or an alias, or is
// chosen to be 型号.
bool holds_model_title(const std::vector<std::string>& cells, const ColumnMap& chosen);

// "TITLE=TARGET" as one choice; nothing without "=" or a title.
std::optional<std::pair<std::string, std::string>> parse_column_choice(std::string_view text);

// Adds `later` to `earlier`: a title chosen again takes its new target.
ColumnMap merged_choices(ColumnMap earlier, const ColumnMap& later);

// A map as one text (a line "TITLE=TARGET" per choice) and back.
std::string column_map_text(const ColumnMap& map);
ColumnMap column_map_from_text(std::string_view text);

} // namespace vellora::service
