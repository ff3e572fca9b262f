/*
 * Tests the per-list colour table kept in the app state, which drawing code consults through
 * colour_for_cell. A list is named by a ListRef of window name and list name, and its entry holds
 * cell settings and optionally row stripes. set_cell_colour and set_row_stripes create or change
 * that entry, and find_list_colours looks it up. colour_for_cell takes the list's current own text
 * and background colours. It tries a cell setting first, then a stripe, then black on the own
 * background for an entry in cells mode, and returns the own colours for a list with no entry.
 */
#include "app/app_state.h"
#include "app/list_colours.h"

#include <gtest/gtest.h>

namespace vellora {
namespace {

constexpr Colour kWhite = 0xFFFFFF;
constexpr Colour kBlue = 0xFF0000;

const ListRef kComparison{"MainWindow", "超级列表框_对比参数内容"};
const ListRef kBatch{"BatchPriceWindow", "超级列表框1"};

// The colour table lives in the app state, so each test starts from an empty one and sees no
// entries left by another test.
class ListColours : public ::testing::Test {
protected:
    void SetUp() override { create_app_state(); }
    void TearDown() override { release_app_state(); }
};

TEST_F(ListColours, StripesAlternateFromTheFirstColourAndKeepTheTextColourOfTheirTime) {
    // Stripes start at the first colour: row 0 and every even row get silver, odd rows green, in
    // every column, and row 10000 is even. Blue, the text colour given here, is returned although
    // the later calls pass black as the own text colour.
    set_row_stripes(kBatch, kBlue, kColourSilver, kColourGreen);
    // The list's own colours have changed since; the stripes keep the text colour they were set with.
    const struct {
        std::int32_t row;
        Colour background;
    } rows[] = {{0, kColourSilver}, {1, kColourGreen}, {2, kColourSilver}, {3, kColourGreen}, {10000, kColourSilver}};
    for (const auto& r : rows) {
        for (std::int32_t column : {0, 5, 18}) {
            EXPECT_EQ(colour_for_cell(kBatch, r.row, column, kColourBlack, kWhite),
                      (ResolvedColour{kBlue, r.background}))
                << r.row << "," << column;
        }
    }
}

TEST_F(ListColours, CellsModeDrawsCellsWithoutSettingBlackOnTheOwnBackground) {
    // The arguments are the list, its own text and background at this time, then row, column and
    // the wanted text and background.
    set_cell_colour(kComparison, kBlue, kWhite, 2, 1, kColourRed, kColourSilver);
    EXPECT_EQ(colour_for_cell(kComparison, 2, 1, kBlue, kWhite), (ResolvedColour{kColourRed, kColourSilver}));
    // Black, not the list's own blue text; the own background as it is now.
    EXPECT_EQ(colour_for_cell(kComparison, 2, 2, kBlue, kWhite), (ResolvedColour{kColourBlack, kWhite}));
    // Row 1 has no setting, and the own background passed now is green, so green is used, not the
    // white given when the other cell was set.
    EXPECT_EQ(colour_for_cell(kComparison, 1, 1, kBlue, kColourGreen), (ResolvedColour{kColourBlack, kColourGreen}));
}

TEST_F(ListColours, AListNeverColouredDrawsInItsOwnColours) {
    // Colouring one list must not create an entry for another.
    set_cell_colour(kComparison, kColourBlack, kWhite, 0, 0, kColourBlack, kColourGreen);
    EXPECT_EQ(find_list_colours(kBatch), nullptr);
    // With no entry the own colours come back unchanged, blue text included, unlike a list in
    // cells mode.
    EXPECT_EQ(colour_for_cell(kBatch, 0, 0, kBlue, kColourSilver), (ResolvedColour{kBlue, kColourSilver}));
}

TEST_F(ListColours, ACellSetToTheOwnColoursLosesItsSettingAndCanGetItBack) {
    set_cell_colour(kComparison, kColourBlack, kWhite, 3, 2, kColourRed, kColourSilver);
    // Asking for the own colours passed in the same call removes the setting, but the entry itself
    // stays, with an empty cell list.
    set_cell_colour(kComparison, kColourBlack, kWhite, 3, 2, kColourBlack, kWhite);
    ASSERT_NE(find_list_colours(kComparison), nullptr);
    EXPECT_TRUE(find_list_colours(kComparison)->cells.empty());

    // Only the background differs from the own colours, so a setting is stored again.
    set_cell_colour(kComparison, kColourBlack, kWhite, 3, 2, kColourBlack, kColourGreen);
    const auto& cells = find_list_colours(kComparison)->cells;
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].row, 3);
    EXPECT_EQ(cells[0].column, 2);
    EXPECT_EQ(cells[0].text, kColourBlack);
    EXPECT_EQ(cells[0].background, kColourGreen);
}

TEST_F(ListColours, OnlyBothOwnColoursTogetherRemoveASetting) {
    const struct {
        Colour text;
        Colour background;
        // The number of settings left after the second call; only the first case asks for both own
        // colours, black on white.
        std::size_t kept;
    } cases[] = {
        {kColourBlack, kWhite, 0},
        {kColourBlack, kColourGreen, 1},
        {kColourRed, kWhite, 1},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty table so counts do not carry over between cases.
        release_app_state();
        create_app_state();
        set_cell_colour(kComparison, kColourBlack, kWhite, 0, 0, kColourRed, kColourSilver);
        set_cell_colour(kComparison, kColourBlack, kWhite, 0, 0, c.text, c.background);
        EXPECT_EQ(find_list_colours(kComparison)->cells.size(), c.kept) << c.text << "/" << c.background;
        // A new cell in the list's own colours is never added either.
        set_cell_colour(kComparison, kColourBlack, kWhite, 9, 9, kColourBlack, kWhite);
        EXPECT_EQ(find_list_colours(kComparison)->cells.size(), c.kept);
    }
}

TEST_F(ListColours, SettingACellTwiceKeepsOneSettingWithTheLatestColours) {
    set_cell_colour(kComparison, kColourBlack, kWhite, 4, 0, kColourBlack, kColourGreen);
    set_cell_colour(kComparison, kColourBlack, kWhite, 4, 1, kColourBlack, kColourGreen);
    // Row 4 column 0 is set a second time, which replaces its setting in place: two settings
    // remain, not three.
    set_cell_colour(kComparison, kColourBlack, kWhite, 4, 0, kColourRed, kColourSilver);
    const auto& cells = find_list_colours(kComparison)->cells;
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(colour_for_cell(kComparison, 4, 0, kColourBlack, kWhite), (ResolvedColour{kColourRed, kColourSilver}));
    EXPECT_EQ(colour_for_cell(kComparison, 4, 1, kColourBlack, kWhite), (ResolvedColour{kColourBlack, kColourGreen}));
}

TEST_F(ListColours, CellSettingsAndStripesLiveTogetherAndTheCellWins) {
    // Cells first, stripes later: the cells stay and win over the stripes.
    set_cell_colour(kBatch, kColourBlack, kWhite, 1, 3, kColourRed, kColourSilver);
    // Turning stripes on does not clear the cell settings made before.
    set_row_stripes(kBatch, kColourBlack, kColourSilver, kColourGreen);
    EXPECT_EQ(colour_for_cell(kBatch, 1, 3, kColourBlack, kWhite), (ResolvedColour{kColourRed, kColourSilver}));
    // Row 1 is odd, so its unset cells get the second stripe, green, with the stripe's black text.
    EXPECT_EQ(colour_for_cell(kBatch, 1, 2, kColourBlack, kWhite), (ResolvedColour{kColourBlack, kColourGreen}));

    // A cell set after the stripes keeps the list in stripes mode.
    set_cell_colour(kBatch, kColourBlack, kWhite, 2, 0, kBlue, kWhite);
    const ListColourEntry* entry = find_list_colours(kBatch);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->stripes_on, 0);
    EXPECT_EQ(colour_for_cell(kBatch, 2, 0, kColourBlack, kWhite), (ResolvedColour{kBlue, kWhite}));
    // Row 2 is even: its unset cells draw the first stripe, silver.
    EXPECT_EQ(colour_for_cell(kBatch, 2, 1, kColourBlack, kWhite), (ResolvedColour{kColourBlack, kColourSilver}));

    // Removing the cell's setting gives the row its stripe back.
    set_cell_colour(kBatch, kBlue, kWhite, 2, 0, kBlue, kWhite);
    // The call before asked for exactly the own colours it was given, blue on white, so the
    // setting went; those are compared, not the stripe's colours.
    EXPECT_EQ(colour_for_cell(kBatch, 2, 0, kColourBlack, kWhite), (ResolvedColour{kColourBlack, kColourSilver}));
}

TEST_F(ListColours, EntriesAreKeptPerListInFirstColouredOrderAndFoundAgain) {
    // Both orders are tried to show that the table keeps entries in the order the lists were first
    // coloured.
    for (const bool batch_first : {false, true}) {
        release_app_state();
        create_app_state();
        const auto colour_comparison = [] {
            set_cell_colour(kComparison, kColourBlack, kWhite, 2, 3, kColourRed, kColourSilver);
        };
        const auto colour_batch = [] { set_row_stripes(kBatch, kColourBlack, kColourSilver, kColourGreen); };
        if (batch_first) {
            colour_batch();
            colour_comparison();
        } else {
            colour_comparison();
            colour_batch();
        }
        // The batch window is closed and opened again: a list with the same
        // names finds its entry; a list of another window does not.
        colour_batch();
        // New stripes on the same list replace the old ones in its one entry; with green first,
        // row 0 is now green.
        set_row_stripes(kBatch, kColourBlack, kColourGreen, kColourSilver);
        set_cell_colour(kComparison, kColourBlack, kWhite, 2, 3, kColourRed, kColourSilver);

        const auto& table = app_state().row_colours;
        // Colouring a list again reuses its entry, so the table still holds two.
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table[0].list, batch_first ? kBatch : kComparison);
        EXPECT_EQ(table[1].list, batch_first ? kComparison : kBatch);
        EXPECT_EQ(colour_for_cell(kBatch, 0, 0, kColourBlack, kWhite), (ResolvedColour{kColourBlack, kColourGreen}));
        EXPECT_EQ(colour_for_cell(kComparison, 2, 3, kColourBlack, kWhite),
                  (ResolvedColour{kColourRed, kColourSilver}));
        EXPECT_EQ(colour_for_cell(kComparison, 0, 0, kColourBlack, kWhite), (ResolvedColour{kColourBlack, kWhite}));
        // Lookup needs both names to match: the comparison list's name under the batch window
        // finds nothing.
        EXPECT_EQ(find_list_colours(ListRef{"BatchPriceWindow", "超级列表框_对比参数内容"}), nullptr);
    }
}

TEST_F(ListColours, AnEntryIsKeptEvenWhenItsLastCellSettingGoes) {
    // Even a call that stores no setting creates the entry, in cells mode with stripes off.
    set_cell_colour(kComparison, kColourBlack, kWhite, 0, 0, kColourBlack, kWhite);
    ASSERT_EQ(app_state().row_colours.size(), 1u);
    EXPECT_TRUE(app_state().row_colours[0].cells.empty());
    EXPECT_EQ(app_state().row_colours[0].stripes_on, 0);
    // In cells mode with no settings the list draws black on its own background.
    EXPECT_EQ(colour_for_cell(kComparison, 0, 0, kBlue, kWhite), (ResolvedColour{kColourBlack, kWhite}));
}

} // namespace
} // namespace vellora
