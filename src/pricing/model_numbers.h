// Cleaning of typed and pasted model numbers before they are looked up.
#pragma once

#include <string>
#include <string_view>

namespace vellora {

// The model number with every ".", " ", "-", "_" and "/" removed; letter case
// and everything else stays ("l43.214-116 " gives "l43214116").
std::string clean_model_number(std::string_view text);

// A pasted list of model numbers, one a line, cleaned line by line. A line
// that holds a tab is a row copied out of a spreadsheet: only its first cell,
// the text before the first tab, is kept. Then every line is cleaned as by
// clean_model_number. Line breaks stay as they are.
std::string clean_model_list(std::string_view text);

} // namespace vellora
