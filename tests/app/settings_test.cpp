#include "app/app_state.h"
#include "app/endpoints.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/settings.h"
#include "support/fake_platform.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vellora {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { create_app_state(); }
    void TearDown() override { release_app_state(); }

    fs::path ini_path() const { return fake.directory() / "config.ini"; }

    void write_file(const std::string& bytes) const {
        std::ofstream out(ini_path(), std::ios::binary);
        out << bytes;
    }

    std::string file_bytes() const {
        std::ifstream in(ini_path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    test::FakePlatform fake;
};

TEST(IniDocument, ReadsLikeThePrivateProfileFunctions) {
    const IniDocument doc = IniDocument::parse("; comment\r\n[A]\r\nkey = value \r\nKEY=second\r\nempty=\r\n"
                                               "quoted=\"x y\"\r\n[b]\r\nk=1\n[A]\rk2=late\r");
    EXPECT_EQ(doc.value("A", "key"), "value");
    EXPECT_EQ(doc.value("a", "Key"), "value") << "names compare case-insensitively, the first key wins";
    EXPECT_EQ(doc.value("A", "empty"), "");
    EXPECT_EQ(doc.value("A", "quoted"), "x y");
    EXPECT_EQ(doc.value("B", "k"), "1");
    EXPECT_EQ(doc.value("A", "missing"), std::nullopt);
    EXPECT_EQ(doc.value("C", "k"), std::nullopt);
}

TEST(IniDocument, WritesOnlyTheChangedLine) {
    IniDocument doc = IniDocument::parse("; keep me\n[A]\nx=1\n\n[B]\ny=2\n");
    doc.set_value("A", "x", "10");
    doc.set_value("A", "z", "3");
    doc.set_value("C", "w", "4");
    EXPECT_EQ(doc.text(), "; keep me\r\n[A]\r\nx=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\n[C]\r\nw=4\r\n");
}

TEST_F(SettingsTest, FirstStartGivesDefaultsAndExitWritesAllEntries) {
    const FormulaLists formulas = load_settings();
    ASSERT_EQ(formulas.cost.size(), 19u);
    ASSERT_EQ(formulas.sale.size(), 19u);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(formulas.cost[i], "欧元价*.85*(欧元汇率+300)+300");
        EXPECT_EQ(formulas.sale[i], "(大陆价*.85+200)*.95+300");
    }
    EXPECT_EQ(app_state().private_id, "");
    EXPECT_FALSE(fs::exists(ini_path())) << "reading never creates the file";

    app_state().private_id = "61357";
    save_settings(formulas);
    const IniDocument doc = IniDocument::parse(gbk_to_utf8(file_bytes()));
    EXPECT_EQ(doc.value("私密ID", "私密ID："), "61357");
    EXPECT_EQ(doc.value("成本公式1", "成本公式1的内容："), "欧元价*.85*(欧元汇率+300)+300");
    EXPECT_EQ(doc.value("售价公式19", "售价公式19的内容："), "(大陆价*.85+200)*.95+300");
    // The file is GBK with CR LF line ends, entries in the written order.
    const std::string text = gbk_to_utf8(file_bytes());
    EXPECT_EQ(text.find("[私密ID]\r\n私密ID：=61357\r\n[成本公式1]\r\n"), 0u);
    EXPECT_NE(file_bytes().find(utf8_to_gbk("成本公式19的内容：")), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 39);
}

TEST_F(SettingsTest, EmptyValueIsKeptAndNotReplacedByTheDefault) {
    write_file(utf8_to_gbk("[成本公式2]\r\n成本公式2的内容：=\r\n[私密ID]\r\n私密ID：=  zkzk  \r\n"));
    const FormulaLists formulas = load_settings();
    EXPECT_EQ(formulas.cost[1], "");
    EXPECT_EQ(formulas.cost[0], "欧元价*.85*(欧元汇率+300)+300");
    EXPECT_EQ(app_state().private_id, "zkzk");
}

TEST_F(SettingsTest, SurvivesBadFiles) {
    const std::string long_value(20000, '9');
    const std::string cases[] = {
        "",
        "\xEF\xBB\xBF[私密ID]\r\n私密ID：=bom\r\n",
        utf8_to_gbk("[私密ID]\r私密ID：=cr\r"),
        utf8_to_gbk("[私密ID]\n私密ID：=lf\n"),
        utf8_to_gbk("[私密ID]\r\n私密ID：=" + long_value + "\r\n"),
        utf8_to_gbk("[私密ID]\r\n"),
        utf8_to_gbk("[私密ID]\r\n私密ID：=first\r\n私密ID：=second\r\n"),
        std::string("\x00\xff\xfe[\x81\x30=\x00\n\x80\x80", 12),
    };
    const std::string expected[] = {"", "bom", "cr", "lf", std::string(10239, '9'), "", "first", ""};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        write_file(cases[i]);
        const FormulaLists formulas = load_settings();
        EXPECT_EQ(app_state().private_id, expected[i]) << "case " << i;
        EXPECT_EQ(formulas.sale[0], "(大陆价*.85+200)*.95+300") << "case " << i;
        save_settings(formulas);
        const IniDocument doc = IniDocument::parse(gbk_to_utf8(file_bytes()));
        EXPECT_EQ(doc.value("售价公式19", "售价公式19的内容："), "(大陆价*.85+200)*.95+300") << "case " << i;
        EXPECT_EQ(doc.value("私密ID", "私密ID："), expected[i]) << "case " << i;
    }
}

TEST_F(SettingsTest, UserSectionsAndCommentsSurviveAWrite) {
    write_file(utf8_to_gbk("; 我的备注\r\n[服务地址]\r\n目录服务：=http://192.168.1.5:18080/\r\n"));
    write_setting("私密ID", "私密ID：", "abc");
    const std::string text = gbk_to_utf8(file_bytes());
    EXPECT_EQ(text.find("; 我的备注\r\n[服务地址]\r\n目录服务：=http://192.168.1.5:18080/\r\n"), 0u);
    EXPECT_EQ(catalogue_base_address(), "http://192.168.1.5:18080");
    EXPECT_EQ(quotation_base_address(), "http://127.0.0.1:18080");
}

TEST_F(SettingsTest, UnwritableConfigIsIgnoredSilently) {
    fs::create_directory(ini_path());
    write_setting("私密ID", "私密ID：", "x");
    EXPECT_EQ(read_setting("私密ID", "私密ID：", "default"), "default");
    fs::remove(ini_path());

    fs::permissions(fake.directory(), fs::perms::owner_read | fs::perms::owner_exec);
    write_setting("私密ID", "私密ID：", "x");
    fs::permissions(fake.directory(), fs::perms::owner_all);
    if (::geteuid() != 0) {
        EXPECT_FALSE(fs::exists(ini_path()));
    }
    EXPECT_TRUE(fake.messages().empty());
}

TEST_F(SettingsTest, CharactersGbkCannotHoldAreWrittenAsQuestionMarks) {
    write_setting("成本公式1", "成本公式1的内容：", "欧元价*1.1😀");
    EXPECT_EQ(read_setting("成本公式1", "成本公式1的内容：", ""), "欧元价*1.1?");
}

TEST(Language, CodeFollowsTheLocaleAndConvertsOutsideSimplifiedChinese) {
    test::FakePlatform fake;
    struct Case {
        int locale;
        const char* code;
        bool converted;
    };
    for (const Case c :
         {Case{2052, "SC", false}, Case{1028, "TC", true}, Case{1041, "JP", true}, Case{1033, "ERROR", true}}) {
        fake.locale_id = c.locale;
        EXPECT_EQ(ui_language_code(), c.code);
        EXPECT_EQ(texts_are_converted(), c.converted);
        EXPECT_EQ(shown_text("开始解析"), c.converted ? "開始解析" : "开始解析");
    }
    EXPECT_EQ(to_traditional(""), "");
    EXPECT_EQ(to_traditional("L43214116 ABC"), "L43214116 ABC");
    EXPECT_EQ(to_traditional("浪琴表带颜色"), "浪琴錶帶顏色");
}

TEST(Language, TraditionalTextsUseTheFormsReadersInTaiwanAndHongKongWrite) {
    struct Case {
        const char* simplified;
        const char* traditional;
    };
    const Case cases[] = {
        {"为", "為"},
        {"线", "線"},
        {"1-4为女表", "1-4為女表"},
        {"本软件为完全免费软件", "本軟件為完全免費軟件"},
        {"头发", "頭髮"},
        {"发现", "發現"},
        {"表带颜色", "錶帶顏色"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(to_traditional(c.simplified), c.traditional) << c.simplified;
    }
}

} // namespace
} // namespace vellora
