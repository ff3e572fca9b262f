// The blob that keeps a model's fields in the models table: every text comes
// back as it went in, a damaged blob never reads past its end, and SQL reads
// single fields from it.
#include "store/model_fields.h"

#include "store/sqlite_db.h"

#include <gtest/gtest.h>

namespace vellora::service {
namespace {

TEST(ModelFields, ComeBackAsTheyWereStored) {
    const std::vector<std::vector<Field>> cases = {
        {},
        {{"型号", "L4.921.4.78.6"}, {"品牌", "浪琴"}, {"空", ""}, {"", "名字为空"}},
        // Lengths that need one, two and three bytes, and bytes JSON would escape.
        {{"说明", std::string(127, 'a')}, {"长", std::string(128, 'b')}, {"更长", std::string(70000, 'c')}},
        {{"控制", std::string("\x00\x01\x7f\x80\xff\"\\", 7)}, {"[]", "{}"}},
    };
    for (const std::vector<Field>& fields : cases) {
        const std::string stored = encode_fields(fields);
        EXPECT_EQ(decode_fields(stored), fields);
        for (const auto& [name, value] : fields) {
            EXPECT_EQ(stored_field(stored, name), std::string_view(value)) << name;
        }
        EXPECT_FALSE(stored_field(stored, "没有的字段"));
    }
}

TEST(ModelFields, KnownNamesAreKeptAsNumbersAndOlderBlobsStillRead) {
    const std::vector<Field> fields = {{"型号", "L1"}, {"旋入式表冠", "是"}, {"图片", "L1.png"}, {"备注", "x"}};
    const std::string stored = encode_fields(fields);
    EXPECT_EQ(stored.find("型号"), std::string::npos);
    EXPECT_EQ(stored.find("旋入式表冠"), std::string::npos);
    EXPECT_NE(stored.find("备注"), std::string::npos);
    EXPECT_EQ(decode_fields(stored), fields);
    EXPECT_EQ(stored_field(stored, "图片"), "L1.png");
    // Databases hold the numbers: a name keeps its number for ever.
    EXPECT_EQ(encode_fields({{"型号", "L1"}, {"描述", "d"}, {"图片", "p"}}), std::string("\x02\x01\x02L1\x2f\x01"
                                                                                         "d\x30\x01p"));
    // A blob written before the names were numbered: every name a text.
    const std::string older = "\x01\x06型号\x02L1\x06品牌\x06浪琴";
    EXPECT_EQ(decode_fields(older), (std::vector<Field>{{"型号", "L1"}, {"品牌", "浪琴"}}));
    EXPECT_EQ(stored_field(older, "品牌"), "浪琴");
}

TEST(ModelFields, ADamagedBlobGivesThePairsBeforeTheDamage) {
    const std::vector<Field> fields = {{"型号", "L1"}, {"说明", std::string(200, 'x')}, {"品牌", "浪琴"}};
    const std::string stored = encode_fields(fields);
    for (std::size_t cut = 0; cut < stored.size(); ++cut) {
        const std::vector<Field> read = decode_fields(std::string_view(stored).substr(0, cut));
        ASSERT_LE(read.size(), fields.size());
        EXPECT_TRUE(std::equal(read.begin(), read.end(), fields.begin())) << cut;
    }
    // A length that claims more than the blob holds, one that never ends, a
    // name number past the list, and a layout that does not exist.
    for (const std::string& damaged :
         {std::string("\x01\xff\xff\xff\xff\x0f", 6), std::string("\x02\x00\xff\xff\xff\xff\x0f", 7),
          std::string("\x02\x01\xff\xff\xff\xff\x0f", 7), std::string("\x01") + std::string(20, '\x80'),
          std::string("\x02\x01") + std::string(20, '\x80'), std::string("\x02\xf0\x01x", 4),
          std::string("\x03\x01\x01x", 4), std::string("[[\"型号\",\"L1\"]]")}) {
        EXPECT_TRUE(decode_fields(damaged).empty()) << damaged;
        EXPECT_FALSE(stored_field(damaged, "型号")) << damaged;
    }
}

TEST(ModelFields, SqlReadsSingleFieldsAndTurnsJsonIntoBlobs) {
    SqliteDb db;
    ASSERT_TRUE(db.open(":memory:", true));
    ASSERT_TRUE(register_model_field_functions(db));
    const std::vector<Field> fields = {{"型号", "L1"}, {"系列", "名匠"}};
    SqliteStatement field(db, "SELECT model_field(?1, ?2)");
    field.bind_blob(1, encode_fields(fields)).bind(2, "系列");
    ASSERT_TRUE(field.step());
    EXPECT_EQ(field.optional_text(0), "名匠");
    field.reset();
    field.bind_blob(1, encode_fields(fields)).bind(2, "名称");
    ASSERT_TRUE(field.step());
    EXPECT_EQ(field.optional_text(0), std::nullopt);

    SqliteStatement converted(db, "SELECT fields_from_json(?1)");
    converted.bind(1, R"([["型号","L1"],["系列","名匠"]])");
    ASSERT_TRUE(converted.step());
    EXPECT_EQ(decode_fields(converted.blob_view(0)), fields);
    SqliteStatement broken(db, "SELECT fields_from_json('not json')");
    EXPECT_FALSE(broken.step());
    EXPECT_FALSE(broken.done());
}

} // namespace
} // namespace vellora::service
