/*
 * Tests the UTF-8 checks with a table of well-formed and broken byte sequences for the whole-text
 * validator, with the length of the sequence that starts at a position, and with a broken sequence
 * placed at several points of a long valid text.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vellora {
namespace {

struct Utf8Case {
    std::string name;
    std::string bytes;
    bool valid;
};

// Each boundary of the well-formed ranges, and just past it.
const Utf8Case utf8_cases[] = {
    {"empty", "", true},
    {"ascii", "Omega 300", true},
    {"nul inside", std::string("a\0b", 3), true},
    {"U+007F", "\x7F", true},
    {"U+0080", "\xC2\x80", true},
    {"U+07FF", "\xDF\xBF", true},
    {"U+0800", "\xE0\xA0\x80", true},
    {"U+D7FF", "\xED\x9F\xBF", true},
    {"U+E000", "\xEE\x80\x80", true},
    {"U+FFFF", "\xEF\xBF\xBF", true},
    {"U+10000", "\xF0\x90\x80\x80", true},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    {"chinese and emoji", "海马 🕒", true},
    {"overlong slash in two bytes", "\xC0\xAF", false},
    {"overlong U+007F in two bytes", "\xC1\xBF", false},
    {"overlong U+07FF in three bytes", "\xE0\x9F\xBF", false},
    {"overlong U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", false},
    {"first surrogate", "\xED\xA0\x80", false},
    {"last surrogate", "\xED\xBF\xBF", false},
    {"U+110000", "\xF4\x90\x80\x80", false},
    {"lead F5", "\xF5\x80\x80\x80", false},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false},
    {"lead FF", "\xFF", false},
    {"stray continuation", "a\x80", false},
    {"two bytes cut short", "\xC3", false},
    {"three bytes cut short", "\xE4\xB8", false},
    {"four bytes cut short", "\xF0\x9F\x95", false},
    {"cut short before ascii", "\xE4\xB8x", false},
    {"GBK bytes", "\xBA\xA3\xC2\xED", false},
};

TEST(Utf8, WellFormedSequencesOnly) {
    for (const Utf8Case& c : utf8_cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.name;
    }
}

struct SequenceCase {
    std::string text;
    std::size_t pos;
    std::size_t length;
};

// The length is 0 whenever the bytes at the position do not start one well-formed sequence: cut
// short, overlong, a surrogate, above U+10FFFF, or a position inside a character, as 1 in 中.
TEST(Utf8, SequenceLengthAtAPlace) {
    const SequenceCase cases[] = {
        {"a", 0, 1},
        {"a中", 1, 3},
        {"\xDF\xBF", 0, 2},
        {"🕒x", 0, 4},
        {"\xF4\x8F\xBF\xBF", 0, 4},
        {"\xE4\xB8", 0, 0},
        {"\xE4\xB8x", 0, 0},
        {"\xC0\xAF", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xED\xA0\x80", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"x\x80", 1, 0},
        {"中", 1, 0},
    };
    for (const SequenceCase& c : cases) {
        EXPECT_EQ(utf8_sequence_length(c.text, c.pos), c.length) << c.text << " at " << c.pos;
    }
}

// A broken sequence is found wherever it sits in a long text.
TEST(Utf8, BrokenSequenceFoundAnywhere) {
    const std::string good = "型号 T137.407.11.041.00 ";
    // The pieces are an overlong form, a surrogate, a value above U+10FFFF and a cut-off sequence;
    // each insert point starts a copy, so the cut-off one is followed by the lead byte of 型.
    for (const std::string_view broken : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8"}) {
        // good is 26 bytes (two three-byte characters and 20 ASCII), so 0, 26 and 1300 all fall
        // between whole copies and the prefix before the insert stays valid.
        for (const std::size_t at : {std::size_t{0}, good.size(), good.size() * 50}) {
            std::string text;
            // Appending whole copies until 2600 bytes gives exactly 100 of them.
            while (text.size() < good.size() * 100) {
                text += good;
            }
            text.insert(at, broken);
            // Checking the prefix shows the failure comes from the inserted bytes and not from
            // where they were cut in.
            EXPECT_TRUE(is_valid_utf8(std::string_view(text).substr(0, at)));
            EXPECT_FALSE(is_valid_utf8(text)) << "at " << at;
        }
    }
}

} // namespace
} // namespace vellora
