/*
 * Tests the workbook export from the outside. export_to_excel writes rows of texts, and a Python
 * script reads the workbook back independently through test::read_sheet_with_script. The result is
 * compared with expected_cells built from the same rows. Other tests check that failed exports
 * (unusable folders, a full device) leave no file behind, and how create_directory_path creates
 * folder levels. They also check how export_batch_list names its file and picks its folder on a
 * FakePlatform, and the layout and pictures of the quote sheet. Each test works in its own
 * temporary folder and checks the folder listing, so leftover temporary files show up.
 */
#include "batch/excel_export.h"
#include "pictures/png_encoder.h"
#include "support/fake_platform.h"
#include "support/workbook_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace vellora {
namespace {

namespace fs = std::filesystem;
using test::SheetCell;

// The 19 titles of the batch list. Tests use them as the first row, and batch_row pads each row to
// this width, so a full row reaches column S.
const TextList kBatchTitles = {"序号",     "编号",     "型号",     "品牌",     "人民币",  "欧元",     "美元",
                               "港币",     "成本",     "售价",     "利润额",   "利润率",  "进价折率", "售价折率",
                               "表盘直径", "表壳厚度", "欧元汇率", "美元汇率", "港币汇率"};

// Reads the first worksheet of a workbook with Python's own zip and XML
// readers. One line per cell: reference, kind ("text", "blank" or what else
// the cell holds), number format code, the value's UTF-8 bytes in hex.
constexpr const char* kReaderScript = R"(import sys, zipfile, xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
z = zipfile.ZipFile(sys.argv[1])
book = ET.fromstring(z.read('xl/workbook.xml'))
first = book.find(M + 'sheets').find(M + 'sheet')
rels = ET.fromstring(z.read('xl/_rels/workbook.xml.rels'))
target = [r.get('Target') for r in rels if r.get('Id') == first.get(R + 'id')][0]
sheet = ET.fromstring(z.read('xl/' + target))
shared = []
if 'xl/sharedStrings.xml' in z.namelist():
    for si in ET.fromstring(z.read('xl/sharedStrings.xml')).iter(M + 'si'):
        shared.append(''.join(t.text or '' for t in si.iter(M + 't')))
styles = ET.fromstring(z.read('xl/styles.xml'))
codes = {0: 'General', 49: '@'}
formats = styles.find(M + 'numFmts')
for f in (formats if formats is not None else []):
    codes[int(f.get('numFmtId'))] = f.get('formatCode')
xfs = [int(x.get('numFmtId', '0')) for x in styles.find(M + 'cellXfs').iter(M + 'xf')]
for c in sheet.iter(M + 'c'):
    code = codes.get(xfs[int(c.get('s', '0'))], '?')
    t = c.get('t', 'n')
    v = c.find(M + 'v')
    if t == 's':
        kind, value = 'text', shared[int(v.text)]
    elif t == 'inlineStr':
        kind, value = 'text', ''.join(x.text or '' for x in c.iter(M + 't'))
    elif v is None and c.find(M + 'f') is None:
        kind, value = 'blank', ''
    else:
        kind, value = t, (v.text if v is not None else '')
    print(c.get('r'), kind, code, value.encode('utf-8').hex() or '-', sep='\t')
)";

// The cells of the workbook's first worksheet by reference ("A1", "S12", ...).
std::map<std::string, SheetCell> read_first_sheet(const fs::path& workbook) {
    // The script takes the workbook path as its first argument (sys.argv[1]) and needs python3 on
    // the search path; each printed line becomes one SheetCell keyed by cell reference.
    return test::read_sheet_with_script("python3", kReaderScript, workbook);
}

// Only one letter is produced, so columns 0 to 25 map correctly; rows are zero-based, so (0, 0)
// gives "A1" and (2, 18) gives "S3".
std::string cell_reference(std::size_t row, std::size_t column) {
    return std::string(1, static_cast<char>('A' + column)) + std::to_string(row + 1);
}

// Every written cell as the reader should find it: text (or blank for an
// empty text), always with the "@" format.
std::map<std::string, SheetCell> expected_cells(const std::vector<TextList>& rows) {
    std::map<std::string, SheetCell> cells;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // The width comes from the first row, the titles, so a shorter row expects blank cells for
        // its missing columns. For example, {"3", "T063"} expects C4 to S4 blank.
        for (std::size_t k = 0; k < rows.front().size(); ++k) {
            const std::string text = k < rows[r].size() ? rows[r][k] : "";
            // The script reports a cell with neither a value nor a formula as "blank", so empty
            // texts are expected that way while still carrying the "@" format.
            cells[cell_reference(r, k)] = SheetCell{text.empty() ? "blank" : "text", "@", text};
        }
    }
    return cells;
}

// Returns bare file names in directory order; the tests compare them with one-name lists, so the
// order never matters.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path().filename());
    }
    return files;
}

// Missing columns become empty strings, which expected_cells turns into blank "@" cells.
TextList batch_row(std::initializer_list<std::string> first_cells) {
    TextList row(first_cells);
    row.resize(kBatchTitles.size());
    return row;
}

// The texts look to a spreadsheet like numbers, exponents, negative zero, a formula, a boolean, a
// percentage or hex, plus XML special characters, outer spaces and a line break. Each must come
// back byte for byte as text.
TEST(ExportToExcel, WritesEveryCellAsTextWithTheTextFormat) {
    test::TempDir dir;
    std::vector<TextList> rows = {kBatchTitles};
    rows.push_back(batch_row({"1", "L4.321.4.11.6", "L43214116", "浪琴", "00123", "1.23457e+06", "-0", "1e3", "=A1+1",
                              "a&b<c>\"'", "  两端空格  ", "第一行\n第二行", "TRUE", "12%", "0x1F"}));
    rows.push_back(batch_row({"2", "", "", "", "261930", "", "", "", "1234567.5"}));
    // A row shorter than the titles gets empty cells.
    rows.push_back({"3", "T063"});
    // A non-ASCII file name also checks that the path is passed through unchanged.
    const fs::path path = dir.path() / "导出.xlsx";

    ASSERT_TRUE(export_to_excel(rows, path.string()));
    EXPECT_EQ(read_first_sheet(path), expected_cells(rows));
    // Only the workbook may remain; any temporary file from the export would show up here.
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"导出.xlsx"});
}

TEST(ExportToExcel, AnEmptyListGivesTheTitleRowOnly) {
    test::TempDir dir;
    const fs::path path = dir.path() / "empty.xlsx";
    // A list holding only the title row must still give a valid sheet.
    ASSERT_TRUE(export_to_excel({kBatchTitles}, path.string()));
    const auto cells = read_first_sheet(path);
    EXPECT_EQ(cells, expected_cells({kBatchTitles}));
    // Exactly one cell per title and nothing else.
    EXPECT_EQ(cells.size(), 19u);
    EXPECT_EQ(cells.at("S1"), (SheetCell{"text", "@", "港币汇率"}));
}

TEST(ExportToExcel, ASecondExportToTheSamePathReplacesTheFirst) {
    test::TempDir dir;
    const fs::path path = dir.path() / "same.xlsx";
    const std::vector<TextList> first = {kBatchTitles, batch_row({"1", "A"}), batch_row({"2", "B"})};
    // The second list is shorter, so any row of the first export that survived would appear as an
    // extra cell.
    const std::vector<TextList> second = {kBatchTitles, batch_row({"1", "C"})};
    ASSERT_TRUE(export_to_excel(first, path.string()));
    ASSERT_TRUE(export_to_excel(second, path.string()));
    EXPECT_EQ(read_first_sheet(path), expected_cells(second));
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"same.xlsx"});
}

// Tries three parents that cannot hold a file: a folder that does not exist, a plain file, and a
// folder with read and execute rights but no write right.
TEST(ExportToExcel, AFolderThatCannotHoldTheFileGetsNoFile) {
    test::TempDir dir;
    const std::vector<TextList> rows = {kBatchTitles, batch_row({"1", "A"})};
    fs::create_directory(dir.path() / "locked");
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream(dir.path() / "a file") << "x";

    const fs::path paths[] = {dir.path() / "missing" / "book.xlsx", dir.path() / "a file" / "book.xlsx",
                              dir.path() / "locked" / "book.xlsx"};
    for (const fs::path& path : paths) {
        const bool folder_writable = fs::is_directory(path.parent_path()) && [&] {
            // A privileged user writes into read-only folders; nothing to check then.
            const fs::path probe = path.parent_path() / "probe";
            const bool created = std::ofstream(probe).good();
            // The probe is removed so that the locked folder is still empty for the final check.
            fs::remove(probe);
            return created;
        }();
        if (folder_writable) {
            continue;
        }
        EXPECT_FALSE(export_to_excel(rows, path.string())) << path;
        // A failed export must leave neither the final file nor a partly written one.
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_TRUE(fs::is_empty(dir.path() / "locked"));
    // Write rights are restored so TempDir can delete the folder.
    fs::permissions(dir.path() / "locked", fs::perms::owner_all);
}

TEST(ExportToExcel, ADiskThatFillsUpWhileWritingLeavesNoFile) {
    test::TempDir dir;
    std::vector<TextList> rows = {kBatchTitles};
    // Builds 3000 rows of titles-width data as the export input.
    for (int r = 1; r <= 3000; ++r) {
        rows.push_back(batch_row({std::to_string(r), "M" + std::to_string(r * 7919), "型号" + std::to_string(r)}));
    }
    const fs::path path = dir.path() / "full.xlsx";
    // The workbook is built under the final name + ".part"; send those bytes to
    // a device that is always full.
    fs::create_symlink("/dev/full", dir.path() / "full.xlsx.part");
    EXPECT_FALSE(export_to_excel(rows, path.string()));
    // Even the ".part" link is gone, so the failed export cleaned up both the temporary name and
    // the final one.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Cases run in order, so the second case finds a and a/b left by the first and only adds a/b/d.
TEST(CreateDirectoryPath, CreatesTheLevelsUpToTheLastSlash) {
    test::TempDir dir;
    const std::string base = dir.path().string();
    std::ofstream(dir.path() / "plain file") << "x";
    const struct {
        std::string path;
        bool result;
        std::vector<std::string> directories;
        std::vector<std::string> absent;
    } cases[] = {
        {base + "/a/b/c/", true, {"a", "a/b", "a/b/c"}, {}},
        {base + "/a/b/d/", true, {"a/b/d"}, {}},
        {base + "/e/f/book.xlsx", true, {"e", "e/f"}, {"e/f/book.xlsx"}},
        {base + "/g", true, {}, {"g"}},
        {base + "/核价数据/", true, {"核价数据"}, {}},
        {base + "/plain file/h/", false, {}, {"plain file/h"}},
        {"relative-export-folder/x/", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(create_directory_path(c.path), c.result) << c.path;
        for (const std::string& directory : c.directories) {
            EXPECT_TRUE(fs::is_directory(dir.path() / directory)) << c.path << ": " << directory;
        }
        for (const std::string& absent : c.absent) {
            EXPECT_FALSE(fs::exists(dir.path() / absent)) << c.path << ": " << absent;
        }
    }
    // The relative case must not have created anything in the working directory.
    EXPECT_FALSE(fs::exists("relative-export-folder"));
}

// Each test gets a fresh FakePlatform; folder() is where exports land when the program directory
// is writable.
class ExportBatchList : public ::testing::Test {
protected:
    test::FakePlatform platform;
    fs::path folder() const { return platform.directory() / "核价数据"; }
};

// A zero seconds part is dropped from the file name, and a time that is all zeros keeps only the
// date; month, day, hour and minute have no leading zero.
TEST_F(ExportBatchList, WritesIntoTheExportFolderNamedByDateAndTimeAndOpensIt) {
    const struct {
        LocalDateTime clock;
        std::string file_name;
    } cases[] = {
        {{2024, 3, 5, 14, 7, 9}, "2024年3月5日14时7分9秒核价数据.xlsx"},
        {{2026, 12, 12, 10, 30, 0}, "2026年12月12日10时30分核价数据.xlsx"},
        {{2026, 1, 1, 0, 0, 0}, "2026年1月1日核价数据.xlsx"},
    };
    const std::vector<TextList> rows = {kBatchTitles, batch_row({"1", "L43214116", "L43214116", "浪琴", "00123"})};
    for (const auto& c : cases) {
        platform.clock = c.clock;
        const std::string path = export_batch_list(rows);
        EXPECT_EQ(path, (folder() / c.file_name).string());
        EXPECT_EQ(read_first_sheet(folder() / c.file_name), expected_cells(rows));
    }
    // Each of the three exports opens the folder once, and they leave three distinct files.
    EXPECT_EQ(platform.opened_folders(), std::vector<std::string>(3, folder().string()));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 3);
    EXPECT_TRUE(platform.messages().empty());
}

// With an unwritable program directory, exports go to documents/核价数据 under the fake home. The
// expected name follows the fake platform's default clock.
TEST_F(ExportBatchList, AnInstalledProgramExportsIntoTheUsersDocumentsFolder) {
    platform.writable_program_directory = false;
    const std::vector<TextList> rows = {kBatchTitles, batch_row({"1", "L43214116"})};
    const fs::path documents_folder = platform.home() / "documents" / "核价数据";
    const std::string path = export_batch_list(rows);
    EXPECT_EQ(path, (documents_folder / "2026年12月12日10时30分15秒核价数据.xlsx").string());
    EXPECT_EQ(read_first_sheet(path), expected_cells(rows));
    EXPECT_EQ(platform.opened_folders(), std::vector<std::string>{documents_folder.string()});
    // The program-directory export folder must not even be created.
    EXPECT_FALSE(fs::exists(folder()));
}

// Both exports run on the same fake clock, so they get the same name; the second export replaces
// the first file.
TEST_F(ExportBatchList, TwoExportsInTheSameSecondLeaveTheSecond) {
    const std::vector<TextList> first = {kBatchTitles, batch_row({"1", "A"})};
    const std::vector<TextList> second = {kBatchTitles};
    const std::string path = export_batch_list(first);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(export_batch_list(second), path);
    EXPECT_EQ(read_first_sheet(path), expected_cells(second));
    EXPECT_EQ(files_in(folder()), std::vector<fs::path>{fs::path(path).filename()});
}

TEST_F(ExportBatchList, AnExportThatCannotBeWrittenStillOpensTheFolderAndSaysNothing) {
    // Something that is not a folder stands where the export folder belongs.
    std::ofstream(folder()) << "not a folder";
    // An empty path means the export failed.
    EXPECT_EQ(export_batch_list({kBatchTitles}), "");
    EXPECT_EQ(platform.opened_folders(), std::vector<std::string>{folder().string()});
    EXPECT_TRUE(platform.messages().empty());
    // Nothing besides the blocking file was created in the program directory.
    EXPECT_EQ(files_in(platform.directory()), std::vector<fs::path>{"核价数据"});
}

// A picture as the catalogue serves one: PNG, 300 x 600, one colour.
std::string tall_picture() {
    // RGBA pixels, 4 bytes each, all set to 0x80.
    RgbaImage image{300, 600, std::vector<std::uint8_t>(300 * 600 * 4, 0x80)};
    return encode_png(image);
}

// quote_picture scales the 300 x 600 picture to kQuotePictureHeight while keeping its 1:2 ratio,
// which gives the 40 x 80 placed at B2.
TEST(QuoteSheet, ShowsTheCustomerPicturesModelsBrandsGuidePricesAndSalePricesOnly) {
    test::TempDir dir;
    const std::string picture = quote_picture(tall_picture());
    ASSERT_EQ(png_size(picture)->height, kQuotePictureHeight);
    ASSERT_EQ(png_size(picture)->width, 40);
    const std::vector<QuoteRow> rows = {
        {"L43214116", "浪琴", 12500, 14000.5, picture},
        {"T0636101605200", "天梭", std::nullopt, 3105, ""},
    };
    const fs::path path = dir.path() / "报价单.xlsx";
    ASSERT_TRUE(write_quote_sheet(rows, path.string()));

    // Cell keys read as "type format value". Column B holds only the picture, never a value. Row 3
    // has no guide price, so E3 is absent. Its empty picture also gives no picture@B3 and no
    // height@3.
    const std::map<std::string, std::string> expected = {
        {"A1", "s General|bold 序号"},
        {"B1", "s General|bold 图片"},
        {"C1", "s General|bold 型号"},
        {"D1", "s General|bold 品牌"},
        {"E1", "s General|bold 官网指导价"},
        {"F1", "s General|bold 售价"},
        {"A2", "n General 1"},
        {"C2", "s General L43214116"},
        {"D2", "s General 浪琴"},
        {"E2", "n #,##0 12500"},
        {"F2", "n #,##0 14000.5"},
        {"A3", "n General 2"},
        {"C3", "s General T0636101605200"},
        {"D3", "s General 天梭"},
        {"F3", "n #,##0 3105"},
        {"frozen", "A2"},
        {"filter", "A1:F3"},
        {"picture@B2", "40x80"},
        {"width@A", "8"},
        {"width@B", "9"},
        {"width@C", "17"},
        {"width@D", "8"},
        {"width@E", "14"},
        {"width@F", "9"},
        {"height@2", "66"},
        {"print", "9 fit True wide 1 high 0, titles $1:$1"},
    };
    const std::map<std::string, std::string> sheet = test::read_quote_sheet(path);
    for (const auto& [key, value] : expected) {
        // A key the sheet lacks shows as "(none)", so the failure message names it.
        EXPECT_EQ(sheet.count(key) ? sheet.at(key) : "(none)", value) << key;
    }
    EXPECT_EQ(sheet.size(), expected.size()) << "no cell besides these";
    EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"报价单.xlsx"});
}

// Empty bytes, an HTML page and a PNG cut to its first 60 bytes must all give an empty picture.
TEST(QuoteSheet, BytesThatAreNoPictureGiveNone) {
    EXPECT_EQ(quote_picture(""), "");
    EXPECT_EQ(quote_picture("<html>404</html>"), "");
    EXPECT_EQ(quote_picture(tall_picture().substr(0, 60)), "");
}

} // namespace
} // namespace vellora
