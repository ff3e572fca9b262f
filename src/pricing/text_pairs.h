// Replacement of several search texts, one pair after the other.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace vellora {

// One search text and the text that takes its place. An empty search text
// makes the pair do nothing; callers use it to fill a place they do not need.
struct TextPair {
    std::string_view search;
    std::string_view replacement;
};

// Applies the pairs in their order (the program uses one to five), each pair
// to the text the pair before it produced. For one pair the text is scanned
// from its start: where the search text begins, the replacement is appended
// and the scan goes on behind the match; elsewhere one whole UTF-8 character
// is copied, so a match never begins inside a multi-byte character (a byte
// that belongs to no well-formed character is a character of its own). Letters
// A-Z match their lower-case forms and the reverse; all other bytes must be
// equal. Matches do not overlap and replacement text is never scanned again.
std::string replace_text_pairs(std::string_view text, std::span<const TextPair> pairs);
std::string replace_text_pairs(std::string_view text, std::initializer_list<TextPair> pairs);

} // namespace vellora
