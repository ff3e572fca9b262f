/*
 * Tests how settings are kept in config.ini. IniDocument parses and edits the text. open_config
 * reads the file once into memory. read_setting, read_flag and load_settings take values from that
 * copy, giving defaults for missing entries. write_setting, set_flag and save_settings change it
 * and write the file. The tests feed files in GBK and in UTF-8 with or without a byte-order mark,
 * with CR LF, LF or lone CR line ends, overlong values and junk. They check that the user's own
 * lines come back byte for byte, and that a value GBK cannot hold switches the whole file to
 * UTF-8. The last two tests cover the language code chosen from the locale and the conversion to
 * traditional characters.
 */
#include "app/app_state.h"
#include "app/endpoints.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/settings.h"
#include "support/fake_platform.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/inotify.h>
#include <unistd.h>

namespace vellora {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh app state and a fake platform; ini_path is where these tests expect
// config.ini, in the fake's program directory.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { create_app_state(); }
    void TearDown() override { release_app_state(); }

    fs::path ini_path() const { return fake.directory() / "config.ini"; }

    // Binary mode writes the bytes as given, so CR, LF and bytes that are not UTF-8 reach the file
    // unchanged.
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

    // As a member, the fake is built before SetUp runs and destroyed only after TearDown.
    test::FakePlatform fake;
};

TEST(IniDocument, ReadsLikeThePrivateProfileFunctions) {
    // Lines may end in CR LF, LF or a lone CR; comment lines are skipped, and spaces and quotes
    // around a value are dropped on reading.
    const IniDocument doc = IniDocument::parse("; comment\r\n[A]\r\nkey = value \r\nKEY=second\r\nempty=\r\n"
                                               "quoted=\"x y\"\r\n[b]\r\nk=1\n[A]\rk2=late\r");
    EXPECT_EQ(doc.value("A", "key"), "value");
    EXPECT_EQ(doc.value("a", "Key"), "value") << "names compare case-insensitively, the first key wins";
    EXPECT_EQ(doc.value("A", "empty"), "");
    EXPECT_EQ(doc.value("A", "quoted"), "x y");
    EXPECT_EQ(doc.value("B", "k"), "1");
    // A missing key or section gives no value at all, which is not the same as an empty value.
    EXPECT_EQ(doc.value("A", "missing"), std::nullopt);
    EXPECT_EQ(doc.value("C", "k"), std::nullopt);
}

TEST(IniDocument, WritesOnlyTheChangedLine) {
    IniDocument doc = IniDocument::parse("; keep me\n[A]\nx=1\n\n[B]\ny=2\n");
    // A changed value rewrites only its own line, and a new key goes after the last line of its
    // section, before the blank line. A section that does not exist yet is added at the end of the
    // file.
    doc.set_value("A", "x", "10");
    doc.set_value("A", "z", "3");
    doc.set_value("C", "w", "4");
    EXPECT_EQ(doc.text(), "; keep me\n[A]\nx=10\nz=3\n\n[B]\ny=2\n[C]\nw=4\n") << "new lines end like the file's";
}

TEST_F(SettingsTest, FirstStartGivesDefaultsAndExitWritesAllEntries) {
    // No config.ini exists yet, so every entry reads its default.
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
    // Saving writes the private ID and all 19 cost and 19 sale formulas.
    save_settings(formulas);
    const IniDocument doc = IniDocument::from_bytes(file_bytes());
    EXPECT_EQ(doc.value("私密ID", "私密ID："), "61357");
    EXPECT_EQ(doc.value("成本公式1", "成本公式1的内容："), "欧元价*.85*(欧元汇率+300)+300");
    EXPECT_EQ(doc.value("售价公式19", "售价公式19的内容："), "(大陆价*.85+200)*.95+300");
    // A new file is UTF-8 without a byte-order mark, with CR LF line ends,
    // entries in the written order.
    const std::string text = file_bytes();
    EXPECT_EQ(doc.encoding(), IniEncoding::Utf8);
    EXPECT_EQ(text.find("[私密ID]\r\n私密ID：=61357\r\n[成本公式1]\r\n成本公式1的内容：="), 0u);
    EXPECT_NE(text.find("[售价公式19]\r\n售价公式19的内容：=(大陆价*.85+200)*.95+300\r\n"), std::string::npos);
    // 39 entries give 39 equals signs; each entry is a section line plus a key line, so there are
    // 78 line ends.
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 39);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 78);
}

TEST_F(SettingsTest, EmptyValueIsKeptAndNotReplacedByTheDefault) {
    // The file is GBK, and the private ID has spaces around it, which reading drops.
    write_file(utf8_to_gbk("[成本公式2]\r\n成本公式2的内容：=\r\n[私密ID]\r\n私密ID：=  zkzk  \r\n"));
    const FormulaLists formulas = load_settings();
    // cost[1] is the second cost formula, whose empty value stays empty.
    EXPECT_EQ(formulas.cost[1], "");
    EXPECT_EQ(formulas.cost[0], "欧元价*.85*(欧元汇率+300)+300");
    EXPECT_EQ(app_state().private_id, "zkzk");
}

TEST_F(SettingsTest, SurvivesBadFiles) {
    const std::string long_value(20000, '9');
    // In order: an empty file, a byte-order mark, lone CR line ends, LF line ends, a
    // 20000-character value, a section with no key, a key given twice, and bytes that are no text.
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
    // The long value is cut to 10239 characters, and the duplicate key reads its first value.
    const std::string expected[] = {"", "bom", "cr", "lf", std::string(10239, '9'), "", "first", ""};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        write_file(cases[i]);
        // open_config is needed to read the newly written file; load_settings alone would use the
        // copy read before.
        open_config();
        const FormulaLists formulas = load_settings();
        EXPECT_EQ(app_state().private_id, expected[i]) << "case " << i;
        EXPECT_EQ(formulas.sale[0], "(大陆价*.85+200)*.95+300") << "case " << i;
        // Saving and reading back shows that each bad file becomes one that holds every entry with
        // the values read.
        save_settings(formulas);
        const IniDocument doc = IniDocument::from_bytes(file_bytes());
        EXPECT_EQ(doc.value("售价公式19", "售价公式19的内容："), "(大陆价*.85+200)*.95+300") << "case " << i;
        EXPECT_EQ(doc.value("私密ID", "私密ID："), expected[i]) << "case " << i;
    }
}

TEST(SettingTable, NamesEveryEntryAsConfigIniHasIt) {
    struct Case {
        Setting setting;
        const char* section;
        const char* key;
        SettingType type;
        const char* default_value;
    };
    // Each named setting carries its section, key, type and default as config.ini has them; the
    // formula settings are built from their number.
    const Case cases[] = {
        {kPrivateIdSetting, "私密ID", "私密ID：", SettingType::text, ""},
        {kUpdateLogShownSetting, "是否第一次启动", "是否显示更新日志", SettingType::flag, ""},
        {kCatalogueServiceSetting, "服务地址", "目录服务：", SettingType::text, ""},
        {kQuotationServiceSetting, "服务地址", "汇率服务：", SettingType::text, ""},
        {kServiceCertificateSetting, "服务地址", "证书：", SettingType::text, ""},
        {cost_formula_setting(1), "成本公式1", "成本公式1的内容：", SettingType::text, "欧元价*.85*(欧元汇率+300)+300"},
        {cost_formula_setting(19), "成本公式19", "成本公式19的内容：", SettingType::text,
         "欧元价*.85*(欧元汇率+300)+300"},
        {sale_formula_setting(7), "售价公式7", "售价公式7的内容：", SettingType::text, "(大陆价*.85+200)*.95+300"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.setting.section, c.section) << c.key;
        EXPECT_EQ(c.setting.key, c.key) << c.section;
        EXPECT_EQ(c.setting.type, c.type) << c.key;
        EXPECT_EQ(c.setting.default_value, c.default_value) << c.key;
    }
}

TEST_F(SettingsTest, EntriesReadTheirDefaultWhenMissingAndAFlagIsSetByOneOnly) {
    // The flag is stored as true, not 1, so it must read as unset.
    write_file(utf8_to_gbk("[是否第一次启动]\r\n是否显示更新日志=true\r\n[成本公式2]\r\n成本公式2的内容：=\r\n"));
    open_config();
    EXPECT_EQ(read_setting(cost_formula_setting(1)), kDefaultCostFormula);
    EXPECT_EQ(read_setting(cost_formula_setting(2)), "") << "an empty value is a value";
    EXPECT_EQ(read_setting(kPrivateIdSetting), "");
    EXPECT_FALSE(read_flag(kUpdateLogShownSetting)) << "only \"1\" sets the flag";
    // set_flag rewrites the flag's own line as 1, in place.
    set_flag(kUpdateLogShownSetting);
    EXPECT_TRUE(read_flag(kUpdateLogShownSetting));
    // The missing section is appended at the end with the file's CR LF line ends. The file stays
    // GBK, which comparing through gbk_to_utf8 shows.
    write_setting(kPrivateIdSetting, "六一三五七");
    EXPECT_EQ(gbk_to_utf8(file_bytes()),
              "[是否第一次启动]\r\n是否显示更新日志=1\r\n[成本公式2]\r\n成本公式2的内容：=\r\n"
              "[私密ID]\r\n私密ID：=六一三五七\r\n");
}

TEST_F(SettingsTest, UserSectionsAndCommentsSurviveAWrite) {
    write_file(utf8_to_gbk("; 我的备注\r\n[服务地址]\r\n目录服务：=http://192.168.1.5:18080/\r\n"));
    open_config();
    write_setting("私密ID", "私密ID：", "abc");
    const std::string text = gbk_to_utf8(file_bytes());
    EXPECT_EQ(text.find("; 我的备注\r\n[服务地址]\r\n目录服务：=http://192.168.1.5:18080/\r\n"), 0u);
    // The catalogue address comes from the user's section with its trailing slash dropped; the
    // quotation address is not in the file, so it falls back to its default.
    EXPECT_EQ(catalogue_base_address(), "http://192.168.1.5:18080");
    EXPECT_EQ(quotation_base_address(), "http://srh.bankofchina.com") << "by default the rates are the bank's own";
}

TEST_F(SettingsTest, UnwritableConfigIsIgnoredSilently) {
    // A directory where config.ini should be makes every write fail.
    fs::create_directory(ini_path());
    write_setting("私密ID", "私密ID：", "x");
    EXPECT_EQ(read_setting("私密ID", "私密ID：", "default"), "x") << "it holds for this run";
    EXPECT_TRUE(fs::is_empty(ini_path()));
    // Reopening rereads the disk, where nothing was written.
    open_config();
    EXPECT_EQ(read_setting("私密ID", "私密ID：", "default"), "default") << "the next start has the default";
    fs::remove(ini_path());

    // Now the program directory is read-only, so the file cannot be created; full permissions are
    // given back before the checks.
    fs::permissions(fake.directory(), fs::perms::owner_read | fs::perms::owner_exec);
    write_setting("私密ID", "私密ID：", "x");
    fs::permissions(fake.directory(), fs::perms::owner_all);
    // A root process is not held back by these permission bits, so the check only holds for other
    // users.
    if (::geteuid() != 0) {
        EXPECT_FALSE(fs::exists(ini_path()));
    }
    // Neither failure shows the user a message.
    EXPECT_TRUE(fake.messages().empty());
}

// The file a user keeps, as one text: their comment, the shop's service
// address, their private ID and first cost formula, a section of their own.
std::string users_file(const std::string& end) {
    return "; 我的备注：店里的设置" + end + "[服务地址]" + end + "目录服务：=http://192.168.1.5:18080" + end +
           "[私密ID]" + end + "私密ID：=六一三五七" + end + "[成本公式1]" + end + "成本公式1的内容：=欧元价*.9" + end +
           "[我的分区]" + end + "备注=浪琴表 不要改" + end;
}

std::string gbk(const std::string& utf8) {
    return utf8_to_gbk(utf8);
}

TEST_F(SettingsTest, ConfigFilesInEveryEncodingAreReadAndTheUsersLinesWrittenBackUnchanged) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string crlf = "\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string private_id;        // read at start
        std::vector<std::string> kept; // bytes that must come back as they were
        IniEncoding written;           // encoding of the file after exit
        bool bom;                      // the written file starts with the bytes of a byte-order mark
        std::string line_end;          // of the lines the program adds
    };
    // These and own_section are user lines that saving must leave as they were.
    const std::string user_sections = "[服务地址]\r\n目录服务：=http://192.168.1.5:18080\r\n";
    const std::string own_section = "[我的分区]\r\n备注=浪琴表 不要改\r\n";
    // Lines with no key, no equals sign or no closing bracket; the file must still be read and
    // these lines written back unchanged.
    const std::string junk = "\x80\x80 \xFF junk without equals\r\n=no key\r\n[unclosed\r\n";
    // A byte-order mark before GBK bytes does not make the file UTF-8: it stays GBK and the mark
    // is kept as bytes of the first line. Where that line is the private ID's section header, the
    // header is not recognised, so that case reads no ID, and its file has no first cost formula
    // either.
    const Case cases[] = {
        {"GBK, the Windows version's file",
         gbk(users_file(crlf)),
         "六一三五七",
         {gbk("; 我的备注：店里的设置\r\n"), gbk(user_sections), gbk(own_section)},
         IniEncoding::Gbk,
         false,
         crlf},
        {"UTF-8, as Linux editors write it",
         users_file(crlf),
         "六一三五七",
         {"; 我的备注：店里的设置\r\n", user_sections, own_section},
         IniEncoding::Utf8,
         false,
         crlf},
        {"UTF-8 with a byte-order mark",
         bom + users_file(crlf),
         "六一三五七",
         {"; 我的备注：店里的设置\r\n", user_sections, own_section},
         IniEncoding::Utf8WithBom,
         true,
         crlf},
        {"UTF-8 with LF line ends only",
         users_file("\n"),
         "六一三五七",
         {"; 我的备注：店里的设置\n[服务地址]\n目录服务：=http://192.168.1.5:18080\n",
          "[我的分区]\n备注=浪琴表 不要改\n"},
         IniEncoding::Utf8,
         false,
         "\n"},
        {"a byte-order mark followed by GBK, the mark part of line 1",
         bom + gbk(users_file(crlf)),
         "六一三五七",
         {bom + gbk("; 我的备注：店里的设置\r\n"), gbk(user_sections), gbk(own_section)},
         IniEncoding::Gbk,
         true,
         crlf},
        {"a byte-order mark followed by GBK that starts with a section",
         bom + gbk("[私密ID]\r\n私密ID：=lost\r\n") + gbk(user_sections),
         "",
         {bom + gbk("[私密ID]\r\n私密ID：=lost\r\n"), gbk(user_sections)},
         IniEncoding::Gbk,
         true,
         crlf},
        {"GBK with junk lines",
         junk + gbk(users_file(crlf)),
         "六一三五七",
         {junk, gbk(user_sections), gbk(own_section)},
         IniEncoding::Gbk,
         false,
         crlf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(c.bytes);
        open_config();
        const FormulaLists formulas = load_settings();
        EXPECT_EQ(app_state().private_id, c.private_id);
        EXPECT_EQ(formulas.cost[0], c.private_id.empty() ? kDefaultCostFormula : "欧元价*.9");
        EXPECT_EQ(formulas.cost[1], kDefaultCostFormula);
        EXPECT_EQ(catalogue_base_address(), "http://192.168.1.5:18080");

        save_settings(formulas);
        const std::string after = file_bytes();
        for (const std::string& kept : c.kept) {
            EXPECT_NE(after.find(kept), std::string::npos) << "a line of the user's changed";
        }
        // The written file starts with the mark only if the file did before.
        EXPECT_EQ(after.starts_with(bom), c.bom);
        EXPECT_EQ(IniDocument::from_bytes(after).encoding(), c.written);
        const std::string added =
            "[售价公式19]" + c.line_end + "售价公式19的内容：=(大陆价*.85+200)*.95+300" + c.line_end;
        // Lines the program adds use the file's own line end and encoding.
        EXPECT_NE(after.find(c.written == IniEncoding::Gbk ? gbk(added) : added), std::string::npos);

        // Reading the saved file again must give the same values, and a second save must write
        // identical bytes.
        open_config();
        EXPECT_EQ(load_settings().cost, formulas.cost) << "read back as at the next start";
        EXPECT_EQ(app_state().private_id, c.private_id);
        save_settings(formulas);
        EXPECT_EQ(file_bytes(), after) << "a second exit changes nothing";
    }
}

TEST_F(SettingsTest, AValueGbkCannotHoldTurnsTheWholeFileIntoUtf8AndNothingBecomesAQuestionMark) {
    write_file(gbk("; 备注\r\n[私密ID]\r\n私密ID：=zkzk\r\n"));
    open_config();
    FormulaLists formulas = load_settings();
    // The emoji has no GBK form, so the save writes the whole file, the user's lines too, in
    // UTF-8; the question mark typed in a value reads back as itself.
    formulas.cost[0] = "欧元价*1.1😀";
    formulas.sale[0] = "大陆价?";
    save_settings(formulas);
    const std::string after = file_bytes();
    EXPECT_TRUE(is_valid_utf8(after));
    EXPECT_EQ(after.find("; 备注\r\n[私密ID]\r\n私密ID：=zkzk\r\n"), 0u) << "the user's lines, now in UTF-8";

    open_config();
    const FormulaLists again = load_settings();
    EXPECT_EQ(again.cost[0], "欧元价*1.1😀");
    EXPECT_EQ(again.sale[0], "大陆价?");
    EXPECT_EQ(app_state().private_id, "zkzk");
}

TEST_F(SettingsTest, ALongValueIsCutAtGbkBytesWhateverTheFileEncoding) {
    // 6000 copies of a character that takes 2 bytes in GBK and 3 in UTF-8.
    const std::string long_chinese = [] {
        std::string text;
        for (int i = 0; i < 6000; ++i) {
            text += "欧";
        }
        return text;
    }();
    for (const bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "GBK");
        const std::string file = "[私密ID]\r\n私密ID：=a" + long_chinese + "\r\n";
        write_file(utf8 ? file : gbk(file));
        open_config();
        load_settings();
        // The cut counts GBK bytes in both encodings: the leading a and 5119 characters make 1 +
        // 10238 = 10239, and a 5120th would reach 10241, so it is dropped whole. In UTF-8 those
        // 5119 characters are 5119 * 3 bytes.
        EXPECT_EQ(gbk_length(app_state().private_id), 10239u);
        EXPECT_EQ(app_state().private_id, "a" + long_chinese.substr(0, 5119 * 3));
    }
}

TEST_F(SettingsTest, TheFileIsReadOnceAtStartAndWrittenOnceAtExit) {
    write_file("[私密ID]\r\n私密ID：=at start\r\n");
    open_config();
    // The file changes after open_config, so load_settings must still give the value read at
    // start.
    write_file("[私密ID]\r\n私密ID：=changed on disk while running\r\n");
    const FormulaLists formulas = load_settings();
    EXPECT_EQ(app_state().private_id, "at start");

    const int watch = ::inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    // inotify reports every file moved into, or closed after writing in, the fake's directory
    // during the save.
    ASSERT_GE(::inotify_add_watch(watch, fake.directory().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    save_settings(formulas);
    int renamed = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t got = 0;
    // The descriptor is non-blocking, so the loop ends once every queued event has been read.
    while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char* at = buffer; at < buffer + got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_MOVED_TO) != 0 && std::string_view(event->name) == "config.ini") {
                ++renamed;
            }
            // Each event record is its fixed header followed by len bytes of name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(renamed, 1) << "one atomic replace holds all entries";
    const std::string text = file_bytes();
    // All 39 entries are in the replaced file, and the private ID is the one read at start.
    EXPECT_EQ(std::count(text.begin(), text.end(), '='), 39);
    EXPECT_NE(text.find("私密ID：=at start"), std::string::npos);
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
    // Latin letters, digits and spaces pass through unchanged.
    EXPECT_EQ(to_traditional("L43214116 ABC"), "L43214116 ABC");
    EXPECT_EQ(to_traditional("浪琴表带颜色"), "浪琴錶帶顏色");
}

TEST(Language, TraditionalTextsUseTheFormsReadersInTaiwanAndHongKongWrite) {
    struct Case {
        const char* simplified;
        const char* traditional;
    };
    // One simplified character can map to different traditional ones by the word it stands in: 发
    // in 头发 and in 发现, and 表 in 表带 but not in 女表.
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
