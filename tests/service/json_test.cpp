#include "json.h"

#include <gtest/gtest.h>

#include <string>

namespace vellora::service {
namespace {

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
        EXPECT_EQ(json_quote(c.text), c.quoted) << c.text;
    }
}

TEST(JsonQuote, AnswerTextIsPureAsciiAndParsesBack) {
    const std::string texts[] = {"浪琴嘉岚系列", "\"\",\"", "a/b\\c{d}%e", "🕒 Speedmaster '57", "\r\n"};
    for (const std::string& text : texts) {
        const std::string quoted = json_quote(text);
        for (const char c : quoted) {
            EXPECT_LT(static_cast<unsigned char>(c), 0x80) << quoted;
        }
        const JsonParseResult parsed = parse_json(quoted);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.value.text, text);
    }
}

TEST(JsonObject, KeepsMemberOrder) {
    EXPECT_EQ(json_object({{"型号", "L1"}, {"品牌", "浪琴"}, {"a", ""}}),
              "{\"\\u578b\\u53f7\":\"L1\",\"\\u54c1\\u724c\":\"\\u6d6a\\u7434\",\"a\":\"\"}");
    EXPECT_EQ(json_object({}), "{}");
}

TEST(ParseJson, ReadsObjectsInOrderWithEscapes) {
    const JsonParseResult parsed =
        parse_json(" {\"b\":\"1\",\"a\":[true,false,null,-1.5e3],\"\\u54c1\\u724c\":\"\\ud83d\\udd52\\/\\\"\"} ");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const JsonValue& value = parsed.value;
    ASSERT_EQ(value.members.size(), 3u);
    EXPECT_EQ(value.members[0].first, "b");
    EXPECT_EQ(value.members[1].first, "a");
    ASSERT_NE(value.find("品牌"), nullptr);
    EXPECT_EQ(value.find("品牌")->text, "🕒/\"");
    const JsonValue* array = value.find("a");
    ASSERT_TRUE(array && array->is_array());
    ASSERT_EQ(array->items.size(), 4u);
    EXPECT_TRUE(array->items[0].boolean);
    EXPECT_EQ(array->items[2].kind, JsonValue::Kind::Null);
    EXPECT_EQ(array->items[3].text, "-1.5e3");
    EXPECT_EQ(value.find("missing"), nullptr);
}

TEST(ParseJson, FirstOfTwoEqualKeysIsFound) {
    const JsonParseResult parsed = parse_json("{\"k\":\"first\",\"k\":\"second\"}");
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.value.find("k")->text, "first");
}

TEST(ParseJson, RefusesMalformedText) {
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

TEST(ParseJson, LimitsNestingInsteadOfOverflowingTheStack) {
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
        EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << c.text << ": " << parsed.error;
    }
}

TEST(IsValidUtf8, AcceptsCharactersAndRefusesBrokenSequences) {
    EXPECT_TRUE(is_valid_utf8("ascii 中文 🕒"));
    EXPECT_FALSE(is_valid_utf8("\xE4\xB8"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
    EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

} // namespace
} // namespace vellora::service
