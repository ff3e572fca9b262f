#include "pricing/read_number.h"

#include "pricing/decimal_scan.h"

#include <string>

namespace vellora {

namespace {

// The text with every full-width form of an ASCII character (three UTF-8
// bytes, EF BC 81 - EF BD 9E) and the full-width blank (E3 80 80) replaced by
// its ASCII character.
std::string ascii_forms(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        if (pos + 2 < text.size() && byte(pos) == 0xEF && (byte(pos + 1) == 0xBC || byte(pos + 1) == 0xBD) &&
            byte(pos + 2) >= 0x80 && byte(pos + 2) <= 0xBF) {
            const unsigned code = 0xFF00u + ((byte(pos + 1) & 0x03u) << 6) + (byte(pos + 2) & 0x3Fu);
            if (code >= 0xFF01 && code <= 0xFF5E) {
                result.push_back(static_cast<char>(code - 0xFEE0));
                pos += 2;
                continue;
            }
        }
        if (pos + 2 < text.size() && byte(pos) == 0xE3 && byte(pos + 1) == 0x80 && byte(pos + 2) == 0x80) {
            result.push_back(' ');
            pos += 2;
            continue;
        }
        result.push_back(text[pos]);
    }
    return result;
}

} // namespace

double read_number(std::string_view text) {
    return read_leading_decimal(ascii_forms(text));
}

} // namespace vellora
