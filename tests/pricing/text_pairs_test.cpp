#include "pricing/text_pairs.h"

#include <gtest/gtest.h>

#include <vector>

namespace vellora {
namespace {

TEST(ReplaceTextPairs, ReplacesEachPairInTurn) {
    struct Case {
        std::string text;
        std::vector<TextPair> pairs;
        std::string expected;
    };
    const Case cases[] = {
        // Matches do not overlap; the scan resumes behind a match.
        {"aaa", {{"aa", "X"}}, "Xa"},
        {"aaaa", {{"aa", "X"}}, "XX"},
        // ASCII letters match in either case, the replacement is inserted as given.
        {"abc", {{"B", "x"}}, "axc"},
        {"L43214116", {{"l", "M"}}, "M43214116"},
        {"L4.321-4", {{".", ""}, {"-", ""}}, "L43214"},
        // An empty search text does nothing; callers fill unused places with it.
        {"L4.321-4", {{"", "X"}}, "L4.321-4"},
        {"a.b", {{"", "X"}, {".", ""}, {"", ""}, {"", ""}, {"", "Y"}}, "ab"},
        // Replacement text is never scanned again by its own pair...
        {"ab", {{"a", "aa"}}, "aab"},
        {"a", {{"a", "ba"}}, "ba"},
        // ...but the next pair works on what the previous one produced.
        {"a", {{"a", "b"}, {"b", "c"}}, "c"},
        {"x", {{"x", "ab"}, {"AB", "-"}}, "-"},
        // A match begins only at a character boundary; multi-byte characters are copied whole.
        {"欧元价*.85", {{"欧元价", "1000"}}, "1000*.85"},
        {"价价", {{"价", ""}}, ""},
        {"\xE4\xBB\xB7", {{"\xBB\xB7", "X"}}, "\xE4\xBB\xB7"},
        {"é", {{"\xA9", "X"}}, "é"},
        // Letters outside ASCII are compared byte for byte.
        {"É", {{"é", "e"}}, "É"},
        {"", {{"a", "b"}}, ""},
        // Bytes that are no valid UTF-8 are characters of their own; a lead byte takes in at most
        // the continuation bytes it announces.
        {"\xFF"
         "a\xE4",
         {{"a", "b"}},
         "\xFF"
         "b\xE4"},
        {"\xE4"
         "a",
         {{"a", "X"}},
         "\xE4"
         "X"},
        {"a\xBB\xBB", {{"\xBB", "X"}}, "aXX"},
        {"\xE4\xBB\xBB\xBB",
         {{"\xBB", "X"}},
         "\xE4\xBB\xBB"
         "X"},
        {"\xF0\x9F\x98\x80\x80",
         {{"\x80", "X"}},
         "\xF0\x9F\x98\x80"
         "X"},
        // A search text that ends inside a character leaves the rest of it as stray bytes.
        {"\xE4\xBB\xB7\xE4\xBB\xB7", {{"\xE4\xBB", "X"}}, "X\xB7X\xB7"},
        {"\xE4\xBB\xB7\xB7", {{"\xE4\xBB", ""}, {"\xB7", "Y"}}, "YY"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(replace_text_pairs(c.text, c.pairs), c.expected) << c.text;
    }
}

TEST(ReplaceTextPairs, TakesAListWrittenInPlace) {
    EXPECT_EQ(replace_text_pairs("T063.610.16.052.00", {{".", ""}}), "T0636101605200");
    EXPECT_EQ(replace_text_pairs("l4 321-4", {{" ", ""}, {"-", ""}, {"L", "L"}}), "L43214");
}

TEST(ReplaceTextPairs, LeavesItsInputAsItWas) {
    const std::string input = "aXa";
    EXPECT_EQ(replace_text_pairs(input, {{"a", "b"}}), "bXb");
    EXPECT_EQ(input, "aXa");
}

} // namespace
} // namespace vellora
