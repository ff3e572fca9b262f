#include "pricing/model_numbers.h"

#include "pricing/text_pairs.h"

namespace vellora {

std::string clean_model_number(std::string_view text) {
    return replace_text_pairs(text, {{".", ""}, {" ", ""}, {"-", ""}, {"_", ""}, {"/", ""}});
}

std::string clean_model_list(std::string_view text) {
    std::string first_cells;
    first_cells.reserve(text.size());
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        const std::size_t break_at = text.find('\n', line_start);
        const std::size_t line_end = break_at == std::string_view::npos ? text.size() : break_at;
        std::string_view line = text.substr(line_start, line_end - line_start);
        const bool carriage_return = !line.empty() && line.back() == '\r';
        if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
            first_cells.append(line.substr(0, tab));
            if (carriage_return) {
                first_cells.push_back('\r');
            }
        } else {
            first_cells.append(line);
        }
        if (break_at == std::string_view::npos) {
            break;
        }
        first_cells.push_back('\n');
        line_start = break_at + 1;
    }
    return clean_model_number(first_cells);
}

} // namespace vellora
