/*
 * Tests for BatchListModel, the Qt item model behind the batch list. They check which change
 * signals each kind of edit sends, and that rows appended while collecting stay out of the view
 * until one insertion announces them. They also check that stripe colours reach the background and
 * foreground roles, and that sorting the model gives the same row order as sort_list_view on a
 * plain TextRowsTable. Each fixture test gets a fresh app state around a model built for kList
 * with no parent. ViewLog turns signals into text lines, so each expectation compares a whole
 * vector of lines.
 */
#include "app/app_state.h"
#include "app/ui/qt_text.h"
#include "batch/batch_row.h"
#include "batch/list_sorting.h"
#include "batch/ui/batch_list_table.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QColor>
#include <QWidget>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vellora {
namespace {

// What the model told its views, one line per signal, while the log exists.
class ViewLog {
public:
    // Every connection uses listening_ as its context object, so all four lambdas are disconnected
    // when the log is destroyed. A log made inside a loop body therefore only records what happens
    // during that iteration.
    explicit ViewLog(BatchListModel& model) {
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &listening_,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             // dataChanged is written as the row span, then the column span. For
                             // example, rows 0 to 1 in column 0 give "changed 0-1 0-0".
                             lines.push_back("changed " + span(from.row(), to.row()) + " " +
                                             span(from.column(), to.column()));
                         });
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted, &listening_,
            [this](const QModelIndex&, int first, int last) { lines.push_back("inserted " + span(first, last)); });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &listening_, [this] { lines.push_back("reset"); });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &listening_,
                         [this] { lines.push_back("layout"); });
    }

    // One entry per signal, in the order the model emitted them.
    std::vector<std::string> lines;

private:
    // Exists only as the connection context; it ties the connections' lifetime to the log's.
    QObject listening_;
    static std::string span(int first, int last) { return std::to_string(first) + "-" + std::to_string(last); }
};

// Shared by the fixture's model and the stripes test, which compares its window against the window
// the stripes register.
const ListRef kList{"BatchListModelTest", "list"};

class BatchListModelTest : public ::testing::Test {
protected:
    // A fresh app state per test, released afterwards, so registrations such as subclassed_windows
    // never carry from one test into the next.
    void SetUp() override { create_app_state(); }
    void TearDown() override { release_app_state(); }

    // Goes through the Qt model interface with DisplayRole rather than the model's own cell
    // accessors, so it checks what a view would actually display.
    std::string shown_text(int row, int column) const {
        return std_text(model.data(model.index(row, column), Qt::DisplayRole).toString());
    }

    BatchListModel model{kList, nullptr};
};

// Two rows exist before the cases, so a row index of 2 lies beyond the list.
TEST_F(BatchListModelTest, EachEditTellsTheViewAboutTheCellsItTouchedOnly) {
    model.append_row();
    model.append_row();
    struct Case {
        const char* edit;
        void (*apply)(BatchListModel&);
        std::vector<std::string> told;
    };
    // An empty expected vector means the edit must send no signal at all, not even an empty
    // dataChanged.
    const Case cases[] = {
        {"a catalogue text", [](BatchListModel& m) { m.set_cell_text(1, kBatchBrand, "浪琴"); }, {"changed 1-1 3-3"}},
        {"进价",
         [](BatchListModel& m) { m.set_cell(0, kBatchPurchase, batch_purchase_cell("1,450")); },
         {"changed 0-0 19-19"}},
        {"the prices", [](BatchListModel& m) { m.set_price_cells(1, {}); }, {"changed 1-1 8-13"}},
        {"the offline note", [](BatchListModel& m) { m.set_offline_note(0, "离线数据"); }, {"changed 0-0 1-1"}},
        {"the picture, which no cell shows", [](BatchListModel& m) { m.set_picture(0, "http://p.test/a.png"); }, {}},
        {"a cell beyond the list", [](BatchListModel& m) { m.set_cell_text(2, kBatchBrand, "x"); }, {}},
        {"the numbers", [](BatchListModel& m) { m.number_rows(); }, {"changed 0-1 0-0"}},
    };
    // The model keeps its state across cases, so the checks after the loop see the combined effect
    // of every edit.
    for (const Case& c : cases) {
        ViewLog log(model);
        c.apply(model);
        EXPECT_EQ(log.lines, c.told) << c.edit;
    }
    EXPECT_EQ(shown_text(1, kBatchBrand), "浪琴");
    // The purchase text "1,450" is displayed as "1450", with its thousands separator dropped.
    EXPECT_EQ(shown_text(0, kBatchPurchase), "1450");
    // number_rows numbers rows from 1, so the second row shows "2".
    EXPECT_EQ(shown_text(1, kBatchNumber), "2");
    EXPECT_EQ(model.row(0).picture, "http://p.test/a.png");
    // The offline note is not display text; it comes back as the tooltip of the kBatchModelAsRead
    // column, the column its dataChanged reported.
    EXPECT_EQ(std_text(model.data(model.index(0, kBatchModelAsRead), Qt::ToolTipRole).toString()), "离线数据");
}

// One row is appended before collecting starts; it is announced normally and stays visible
// throughout.
TEST_F(BatchListModelTest, RowsAppendedWhileCollectingAreShownInOneInsertion) {
    model.append_row();
    ViewLog log(model);
    model.collect_appended_rows(true);
    for (int i = 0; i < 5; ++i) {
        const int row = model.append_row();
        model.set_cell_text(row, kBatchModelAsRead, "M" + std::to_string(row));
    }
    // rowCount is what views see, while row_count counts every stored row. Here that is 1 shown
    // against 6 held.
    EXPECT_EQ(model.rowCount(), 1) << "the view sees no collected row";
    EXPECT_EQ(model.row_count(), 6);
    // Collected rows can already be written and read through the model's own accessors.
    EXPECT_EQ(model.cell_text(5, kBatchModelAsRead), "M5");
    EXPECT_TRUE(log.lines.empty()) << "edits of collected rows tell the view nothing";
    // The five collected rows are announced together as "inserted 1-5". The row appended next,
    // while collect_appended_rows is still true, is announced on its own as 6-6, and the row
    // appended after collecting is switched off is announced as 7-7.
    model.show_collected_rows();
    model.append_row();
    model.collect_appended_rows(false);
    model.append_row();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"inserted 1-5", "inserted 6-6", "inserted 7-7"}));
    EXPECT_EQ(model.rowCount(), 8);
    EXPECT_EQ(shown_text(5, kBatchModelAsRead), "M5");
}

TEST_F(BatchListModelTest, StripesComeFromTheColourTableAsTheCellsColours) {
    model.append_row();
    model.append_row();
    const auto background = [&](int row) {
        // Reads the brush colour of column 4 for the given row.
        return model.data(model.index(row, 4), Qt::BackgroundRole).value<QBrush>().color();
    };
    // Before any stripes are set, a row's background is plain white.
    EXPECT_EQ(background(1), QColor(Qt::white)) << "the list's own background before any colour";
    QWidget window;
    ViewLog log(model);
    // One dataChanged covers both rows and all 20 columns (0 to 19). The call also registers the
    // window in app_state under kList's window.
    model.set_row_stripes(window, kColourSilver, kColourGreen);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"changed 0-1 0-19"}));
    // Row 0 takes the first colour given (silver) and row 1 the second (green); the test spells
    // out their RGB values.
    EXPECT_EQ(background(0), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(background(1), QColor(0x80, 0xE0, 0x00));
    // Text drawn over the stripes is black.
    EXPECT_EQ(model.data(model.index(1, 4), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
    ASSERT_EQ(app_state().subclassed_windows.size(), 1u);
    EXPECT_EQ(app_state().subclassed_windows[0].window, kList.window);
}

// Sorting the model puts its rows in the order the sort gives the same texts
// in a plain table, and the rows take their tooltips, numbers and pictures along.
TEST_F(BatchListModelTest, SortingMovesWholeRowsInTheOrderOfTheTextTable) {
    // A fixed seed makes the random texts, and so every case, the same on every run.
    std::mt19937 random(20261213);
    // Numbers that exercise numeric sorting: empty text, thousands separators, an exponent, a
    // value just above 1, a negative number and non-numeric text.
    static const char* const numbers[] = {"", "0", "1", "1.00000005", "2.5", "-3", "1e3", "12,000", "abc", "3450"};
    // Texts that exercise text sorting: empty, case pairs, a prefix of another model, and Chinese
    // characters.
    static const char* const texts[] = {"", "A", "a", "T063", "啊", "一", "L4", "l4"};
    for (const int row_count : {0, 1, 2, 7, 40}) {
        // kBatchModelAsRead is sorted as text; the Renminbi and cost columns are sorted as
        // numbers.
        for (const int column : {kBatchModelAsRead, kBatchRenminbi, kBatchCost}) {
            for (const bool ascending : {true, false}) {
                BatchListModel sorted(kList, nullptr);
                std::vector<TextList> texts_rows;
                for (int r = 0; r < row_count; ++r) {
                    const int row = sorted.append_row();
                    sorted.set_cell_text(row, kBatchModelAsRead, texts[random() % std::size(texts)]);
                    sorted.set_cell_text(row, kBatchRenminbi, numbers[random() % std::size(numbers)]);
                    // The cost cell is built by batch_price_cells, so whether it holds a parsed
                    // value depends on whether the random number text could be read.
                    sorted.set_price_cells(row, batch_price_cells(numbers[random() % std::size(numbers)], "1", {}, {}));
                    sorted.set_picture(row, "picture" + std::to_string(r));
                    sorted.set_cell_text(row, kBatchNumber, std::to_string(r));
                    // texts()[0] is the title row, so row r's texts sit at index r + 1. Each row's
                    // texts are captured right after it is filled.
                    texts_rows.push_back(sorted.texts()[static_cast<std::size_t>(row) + 1]);
                }
                const bool as_text = column == kBatchModelAsRead;
                TextRowsTable table(texts_rows, kBatchColumnCount);
                // The result is compared with texts_rows below, so the table is expected to
                // reorder that vector in place. The plain table's order is the reference for the
                // model's sort.
                sort_list_view(table, column, as_text, ascending);
                sort_list_view(sorted, column, as_text, ascending);
                std::vector<TextList> shown = sorted.texts();
                // Drops the title row so only data rows are compared.
                shown.erase(shown.begin());
                ASSERT_EQ(shown, texts_rows) << row_count << " rows, column " << column;
                for (int r = 0; r < row_count; ++r) {
                    const BatchRow& row = sorted.row(r);
                    // Each row was given picture "picture" + r and number r together. If they
                    // still match after the sort, the picture moved with its row.
                    EXPECT_EQ(row.picture, "picture" + row.text(kBatchNumber));
                    // After moving, a cost cell has a parsed value exactly when its text is
                    // non-empty, so value and text travelled together.
                    EXPECT_EQ(row.cells[kBatchCost].value.has_value(), !row.text(kBatchCost).empty());
                }
            }
        }
    }
}

} // namespace
} // namespace vellora
