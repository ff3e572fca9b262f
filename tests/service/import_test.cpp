// Importing price lists into the catalogue database: the file formats and
// encodings, the row checks, dry run, import, undo and history, and the
// database left as it was by an import that fails or is killed halfway.
#include "import/import_checks.h"
#include "import/importer.h"
#include "import/price_list.h"
#include "store/catalogue_store.h"

#include "demo_data.h"
#include "text/gbk.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <array>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellora::service {
namespace {

using Table = std::vector<std::vector<std::string>>;

// Builds CSV text with CRLF line ends; a cell holding a comma, a double quote or a newline is
// wrapped in quotes, and any other cell is written as it is.
std::string csv_of(const Table& table) {
    std::string out;
    for (const auto& row : table) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            const bool quote = row[c].find_first_of(",\"\n") != std::string::npos;
            std::string cell = row[c];
            // Each quote is doubled, and the next search starts two places on so the quote just
            // added is not met again. For example, a"b becomes a""b and is written as "a""b".
            for (std::size_t at = cell.find('"'); quote && at != std::string::npos; at = cell.find('"', at + 2)) {
                cell.insert(at, "\"");
            }
            // Only cells after the first in a row get a comma in front, so a row of n cells has
            // n-1 separators.
            out += (c ? "," : "") + (quote ? "\"" + cell + "\"" : cell);
        }
        out += "\r\n";
    }
    return out;
}

// Cells that are plain numbers are written as numbers, as Excel keeps prices.
std::string xlsx_of(const Table& table, const std::filesystem::path& path) {
    lxw_workbook* workbook = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (std::size_t r = 0; r < table.size(); ++r) {
        for (std::size_t c = 0; c < table[r].size(); ++c) {
            const std::string& cell = table[r][c];
            const auto row = static_cast<lxw_row_t>(r);
            const auto col = static_cast<lxw_col_t>(c);
            // Only data rows count here, since r > 0 keeps the title row as text. Digits alone, at
            // most nine of them, go in as a number, so "13100" is numeric but "12,500",
            // "L43214116" and "500枚" stay strings. Empty cells are skipped, which leaves those
            // cells absent in the sheet.
            if (!cell.empty() && r > 0 && cell.find_first_not_of("0123456789") == std::string::npos &&
                cell.size() < 10) {
                worksheet_write_number(sheet, row, col, std::stod(cell), nullptr);
            } else if (!cell.empty()) {
                worksheet_write_string(sheet, row, col, cell.c_str(), nullptr);
            }
        }
    }
    EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    // Returns the workbook's bytes as an upload would bring them. The path only has to be
    // writable.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const Table autumn_list = {
    {"品牌", "型号", "人民币", "系列", "限量"},
    {"浪琴", "L43214116", "13100", "嘉岚系列", ""},
    {"浪琴", "L4.321.4.112", "9800", "嘉岚系列", ""},
    {"天梭", "T9999999999999", "5200", "新系列", "500枚"},
    {"md", "L37814966", "12,500", "", ""},
};

class ImportTest : public test::DemoStoreTest {
protected:
    // Arguments map in order onto the request's file, brand, dry_run and all_or_nothing. A failed
    // import is a test failure here, even where the caller only checks whether a summary came
    // back.
    std::optional<ImportSummary> run(const std::string& bytes, const std::string& file, bool dry_run = false,
                                     bool all_or_nothing = false, const std::string& brand = "") {
        std::string error;
        std::optional<ImportSummary> summary =
            import_price_list(*store_, bytes, {file, brand, dry_run, all_or_nothing}, error);
        EXPECT_TRUE(summary) << error;
        return summary;
    }

    // Returns "(none)" when the model or the field is missing. An absent field can then be told
    // apart from one that holds an empty string.
    std::string value(const std::string& brand, const std::string& model, const std::string& field) {
        const std::optional<Record> record = store_->snapshot()->find(brand, model);
        const std::string* found = record ? record->value(field) : nullptr;
        return found ? *found : "(none)";
    }

    // Error text filled by ImportChecks::for_titles in RowChecksNameTheRowAndColumn.
    std::string error_;
};

TEST_F(ImportTest, CsvInEveryEncodingAndXlsxGiveTheSameImport) {
    const std::string csv = csv_of(autumn_list);
    // The same table as UTF-8, UTF-8 with a byte order mark, GBK and xlsx. Each form must give an
    // identical summary.
    const std::pair<std::string, std::string> files[] = {
        {"utf8.csv", csv},
        {"bom.csv", "\xEF\xBB\xBF" + csv},
        {"gbk.csv", utf8_to_gbk(csv)},
        {"list.xlsx", xlsx_of(autumn_list, dir_.path() / "list.xlsx")},
    };
    for (const auto& [name, bytes] : files) {
        const std::optional<ImportSummary> summary = run(bytes, name, true);
        ASSERT_TRUE(summary) << name;
        EXPECT_EQ(summary->added, 1) << name;
        EXPECT_EQ(summary->changed, 2) << name;
        EXPECT_EQ(summary->refused, 1) << name;
        EXPECT_FALSE(summary->written) << name;
        // "L4.321.4.112" cleaned: one notice for the file, first.
        ASSERT_EQ(summary->problems.size(), 2u) << name;
        EXPECT_EQ(summary->problems[0].row, 0) << name;
        EXPECT_EQ(summary->problems[0].message, "1 个型号去掉了分隔符") << name;
        EXPECT_EQ(summary->problems[1].row, 5) << name;
        EXPECT_EQ(summary->problems[1].column, "品牌") << name;
        EXPECT_EQ(summary->problems[1].message, "“md”不能作为品牌名") << name;
    }
    // The list says 13100, but every run above was a dry run, so the catalogue keeps its earlier
    // 12500.
    EXPECT_EQ(value("浪琴", "L43214116", "人民币"), "12500");
}

TEST_F(ImportTest, FilesThatCannotBeImportedSayWhy) {
    struct Case {
        std::string name;
        std::string bytes;
        int title_row;
        std::string message;
    };
    // A title_row of 0 makes the importer look for the 型号 column in the first 20 rows. A non-zero
    // value names the row itself: short.csv asks for row 3 but ends after row 1, and
    // no-model-row.csv's row 1 lacks 型号. twice-alias.csv shows that RMB and 人民币 count as the same
    // title.
    const Case files[] = {
        {"empty.csv", "", 0, "empty.csv: 前 20 行里没有“型号”列"},
        {"short.csv", "型号\r\n", 3, "short.csv: 文件在第 3 行之前就结束了：没有列标题"},
        {"no-model.csv", "品牌,人民币\r\n浪琴,1\r\n", 0, "no-model.csv: 前 20 行里没有“型号”列"},
        {"no-model-row.csv", "品牌,人民币\r\n浪琴,1\r\n", 1, "no-model-row.csv: 第 1 行没有“型号”列"},
        {"twice.csv", "型号,人民币,人民币\r\nA1,1,2\r\n", 0, "twice.csv: 第 1 行的列标题“人民币”出现了两次"},
        {"twice-alias.csv", "\r\n型号,RMB,人民币\r\nA1,1,2\r\n", 0,
         "twice-alias.csv: 第 2 行的列标题“人民币”出现了两次"},
        {"broken.xlsx", "PK\x03\x04 not really", 0, "broken.xlsx: 不是 .xlsx 工作簿（无法作为 ZIP 压缩包打开）"},
        {"list.txt", "型号\r\nA1\r\n", 0, "list.txt: 只能导入 .xlsx 或 .csv 文件"},
    };
    for (const Case& c : files) {
        std::string error;
        ImportRequest request{c.name, "", false, false};
        request.title_row = c.title_row;
        EXPECT_FALSE(import_price_list(*store_, c.bytes, request, error)) << c.name;
        // rfind(message, 0) == 0 checks that the error starts with the expected message, so more
        // text may follow it.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
    // A refused file leaves no entry in the import list.
    EXPECT_TRUE(store_->imports().empty());
}

TEST_F(ImportTest, RowChecksNameTheRowAndColumn) {
    // A refused row, or a guide price that is no number: that cell alone is
    // left out, the row imported without it. A cleaned 型号 is no problem
    // of its row but counted for one notice of the whole file.
    enum Outcome { row_refused, cell_left_out, cleaned };
    struct Case {
        std::vector<std::string> row;
        std::string column;
        Outcome outcome;
    };
    const Case cases[] = {
        {{"", "浪琴", "1", "x"}, "型号", row_refused},
        {{"L 4321-4116/_", "浪琴", "1", "x"}, "型号", cleaned},
        {{"A1", "浪琴", "1", "a\",\"b"}, "描述", row_refused},
        {{"A1", "浪琴", "1", "a\":\"b"}, "描述", row_refused},
        {{"A1", "浪琴", "1", "ends\","}, "描述", row_refused},
        {{"A1", "浪琴", "１２", "x"}, "人民币", cell_left_out},
        {{"A1", "浪琴", "12.", "x"}, "人民币", cell_left_out},
        {{"A1", "浪琴", "-12", "x"}, "人民币", cell_left_out},
        {{"A1", "浪琴", "5000-6000", "x"}, "人民币", cell_left_out},
        {{"A1", "md", "12", "x"}, "品牌", row_refused},
    };
    // The titles fix the column order of each case's row: 型号, 品牌, 人民币 and then 描述.
    const std::optional<ImportChecks> checks = ImportChecks::for_titles({"型号", "品牌", "人民币", "描述"}, "", error_);
    ASSERT_TRUE(checks) << error_;
    for (const Case& c : cases) {
        ImportSummary checked;
        ImportNotices notices;
        // Each case is checked as file row 2, with a fresh summary and fresh notices, so its
        // counts start from zero.
        const std::optional<ImportRow> row = checks->check(2, c.row, checked, notices);
        const std::string name = c.row[0] + " " + c.row[2] + " " + c.row[3];
        EXPECT_EQ(notices.cleaned_models, c.outcome == cleaned ? 1 : 0) << name;
        EXPECT_EQ(checked.refused, c.outcome == row_refused ? 1 : 0) << name;
        EXPECT_EQ(row.has_value(), c.outcome != row_refused) << name;
        if (c.outcome == cleaned) {
            EXPECT_TRUE(checked.problems.empty()) << name;
            continue;
        }
        ASSERT_EQ(checked.problems.size(), 1u) << name;
        EXPECT_EQ(checked.problems[0].row, 2);
        EXPECT_EQ(checked.problems[0].column, c.column) << name;
        if (c.outcome == cell_left_out) {
            EXPECT_EQ(checked.problems[0].code, "not_a_number") << name;
            ASSERT_TRUE(row) << name;
            // Row 2 has four cells. When the price is not a number it alone is dropped, leaving
            // 型号, 品牌 and 描述 with the description last.
            EXPECT_EQ(row->fields.size(), 3u) << name; // 型号, 品牌, 描述: the price alone is left out
            EXPECT_EQ(row->fields.back(), (Field{"描述", c.row[3]})) << name;
        }
    }
    // A1 and a1 count as the same 型号. The repeat on row 3 is reported against row 2, where the
    // model first appeared.
    const std::optional<ImportSummary> twice = run("型号,品牌\r\nA1,浪琴\r\na1,浪琴\r\n", "twice.csv", true);
    ASSERT_TRUE(twice);
    const auto again = std::find_if(twice->problems.begin(), twice->problems.end(),
                                    [](const ImportProblem& p) { return p.code == "model_again"; });
    ASSERT_NE(again, twice->problems.end());
    EXPECT_EQ(again->row, 3);
    EXPECT_EQ(again->message, "型号 a1 重复出现（第一次在第 2 行）");
}

TEST_F(ImportTest, ImportRecordsHistoryAndUndoRestoresEverything) {
    const std::optional<ImportSummary> summary = run(csv_of(autumn_list), "2026秋季价目.csv");
    ASSERT_TRUE(summary && summary->written);
    // The report begins with the import's id, and this is the first import in the demo store, so
    // the id is 1. The request passed here only shapes the report.
    EXPECT_EQ(import_report(*summary, {"x.csv", "", false, false})
                  .rfind("import 1: 1 new, 2 changed, 0 unchanged, 1 refused\n", 0),
              0u);
    EXPECT_EQ(value("浪琴", "L43214116", "人民币"), "13100");
    EXPECT_EQ(value("天梭", "T9999999999999", "限量"), "500枚");
    // The row with brand "md" was refused. The find with brand "md" still gives the model's
    // recorded brand 天梭, and 15200 below is the value L37814966 already had.
    EXPECT_EQ(value("md", "T9999999999999", "品牌"), "天梭");
    EXPECT_EQ(value("浪琴", "L37814966", "人民币"), "15200");

    // Lowercase "l43214116" finds the uppercase model's history.
    const std::vector<HistoryEntry> history = store_->history("l43214116");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].field, "人民币");
    EXPECT_EQ(history[0].old_value, "12500");
    EXPECT_EQ(history[0].new_value, "13100");
    EXPECT_EQ(history[0].source, "2026秋季价目.csv");
    // Only the length is checked: an ISO 8601 time with its offset, whatever the actual clock
    // says.
    EXPECT_EQ(history[0].time.size(), std::string("2026-10-01T09:30:00+08:00").size());
    // A new model is one change, however many fields it has.
    const std::vector<HistoryEntry> made = store_->history("T9999999999999");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].field, "型号");
    EXPECT_FALSE(made[0].old_value);
    EXPECT_EQ(made[0].new_value, "T9999999999999");

    std::string error;
    // An undo adds history entries of its own, sourced "undo-import 1", rather than deleting the
    // old ones. A model the import made is removed, and its last entry has no new value.
    ASSERT_TRUE(store_->undo_import(1, error)) << error;
    EXPECT_EQ(value("浪琴", "L43214116", "人民币"), "12500");
    EXPECT_EQ(value("md", "T9999999999999", "品牌"), "(none)");
    const std::vector<HistoryEntry> after = store_->history("L43214116");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].old_value, "13100");
    EXPECT_EQ(after[1].new_value, "12500");
    EXPECT_EQ(after[1].source, "undo-import 1");
    EXPECT_FALSE(store_->history("T9999999999999").back().new_value);
    // A second undo of the same import fails. The import stays in the list, marked undone.
    EXPECT_FALSE(store_->undo_import(1, error));
    ASSERT_EQ(store_->imports().size(), 1u);
    EXPECT_TRUE(store_->imports()[0].undone);
}

// Enough rows that their changes are written several to a statement, with
// some left over, and that the undo reads them in several chunks, one
// model's changes in two: each change is recorded once, in its model's
// order, and the undo finds them all. A 型号 that comes again after
// thousands of others is still found with the row it was first met in.
TEST_F(ImportTest, ManyRowsRecordEveryChangeOnceAndUndoFindsThemAll) {
    // 1401 rows go into each file, enough that their writes and the undo's reads span several
    // batches with some left over.
    constexpr int models = 1401;
    const auto number = [](int i) { return "BATCH" + std::to_string(1000 + i); };
    Table made = {{"型号", "品牌", "人民币"}};
    Table changed = {{"型号", "人民币", "系列", "欧元"}};
    for (int i = 0; i < models; ++i) {
        made.push_back({number(i), "测试", std::to_string(1000 + i)});
        changed.push_back({number(i), std::to_string(2000 + i), "系列" + std::to_string(i), "99"});
    }
    // Row numbers count the title row as 1, so BATCH1003 was first met on row 5. These two extra
    // rows are 1403 and 1404, and BATCH2400 (i = 1400) was first met on row 1402. Both repeats are
    // refused.
    changed.push_back({"batch1003", "1", "", ""});
    changed.push_back({number(models - 1), "1", "", ""});
    ASSERT_TRUE(run(csv_of(made), "made.csv"));
    const std::optional<ImportSummary> second = run(csv_of(changed), "changed.csv");
    ASSERT_TRUE(second && second->written);
    EXPECT_EQ(second->changed, models);
    EXPECT_EQ(second->refused, 2);
    std::vector<std::string> again;
    for (const ImportProblem& problem : second->problems) {
        if (problem.code == "model_again") {
            again.push_back(std::to_string(problem.row) + ": " + problem.message);
        }
    }
    EXPECT_EQ(again, (std::vector<std::string>{"1403: 型号 batch1003 重复出现（第一次在第 5 行）",
                                               "1404: 型号 BATCH2400 重复出现（第一次在第 1402 行）"}));
    for (int i = 0; i < models; ++i) {
        const std::vector<HistoryEntry> history = store_->history(number(i));
        // Four entries per model: 型号 from made.csv, then 人民币, 系列 and 欧元 from changed.csv, each
        // recorded once. 系列 had no value before.
        ASSERT_EQ(history.size(), 4u) << number(i);
        EXPECT_EQ(history[0].field, "型号");
        EXPECT_EQ(history[0].source, "made.csv");
        EXPECT_EQ(history[1].field, "人民币");
        EXPECT_EQ(history[1].old_value, std::to_string(1000 + i));
        EXPECT_EQ(history[1].new_value, std::to_string(2000 + i));
        EXPECT_EQ(history[2].field, "系列");
        EXPECT_FALSE(history[2].old_value);
        EXPECT_EQ(history[2].new_value, "系列" + std::to_string(i));
        EXPECT_EQ(history[2].source, "changed.csv");
        EXPECT_EQ(history[3].field, "欧元");
    }
    std::string error;
    ASSERT_TRUE(store_->undo_import(second->id, error)) << error;
    for (int i = 0; i < models; ++i) {
        EXPECT_EQ(value("测试", number(i), "人民币"), std::to_string(1000 + i));
        EXPECT_EQ(value("测试", number(i), "系列"), "(none)");
        EXPECT_EQ(value("测试", number(i), "欧元"), "(none)");
        // 4 + 3: the undo adds one entry for each of the three fields it reverts.
        EXPECT_EQ(store_->history(number(i)).size(), 7u);
    }
    // The first import's id is one less than the second's. Undoing it removes every model it made.
    ASSERT_TRUE(store_->undo_import(second->id - 1, error)) << error;
    for (int i = 0; i < models; ++i) {
        EXPECT_FALSE(store_->model(number(i))) << number(i);
    }
}

TEST_F(ImportTest, DryRunAndAllOrNothingWriteNothing) {
    ASSERT_TRUE(run(csv_of(autumn_list), "a.csv", true));
    // With all-or-nothing, autumn_list's refused "md" row means nothing is written. Neither run
    // leaves an import or a history entry.
    ASSERT_TRUE(run(csv_of(autumn_list), "a.csv", false, true));
    EXPECT_EQ(value("浪琴", "L43214116", "人民币"), "12500");
    EXPECT_TRUE(store_->imports().empty());
    EXPECT_TRUE(store_->history("L43214116").empty());
}

TEST_F(ImportTest, BrandOptionNamesTheBrandOfRowsWithoutOne) {
    // The brand option fills in 品牌 for a row without one, placed after 型号. Without the option the
    // same kind of row is refused for lacking a brand.
    const std::optional<ImportSummary> summary = run("型号,人民币\r\nM1,100\r\n", "m.csv", false, false, "美度");
    ASSERT_TRUE(summary && summary->written);
    const std::optional<Record> record = store_->snapshot()->find("美度", "M1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->fields, (std::vector<Field>{{"型号", "M1"}, {"品牌", "美度"}, {"人民币", "100"}}));
    const std::optional<ImportSummary> without = run("型号,人民币\r\nM2,100\r\n", "m.csv");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->refused, 1);
}

// Each row's guide prices are compared with the catalogue as it was before
// the import: also a row whose 型号 came earlier in the file (and is refused),
// and a new model, whose every guide price is a change.
TEST_F(ImportTest, PriceChangesCompareWithTheCatalogueBeforeTheImport) {
    ASSERT_TRUE(run("品牌,型号,人民币,欧元\r\n浪琴,P1,100,10\r\n", "first.csv"));
    for (const bool dry_run : {true, false}) {
        std::string error;
        // Expected changes for this file. P1 goes from 100 to 200 in 人民币, and its 欧元 is unchanged.
        // The refused p1 is still compared with the earlier 10, not with row 2, giving 10 to 20.
        // New P2 counts 人民币 from "" to 300, and its empty 欧元 is not a change.
        const std::optional<ImportResult> result =
            import_price_list(*store_, "品牌,型号,人民币,欧元\r\n浪琴,P1,200,10\r\n浪琴,p1,100,20\r\n浪琴,P2,300,\r\n",
                              {"second.csv", "", dry_run, false}, error);
        ASSERT_TRUE(result) << error;
        EXPECT_EQ(result->refused, 1);
        const std::vector<std::array<std::string, 4>> expected = {
            {"P1", "人民币", "100", "200"}, {"p1", "欧元", "10", "20"}, {"P2", "人民币", "", "300"}};
        ASSERT_EQ(result->price_changes.size(), expected.size()) << "dry run " << dry_run;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const PriceChange& change = result->price_changes[i];
            EXPECT_EQ((std::array<std::string, 4>{change.model, change.price, change.before, change.after}),
                      expected[i]);
        }
        // Both the dry run and the real import must report the same three changes.
        EXPECT_EQ(result->price_change_count, 3);
    }
}

// Every model an import makes or changes gets a revision of its own, and the
// changes after the import get later ones; a dry run takes none.
TEST_F(ImportTest, ImportedModelsGetTheirOwnRevisionsAndLaterChangesNewerOnes) {
    const std::string csv = "品牌,型号,人民币\r\n浪琴,R1,100\r\n浪琴,R2,200\r\n浪琴,R3,300\r\n";
    ASSERT_TRUE(run(csv, "dry.csv", true));
    ASSERT_TRUE(run(csv, "first.csv"));
    std::set<std::int64_t> revisions;
    // The dry run took no revisions, so these come from first.csv alone. A set of three means each
    // of the three models got a different revision.
    for (const std::string id : {"R1", "R2", "R3"}) {
        revisions.insert(store_->model(id)->revision);
    }
    EXPECT_EQ(revisions.size(), 3u);
    const std::optional<ModelEntry> before = store_->model("R2");
    Record edited = before->record;
    // Sets the last field of the record to 250. The revision precondition must match for the put
    // to be done.
    edited.fields.back().second = "250";
    std::string error;
    ASSERT_EQ(store_->put_model(edited, {ModelPrecondition::Kind::revision, before->revision}, error),
              ChangeOutcome::done)
        << error;
    EXPECT_GT(store_->model("R2")->revision, *revisions.rbegin());
    ASSERT_TRUE(run("品牌,型号,人民币\r\n浪琴,R3,350\r\n", "second.csv"));
    EXPECT_GT(store_->model("R3")->revision, store_->model("R2")->revision);
}

TEST_F(ImportTest, TheReportListsTheFirst50ProblemsAndCountsTheRest) {
    std::string csv = "型号,人民币\r\n";
    // Each row starts with a comma, so its 型号 is empty and every one of the 60 rows is refused.
    for (int i = 0; i < 60; ++i) {
        csv += "," + std::to_string(i) + "\r\n";
    }
    const std::optional<ImportSummary> summary = run(csv, "missing.csv", true);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->refused, 60);
    // The 60 rows, and first the notice that no guide price changes.
    EXPECT_EQ(summary->problem_count, 61);
    ASSERT_EQ(summary->problems.size(), 50u);
    EXPECT_EQ(summary->problems.front().code, "no_guide_price_changes");
    // The list holds the notice and then rows 2 to 50, which makes 50 entries. The other 61 - 50 =
    // 11 are only counted in the report.
    EXPECT_EQ(summary->problems.back().row, 50);
    const std::string report = import_report(*summary, {"missing.csv", "", true, false});
    EXPECT_EQ(report.rfind(
                  "dry run: 0 new, 0 changed, 0 unchanged, 60 refused (nothing was written)\n没有任何指导价变化\n", 0),
              0u)
        << report;
    EXPECT_NE(report.find("\n第 50 行，型号：缺少型号\n另有 11 处问题没有列出\n"), std::string::npos) << report;
}

// A big import run by the program, stopped by SIGKILL or by a file-size limit
// (as a full disk stops it), leaves the catalogue exactly as it was.
TEST_F(ImportTest, AnImportKilledOrOutOfSpaceLeavesTheDatabaseAsItWas) {
    std::string csv = "型号,品牌,人民币,描述\r\n";
    // 60000 rows, so the import writes several megabytes and is still running when it is stopped.
    for (int i = 0; i < 60000; ++i) {
        csv += "Z" + std::to_string(i) + ",浪琴," + std::to_string(i) + ",一段说明文字，为了让数据库写满几兆字节\r\n";
    }
    const std::filesystem::path file = dir_.path() / "big.csv";
    std::ofstream(file, std::ios::binary) << csv;
    // Closes the store so that only the child process uses the database while it imports.
    store_.reset();
    const auto run_killed = [&](bool limit_size) {
        const pid_t child = fork();
        if (child == 0) {
            if (limit_size) {
                // With SIGXFSZ ignored, a write past the limit fails with an error instead of
                // killing the process. The import then has to fail and exit on its own, and the
                // test expects a non-zero exit status.
                std::signal(SIGXFSZ, SIG_IGN);
                // The database may grow by only 1 MiB beyond its present size, well below what the
                // 60000 rows need.
                const rlim_t limit = std::filesystem::file_size(data_ / "catalogue.db") + (1 << 20);
                const rlimit cap{limit, limit};
                setrlimit(RLIMIT_FSIZE, &cap);
            }
            // The child's output is discarded so it does not mix with the test's output.
            const int quiet = ::open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execl(VELLORA_SERVICE_BINARY, VELLORA_SERVICE_BINARY, "import", "--data", data_.c_str(), file.c_str(),
                  nullptr);
            _exit(127);
        }
        if (!limit_size) {
            // Killed once the import has written part of its transaction.
            const std::filesystem::path wal = data_ / "catalogue.db-wal";
            // Waits up to 2000 × 2 ms, about four seconds, for the write-ahead log to pass 1 MiB.
            // The child is killed afterwards whether or not the log got that far.
            for (int i = 0; i < 2000; ++i) {
                std::error_code ec;
                if (std::filesystem::file_size(wal, ec) > (1 << 20)) {
                    break;
                }
                usleep(2000);
            }
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    };
    const int killed = run_killed(false);
    EXPECT_TRUE(WIFSIGNALED(killed));
    const int full = run_killed(true);
    EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) != 0);
    std::string error;
    // Reopening must show the demo catalogue's 72 models and no import from either stopped run.
    store_ = CatalogueStore::open(data_, error);
    ASSERT_TRUE(store_) << error;
    EXPECT_EQ(store_->snapshot()->model_count(), 72u);
    EXPECT_TRUE(store_->imports().empty());
}

} // namespace
} // namespace vellora::service
