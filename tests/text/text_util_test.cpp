/*
 * Checks the text helpers on fixed examples: splitting lists, trimming blanks, number and date
 * text, and GBK conversion, length, prefix and order.
 */
#include "text/gbk.h"
#include "text/text_util.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

TEST(SplitText, FollowsTheListRules) {
    struct Case {
        std::string text;
        std::string separator;
        TextList expected;
    };
    // A trailing separator adds no item, an inner empty line stays, a text that is only the
    // separator gives one empty item, and empty text gives none.
    const Case cases[] = {
        {"", "\r\n", {}},
        {"A\r\nB", "\r\n", {"A", "B"}},
        {"A\r\nB\r\n", "\r\n", {"A", "B"}},
        {"A\r\n\r\nB\r\n", "\r\n", {"A", "", "B"}},
        {"\r\n", "\r\n", {""}},
        {"型号\",\"品牌", "\",\"", {"型号", "品牌"}},
        {"没有分隔", ",", {"没有分隔"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(split_text(c.text, c.separator), c.expected) << c.text;
    }
}

TEST(TrimText, RemovesAsciiAndFullWidthBlanksOnly) {
    EXPECT_EQ(trim_text("  L43214116 "), "L43214116");
    EXPECT_EQ(trim_text("\u3000 型号\u3000"), "型号");
    // Tab, CR and LF are not blanks here; only spaces and U+3000 are removed.
    EXPECT_EQ(trim_text("\tA\r\n"), "\tA\r\n");
    EXPECT_EQ(trim_text("   "), "");
}

TEST(NumberText, UsesTheThreeFormats) {
    EXPECT_EQ(format_int(-42), "-42");
    EXPECT_EQ(format_double(0.2222222222222222), "0.2222222222222");
    EXPECT_EQ(format_double(7.8123), "7.8123");
    // Six significant digits: 1234567 turns to exponent form, while 261930 fits as it is.
    EXPECT_EQ(format_single(1234567.0f), "1.23457e+06");
    EXPECT_EQ(format_single(261930.0f), "261930");
}

TEST(DateTimeText, LeavesOutZeroTailsAndMidnight) {
    EXPECT_EQ(date_time_text({2026, 1, 2, 3, 4, 5}), "2026年1月2日3时4分5秒");
    EXPECT_EQ(date_time_text({2026, 1, 2, 3, 4, 0}), "2026年1月2日3时4分");
    EXPECT_EQ(date_time_text({2026, 1, 2, 3, 0, 0}), "2026年1月2日3时");
    EXPECT_EQ(date_time_text({2026, 1, 2, 0, 0, 0}), "2026年1月2日");
    // A non-zero second keeps the zero hour and minute before it.
    EXPECT_EQ(date_time_text({2026, 1, 2, 0, 0, 7}), "2026年1月2日0时0分7秒");
}

TEST(Gbk, MeasuresAndOrdersByGbkBytes) {
    EXPECT_EQ(gbk_length("品牌"), 4u);
    EXPECT_EQ(gbk_length("L432"), 4u);
    EXPECT_EQ(utf8_to_gbk("€"), "\x80");
    EXPECT_EQ(utf8_to_gbk("😀"), "?");
    EXPECT_EQ(gbk_to_utf8(utf8_to_gbk("设计师 Omega")), "设计师 Omega");
    // The limit counts GBK bytes: 3 leaves only the first two-byte character, while 5 takes 2+2+1,
    // the whole text.
    EXPECT_EQ(gbk_prefix("品牌A", 3), "品");
    EXPECT_EQ(gbk_prefix("品牌A", 5), "品牌A");
    EXPECT_LT(gbk_compare("L43214116", "l43214116"), 0);
    EXPECT_LT(gbk_compare("T063", "T0636101605200"), 0);
    EXPECT_EQ(gbk_compare("浪琴", "浪琴"), 0);
    // 浪 is C0CB and 欧 is C5B7 in GBK.
    EXPECT_LT(gbk_compare("浪琴", "欧米茄"), 0);
    EXPECT_GT(gbk_compare("A", ""), 0);
}

} // namespace
} // namespace vellora
