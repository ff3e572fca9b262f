/*
 * Checks how CatalogueData::load reads a data directory, with brand files under catalogue/ plus
 * info.json, rates.json and pictures.json, and how its lookups answer. It also checks
 * check_client_split's verdicts and the sample data shipped with the service. Each load test
 * builds a throwaway directory with write_file, loads it, and inspects either the returned data or
 * the error text. The SampleData fixture loads the shipped directory once per suite into a static.
 * Its model helper resolves a number through the "md" lookup to the brand's own table, the path
 * every sample test takes.
 */
#include "data/catalogue_data.h"

#include "support/fake_platform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>

namespace vellora::service {
namespace {

using vellora::test::TempDir;

// Creates any missing parent directories first, so nested paths such as catalogue/x.json can be
// written into a fresh TempDir. Binary mode writes the UTF-8 bytes as given, with no newline
// translation.
void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// A brand file that loads: two models, the second with an empty 名称 value to show that an empty
// text is accepted. The bad-data cases write it beside each bad file so that cross-file duplicates
// can be provoked.
const std::string valid_brand = R"({"brand": "浪琴", "models": [
    {"型号": "L43214116", "品牌": "浪琴", "人民币": "12500", "图片": "L43214116.png"},
    {"型号": "L27934786", "品牌": "浪琴", "名称": ""}
]})";

// One brand file and one info record are enough for a load to succeed; rates.json and
// pictures.json are not written here.
TEST(CatalogueDataLoad, FindsModelsBrandsAndInformation) {
    TempDir dir;
    write_file(dir.path() / "catalogue" / "longines.json", valid_brand);
    write_file(dir.path() / "info.json", R"({"records": [{"编号": "tarnwel", "最新版本": "5.31"}]})");
    std::string error;
    const std::optional<CatalogueData> data = CatalogueData::load(dir.path(), error);
    ASSERT_TRUE(data) << error;

    // The number lookup ignores case: a lowercase number finds the model. The "md" answer holds
    // only the number and the brand, with the number as written in the file.
    const std::optional<Record> brand = data->find("md", "l43214116");
    ASSERT_TRUE(brand);
    EXPECT_EQ(brand->fields, (std::vector<Field>{{"型号", "L43214116"}, {"品牌", "浪琴"}}));
    // The brand's own table gives the whole record in file order, so the third field is 人民币.
    const std::optional<Record> record = data->find("浪琴", "L43214116");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->fields.size(), 4u);
    EXPECT_EQ(record->fields[2], (Field{"人民币", "12500"}));
    // An unknown number, and a known number asked for under another brand, both give nothing.
    EXPECT_FALSE(data->find("浪琴", "L00000000"));
    EXPECT_FALSE(data->find("天梭", "L43214116"));
    // Records of info.json are found by their 编号 value under "info".
    ASSERT_TRUE(data->find("info", "tarnwel"));
    EXPECT_EQ(*data->find("info", "tarnwel")->value("最新版本"), "5.31");
    EXPECT_EQ(data->brands(), std::vector<std::string>{"浪琴"});
    // With no rates.json written, the quotation lookup returns nullptr rather than the load
    // failing.
    EXPECT_EQ(data->quotation("1326"), nullptr);
}

// One file that makes the load fail. what labels the case in failure output, file is relative to
// the data directory, and error_part is text the error must contain.
struct BadDataCase {
    std::string what;
    std::string file;
    std::string content;
    std::string error_part;
};

// Each case runs in its own directory next to a valid brand file, so the failure comes from the
// bad file alone. The cases for a brand in two files and a model listed twice depend on that valid
// file being present.
TEST(CatalogueDataLoad, RefusesBrokenDataWithAReasonNamingTheFile) {
    const BadDataCase cases[] = {
        {"brand file not JSON", "catalogue/bad.json", "{\"brand\": \"浪琴\", ", "bad.json: not valid JSON"},
        {"models missing", "catalogue/bad.json", R"({"brand": "天梭"})", "\"models\" is missing"},
        {"brand in two files", "catalogue/bad.json", R"({"brand": "浪琴", "models": []})", "has a second file"},
        {"brand reserved", "catalogue/bad.json", R"({"brand": "md", "models": []})", "\"brand\""},
        {"number value", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"型号": "T1", "人民币": 2950}]})",
         "must be a text"},
        {"model not first", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"品牌": "天梭", "型号": "T1"}]})",
         "\"型号\""},
        {"model listed twice", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"型号": "l43214116"}]})",
         "already listed under the brand 浪琴"},
        {"field twice", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"型号": "T1", "a": "1", "a": "2"}]})",
         "appears twice"},
        {"quote-comma-quote in a value", "catalogue/bad.json",
         R"({"brand": "天梭", "models": [{"型号": "T1", "描述": "a\",\"b", "名称": "x"}]})", "quote-comma-quote"},
        {"info without 编号", "info.json", R"({"records": [{"最新版本": "5.31"}]})", "编号"},
        {"rates row too short", "rates.json",
         R"({"quotations": [{"pjname": "1326", "currency": "欧元", "rows": [["1", "2", "3", "4"]]}]})", "five texts"},
        {"picture colour", "pictures.json", R"({"pictures": [{"file": "a.png", "dial": "blue"}]})", "#rrggbb"},
        {"picture format", "pictures.json", R"({"pictures": [{"file": "a.gif"}]})", ".png, .jpg or .jpeg"},
        {"picture path", "pictures.json", R"({"pictures": [{"file": "../a.png"}]})", "plain file name"},
        {"last value ending in quote-comma", "catalogue/bad.json",
         R"({"brand": "天梭", "models": [{"型号": "T1", "描述": "x\","}]})", "model 1: the field \"描述\""},
        {"model number with a dot", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"型号": "T1.2"}]})",
         "model 1: the model number \"T1.2\""},
        {"model number with a blank", "catalogue/bad.json",
         R"({"brand": "天梭", "models": [{"型号": "T1"}, {"型号": "T2 3"}]})", "model 2: the model number \"T2 3\""},
        {"model number with a hyphen", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"型号": "T1-2"}]})",
         "model 1: the model number \"T1-2\""},
        {"model number with a slash", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"型号": "T1/2"}]})",
         "model 1: the model number \"T1/2\""},
        {"model number with an underscore", "catalogue/bad.json", R"({"brand": "天梭", "models": [{"型号": "T1_2"}]})",
         "model 1: the model number \"T1_2\""},
    };
    for (const BadDataCase& c : cases) {
        TempDir dir;
        write_file(dir.path() / "catalogue" / "a_longines.json", valid_brand);
        write_file(dir.path() / c.file, c.content);
        std::string error;
        EXPECT_FALSE(CatalogueData::load(dir.path(), error)) << c.what;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << c.what << ": " << error;
        // Besides the reason, the error must carry the bad file's base name, e.g. bad.json or
        // pictures.json, so the user knows which file to open.
        EXPECT_NE(error.find(std::filesystem::path(c.file).filename().string()), std::string::npos)
            << c.what << ": " << error;
    }
}

// An empty directory fails on the missing brand files. A path that does not exist fails as not a
// directory. The same error string is reused for both loads.
TEST(CatalogueDataLoad, RefusesADirectoryWithoutBrandFiles) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(CatalogueData::load(dir.path(), error));
    EXPECT_NE(error.find("catalogue"), std::string::npos) << error;
    EXPECT_FALSE(CatalogueData::load(dir.path() / "missing", error));
    EXPECT_NE(error.find("not a directory"), std::string::npos) << error;
}

// Values that still split correctly: quotes inside text, a value starting with quote-comma or
// colon-quote, a bare colon followed by another field, and mixed ASCII and full-width punctuation.
TEST(CheckClientSplit, PassesValuesThatSurviveTheClientsCuts) {
    const std::vector<std::vector<Field>> intact = {
        {{"型号", "L1"}},
        {{"型号", "L1"}, {"名称", ""}, {"系列", "名匠系列"}},
        {{"描述", "人称\"登月表\""}, {"a", "b"}},
        {{"描述", "\"竞速\"系列"}, {"a", "b"}},
        {{"描述", "a, b / c：d，e"}, {"a", "\",x"}},
        {{"描述", ":\"x"}},
        {{"型号", "L1"}, {"描述", ":"}, {"名称", "y"}},
    };
    for (const auto& fields : intact) {
        // The first value only labels a failure; an empty result means no problem was found.
        EXPECT_EQ(check_client_split(fields), "") << fields.front().second;
    }
}

// Each case puts the offending field second. The rejected forms are a value or name containing
// quote-comma-quote or quote-colon-quote, a value ending in quote-comma or quote-colon, and a
// value that is a bare comma, whether or not another field follows.
TEST(CheckClientSplit, NamesTheFieldTheClientWouldCutApart) {
    const std::vector<std::vector<Field>> broken = {
        {{"型号", "L1"}, {"描述", "a\",\"b"}},
        {{"型号", "L1"}, {"描述", "a\":\"b"}},
        {{"型号", "L1"}, {"描述", "x\","}, {"名称", "y"}},
        {{"型号", "L1"}, {"名\":\"称", "y"}},
        {{"型号", "L1"}, {"图片", "x\","}},
        {{"型号", "L1"}, {"描述", "x\":"}},
        {{"型号", "L1"}, {"描述", ","}, {"名称", "y"}},
        {{"型号", "L1"}, {"描述", ","}},
    };
    for (const auto& fields : broken) {
        const std::string problem = check_client_split(fields);
        // The message must name the offending field in double quotes, e.g. "描述", so the user can
        // find it.
        EXPECT_NE(problem.find("\"" + fields[1].first + "\""), std::string::npos) << problem;
    }
}

// The data shipped with the service: enough models of the three brands the
// program's guide explains, the numbers the program uses as examples, and
// the awkward cases the client has to cope with.
class SampleData : public ::testing::Test {
protected:
    // Loads the directory named by the VELLORA_SERVICE_DATA_DIR macro once for the whole suite
    // into the static data_, which every test of the fixture then reads.
    static void SetUpTestSuite() {
        std::string error;
        data_ = CatalogueData::load(VELLORA_SERVICE_DATA_DIR, error);
        ASSERT_TRUE(data_) << error;
    }
    // Finds a model's full record in two steps: the "md" lookup gives the brand, whose table is
    // then searched with the same number. Returns nullptr when either step fails. The pointer
    // refers into data_, which lives for the whole suite.
    static const Record* model(const std::string& number) {
        const std::optional<Record> brand = data_->find("md", number);
        const Table* table = brand ? data_->table(*brand->value("品牌")) : nullptr;
        return table ? table->find(number) : nullptr;
    }
    // One entry per "md" record, looked up by the value of its first field. A number that fails to
    // resolve yields a nullptr entry, which callers assert against.
    static std::vector<const Record*> all_models() {
        std::vector<const Record*> out;
        for (const Record& record : data_->table("md")->records()) {
            out.push_back(model(record.fields.front().second));
        }
        return out;
    }
    static inline std::optional<CatalogueData> data_;
};

// The three guide brands together need at least 60 models and each at least 15. At least five
// brands in all means some come from outside the guide.
TEST_F(SampleData, HoldsSixtyModelsOfTheGuideBrandsAndSomeOthers) {
    std::map<std::string, int> per_brand;
    for (const Record* record : all_models()) {
        ASSERT_TRUE(record);
        ++per_brand[*record->value("品牌")];
    }
    EXPECT_GE(per_brand["浪琴"] + per_brand["天梭"] + per_brand["欧米茄"], 60);
    for (const char* brand : {"浪琴", "天梭", "欧米茄"}) {
        EXPECT_GE(per_brand[brand], 15) << brand;
    }
    EXPECT_GE(per_brand.size(), 5u);
}

// Each example number must resolve, belong to the listed brand, and be stored as the first field,
// 型号, exactly as written.
TEST_F(SampleData, HoldsTheProgramsExampleNumbers) {
    const std::pair<const char*, const char*> examples[] = {
        {"L43214116", "浪琴"}, {"T0636101605200", "天梭"}, {"T0636171605700", "天梭"}, {"T0636171603700", "天梭"},
        {"T41148333", "天梭"}, {"T0472204411600", "天梭"}, {"22218000", "欧米茄"},     {"42413402002001", "欧米茄"},
    };
    for (const auto& [number, brand] : examples) {
        const Record* record = model(number);
        ASSERT_NE(record, nullptr) << number;
        EXPECT_EQ(*record->value("品牌"), brand);
        EXPECT_EQ(record->fields.front(), (Field{"型号", number}));
    }
}

// Every field name must be one of the 47 parameter names, or 图片, or one of at most two other names
// across all models. Each model needs at least 15 listed parameters and a 人民币 value.
TEST_F(SampleData, EveryModelUsesProgramParameterNamesAndPlainPrices) {
    const std::set<std::string> names = {
        "型号",     "品牌",     "人民币",   "港币",     "美元",     "欧元",     "款式",       "系列",
        "机芯类型", "机芯型号", "表壳尺寸", "表壳厚度", "表盘颜色", "表盘形状", "表壳材质",   "指针颜色",
        "刻度",     "表镜材质", "表带",     "表带类型", "表带材质", "表带颜色", "表带宽度",   "表带长度",
        "表扣类型", "表扣材质", "动能存储", "防水深度", "透底",     "夜光",     "旋入式表冠", "表冠材质",
        "表冠类型", "重量",     "功能",     "限量",     "镶钻",     "镶钻颗数", "钻石重量",   "类别",
        "名称",     "上市年份", "长度",     "链坠",     "设计师",   "尺寸",     "描述"};
    // Guards the list itself: a repeated literal would shrink the set below 47.
    ASSERT_EQ(names.size(), 47u);
    std::set<std::string> extra_names;
    for (const Record* record : all_models()) {
        int parameters = 0;
        for (const auto& [name, value] : record->fields) {
            if (names.count(name)) {
                ++parameters;
            } else if (name != "图片") {
                extra_names.insert(name);
            }
            // Prices are plain digit strings, e.g. 12500: never empty, with no separators or
            // currency signs.
            if (name == "人民币" || name == "欧元" || name == "港币" || name == "美元") {
                EXPECT_FALSE(value.empty()) << record->fields.front().second;
                EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << value;
            }
        }
        EXPECT_GE(parameters, 15) << record->fields.front().second;
        EXPECT_NE(record->value("人民币"), nullptr) << record->fields.front().second;
    }
    EXPECT_LE(extra_names.size(), 2u);
}

// The sample data must hold at least one of each case the client has to cope with. These are no
// picture, a picture on an .invalid host, no 欧元 price, an empty 名称, a full-width comma, and each
// of the eight characters listed below.
TEST_F(SampleData, HoldsTheAwkwardCases) {
    int without_picture = 0, unresolvable_host = 0, without_euro = 0, empty_name = 0;
    std::set<char> awkward_characters;
    bool full_width = false;
    for (const Record* record : all_models()) {
        const std::string* picture = record->value("图片");
        without_picture += picture == nullptr;
        // A picture value containing .invalid/ points at a host that cannot be resolved; the bool
        // adds 1 when found.
        unresolvable_host += picture && picture->find(".invalid/") != std::string::npos;
        without_euro += record->value("欧元") == nullptr;
        empty_name += record->value("名称") && record->value("名称")->empty();
        for (const auto& [name, value] : record->fields) {
            // Eight distinct characters, so a set size of 8 at the end means each of them appears
            // in some value.
            for (const char c : std::string("\"/,\\{}%'")) {
                if (value.find(c) != std::string::npos) {
                    awkward_characters.insert(c);
                }
            }
            full_width = full_width || value.find("，") != std::string::npos;
        }
    }
    EXPECT_GE(without_picture, 1);
    EXPECT_GE(unresolvable_host, 1);
    EXPECT_GE(without_euro, 1);
    EXPECT_GE(empty_name, 1);
    EXPECT_TRUE(full_width);
    EXPECT_EQ(awkward_characters.size(), 8u);
    // This model's picture is a local file that must exist under the data's picture directory.
    ASSERT_NE(model("T1374071104100"), nullptr);
    EXPECT_TRUE(std::filesystem::exists(data_->picture_dir() / *model("T1374071104100")->value("图片")));
}

// The tarnwel information record must carry the latest version, a join link, a non-empty home page
// note and a change log mentioning that version. Each of the four quotation codes must have at
// least one row.
TEST_F(SampleData, InformationRecordAndQuotations) {
    const std::optional<Record> info = data_->find("info", "tarnwel");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->value("最新版本"), "5.31");
    // rfind with position 0 only tests whether the value starts with http.
    EXPECT_EQ(info->value("加群地址")->rfind("http", 0), 0u);
    EXPECT_FALSE(info->value("主页说明")->empty());
    EXPECT_NE(info->value("更新日志")->find("5.31"), std::string::npos);
    for (const char* code : {"1326", "1316", "1315", "1317"}) {
        ASSERT_NE(data_->quotation(code), nullptr) << code;
        EXPECT_FALSE(data_->quotation(code)->rows.empty()) << code;
    }
}

} // namespace
} // namespace vellora::service
