/*
 * Strips every '.', ' ', '-', '/' and '_' from a model number, keeping all other bytes in order.
 */
#include "model_number.h"

namespace vellora::service {

std::string clean_model_number(std::string_view model) {
    std::string out;
    out.reserve(model.size());
    for (const char c : model) {
        if (c != '.' && c != ' ' && c != '-' && c != '/' && c != '_') {
            out += c;
        }
    }
    return out;
}

} // namespace vellora::service
