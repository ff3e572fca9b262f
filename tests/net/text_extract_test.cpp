/*
 * Tests the string helpers used to pull values out of web pages and JSON answers. They cover
 * cutting text between markers, decoding the escape forms found in such answers, reading UTF-16LE
 * bytes, and plain replacement. Several cases pin down edge behaviour, such as empty markers,
 * nested starts and invalid literals.
 */
#include "net/text_extract.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

TEST(TextBetween, CutsBetweenMarkers) {
    struct Case {
        std::string text;
        std::string start;
        std::string end;
        int position;
        bool ignore_case;
        std::string expected;
    };
    // A start marker may write a double quote as #引号 and matches the same text as the plain quote.
    // The search begins at the given position, so 3 skips the first <b> and 99 finds nothing. An
    // empty start marker cuts from the beginning, an empty end marker gives nothing, and case is
    // ignored only when asked.
    const Case cases[] = {
        {"abc{\"k\":\"v\"}xyz", "{\"", "\"}", 0, false, "k\":\"v"},
        {"abc{\"k\":\"v\"}xyz", "#引号k#引号:", "}", 0, false, "\"v\""},
        {"abc{\"k\":\"v\"}xyz", "\"k\":", "}", 0, false, "\"v\""},
        {"abc{\"k\":\"v\"}xyz", "{\"", "]", 0, false, ""},
        {"abc", "x", "c", 0, false, ""},
        {"a<b>1</b><b>2</b>", "<b>", "</b>", 1, false, "1"},
        {"a<b>1</b><b>2</b>", "<b>", "</b>", 3, false, "2"},
        {"a<b>1</b><b>2</b>", "<b>", "</b>", 99, false, ""},
        {"a<B>1</b>", "<b>", "</B>", 0, false, ""},
        {"a<B>1</b>", "<b>", "</B>", 0, true, "1"},
        {"abc", "", "c", 0, false, "ab"},
        {"abc", "a", "", 0, false, ""},
        {"", "", "", 0, false, ""},
        {"\"\\u54c1\\u724c\":\"\\u5929\\u68ad\"}]", "\"\\u54c1\\u724c\":\"", "\"}", 0, false, "\\u5929\\u68ad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_between(c.text, c.start, c.end, c.position, c.ignore_case), c.expected)
            << c.text << " | " << c.start << " | " << c.end;
    }
}

TEST(TextsBetween, FindsEveryOccurrence) {
    EXPECT_EQ(texts_between("<td>1</td><td>2</td>\r\n<td>3</td>", "<td>", "</td>"), (TextList{"1", "2", "3"}));
    EXPECT_EQ(texts_between("<td>1</td><td>2</td>", "<td>", "</td>", 5), (TextList{"2"}));
    // A last cell that is never closed is dropped rather than returned partly.
    EXPECT_EQ(texts_between("<td>1</td><td>2", "<td>", "</td>"), (TextList{"1"}));
    EXPECT_EQ(texts_between("no cells", "<td>", "</td>"), TextList{});
    // The next start marker is searched right behind the previous one, so
    // nested starts each give a text.
    EXPECT_EQ(texts_between("((a)b)", "(", ")"), (TextList{"(a", "a"}));
}

TEST(DecodeUnicodeEscapes, DecodesWhatJsonAnswersHold) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\u54c1\\u724c", "品牌"},
        {"\\u54C1\\u724C", "品牌"},
        {"a'b", "a'b"},
        {"\\'", "'"},
        {"A\r\nB", "A\r\nB"},
        {"\rA", "A"},
        {"100%41", "100A"},
        {"%u4e2d%zz%", "中%zz%"},
        {"", ""},
        {"http:\\/\\/127.0.0.1\\/p.png", "http://127.0.0.1/p.png"},
        {"say \\\"hi\\\" \\\\ back", "say \"hi\" \\ back"},
        {"\\r\\n\\t\\b\\f\\v", "\r\n\t\b\f\v"},
        {"\\x41\\101\\7\\08\\477\\x4", std::string("AA\a\0"
                                                   "8'7x4",
                                                   9)},
        {"\\q\\%", "q%"},
        {"\\\\u0041", "A"},
        {"\\ud83d\\ude00", "\U0001F600"},
        {"\\ud83d!", "?!"},
        {"bad \xff byte", "bad ? byte"},
        {"型号’{$}", "型号'\r\n"},
        {"{\\u6700\\u65b0}", "{最新}"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(decode_unicode_escapes(text), expected) << text;
    }
}

TEST(DecodeUnicodeEscapes, InvalidLiteralFallsBackToUtf16Reading) {
    // A backslash at the end or a lone line feed makes the literal invalid;
    // the prepared bytes are then read as UTF-16LE ("ab" is U+6261).
    EXPECT_EQ(decode_unicode_escapes("ab\\"), "\u6261");
    // For an invalid literal, the result is exactly what unicode_bytes_to_text gives for the same
    // bytes.
    EXPECT_EQ(decode_unicode_escapes("ab\ncd"), unicode_bytes_to_text("ab\ncd"));
    EXPECT_EQ(decode_unicode_escapes("ab\ncd"), "\u6261\u630a");
}

TEST(UnicodeBytesToText, ReadsUtf16LittleEndian) {
    // A leading FF FE byte order mark is skipped, an odd last byte is ignored, and a lone high
    // surrogate becomes "?".
    const std::pair<std::string, std::string> cases[] = {
        {std::string("A\0B\0", 4), "AB"},
        {std::string("\xff\xfe"
                     "A\0",
                     4),
         "A"},
        {std::string("\xc1\x54\x4c\x72", 4), "品牌"},
        {std::string("A\0B", 3), "A"},
        {std::string("\x3d\xd8\x00\xde", 4), "\U0001F600"},
        {std::string("\x3d\xd8"
                     "A\0",
                     4),
         "?A"},
        {"", ""},
    };
    for (const auto& [bytes, expected] : cases) {
        EXPECT_EQ(unicode_bytes_to_text(bytes), expected);
    }
}

TEST(ReplaceAll, ReplacesEveryOccurrence) {
    // This is the CRLF to {$} substitution that decode_unicode_escapes reverses. Replacement runs
    // left to right without overlap, so "aaa" gives "ba", and an empty pattern leaves the text
    // unchanged.
    EXPECT_EQ(replace_all("a\r\nb\r\n", "\r\n", "{$}"), "a{$}b{$}");
    EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

} // namespace
} // namespace vellora
