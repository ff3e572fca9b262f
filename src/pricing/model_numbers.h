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

// A pasted supplier's list for the batch window: like clean_model_list, but
// a line's second cell, what the supplier charges, stays behind its cleaned
// model number after one tab, as it was pasted (trimmed); further cells go.
// "L4.321.4.11.6\t2,000\tx" gives "L43214116\t2,000".
std::string clean_priced_model_list(std::string_view text);

// A line of clean_priced_model_list split into its model number and its
// second cell ("" when the line has none).
struct PricedModel {
    std::string model;
    std::string price;
};
PricedModel split_priced_model(std::string_view line);

} // namespace vellora
