/*
 * Cleans model numbers and pasted lists of them by removing separator characters, and splits
 * cleaned priced lines back into model and price. clean_model_list and clean_priced_model_list
 * share clean_lines, which walks the text line by line and cleans each first cell with
 * clean_model_number. In the priced form it also carries the second cell along.
 */
#include "pricing/model_numbers.h"

#include "pricing/text_pairs.h"
#include "text/text_util.h"

namespace vellora {

std::string clean_model_number(std::string_view text) {
    // Each pair maps one separator to the empty text.
    return replace_text_pairs(text, {{".", ""}, {" ", ""}, {"-", ""}, {"_", ""}, {"/", ""}});
}

namespace {

// Cleans every line's first cell; with keep_price, a non-empty second cell
// follows it after a tab.
std::string clean_lines(std::string_view text, bool keep_price) {
    std::string cleaned;
    cleaned.reserve(text.size());
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        const std::size_t break_at = text.find('\n', line_start);
        const std::size_t line_end = break_at == std::string_view::npos ? text.size() : break_at;
        std::string_view line = text.substr(line_start, line_end - line_start);
        // A trailing carriage return is taken off before the cells are split and put back after
        // them, so CRLF lines keep their endings and a kept price never ends in '\r'.
        const bool carriage_return = !line.empty() && line.back() == '\r';
        if (carriage_return) {
            line.remove_suffix(1);
        }
        const std::size_t tab = line.find('\t');
        cleaned += clean_model_number(line.substr(0, tab));
        if (keep_price && tab != std::string_view::npos) {
            const std::string_view rest = line.substr(tab + 1);
            const std::string price = trim_text(rest.substr(0, rest.find('\t')));
            if (!price.empty()) {
                cleaned += '\t' + price;
            }
        }
        if (carriage_return) {
            cleaned.push_back('\r');
        }
        // A last line without a break gets no newline added; a text that ends in a newline stops
        // there, with no empty line processed after it.
        if (break_at == std::string_view::npos) {
            break;
        }
        cleaned.push_back('\n');
        line_start = break_at + 1;
    }
    return cleaned;
}

} // namespace

std::string clean_model_list(std::string_view text) {
    return clean_lines(text, false);
}

std::string clean_priced_model_list(std::string_view text) {
    return clean_lines(text, true);
}

PricedModel split_priced_model(std::string_view line) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) {
        return {std::string(line), {}};
    }
    const std::string_view rest = line.substr(tab + 1);
    return {std::string(line.substr(0, tab)), std::string(rest.substr(0, rest.find('\t')))};
}

} // namespace vellora
