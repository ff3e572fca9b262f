/*
 * Tests the multi-model comparison through the real MainWindow, along with the picture jobs and
 * cell colouring that support it. Catalogue requests are answered by a ScriptedServer and picture
 * downloads by a FakePlatform handler that reads a fixed map of PNGs. ComparisonTest keeps a
 * catalogue map keyed by model, and answer() reads that map on the server's thread, so serve() and
 * answer() share it under catalogue_mutex. compare() types the models, clicks the start button and
 * waits for every worker before any check reads the ReportList. PictureJobTest adds a download the
 * test can hold open, and ColourDelegateTest builds a bare window holding a ReportList to check
 * cell colours, row stripes and the per-window records in app state.
 */
#include "app/app_state.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/ui/colour_delegate.h"
#include "app/ui/qt_text.h"
#include "app/ui/report_list.h"
#include "compare/ui/comparison.h"
#include "lookup/ui/main_window.h"
#include "pictures/ui/picture_box.h"
#include "shell/ui/qt_platform.h"
#include "support/catalogue_answers.h"
#include "support/controls.h"
#include "support/fake_platform.h"
#include "support/png_pictures.h"
#include "support/scripted_server.h"
#include "workers/async_task.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vellora {
namespace {

using test::control;
using test::png_bytes;

using test::request_body_value;
using test::ScriptedRequest;
using test::ScriptedResponse;
using test::ScriptedServer;
using test::service_record;

// The parameter names in the order the list shows them; full_record gives each model a value for
// every one. There are 47 names, and with 图片 appended they make the 48 parameter_names the first
// test expects.
constexpr const char* kNames[] = {"型号",     "品牌",     "人民币",     "港币",     "美元",     "欧元",     "款式",
                                  "系列",     "机芯类型", "机芯型号",   "表壳尺寸", "表壳厚度", "表盘颜色", "表盘形状",
                                  "表壳材质", "指针颜色", "刻度",       "表镜材质", "表带",     "表带类型", "表带材质",
                                  "表带颜色", "表带宽度", "表带长度",   "表扣类型", "表扣材质", "动能存储", "防水深度",
                                  "透底",     "夜光",     "旋入式表冠", "表冠材质", "表冠类型", "重量",     "功能",
                                  "限量",     "镶钻",     "镶钻颗数",   "钻石重量", "类别",     "名称",     "上市年份",
                                  "长度",     "链坠",     "设计师",     "尺寸",     "描述"};
// Only the first 41 names, 型号 through 名称, get a list row. The last six get none, so row_of returns
// -1 for them as well.
constexpr int kRows = 41;
// Expected as written under locale 2052, and through to_traditional under 1028.
constexpr const char* kTooManyModels = "目前只支持最多3个型号的参数对比，请减少型号。";

// kPlain is expected on unmarked cells; kMarked on every cell of a row whose values differ between
// the compared models, name column included.
const ResolvedColour kPlain{kColourBlack, kColourGreen};
const ResolvedColour kMarked{kColourRed, kColourSilver};

// Index among the rows only; for example row_of("表盘颜色") is 12, while row_of("上市年份") is -1 because
// that name lies past kRows.
int row_of(const std::string& name) {
    for (int i = 0; i < kRows; ++i) {
        if (name == kNames[i]) {
            return i;
        }
    }
    return -1;
}

// Only T1 to T4 have bytes in the fixture's pictures map; any other address downloads as an empty
// string.
std::string picture_url(const std::string& model) {
    return "http://pictures.test/" + model + ".png";
}

// The fields of a catalogue record in the service's order; a field missing
// here is missing from the record.
using Record = test::ServiceFields;

// A record with a value for every parameter name (the same for every model
// unless changes say otherwise) and a picture address. A change to nullopt
// drops the field.
Record full_record(const std::string& model, const std::map<std::string, std::optional<std::string>>& changes = {}) {
    Record record;
    for (const char* name : kNames) {
        std::optional<std::string> value = std::string(name) + "值";
        if (std::string(name) == "型号") {
            value = model;
        } else if (std::string(name) == "品牌") {
            value = "天梭";
        }
        // Changes are applied last, so they can also replace the model number or the brand; a
        // nullopt change skips the emplace below.
        if (const auto change = changes.find(name); change != changes.end()) {
            value = change->second;
        }
        if (value) {
            record.emplace_back(name, *value);
        }
    }
    // 图片 is appended after all parameters for every record, so each served model also leads to a
    // picture download.
    record.emplace_back("图片", picture_url(model));
    return record;
}

// Returns the first matching field, or an empty string when the record lacks it; serve() keys the
// catalogue by this value for 型号.
std::string value_of(const Record& record, const std::string& name) {
    for (const auto& [field, value] : record) {
        if (field == name) {
            return value;
        }
    }
    return {};
}

// Waits until every job has run and its result reached the GUI thread.
void finish_jobs() {
    ASSERT_TRUE(wait_for_workers(std::chrono::seconds(30)));
}

// Fixture whose window talks to server for records and to fake for pictures; each test ends with
// all jobs finished before the window is destroyed.
class ComparisonTest : public ::testing::Test {
protected:
    void SetUp() override {
        // App state is created first, and the service address is written before the window is
        // built; the handler copies the pictures map and returns an empty string for unknown
        // addresses.
        create_app_state();
        write_setting("服务地址", "目录服务：", server.base_address());
        fake.http_handler = [pictures = pictures](const std::string& url) {
            const auto found = pictures.find(url);
            return found == pictures.end() ? std::string() : found->second;
        };
        window = std::make_unique<MainWindow>();
        control<QRadioButton>(*window, "单选框_多个对比")->click();
    }

    void TearDown() override {
        // Jobs still running may deliver results to the window, so they finish before it is
        // destroyed; app state is released last.
        finish_jobs();
        window.reset();
        release_app_state();
    }

    // Replaces the whole catalogue. A model left out of records is answered as unknown, and a
    // duplicate model keeps the later record. The lock is needed because answer() reads the map on
    // the server's thread.
    void serve(const std::vector<Record>& records) {
        std::lock_guard lock(catalogue_mutex);
        catalogue.clear();
        for (const Record& record : records) {
            catalogue[value_of(record, "型号")] = record;
        }
    }

    // Chooses the reply from the request body. An unknown model gets an empty array, a request
    // whose from is md gets a record holding only 品牌, and any other request gets the full record
    // in service order.
    ScriptedResponse answer(const ScriptedRequest& request) {
        std::lock_guard lock(catalogue_mutex);
        const auto found = catalogue.find(request_body_value(request.body, "model"));
        if (found == catalogue.end()) {
            return ScriptedResponse::text("[]");
        }
        const Record& record = found->second;
        if (request_body_value(request.body, "from") == "md") {
            return ScriptedResponse::text(service_record({{"品牌", value_of(record, "品牌")}}));
        }
        return ScriptedResponse::text(service_record(record));
    }

    // Types the models, one a line, and clicks 按钮开始对比; then waits for
    // the picture jobs of the run.
    void compare(const std::string& lines, int picture_jobs) {
        // Counts the downloads made before this run so that only new ones are compared with
        // picture_jobs; the check is a lower bound, so passing 0 never fails it.
        const std::size_t pictures_before = fake.http_requests().size();
        control<QPlainTextEdit>(*window, "编辑框对比型号")->setPlainText(qt_text(lines));
        control<QPushButton>(*window, "按钮开始对比")->click();
        finish_jobs();
        EXPECT_GE(fake.http_requests().size() - pictures_before, static_cast<std::size_t>(picture_jobs));
    }

    // Column 0 of this list holds parameter names; columns 1 to 3 hold the models, titled by their
    // numbers.
    ReportList& list() const { return *control<ReportList>(*window, "超级列表框_对比参数内容"); }

    std::vector<std::string> column(int index) const {
        std::vector<std::string> texts;
        for (int row = 0; row < list().rowCount(); ++row) {
            texts.push_back(list().cell_text(row, index));
        }
        return texts;
    }

    // Uses the delegate's per-cell result when the list has a delegate, otherwise the list-wide
    // text and background colours.
    ResolvedColour colour(int row, int column) const {
        const ColourDelegate* delegate = colour_delegate_of(list());
        return delegate == nullptr ? ResolvedColour{list().text_colour(), list().text_background_colour()}
                                   : delegate->cell_colour(row, column);
    }

    // Covers the name column plus the three model columns.
    std::vector<ResolvedColour> row_colours(int row) const {
        std::vector<ResolvedColour> colours;
        for (int c = 0; c < 4; ++c) {
            colours.push_back(colour(row, c));
        }
        return colours;
    }

    // Searches the shown names, unlike row_of, so it still finds a row after empty rows above it
    // were removed; returns -1 when the name has no row.
    int row_named(const std::string& name) const {
        const std::vector<std::string> names = column(0);
        const auto found = std::find(names.begin(), names.end(), name);
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }

    // Models named by the brand requests the server received; tests clear the server's requests
    // between runs so only the last run counts.
    std::vector<std::string> request_models() const { return test::brand_request_models(server.requests()); }

    // Boxes 1 to 3 belong to list columns 1 to 3.
    PictureBox& box(int index) const {
        return *control<PictureBox>(*window, "图片框_对比型号" + std::to_string(index));
    }

    // Declared first, so it is built before and destroyed after every member below, the window
    // included.
    test::FakePlatform fake;
    std::mutex catalogue_mutex;
    std::map<std::string, Record> catalogue;
    // Built after catalogue_mutex and catalogue, which answer() uses, and therefore destroyed
    // before them.
    ScriptedServer server{[this](const ScriptedRequest& request) { return answer(request); }};
    // Four single-colour 4×4 PNGs with different colours, so a box's bytes show which model's
    // picture it holds.
    const std::map<std::string, std::string> pictures{
        {picture_url("T1"), png_bytes(qRgb(255, 0, 0), QSize(4, 4))},
        {picture_url("T2"), png_bytes(qRgb(0, 255, 0), QSize(4, 4))},
        {picture_url("T3"), png_bytes(qRgb(0, 0, 255), QSize(4, 4))},
        {picture_url("T4"), png_bytes(qRgb(255, 255, 0), QSize(4, 4))},
    };
    std::unique_ptr<MainWindow> window;
};

// With one model, separators are stripped from the typed number and the result is written back.
// Nothing is compared, so no row is removed or marked and column 2 stays empty.
TEST_F(ComparisonTest, OneModelIsCleanedLookedUpWrittenAndLeftUnmarked) {
    serve({full_record("T0636101605200", {{"表盘颜色", "银色"}})});
    compare("T063-610.160_52/00", 1);

    EXPECT_EQ(std_text(control<QPlainTextEdit>(*window, "编辑框对比型号")->toPlainText()), "T0636101605200");
    EXPECT_EQ(app_state().models_to_compare, (TextList{"T0636101605200"}));
    EXPECT_EQ(request_models(), (std::vector<std::string>{"T0636101605200"}));
    // 47 names plus 图片, which comes last.
    ASSERT_EQ(app_state().parameter_names.size(), 48u);
    EXPECT_EQ(app_state().parameter_names.back(), "图片");
    EXPECT_EQ(app_state().parameter_names.front(), "型号");

    EXPECT_TRUE(list().isEnabled());
    EXPECT_EQ(list().column_title(1), "T0636101605200");
    ASSERT_EQ(list().rowCount(), kRows);
    for (int row = 0; row < kRows; ++row) {
        EXPECT_EQ(list().cell_text(row, 0), kNames[row]);
        EXPECT_EQ(list().cell_text(row, 2), "");
        EXPECT_EQ(row_colours(row), std::vector<ResolvedColour>(4, kPlain)) << kNames[row];
    }
    EXPECT_EQ(list().cell_text(0, 1), "T0636101605200");
    EXPECT_EQ(list().cell_text(row_of("表盘颜色"), 1), "银色");
    EXPECT_EQ(list().cell_text(row_of("名称"), 1), "名称值");
    // "图片" has no row; its value went to the picture job of column 1.
    EXPECT_EQ(fake.http_requests(), (std::vector<std::string>{picture_url("T0636101605200")}));
    // No picture is set because the handler has no bytes for this model's address and returns an
    // empty string.
    EXPECT_FALSE(box(1).has_picture());
}

// An empty line between models stays as an empty model, while a trailing newline yields none.
// Letter case is kept, and separators inside a line are dropped.
TEST_F(ComparisonTest, InputLinesBecomeTheModelsToCompare) {
    const struct {
        const char* input;
        const char* cleaned;
        TextList models;
    } cases[] = {
        {"T1\nT2\n", "T1\nT2\n", {"T1", "T2"}},
        {"T 1\n\nT-3", "T1\n\nT3", {"T1", "", "T3"}},
        {"t1.\n/T_2/", "t1\nT2", {"t1", "T2"}},
        // Rows copied out of a spreadsheet: the first cell of each.
        {"T.1\t天梭\t2950\nT2\t天梭", "T1\nT2", {"T1", "T2"}},
    };
    // The catalogue is never served here, so every model is unknown. Requests are cleared after
    // each case so request_models sees only that case.
    for (const auto& c : cases) {
        compare(c.input, static_cast<int>(c.models.size()));
        EXPECT_EQ(std_text(control<QPlainTextEdit>(*window, "编辑框对比型号")->toPlainText()), c.cleaned) << c.input;
        EXPECT_EQ(app_state().models_to_compare, c.models) << c.input;
        EXPECT_EQ(request_models(), c.models) << c.input;
        server.clear_requests();
    }
}

TEST_F(ComparisonTest, MoreThanThreeModelsAreRefusedWithTheListEmptiedAndDisabled) {
    const struct {
        int locale;
        std::string message;
    } cases[] = {{2052, kTooManyModels}, {1028, to_traditional(kTooManyModels)}};
    for (const auto& c : cases) {
        fake.locale_id = c.locale;
        serve({full_record("T1"), full_record("T2"), full_record("T3", {{"表盘颜色", "黑色"}})});
        compare("T1\nT2\nT3", 3);
        ASSERT_EQ(list().cell_text(0, 3), "T3");
        ASSERT_EQ(row_colours(row_of("表盘颜色"))[3], kMarked);
        // Both counts are taken before the four-model run so the checks below see only what that
        // run added.
        const std::size_t messages_before = fake.messages().size();
        const std::size_t pictures_before = fake.http_requests().size();
        server.clear_requests();

        // Four lines exceed the three-model limit, so no request and no download may follow.
        compare("T1\nT2\nT3\nT4", 0);

        ASSERT_EQ(fake.messages().size(), messages_before + 1);
        const test::MessageRecord shown = fake.messages().back();
        EXPECT_EQ(shown.text, c.message);
        EXPECT_EQ(shown.title, "信息：");
        EXPECT_EQ(shown.style, 0);
        EXPECT_EQ(shown.owner, static_cast<WindowRef>(window.get()));
        EXPECT_EQ(server.request_count(), 0u);
        EXPECT_EQ(fake.http_requests().size(), pictures_before);
        EXPECT_FALSE(list().isEnabled());
        // The refused input is still stored: all four models.
        EXPECT_EQ(app_state().models_to_compare.size(), 4u);
        ASSERT_EQ(list().rowCount(), kRows);
        for (int row = 0; row < kRows; ++row) {
            // The name column is refilled as shown_text gives each name, model columns are blanked
            // and every colour is reset; c2 avoids shadowing the case variable.
            EXPECT_EQ(list().cell_text(row, 0), shown_text(kNames[row]));
            for (int c2 = 1; c2 <= 3; ++c2) {
                EXPECT_EQ(list().cell_text(row, c2), "") << row << "," << c2;
            }
            EXPECT_EQ(row_colours(row), std::vector<ResolvedColour>(4, kPlain)) << row;
        }
    }
    // The next complete run enables the list again.
    fake.locale_id = 2052;
    compare("T1", 1);
    EXPECT_TRUE(list().isEnabled());
}

TEST_F(ComparisonTest, ThreeModelsMarkDifferencesAndDropRowsEmptyForAll) {
    // Only the third model differs in 表盘颜色; the first two in 表壳尺寸. All
    // three lack 镶钻 and 镶钻颗数 (two rows in a row), 限量 is one blank for
    // all; the model numbers and brands differ but are never marked.
    serve(
        {full_record("T1", {{"镶钻", std::nullopt}, {"镶钻颗数", std::nullopt}, {"限量", " "}}),
         full_record(
             "T2",
             {{"品牌", "浪琴"}, {"表壳尺寸", "40"}, {"镶钻", std::nullopt}, {"镶钻颗数", std::nullopt}, {"限量", " "}}),
         full_record("T3", {{"表盘颜色", "黑色"}, {"镶钻", std::nullopt}, {"镶钻颗数", std::nullopt}, {"限量", " "}})});
    compare("T1\nT2\nT3", 3);

    // 镶钻 and 镶钻颗数 are missing from every record, and 限量 is a single space in each, so all three
    // rows are dropped: 41 rows become 38, with the rest keeping their order.
    std::vector<std::string> expected_names;
    for (int row = 0; row < kRows; ++row) {
        if (std::string(kNames[row]) != "镶钻" && std::string(kNames[row]) != "镶钻颗数" &&
            std::string(kNames[row]) != "限量") {
            expected_names.push_back(kNames[row]);
        }
    }
    EXPECT_EQ(column(0), expected_names);
    EXPECT_EQ(list().column_title(1), "T1");
    EXPECT_EQ(list().column_title(2), "T2");
    EXPECT_EQ(list().column_title(3), "T3");

    // row_named, not row_of, because rows below the dropped ones moved up.
    const int dial = row_named("表盘颜色");
    EXPECT_EQ(list().cell_text(dial, 3), "黑色");
    // A difference marks the whole row, the name column included.
    EXPECT_EQ(row_colours(dial), std::vector<ResolvedColour>(4, kMarked));
    EXPECT_EQ(row_colours(row_named("表壳尺寸")), std::vector<ResolvedColour>(4, kMarked));
    for (const char* name : {"型号", "品牌", "表盘形状", "钻石重量", "名称"}) {
        EXPECT_EQ(row_colours(row_named(name)), std::vector<ResolvedColour>(4, kPlain)) << name;
    }
    // The row that moved up behind the removed ones is examined too.
    EXPECT_EQ(list().cell_text(row_named("钻石重量"), 1), "钻石重量值");

    // With three known models, each box from 1 to 3 gets the picture of the model in the same
    // column.
    EXPECT_TRUE(box(1).has_picture());
    EXPECT_EQ(box(1).picture_bytes(), pictures.at(picture_url("T1")));
    EXPECT_EQ(box(2).picture_bytes(), pictures.at(picture_url("T2")));
    EXPECT_EQ(box(3).picture_bytes(), pictures.at(picture_url("T3")));
}

// With two models, a row empty for both stays and is left plain. A differing row is marked in
// columns 0 to 2, while the unused column 3 stays plain. 品牌 differs here but is never marked.
TEST_F(ComparisonTest, TwoModelsKeepRowsEmptyForBothAndMarkOnlyTheirColumns) {
    serve({full_record("T1", {{"镶钻颗数", std::nullopt}}),
           full_record("T2", {{"镶钻颗数", std::nullopt}, {"表盘颜色", "黑色"}, {"品牌", "浪琴"}})});
    compare("T1\nT2", 2);

    ASSERT_EQ(list().rowCount(), kRows);
    EXPECT_EQ(list().cell_text(row_of("镶钻颗数"), 0), "镶钻颗数");
    EXPECT_EQ(list().cell_text(row_of("镶钻颗数"), 1), "");
    EXPECT_EQ(row_colours(row_of("镶钻颗数")), std::vector<ResolvedColour>(4, kPlain));
    EXPECT_EQ(row_colours(row_of("表盘颜色")), (std::vector<ResolvedColour>{kMarked, kMarked, kMarked, kPlain}));
    EXPECT_EQ(row_colours(row_of("品牌")), std::vector<ResolvedColour>(4, kPlain));
}

TEST_F(ComparisonTest, TwoModelsAfterThreeKeepTheOldThirdTitleAndPictureAndRestoreTheRows) {
    serve({full_record("T1", {{"镶钻颗数", std::nullopt}}), full_record("T2", {{"镶钻颗数", std::nullopt}}),
           full_record("T3", {{"镶钻颗数", std::nullopt}, {"表盘颜色", "黑色"}})});
    // The first run drops 镶钻颗数, missing from all three, and marks 表盘颜色 because T3 differs.
    compare("T1\nT2\nT3", 3);
    ASSERT_EQ(row_named("镶钻颗数"), -1);
    ASSERT_EQ(row_colours(row_of("表盘颜色"))[0], kMarked);

    serve({full_record("T1", {{"镶钻颗数", std::nullopt}}), full_record("T4", {{"表壳材质", "钛"}})});
    compare("T1\nT4", 2);

    // The two-model run writes T4 into column 2 and blanks and unmarks column 3, but column 3
    // keeps its T3 title and box 3 keeps T3's picture; all 41 rows return in order.
    EXPECT_EQ(list().column_title(2), "T4");
    EXPECT_EQ(list().column_title(3), "T3");
    EXPECT_EQ(box(3).picture_bytes(), pictures.at(picture_url("T3")));
    EXPECT_EQ(box(2).picture_bytes(), pictures.at(picture_url("T4")));
    ASSERT_EQ(list().rowCount(), kRows);
    for (int row = 0; row < kRows; ++row) {
        EXPECT_EQ(list().cell_text(row, 0), kNames[row]);
        EXPECT_EQ(list().cell_text(row, 3), "") << kNames[row];
        EXPECT_EQ(colour(row, 3), kPlain) << kNames[row];
    }
    EXPECT_EQ(row_colours(row_of("表盘颜色")), std::vector<ResolvedColour>(4, kPlain));
    // 表壳材质 is marked because T4 has 钛. 镶钻颗数 is now marked because T1 lacks it while T4 has the
    // default value.
    EXPECT_EQ(row_colours(row_of("表壳材质")), (std::vector<ResolvedColour>{kMarked, kMarked, kMarked, kPlain}));
    EXPECT_EQ(row_colours(row_of("镶钻颗数")), (std::vector<ResolvedColour>{kMarked, kMarked, kMarked, kPlain}));
}

TEST_F(ComparisonTest, AnUnknownModelLeavesItsColumnEmptyClearsItsPictureAndTakesPartInTheMarking) {
    // Box 2 gets a picture first, so that its clearing can be seen.
    box(2).set_picture_bytes(pictures.at(picture_url("T4")));
    ASSERT_TRUE(box(2).has_picture());
    // T2 is not served, so its record request is answered with an empty array.
    serve({full_record("T1"), full_record("T3")});
    compare("T1\nT2\nT3", 3);

    EXPECT_EQ(list().column_title(2), "T2");
    EXPECT_EQ(column(2), std::vector<std::string>(static_cast<std::size_t>(list().rowCount()), ""));
    EXPECT_FALSE(box(2).has_picture());
    EXPECT_EQ(box(2).picture_bytes(), "");
    EXPECT_EQ(box(3).picture_bytes(), pictures.at(picture_url("T3")));
    // Every examined row differs from the empty column.
    ASSERT_EQ(list().rowCount(), kRows);
    // Rows from 2 on hold values that T1 and T3 share and T2 lacks, so each is marked; no row is
    // empty for all three, so all 41 remain; row 0, the model numbers, stays plain.
    for (int row = 2; row < kRows; ++row) {
        EXPECT_EQ(row_colours(row), std::vector<ResolvedColour>(4, kMarked)) << kNames[row];
    }
    EXPECT_EQ(row_colours(0), std::vector<ResolvedColour>(4, kPlain));
}

// Under locale 1028, cell values and the name column pass through to_traditional, while column
// titles and the stored parameter_names keep the input text.
TEST_F(ComparisonTest, TraditionalScriptConvertsValuesAndNamesButNotTitles) {
    fake.locale_id = 1028;
    serve({full_record("银", {{"表盘颜色", "银色"}}), full_record("T2")});
    compare("银\nT2", 2);

    EXPECT_EQ(list().column_title(1), "银");
    EXPECT_EQ(list().cell_text(0, 1), to_traditional("银"));
    // Without this check, a conversion that left 银 unchanged would make the check above prove
    // nothing.
    EXPECT_NE(to_traditional("银"), "银");
    EXPECT_EQ(list().cell_text(row_of("表盘颜色"), 1), "銀色");
    EXPECT_EQ(list().cell_text(row_of("表盘颜色"), 0), to_traditional("表盘颜色"));
    EXPECT_EQ(app_state().parameter_names[static_cast<std::size_t>(row_of("表盘颜色"))], "表盘颜色");
    // The pictures load on workers of their own, in either order.
    std::vector<std::string> pictures = fake.http_requests();
    std::sort(pictures.begin(), pictures.end());
    std::vector<std::string> expected{picture_url("银"), picture_url("T2")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pictures, expected);
}

// --- Picture jobs -----------------------------------------------------------

// An http_get that blocks until the test lets it answer.
struct HeldDownload {
    std::mutex mutex;
    std::condition_variable changed;
    // The download sets entered once it has started, and the test sets released to let it return;
    // changed is notified for both, and both are read under mutex.
    bool entered = false;
    bool released = false;
};

// Boxes 1 to 3 start with the T1 to T3 pictures, so a job's effect shows as changed bytes or a
// cleared box.
class PictureJobTest : public ComparisonTest {
protected:
    void SetUp() override {
        ComparisonTest::SetUp();
        for (int index = 1; index <= 3; ++index) {
            box(index).set_picture_bytes(pictures.at(picture_url("T" + std::to_string(index))));
        }
    }

    void hold_downloads() {
        // Replaces the fixture's handler. Every download marks itself entered, then blocks until
        // release_download and returns the T4 bytes. Capturing held by value keeps the shared
        // state alive as long as the handler.
        fake.http_handler = [held = held, bytes = pictures.at(picture_url("T4"))](const std::string&) {
            std::unique_lock lock(held->mutex);
            held->entered = true;
            held->changed.notify_all();
            held->changed.wait(lock, [&] { return held->released; });
            return bytes;
        };
    }
    // Blocks the test until a download is inside the handler, so the next step happens while the
    // job is mid-download.
    void wait_until_downloading() {
        std::unique_lock lock(held->mutex);
        held->changed.wait(lock, [&] { return held->entered; });
    }
    void release_download() {
        std::lock_guard lock(held->mutex);
        held->released = true;
        held->changed.notify_all();
    }

    // A picture job for window's box of index, as a comparison starts one.
    void start_picture_job(std::int32_t index, const std::string& url) {
        // The QPointer becomes null once the window is destroyed, which the closed-window test
        // relies on.
        worker_pool().start(
            [guard = QPointer<QObject>(window.get()), index, url] { load_compare_picture(guard, index, url); });
    }

    std::shared_ptr<HeldDownload> held = std::make_shared<HeldDownload>();
};

// Index 2 replaces only box 2's bytes, while 0 and 4 fall outside boxes 1 to 3 and change none.
// The boxes are reset before each case so each case is judged on its own.
TEST_F(PictureJobTest, EachJobTouchesOnlyTheBoxOfItsIndex) {
    const std::string new_picture = pictures.at(picture_url("T4"));
    const struct {
        std::int32_t index;
        std::array<bool, 3> changed;
    } cases[] = {{2, {false, true, false}}, {0, {false, false, false}}, {4, {false, false, false}}};
    for (const auto& c : cases) {
        for (int index = 1; index <= 3; ++index) {
            box(index).set_picture_bytes(pictures.at(picture_url("T" + std::to_string(index))));
        }
        start_picture_job(c.index, picture_url("T4"));
        finish_jobs();
        for (int index = 1; index <= 3; ++index) {
            const std::string& expected = c.changed[static_cast<std::size_t>(index - 1)]
                                              ? new_picture
                                              : pictures.at(picture_url("T" + std::to_string(index)));
            EXPECT_EQ(box(index).picture_bytes(), expected) << "job " << c.index << ", box " << index;
        }
    }
    // Gives the same box that box(2) finds, and nullptr for index 0.
    EXPECT_EQ(find_compare_picture_box(*window, 2), &box(2));
    EXPECT_EQ(find_compare_picture_box(*window, 0), nullptr);
}

TEST_F(PictureJobTest, AFailedDownloadLeavesTheBoxWithoutPicture) {
    // The address has no bytes in the map, so the download returns an empty string; box 3 ends
    // without a picture and box 1 keeps its preset one.
    start_picture_job(3, "http://pictures.test/none.png");
    finish_jobs();
    EXPECT_FALSE(box(3).has_picture());
    EXPECT_TRUE(box(1).has_picture());
}

TEST_F(PictureJobTest, AJobEndingAfterItsWindowClosedTouchesNothing) {
    // Order matters: the download must have begun before the window is destroyed and is released
    // only afterwards, so the job completes after its window is gone. The one request must have
    // been made, and finishing must touch nothing.
    hold_downloads();
    start_picture_job(1, picture_url("T4"));
    wait_until_downloading();
    window.reset();
    release_download();
    finish_jobs();
    EXPECT_EQ(fake.http_requests(), (std::vector<std::string>{picture_url("T4")}));
}

// --- Colour delegate ----------------------------------------------------------

class ColourDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { create_app_state(); }
    void TearDown() override {
        window.reset();
        release_app_state();
    }

    // Builds a bare window and list named as given, with three 100-pixel columns and four empty
    // rows; the window name is what app_state().subclassed_windows records.
    ReportList& open_window(const char* window_name, const char* list_name) {
        window = std::make_unique<QWidget>();
        window->setObjectName(QString::fromUtf8(window_name));
        window->resize(400, 300);
        auto* made = new ReportList(window.get());
        made->setObjectName(QString::fromUtf8(list_name));
        made->setGeometry(0, 0, 400, 300);
        for (int c = 0; c < 3; ++c) {
            made->add_column("列" + std::to_string(c), 100);
        }
        for (int row = 0; row < 4; ++row) {
            made->append_row();
        }
        window->show();
        return *made;
    }

    // The background the list paints in the middle of a cell without text.
    static QColor painted_background(ReportList& list, int row, int column) {
        // The sampled pixel is the cell centre, so that cell must hold no text for the colour to
        // be its background.
        const QImage image = list.viewport()->grab().toImage();
        return image.pixelColor(list.visualRect(list.model()->index(row, column)).center());
    }

    test::FakePlatform fake;
    std::unique_ptr<QWidget> window;
};

// Stripes alternate from silver on row 0 to green on row 1. Cell (1,1)'s own setting replaces both
// its stripe and the list's 0xFF0000 text colour, while every other cell keeps that text colour.
TEST_F(ColourDelegateTest, StripedListPaintsRowsAlternatelyWithCellSettingsWinning) {
    ReportList& list = open_window("BatchPriceWindow", "超级列表框1");
    list.set_text_colour(0xFF0000);
    set_row_stripes(*window, list, kColourSilver, kColourGreen);
    set_cell_colour(*window, list, 1, 1, kColourRed, kColourSilver);

    const struct {
        int row;
        int column;
        ResolvedColour colours;
    } cases[] = {
        {0, 0, {0xFF0000, kColourSilver}}, {1, 0, {0xFF0000, kColourGreen}},    {2, 2, {0xFF0000, kColourSilver}},
        {3, 1, {0xFF0000, kColourGreen}},  {1, 1, {kColourRed, kColourSilver}},
    };
    const ColourDelegate* delegate = colour_delegate_of(list);
    ASSERT_NE(delegate, nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(delegate->cell_colour(c.row, c.column), c.colours) << c.row << "," << c.column;
        EXPECT_EQ(painted_background(list, c.row, c.column), qt_colour(c.colours.background))
            << c.row << "," << c.column;
    }
}

// Texts d, c, b, a fill column 0. After sorting, row 0 holds a, yet the red-on-silver setting
// stays with row 0 rather than following d to row 3, which gets black on the list's green.
TEST_F(ColourDelegateTest, ColoursStayWithTheRowPositionWhenTextsMove) {
    ReportList& list = open_window("MainWindow", "超级列表框_对比参数内容");
    list.set_text_background_colour(kColourGreen);
    for (int row = 0; row < 4; ++row) {
        list.set_cell_text(row, 0, std::string(1, static_cast<char>('d' - row)));
    }
    set_cell_colour(*window, list, 0, 0, kColourRed, kColourSilver);
    ASSERT_EQ(list.cell_text(0, 0), "d");
    list.sortItems(0);
    ASSERT_EQ(list.cell_text(0, 0), "a");
    EXPECT_EQ(colour_delegate_of(list)->cell_colour(0, 0), (ResolvedColour{kColourRed, kColourSilver}));
    EXPECT_EQ(colour_delegate_of(list)->cell_colour(3, 0), (ResolvedColour{kColourBlack, kColourGreen}));
    // Cell (0,1) has no setting of its own and no text, so it paints the list background.
    EXPECT_EQ(painted_background(list, 0, 1), qt_colour(kColourGreen));
}

// Striping twice leaves one entry, not two. Destroying the window removes that entry, but the row
// colours stay in app state.
TEST_F(ColourDelegateTest, AWindowOpenedAgainFindsItsEntryAndIsRecordedWhileItExists) {
    ReportList& first = open_window("BatchPriceWindow", "超级列表框1");
    set_row_stripes(*window, first, kColourSilver, kColourGreen);
    set_row_stripes(*window, first, kColourSilver, kColourGreen);
    ASSERT_EQ(app_state().subclassed_windows.size(), 1u);
    EXPECT_EQ(app_state().subclassed_windows[0].window, "BatchPriceWindow");
    window.reset();
    EXPECT_TRUE(app_state().subclassed_windows.empty());

    ReportList& again = open_window("BatchPriceWindow", "超级列表框1");
    // A new list starts without a delegate; installing one under the same window and list names
    // picks up the stored stripes, row 1 green and row 2 silver.
    EXPECT_EQ(colour_delegate_of(again), nullptr);
    install_colour_delegate(again, "BatchPriceWindow", "超级列表框1");
    EXPECT_EQ(painted_background(again, 1, 0), qt_colour(kColourGreen));
    EXPECT_EQ(painted_background(again, 2, 0), qt_colour(kColourSilver));
    EXPECT_EQ(app_state().subclassed_windows.size(), 1u);
    EXPECT_EQ(app_state().row_colours.size(), 1u);
}

} // namespace
} // namespace vellora
