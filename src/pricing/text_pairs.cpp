#include "pricing/text_pairs.h"

#include <cstddef>

namespace vellora {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes of the UTF-8 character that a lead byte begins; 1 for ASCII and for
// bytes that cannot begin a character.
std::size_t sequence_length(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if (byte >= 0xC0 && byte <= 0xDF) {
        return 2;
    }
    if (byte >= 0xE0 && byte <= 0xEF) {
        return 3;
    }
    if (byte >= 0xF0 && byte <= 0xF7) {
        return 4;
    }
    return 1;
}

// Whether a scan that copies one character at a time from `from` reaches
// `pos`. A character is a lead byte with the continuation bytes that follow it,
// up to the length the lead byte announces; any other byte is a character of
// its own. So only a continuation byte can lie inside a character, and only
// when a lead byte close enough before it, not before `from`, takes it in.
bool is_character_start(std::string_view text, std::size_t from, std::size_t pos) {
    if (!is_continuation(text[pos])) {
        return true;
    }
    for (std::size_t back = 1; back <= 3 && back <= pos - from; ++back) {
        const char before = text[pos - back];
        if (!is_continuation(before)) {
            return back >= sequence_length(before);
        }
    }
    return true;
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

bool is_ascii_letter(char c) {
    return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z';
}

// The first place at or behind `from` that holds `first`, a letter in either case.
std::size_t find_byte(std::string_view text, std::size_t from, char first) {
    if (!is_ascii_letter(first)) {
        return text.find(first, from);
    }
    for (std::size_t pos = from; pos < text.size(); ++pos) {
        if (ascii_lower(text[pos]) == ascii_lower(first)) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// The first place at or behind `from` where the scan finds the search text.
std::size_t find_match(std::string_view text, std::size_t from, std::string_view search) {
    for (std::size_t pos = find_byte(text, from, search[0]); pos != std::string_view::npos;
         pos = find_byte(text, pos + 1, search[0])) {
        if (matches_at(text, pos, search) && is_character_start(text, from, pos)) {
            return pos;
        }
    }
    return std::string_view::npos;
}

// Writes the text with every match of the pair replaced to `out`; false, and
// `out` untouched, when there is no match at all.
bool replace_one_pair(std::string_view text, const TextPair& pair, std::string& out) {
    std::size_t match = find_match(text, 0, pair.search);
    if (match == std::string_view::npos) {
        return false;
    }
    out.clear();
    std::size_t pos = 0;
    while (match != std::string_view::npos) {
        out.append(text.substr(pos, match - pos));
        out.append(pair.replacement);
        pos = match + pair.search.size();
        match = find_match(text, pos, pair.search);
    }
    out.append(text.substr(pos));
    return true;
}

} // namespace

std::string replace_text_pairs(std::string_view text, std::span<const TextPair> pairs) {
    std::string result(text);
    std::string scratch;
    for (const TextPair& pair : pairs) {
        if (!pair.search.empty() && replace_one_pair(result, pair, scratch)) {
            result.swap(scratch);
        }
    }
    return result;
}

std::string replace_text_pairs(std::string_view text, std::initializer_list<TextPair> pairs) {
    return replace_text_pairs(text, std::span<const TextPair>(pairs.begin(), pairs.size()));
}

} // namespace vellora
