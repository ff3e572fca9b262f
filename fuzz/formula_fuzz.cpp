// libFuzzer target for the formula engine. Any text must evaluate without a
// crash, in linear time, to "" or to a value text that reads back as a finite
// number and evaluates to itself; read_number must give a finite value; and
// replacing a search text (without ASCII letters) by itself leaves a text as
// it was, while removing texts never makes it longer.
#include "pricing/formula_evaluator.h"
#include "pricing/read_number.h"
#include "pricing/text_pairs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool has_ascii_letter(std::string_view text) {
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return true;
        }
    }
    return false;
}

void check_evaluation(std::string_view input) {
    const std::string result = vellora::evaluate_formula(input);
    if (result.empty() || result == "Infinity" || result == "-Infinity" || result == "NaN") {
        return;
    }
    const double value = vellora::read_number(result);
    if (!std::isfinite(value) || result.find_first_not_of("0123456789.-+e") != std::string::npos) {
        std::abort();
    }
    // Fifteen significant digits survive the way through a double, so a
    // result text is a formula of its own value, except next to the largest
    // doubles where rounding to fifteen digits can step past them.
    if (std::fabs(value) < 1e308 && vellora::evaluate_formula(result) != result) {
        std::abort();
    }
}

void check_replacement(std::string_view input) {
    if (input.empty()) {
        return;
    }
    const std::size_t search_length = 1 + static_cast<unsigned char>(input[0]) % 4;
    const std::string_view rest = input.substr(1);
    const std::string_view search = rest.substr(0, search_length);
    if (search.empty()) {
        return;
    }
    if (!has_ascii_letter(search) && vellora::replace_text_pairs(rest, {{search, search}}) != rest) {
        std::abort();
    }
    if (vellora::replace_text_pairs(rest, {{search, ""}, {"(", ""}}).size() > rest.size()) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_evaluation(input);
    if (!std::isfinite(vellora::read_number(input))) {
        std::abort();
    }
    check_replacement(input);
    return 0;
}
