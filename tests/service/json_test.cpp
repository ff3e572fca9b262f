/*
 * Tests the JSON helpers on the paths the service uses. json_quote writes pure-ASCII text and
 * json_text keeps UTF-8. parse_json builds a Json document, within optional JsonLimits.
 * read_text_members keeps only the top-level string members of an object. read_text_pairs reads
 * arrays of two-string items. Failures come back as an ok flag plus an error text; most parse
 * errors give a byte position, and the members reader must refuse exactly what the document parser
 * refuses, with the same words.
 */
#include "common/json.h"
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vellora::service {
namespace {

// Pairs a raw input with its expected output, surrounding quotes included; shared by the
// json_quote and json_text tests.
struct QuoteCase {
    std::string text;
    std::string quoted;
};

TEST(JsonQuote, WritesTheAnswerStyleTheClientCutsApart) {
    const QuoteCase cases[] = {
        {"L43214116", "\"L43214116\""},
        {"", "\"\""},
        {"品牌", "\"\\u54c1\\u724c\""},
        {"300米/1000英尺", "\"300\\u7c73\\/1000\\u82f1\\u5c3a\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"{x}", "\"\\u007bx\\u007d\""},
        {"100%", "\"100\\u0025\""},
        {"\r\n\t\b\f", "\"\\r\\n\\t\\b\\f\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {"，（）", "\"\\uff0c\\uff08\\uff09\""},
        {"\xF0\x9F\x95\x92", "\"\\ud83d\\udd52\""},
        {"a\xFF"
         "b",
         "\"a\\ufffdb\""},
        {"\xE4\xB8", "\"\\ufffd\\ufffd\""},
    };
    for (const QuoteCase& c : cases) {
        // Streaming c.text names the failing input in the failure message.
        EXPECT_EQ(json_quote(c.text), c.quoted) << c.text;
    }
}

// Round trip: every output byte is below 0x80, yet parse_json restores the exact original, so the
// escaping loses nothing.
TEST(JsonQuote, AnswerTextIsPureAsciiAndParsesBack) {
    const std::string texts[] = {"浪琴嘉岚系列", "\"\",\"", "a/b\\c{d}%e", "🕒 Speedmaster '57", "\r\n"};
    for (const std::string& text : texts) {
        const std::string quoted = json_quote(text);
        for (const char c : quoted) {
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << quoted;
        }
        const JsonParseResult parsed = parse_json(quoted);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.value, text);
    }
}

TEST(JsonObject, KeepsMemberOrder) {
    // Members stay in the given order rather than sorted, and keys are escaped like values; an
    // empty list gives "{}".
    EXPECT_EQ(json_object({{"型号", "L1"}, {"品牌", "浪琴"}, {"a", ""}}),
              "{\"\\u578b\\u53f7\":\"L1\",\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\",\"a\":\"\"}");
    EXPECT_EQ(json_object({}), "{}");
}

TEST(ParseJson, ReadsObjectsInOrderWithEscapes) {
    // Whitespace around the value is allowed and member order is kept ("b" before "a"). Escaped
    // keys are decoded, so a UTF-8 lookup finds them. A surrogate pair decodes to one character,
    // and -1.5e3 compares equal to -1500.0.
    const JsonParseResult parsed =
        parse_json(" {\"b\":\"1\",\"a\":[true,false,null,-1.5e3],\"\\u54c1\\u724c\":\"\\ud83d\\udd52\\/\\\"\"} ");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Json& value = parsed.value;
    ASSERT_EQ(value.size(), 3u);
    EXPECT_EQ(value.begin().key(), "b");
    EXPECT_EQ(std::next(value.begin()).key(), "a");
    ASSERT_TRUE(value.contains("品牌"));
    EXPECT_EQ(value["品牌"], "🕒/\"");
    const Json& array = value["a"];
    ASSERT_TRUE(array.is_array());
    ASSERT_EQ(array.size(), 4u);
    EXPECT_EQ(array[0], true);
    EXPECT_TRUE(array[2].is_null());
    EXPECT_EQ(array[3], -1500.0);
    EXPECT_FALSE(value.contains("missing"));
}

// Two members of one name would leave it to the reader which one counts.
TEST(ParseJson, RefusesAMemberNamedTwice) {
    const std::string texts[] = {
        "{\"k\":\"first\",\"k\":\"second\"}",
        "[{\"a\":{\"k\":1,\"j\":2,\"k\":3}}]",
        "{\"k\":1,\"\\u006b\":2}",
    };
    for (const std::string& text : texts) {
        const JsonParseResult parsed = parse_json(text);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_NE(parsed.error.find("\"k\" appears twice"), std::string::npos) << parsed.error;
    }
    // The check is per object: the same name in sibling or nested objects is allowed.
    EXPECT_TRUE(parse_json("{\"k\":{\"k\":1},\"j\":{\"k\":2}}").ok);
}

TEST(ParseJson, RefusesMalformedText) {
    // Every refusal names a byte position. Cases: empty input, whitespace only, trailing commas,
    // unquoted keys, bad or short escapes, an unpaired surrogate, a raw control byte, invalid or
    // overlong UTF-8, a leading zero, "1." with no fraction digits, and content after the value.
    const std::string bad[] = {
        "",
        "   ",
        "{",
        "{\"a\":}",
        "{\"a\" \"b\"}",
        "{\"a\":\"b\",}",
        "[1,]",
        "{a:1}",
        "\"unterminated",
        "\"bad \\x escape\"",
        "\"\\u12\"",
        "\"\\udc00\"",
        "\"\\ud800 lone\"",
        std::string("\"raw \x01 control\""),
        "\"\xFF\"",
        "\"\xC0\x80\"",
        "01",
        "1.",
        "tru",
        "{} {}",
    };
    for (const std::string& text : bad) {
        const JsonParseResult parsed = parse_json(text);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_NE(parsed.error.find("at byte"), std::string::npos) << text;
    }
}

TEST(ParseJson, RefusesNumbersBeyondADouble) {
    // Only magnitudes beyond a double's range are refused, with an error mentioning "number". A
    // 30-digit integer and 1e300 still parse, since both fit in range.
    for (const std::string_view text : {"1e999", "[-1e400]", "{\"a\":1e99999999999999999999}"}) {
        const JsonParseResult parsed = parse_json(text);
        EXPECT_FALSE(parsed.ok) << text;
        EXPECT_NE(parsed.error.find("number"), std::string::npos) << parsed.error;
    }
    EXPECT_TRUE(parse_json("[123456789012345678901234567890, 1e300]").ok);
}

TEST(ParseJson, LimitsNestingInsteadOfOverflowingTheStack) {
    // The default depth limit lies between 60 and 100000; the deep input must fail with a
    // "nesting" error instead of exhausting the stack.
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json(nested(60)).ok);
    const JsonParseResult deep = parse_json(nested(100000));
    EXPECT_FALSE(deep.ok);
    EXPECT_NE(deep.error.find("nesting"), std::string::npos);
}

TEST(ParseJson, RefusesTextsBeyondTheCallersLimits) {
    const JsonLimits small{.max_depth = 2, .max_values = 5, .max_string_bytes = 4};
    const struct {
        std::string text;
        bool ok;
        const char* error_part;
    } cases[] = {
        {"[[1]]", true, ""},
        {"[[[1]]]", false, "nesting deeper than 2"},
        {"[1,2,3,4]", true, ""},
        {"[1,2,3,4,5]", false, "more than 5 values"},
        {"{\"a\":1,\"b\":{\"c\":[]}}", true, ""},
        {"{\"a\":1,\"b\":[0,0,0,0]}", false, "more than 5 values"},
        {"\"abcd\"", true, ""},
        {"\"abcde\"", false, "longer than 4 bytes"},
        {"\"\\u4e2d\\u6587\"", false, "longer than 4 bytes"},
        {"{\"abcde\":1}", false, "longer than 4 bytes"},
    };
    for (const auto& c : cases) {
        const JsonParseResult parsed = parse_json(c.text, small);
        EXPECT_EQ(parsed.ok, c.ok) << c.text;
        // For passing cases error_part is "", which find matches at 0, so this check only has
        // force on failures.
        EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << c.text << ": " << parsed.error;
    }
}

TEST(TextMembers, ReadTheTopLevelTextsAndMarkEveryOtherMember) {
    const TextMembers read = read_text_members(
        R"({"from":"浪琴","page":1,"x":{"from":"inner","a":[1,{"b":"c"}]},"model":"L1\u002f2","n":null,"e":""})", {});
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_TRUE(read.is_object);
    const std::vector<std::pair<std::string, std::optional<std::string>>> members = {
        {"from", "浪琴"},  {"page", std::nullopt}, {"x", std::nullopt},
        {"model", "L1/2"}, {"n", std::nullopt},    {"e", ""}};
    EXPECT_EQ(read.members, members);
    bool wrong_type = false;
    EXPECT_EQ(*read.text("from", wrong_type), "浪琴");
    EXPECT_EQ(read.text("missing", wrong_type), nullptr);
    EXPECT_FALSE(wrong_type);
    EXPECT_TRUE(read.has("page"));
    EXPECT_EQ(read.text("page", wrong_type), nullptr);
    EXPECT_TRUE(wrong_type);
    for (const std::string_view not_object : {"[\"md\"]", "\"md\"", "1", "null"}) {
        const TextMembers other = read_text_members(not_object, {});
        EXPECT_TRUE(other.ok) << not_object;
        EXPECT_FALSE(other.is_object) << not_object;
    }
}

// The protocol's reader and the document parser refuse the same texts with
// the same reasons.
TEST(TextMembers, AreRefusedAsTheDocumentParserRefuses) {
    const JsonLimits small{.max_depth = 2, .max_values = 5, .max_string_bytes = 4};
    const std::string texts[] = {
        "",
        "not json",
        "{",
        "{\"a\":}",
        "{\"a\" \"b\"}",
        "[1,]",
        "{a:1}",
        "\"\\udc00\"",
        "\"\xFF\"",
        "01",
        "{} {}",
        "1e999",
        "[[[1]]]",
        "[1,2,3,4,5]",
        "\"abcde\"",
        "{\"abcde\":1}",
        "{\"k\":1,\"k\":2}",
        "[{\"k\":1,\"k\":2}]",
        "{\"a\":\"b\"}",
        "[[1]]",
    };
    for (const std::string& text : texts) {
        // Both the ok flag and the exact error text must match under the same limits, including
        // for the inputs that succeed.
        const JsonParseResult document = parse_json(text, small);
        const TextMembers members = read_text_members(text, small);
        EXPECT_EQ(members.ok, document.ok) << text;
        EXPECT_EQ(members.error, document.error) << text;
    }
    std::string many = "{";
    // Forty members k0..k39 come first. A new 41st name is accepted, and a repeat of k39 or k3 is
    // reported by its name.
    for (int i = 0; i < 40; ++i) {
        many += "\"k" + std::to_string(i) + "\":1,";
    }
    EXPECT_TRUE(read_text_members(many + "\"k\":1}", {}).ok);
    EXPECT_EQ(read_text_members(many + "\"k39\":1}", {}).error, "the member \"k39\" appears twice");
    EXPECT_EQ(parse_json(many + "\"k3\":1}").error, "the member \"k3\" appears twice");
}

TEST(JsonText, KeepsUtf8AndEscapesOnlyWhatJsonNeeds) {
    // json_text escapes only quotes, backslashes and control bytes, leaving '/', '{', '}', '%' and
    // UTF-8 raw. An invalid byte becomes the raw UTF-8 of U+FFFD rather than an escape.
    const QuoteCase cases[] = {
        {"浪琴 300米/1000英尺 {100%}", "\"浪琴 300米/1000英尺 {100%}\""},
        {"say \"hi\" a\\b", "\"say \\\"hi\\\" a\\\\b\""},
        {std::string("\r\n\x01", 3), "\"\\r\\n\\u0001\""},
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(json_text(c.text), c.quoted) << c.text;
    }
    // An initializer list of name/value pairs becomes an object in the given order, and a nested
    // list becomes an array.
    EXPECT_EQ(json_text({{"b", 1}, {"a", nullptr}, {"c", {"x", true}}}), "{\"b\":1,\"a\":null,\"c\":[\"x\",true]}");
}

TEST(TextPairs, ComeBackAsTheyWereWritten) {
    // Each pair is written as a two-string array, then read back byte for byte, including quotes,
    // backslashes, control characters and a character outside the BMP.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"型号", "L4.921.4.78.6"}, {"品牌", "浪琴"}, {"说明", "\"引号\" \\ /{}%\r\n\t🕒"}, {"空", ""}};
    Json written = Json::array();
    for (const auto& [name, value] : pairs) {
        written.push_back(Json::array({name, value}));
    }
    EXPECT_EQ(read_text_pairs(json_text(written)), pairs);
    EXPECT_TRUE(read_text_pairs("[]").empty());
}

TEST(TextPairs, ItemsThatAreNotPairsOfTextsAreLeftOut) {
    const std::vector<std::pair<std::string, std::string>> kept = {{"a", "1"}, {"d", "4"}};
    // Items that are not exactly two strings are dropped one by one and the rest keep their order.
    // If the whole text fails to parse (empty, unterminated, trailing bytes, invalid UTF-8 inside
    // a string), the result is empty with no partial pairs.
    EXPECT_EQ(read_text_pairs(R"([["a","1"],["b"],["c",3],["x","y","z"],[["e","f"]],{"g":"h"},["d","4"]])"), kept);
    for (const std::string_view broken : {"", "[[\"a\",\"1\"]", "[[\"a\",\"1\"]]x", "[[\"a\",\"\xFF\"]]"}) {
        EXPECT_TRUE(read_text_pairs(broken).empty()) << broken;
    }
}

TEST(IsValidUtf8, AcceptsCharactersAndRefusesBrokenSequences) {
    EXPECT_TRUE(is_valid_utf8("ascii 中文 🕒"));
    // Refused: a truncated sequence, a surrogate encoded directly, and a code point above
    // U+10FFFF.
    EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

} // namespace
} // namespace vellora::service
