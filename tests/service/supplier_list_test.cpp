// A supplier's price list as it arrives: a merged title in row 1, a blank
// row, the titles in row 3 in the supplier's words, a brand merged down,
// prices written with separators and currency signs, a note below the
// models and a second worksheet. Each is read as the dealer means it.
#include "import/importer.h"
#include "import/price_list.h"
#include "store/catalogue_store.h"

#include "demo_data.h"
#include "shell_output.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <fstream>
#include <sstream>

namespace vellora::service {
namespace {

// Builds a supplier's price list as an xlsx with libxlsxwriter and checks how import_price_list
// and read_price_list take it apart: the title row found, merged cells spread, prices parsed,
// problems reported and per-supplier column choices stored. SetUp writes the workbook once per
// test, and its bytes feed every import. run() names the file 秋季.xlsx and imports it into the demo
// store; dry() makes a request that only previews. value() reads a field of a 浪琴 model from a
// fresh snapshot. messages() flattens problems into "row column code message" strings. Models such
// as L4.321.4.11.6 in the file appear as L43214116 in the store.
std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The list, written as Excel writes it: strings as shared strings, 3200 and
// 25000 as number cells, merged ranges in <mergeCells> after the rows.
std::string supplier_workbook(const std::filesystem::path& path) {
    // libxlsxwriter counts rows and columns from zero, so row index 2 is sheet row 3, where the
    // titles sit.
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* prices = workbook_add_worksheet(workbook, "价目表");
    // Row 1 is a heading merged across A to E, and row 2 stays blank, so the title row is not the
    // first one.
    worksheet_merge_range(prices, 0, 0, 0, 4, "浪琴 2026 秋季价目表", nullptr);
    const char* titles[] = {"品牌", "Ref.", "欧元价", "港币价", "系列"};
    for (lxw_col_t c = 0; c < 5; ++c) {
        worksheet_write_string(prices, 2, c, titles[c], nullptr);
    }
    // The brand, merged down A4:A7, covers all four model rows, including row 7, which is written
    // separately below.
    worksheet_merge_range(prices, 3, 0, 6, 0, "浪琴", nullptr);
    // Each row holds a model, a euro price, a HK price and a series. The prices take forms such as
    // "5,950", "€1,450", "1.450,00", "HK$21,900" and "21 900". An empty string writes no cell, so
    // the third model has no series.
    const char* rows[][4] = {
        {"L4.321.4.11.6", "5,950", "HK$21,900", "嘉岚"},
        {"L2.793.4.78.6", "€1,450", "21 900", "名匠"},
        {"L3.781.4.96.6", "1.450,00", "询价", ""},
    };
    // r + 3 puts the rows at sheet rows 4 to 6, and c + 1 starts them in column B, after the
    // merged brand.
    for (lxw_row_t r = 0; r < 3; ++r) {
        for (lxw_col_t c = 0; c < 4; ++c) {
            if (*rows[r][c]) {
                worksheet_write_string(prices, r + 3, c + 1, rows[r][c], nullptr);
            }
        }
    }
    worksheet_write_string(prices, 6, 1, "L4.209.4.58.6", nullptr);
    // Row 7 has its prices as number cells rather than text.
    worksheet_write_number(prices, 6, 2, 3200, nullptr);
    worksheet_write_number(prices, 6, 3, 25000, nullptr);
    // The note sits in row 9, after blank row 8, merged across all five columns.
    worksheet_merge_range(prices, 8, 0, 8, 4, "以上价格不含税，运费另计。", nullptr);
    // The second worksheet has other titles and no brand column; requests that read it give the
    // brand themselves.
    lxw_worksheet* parts = workbook_add_worksheet(workbook, "配件");
    worksheet_write_string(parts, 0, 0, "货号", nullptr);
    worksheet_write_string(parts, 0, 1, "名称", nullptr);
    worksheet_write_string(parts, 0, 2, "公价", nullptr);
    worksheet_write_string(parts, 1, 0, "ST-001", nullptr);
    worksheet_write_string(parts, 1, 1, "表带", nullptr);
    worksheet_write_string(parts, 1, 2, "¥300", nullptr);
    // EXPECT rather than ASSERT, because this function returns a value.
    EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    return file_bytes(path);
}

class SupplierListTest : public test::DemoStoreTest {
protected:
    void SetUp() override {
        // The base SetUp runs first so that dir_ and store_ exist before the workbook is written.
        test::DemoStoreTest::SetUp();
        bytes_ = supplier_workbook(dir_.path() / "秋季.xlsx");
    }

    std::optional<ImportResult> run(ImportRequest request) {
        // The file name appears in refusal messages, e.g. "秋季.xlsx: 第 1 行没有“型号”列".
        request.file_name = "秋季.xlsx";
        std::string error;
        // Callers check the optional themselves; the EXPECT only shows the error text.
        std::optional<ImportResult> result = import_price_list(*store_, bytes_, request, error);
        EXPECT_TRUE(result) << error;
        return result;
    }

    static ImportRequest dry() {
        ImportRequest request;
        request.dry_run = true;
        return request;
    }

    std::string value(const std::string& model, const std::string& field) {
        const std::optional<Record> record = store_->snapshot()->find("浪琴", model);
        const std::string* found = record ? record->value(field) : nullptr;
        return found ? *found : "(none)";
    }

    static std::vector<std::string> messages(const ImportResult& result) {
        std::vector<std::string> out;
        for (const ImportProblem& problem : result.problems) {
            out.push_back(std::to_string(problem.row) + " " + problem.column + " " + problem.code + " " +
                          problem.message);
        }
        return out;
    }

    std::string bytes_;
};

TEST_F(SupplierListTest, TheListIsReadAsTheDealerMeansIt) {
    // The list gives this model "询价" and no series, so the import must leave the stored HK price
    // and series as they were.
    const std::string hkd_before = value("L37814966", "港币");
    const std::string series_before = value("L37814966", "系列");
    const std::optional<ImportResult> result = run({});
    ASSERT_TRUE(result && result->written);
    EXPECT_EQ(result->layout.title_row, 3);
    EXPECT_EQ(result->layout.sheets, (std::vector<std::string>{"价目表", "配件"}));
    EXPECT_EQ(result->layout.sheets_read, (std::vector<std::string>{"价目表"}));
    // Targets follow column order: Ref. becomes 型号, 欧元价 becomes 欧元 and 港币价 becomes 港币.
    EXPECT_EQ(result->layout.targets, (std::vector<std::string>{"品牌", "型号", "欧元", "港币", "系列"}));
    EXPECT_EQ(result->refused, 0);
    // Rows 4 to 7 are models; the note in row 9 is skipped and not counted.
    EXPECT_EQ(result->added + result->changed + result->unchanged, 4);
    // Row 0 marks a problem with the whole list, and its empty column leaves a double space; other
    // rows are sheet rows, 6 for 询价 and 9 for the note.
    EXPECT_EQ(messages(*result), (std::vector<std::string>{
                                     "0  rows_above_titles 跳过标题行（第 3 行）之上的第 1 行",
                                     "0  sheets_not_read 没有读取的工作表：配件",
                                     "0 型号 models_cleaned 4 个型号去掉了分隔符",
                                     "6 港币 not_a_number “询价”不是数字，这一格没有导入",
                                     "9 型号 row_skipped 跳过：“以上价格不含税，运费另计。”不是型号",
                                 }));
    // The report's first line gives the counts, and each problem follows as a "第 N
    // 行，column：message" line.
    const std::string report = import_report(*result, {});
    EXPECT_EQ(report.substr(0, report.find('\n')), "import 1: " + std::to_string(result->added) + " new, " +
                                                       std::to_string(result->changed) + " changed, " +
                                                       std::to_string(result->unchanged) + " unchanged, 0 refused");
    EXPECT_NE(report.find("\n第 6 行，港币：“询价”不是数字，这一格没有导入\n"), std::string::npos) << report;

    // The brand merged down reaches every row; the prices are numbers.
    const std::pair<const char*, std::vector<std::string>> expected[] = {
        {"L43214116", {"5950", "21900", "嘉岚"}},
        {"L27934786", {"1450", "21900", "名匠"}},
        {"L37814966", {"1450", hkd_before, series_before}},
        {"L42094586", {"3200", "25000", "(none)"}},
    };
    // Values are compared in the order 欧元, 港币, 系列. "1.450,00" must read as 1450 and "21 900" as
    // 21900. The number cells of L42094586 give 3200 and 25000, and it has no series.
    for (const auto& [model, values] : expected) {
        EXPECT_EQ(value(model, "品牌"), "浪琴") << model;
        EXPECT_EQ((std::vector<std::string>{value(model, "欧元"), value(model, "港币"), value(model, "系列")}), values)
            << model;
    }
}

TEST_F(SupplierListTest, TheTitleRowAndTheWorksheetsCanBeChosen) {
    struct Case {
        std::string name;
        ImportRequest request;
        int title_row;
        std::vector<std::string> read;
        int rows;
    };
    ImportRequest row3 = dry();
    // Giving row 3 explicitly must match what the search finds.
    row3.title_row = 3;
    ImportRequest parts = dry();
    parts.sheet = "配件";
    // The parts sheet has no brand column, so the brand comes from the request.
    parts.brand = "浪琴";
    ImportRequest all = dry();
    all.all_sheets = true;
    all.brand = "浪琴";
    const Case cases[] = {
        // Rows 4 to 7 and the note in row 9; the parts' one row.
        {"found", dry(), 3, {"价目表"}, 5},
        {"row 3", row3, 3, {"价目表"}, 5},
        {"sheet", parts, 1, {"配件"}, 1},
        {"all", all, 3, {"价目表", "配件"}, 6},
    };
    for (const Case& c : cases) {
        const std::optional<ImportResult> result = run(c.request);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->layout.title_row, c.title_row) << c.name;
        EXPECT_EQ(result->layout.sheets_read, c.read) << c.name;
        EXPECT_EQ(result->layout.rows, c.rows) << c.name;
        EXPECT_EQ(result->refused, 0) << c.name;
    }
    // Reading all sheets gives five models: four watches plus ST-001, without the note.
    const std::optional<ImportResult> both = run(all);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->added + both->changed + both->unchanged, 5);

    // Row 1 holds only the merged heading, so it has no 型号 column, and the workbook has no sheet
    // named 表带; both imports are refused with no result.
    const std::pair<ImportRequest, std::string> refusals[] = {
        {[] {
             ImportRequest request = dry();
             request.title_row = 1;
             return request;
         }(),
         "秋季.xlsx: 第 1 行没有“型号”列"},
        {[] {
             ImportRequest request = dry();
             request.sheet = "表带";
             return request;
         }(),
         "秋季.xlsx: 没有名为“表带”的工作表"},
    };
    for (const auto& [request, message] : refusals) {
        ImportRequest named = request;
        named.file_name = "秋季.xlsx";
        std::string error;
        EXPECT_FALSE(import_price_list(*store_, bytes_, named, error));
        EXPECT_EQ(error, message);
    }
    std::string error;
    // A CSV with no model title anywhere is refused with a message about its first 20 rows.
    EXPECT_FALSE(import_price_list(*store_, "名称,价格\r\n表带,300\r\n", {"parts.csv", "", true, false}, error));
    EXPECT_NE(error.find("前 20 行里没有“型号”列"), std::string::npos) << error;
}

TEST_F(SupplierListTest, ChosenTargetsAreRememberedForTheSupplier) {
    ImportRequest first;
    first.supplier = "瑞士表行";
    // A column mapped to 忽略 is dropped; 系列 goes to a new field, 系列名.
    first.columns = {{"港币价", "忽略"}, {"系列", "系列名"}};
    const std::optional<ImportResult> written = run(first);
    ASSERT_TRUE(written && written->written);
    EXPECT_EQ(written->layout.targets, (std::vector<std::string>{"品牌", "型号", "欧元", "忽略", "系列名"}));
    // The ignored column's "询价" is no problem any more.
    for (const ImportProblem& problem : written->problems) {
        EXPECT_NE(problem.code, "not_a_number") << problem.message;
    }
    EXPECT_EQ(value("L27934786", "系列名"), "名匠");

    // For the same supplier only 系列 is given again: 港币价=忽略 comes from the stored mapping, and the
    // new choice for 系列 replaces the stored one.
    ImportRequest again = dry();
    again.supplier = "瑞士表行";
    again.columns = {{"系列", "系列"}};
    const std::optional<ImportResult> remembered = run(again);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->layout.targets, (std::vector<std::string>{"品牌", "型号", "欧元", "忽略", "系列"}));
    // Without a supplier the default targets apply, so 港币价 goes to 港币 again.
    const std::optional<ImportResult> other = run(dry());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->layout.targets[3], "港币");
}

TEST_F(SupplierListTest, ThePreviewListsEveryGuidePriceChangeAndSaysWhenThereIsNone) {
    const std::string euro_before = value("L43214116", "欧元");
    const std::optional<ImportResult> first = run(dry());
    ASSERT_TRUE(first);
    const auto change = std::find_if(first->price_changes.begin(), first->price_changes.end(),
                                     [](const PriceChange& c) { return c.model == "L43214116" && c.price == "欧元"; });
    ASSERT_NE(change, first->price_changes.end());
    // A price the store lacks shows as an empty "before".
    EXPECT_EQ(change->before, euro_before == "(none)" ? "" : euro_before);
    EXPECT_EQ(change->after, "5950");
    EXPECT_EQ(first->price_change_count, static_cast<int>(first->price_changes.size()));
    // The real import writes the prices, so the next preview finds no change and says so among its
    // problems.
    ASSERT_TRUE(run({}));
    const std::optional<ImportResult> second = run(dry());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->price_change_count, 0);
    EXPECT_NE(std::find_if(second->problems.begin(), second->problems.end(),
                           [](const ImportProblem& p) { return p.message == "没有任何指导价变化"; }),
              second->problems.end());
}

// A row the worksheet leaves out but a merged range covers still gets the
// range's value, and a title merged across reaches every column.
TEST_F(SupplierListTest, MergedRangesFillEveryCellTheyCover) {
    std::vector<std::pair<int, std::vector<std::string>>> rows;
    PriceListLayout layout;
    // The title row is the one whose column B reads Ref.
    layout.is_titles = [](const std::vector<std::string>& cells) { return !cells.empty() && cells[1] == "Ref."; };
    PriceListSheets sheets;
    std::string error;
    // The first callback gets the title row and the rows skipped above it (only row 1; blank row 2
    // is not listed). The second gets each data row. Both return true to go on reading.
    ASSERT_TRUE(read_price_list(
        bytes_, PriceListFormat::Xlsx, layout,
        [&](const std::string&, int row, std::vector<std::string>& titles, const std::vector<int>& skipped) {
            rows.emplace_back(row, titles);
            EXPECT_EQ(skipped, std::vector<int>{1});
            return true;
        },
        [&](int row, std::vector<std::string>& cells) {
            rows.emplace_back(row, cells);
            return true;
        },
        sheets, error))
        << error;
    // There are six entries: title row 3, rows 4 to 7 and the note in row 9; blank row 8 is not
    // passed on.
    ASSERT_EQ(rows.size(), 6u);
    for (std::size_t i = 1; i <= 4; ++i) {
        EXPECT_EQ(rows[i].second[0], "浪琴") << rows[i].first;
    }
    EXPECT_EQ(rows[5].first, 9);
    // The note, merged across A9:E9, fills all five cells.
    EXPECT_EQ(rows[5].second, std::vector<std::string>(5, "以上价格不含税，运费另计。"));
}

TEST_F(SupplierListTest, AMergedRangeReachesRowsTheWorksheetLeavesOut) {
    // The rows are hand-written with inline strings. Row 3 is absent, row 4 has only column B, and
    // A2:A5 reaches past the last written row.
    const std::string sheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>品牌</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>型号</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>浪琴</t></is></c>"
        "<c r=\"B2\" t=\"inlineStr\"><is><t>M2</t></is></c></row>"
        "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>M4</t></is></c></row>"
        "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A2:A5\"/></mergeCells></worksheet>";
    const std::filesystem::path path = dir_.path() / "gaps.xlsx";
    int zip_error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zip_error);
    ASSERT_TRUE(archive);
    // With freep 0, libzip neither copies nor frees the buffer, so `sheet` must live until
    // zip_close writes the archive.
    zip_file_add(archive, "xl/worksheets/sheet1.xml", zip_source_buffer(archive, sheet.data(), sheet.size(), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
    std::vector<std::pair<int, std::vector<std::string>>> rows;
    std::string error;
    ASSERT_TRUE(read_price_list(
        file_bytes(path), PriceListFormat::Xlsx,
        [&](int row, std::vector<std::string>& cells) {
            rows.emplace_back(row, cells);
            return true;
        },
        error))
        << error;
    // Rows 3 and 5 appear although the sheet leaves them out, with 浪琴 from the merge and an empty
    // model.
    EXPECT_EQ(
        rows,
        (std::vector<std::pair<int, std::vector<std::string>>>{
            {1, {"品牌", "型号"}}, {2, {"浪琴", "M2"}}, {3, {"浪琴", ""}}, {4, {"浪琴", "M4"}}, {5, {"浪琴", ""}}}));
}

TEST_F(SupplierListTest, TheCommandLineTakesTheChoicesAndPrintsTheSameChineseText) {
    const std::filesystem::path file = dir_.path() / "秋季.xlsx";
    // The store is released so the command's process can open the same data directory.
    store_.reset();
    // 2>&1 folds stderr into the captured text; each option matches an ImportRequest choice used
    // above.
    const std::string command = std::string(VELLORA_SERVICE_BINARY) + " import --data '" + data_.string() + "' '" +
                                file.string() +
                                "' --header-row 3 --map '港币价=忽略' --supplier 瑞士表行 --sheet 价目表 2>&1";
    const std::string out = test::shell_output(command);
    EXPECT_EQ(out.rfind("import 1: ", 0), 0u) << out;
    EXPECT_NE(out.find(" unchanged, 0 refused\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n4 个型号去掉了分隔符\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n第 9 行，型号：跳过：“以上价格不含税，运费另计。”不是型号\n"), std::string::npos) << out;
    // 港币价 is mapped to 忽略, so "询价" is never reported.
    EXPECT_EQ(out.find("询价"), std::string::npos) << out;
    std::string error;
    // The store is reopened to see what the command saved; the mapping is kept as "title=target"
    // lines.
    store_ = CatalogueStore::open(data_, error);
    ASSERT_TRUE(store_) << error;
    EXPECT_EQ(store_->supplier_mapping("瑞士表行"), "港币价=忽略\n");
}

} // namespace
} // namespace vellora::service
