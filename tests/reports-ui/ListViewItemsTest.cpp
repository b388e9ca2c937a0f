/*
 * Checks how ListViewItems lays out report rows: indentation depth from header rows, folding under
 * headers, hit tests on the fold box, and deletion and clearing. Rows are built with AddRow, where
 * a row with blank cells and no header flag is a separator that ends a group. The tests then read
 * the result back through row(), visibleRows() and toggle(). Depth and fold state carry over from
 * one AddRow call to the next, so the order in which rows are added decides what each test sees.
 */
#include "reports/ListViewItems.h"

#include <gtest/gtest.h>

using namespace hj::reports;

namespace {

// A two-cell row. Only the first cell is read back in these tests; the second defaults to "x".
std::vector<std::string> cells(std::string first, std::string second = "x") {
    return {std::move(first), std::move(second)};
}
// Cells of a separator. Row 5 of the depth test shows that a row with these cells and no header
// flag counts as empty, even though the second cell holds spaces.
const std::vector<std::string> kBlank{"", "  "};

// Two thread groups: H0 r1 r2 | H4 r5 |
ListViewItems twoGroups() {
    ListViewItems items;
    items.AddRow(kBlank, kImageNone, 3, true, "Exception Thread");
    items.AddRow(cells("a"), kImageProgram, 0, false);
    items.AddRow(cells("b"), kImageLibrary, 0, false);
    items.AddRow(kBlank, kImageNone, 0, false);
    items.AddRow(kBlank, kImageNone, 1, true, "Running Thread");
    items.AddRow(cells("c"), kImageUnit, 0, false);
    items.AddRow(kBlank, kImageNone, 0, false);
    return items;
}

} // namespace

TEST(ListViewItems, DepthIndentsRowsAfterTwoHeadersUntilAnEmptyRow) {
    ListViewItems items;
    // With an indent text of two spaces, each indented row gets that text put before its first
    // cell, as row 4 shows.
    items.setIndentText("  ");
    items.AddRow(kBlank, kImageNone, 1, true, "Memory Leak");
    items.AddRow(cells("first"), kImageNone, 0, false);
    // This is the second header of the group, so from here on rows sit at level 1 until the
    // separator at row 5.
    items.AddRow(kBlank, kImageNone, 1, true, "outer");
    items.AddRow(kBlank, kImageNone, 0, true, "inner");
    items.AddRow(cells("deep"), kImageUnit, 0, false);
    items.AddRow(kBlank, kImageNone, 0, false);
    items.AddRow(cells("after"), kImageNone, 0, false);

    EXPECT_EQ(items.row(1).level, 0) << "one header: no indent";
    EXPECT_EQ(items.row(1).cells[0], "first");
    EXPECT_EQ(items.row(2).level, 1) << "a second header in a group is itself indented";
    EXPECT_EQ(items.row(3).level, 1);
    EXPECT_EQ(items.row(4).level, 1);
    EXPECT_EQ(items.row(4).cells[0], "  deep") << "the indent text leads the first cell";
    EXPECT_TRUE(items.row(5).empty);
    EXPECT_EQ(items.row(5).level, 0);
    EXPECT_EQ(items.row(6).level, 0) << "an empty row resets the depth";
    EXPECT_FALSE(items.row(3).empty) << "a header with blank cells is no separator";
}

TEST(ListViewItems, FoldingReachesUpToTheNextEmptyRow) {
    ListViewItems items = twoGroups();
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    // Folding row 0 hides rows 1 and 2 only. The hidden range stops before the separator at row 3,
    // so the second group is untouched.
    ASSERT_TRUE(items.toggle(0));
    EXPECT_FALSE(items.row(0).expanded);
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 3, 4, 5, 6})) << "separator and the next group stay";
    ASSERT_TRUE(items.toggle(4));
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 3, 4, 6}));
    // Unfolding row 0 brings back rows 1 and 2 while row 4 stays folded, so each header keeps its
    // own state.
    ASSERT_TRUE(items.toggle(0));
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 1, 2, 3, 4, 6}));
}

TEST(ListViewItems, NestedFoldedHeaderKeepsItsRowsHidden) {
    ListViewItems items;
    items.AddRow(kBlank, kImageNone, 1, true, "outer");
    items.AddRow(kBlank, kImageNone, 1, true, "inner");
    items.AddRow(cells("r1"), kImageNone, 0, false);
    items.AddRow(cells("r2"), kImageNone, 0, false);
    items.AddRow(kBlank, kImageNone, 0, false);
    items.toggle(1); // fold inner
    // Folding inner hides rows 2 and 3; its reach ends at the same separator as outer's.
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 1, 4}));
    items.toggle(0); // fold outer: inner goes too
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 4}));
    items.toggle(0); // unfold outer: inner shows, still folded
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 1, 4}));
    EXPECT_FALSE(items.row(1).expanded);
}

TEST(ListViewItems, HeaderBeforeEmptyRowAndPlainRowsChangeNothing) {
    ListViewItems items;
    items.AddRow(kBlank, kImageNone, 1, true, "alone");
    items.AddRow(kBlank, kImageNone, 0, false);
    items.AddRow(cells("x"), kImageNone, 0, false);
    // A header followed at once by a separator has nothing to fold, yet toggle still flips its
    // state and reports success.
    ASSERT_TRUE(items.toggle(0));
    EXPECT_FALSE(items.row(0).expanded);
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(items.toggle(2)) << "a plain row is no header";
    EXPECT_FALSE(items.toggle(1)) << "nor is a separator";
    EXPECT_FALSE(items.toggle(99));
    EXPECT_EQ(items.visibleRows(), (std::vector<int>{0, 1, 2}));
}

TEST(ListViewItems, BoxHitsFollowTheDrawnBox) {
    ListViewItems items = twoGroups();
    // A copy, so changing kind leaves the list's own row 4 as it was.
    ListViewRow greyHeader = items.row(4);
    greyHeader.kind = 0; // drawn one indent step further right
    struct Case {
        const ListViewRow& row;
        int x, y;
        bool hit;
    } cases[] = {
        {items.row(4), 2, 2, true},    {items.row(4), 12, 12, true}, {items.row(4), 13, 5, false},
        {items.row(4), 5, 13, false},  {items.row(4), 1, 5, false},  {greyHeader, 5, 5, false},
        {greyHeader, 14 + 5, 5, true}, {items.row(5), 5, 5, false},
    };
    // The samples for row 4 put the box at 2 through 12 on each axis, with 1 and 13 missing it.
    // With kind 0 the box moves right by the 14 passed in, so x=19 lands where x=5 did. A plain
    // row has no box at all.
    for (const Case& c : cases) {
        EXPECT_EQ(ListViewItems::hitsBox(c.row, 14, c.x, c.y), c.hit)
            << c.row.headerText << " kind " << c.row.kind << " at " << c.x << "," << c.y;
    }
}

TEST(ListViewItems, DeleteAndClear) {
    ListViewItems items = twoGroups();
    // Removing row 1 shifts later rows down, so "b" moves from index 2 to index 1.
    items.Delete(1);
    EXPECT_EQ(items.count(), 6);
    EXPECT_EQ(items.row(1).cells[0], "b");
    // Indices below zero, or equal to count(), are ignored and leave the list as it was.
    items.Delete(-1);
    items.Delete(6);
    EXPECT_EQ(items.count(), 6);
    // Two headers in a row would indent whatever follows, so the check after Clear shows the depth
    // counter is reset as well.
    items.AddRow(kBlank, kImageNone, 1, true, "h1");
    items.AddRow(kBlank, kImageNone, 1, true, "h2");
    items.Clear();
    EXPECT_EQ(items.count(), 0);
    items.AddRow(cells("after clear"), kImageNone, 0, false);
    EXPECT_EQ(items.row(0).level, 0) << "clearing resets the depth";
}
