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

TEST(ModelFields, ADamagedBlobGivesThePairsBeforeTheDamage) {
    const std::vector<Field> fields = {{"型号", "L1"}, {"说明", std::string(200, 'x')}, {"品牌", "浪琴"}};
    const std::string stored = encode_fields(fields);
    for (std::size_t cut = 0; cut < stored.size(); ++cut) {
        const std::vector<Field> read = decode_fields(std::string_view(stored).substr(0, cut));
        ASSERT_LE(read.size(), fields.size());
        EXPECT_TRUE(std::equal(read.begin(), read.end(), fields.begin())) << cut;
    }
    // A length that claims more than the blob holds, and one that never ends.
    EXPECT_TRUE(decode_fields(std::string("\x01\xff\xff\xff\xff\x0f", 6)).empty());
    EXPECT_TRUE(decode_fields(std::string("\x01") + std::string(20, '\x80')).empty());
    EXPECT_TRUE(decode_fields("[[\"型号\",\"L1\"]]").empty());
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
