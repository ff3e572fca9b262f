#include "pricing/text_pairs.h"

#include <algorithm>
#include <cstddef>

namespace vellora {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool matches_at(std::string_view text, std::size_t pos, std::string_view search) {
    if (text.size() - pos < search.size()) {
        return false;
    }
    for (std::size_t i = 0; i < search.size(); ++i) {
        if (ascii_lower(text[pos + i]) != ascii_lower(search[i])) {
            return false;
        }
    }
    return true;
}

// Bytes taken by the UTF-8 character that starts at pos; a stray continuation
// byte or an invalid lead byte counts as one, and a character cut off by the
// end of the text ends there.
std::size_t character_length(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF7) {
        length = 4;
    } else if (lead >= 0xE0) {
        length = lead <= 0xEF ? 3 : 1;
    } else if (lead >= 0xC0) {
        length = 2;
    }
    return std::min(length, text.size() - pos);
}

std::string replace_one_pair(std::string_view text, const TextPair& pair) {
    std::string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (matches_at(text, pos, pair.search)) {
            result.append(pair.replacement);
            pos += pair.search.size();
        } else {
            const std::size_t length = character_length(text, pos);
            result.append(text.substr(pos, length));
            pos += length;
        }
    }
    return result;
}

} // namespace

std::string replace_text_pairs(std::string_view text, std::span<const TextPair> pairs) {
    std::string result(text);
    for (const TextPair& pair : pairs) {
        if (!pair.search.empty()) {
            result = replace_one_pair(result, pair);
        }
    }
    return result;
}

std::string replace_text_pairs(std::string_view text, std::initializer_list<TextPair> pairs) {
    return replace_text_pairs(text, std::span<const TextPair>(pairs.begin(), pairs.size()));
}

} // namespace vellora
