/*
 * Tests the column fitting. SetOptimalGridCellWidth sets columns to their widest text plus
 * padding, but leaves a named column at its width, a hidden column hidden and a zero-width column
 * at zero. SetOptimalGridColWidth fits one column even at width 0, and the header label counts
 * toward its width. A model may also name a column's widest texts through kWidestTextsRole header
 * data.
 */
#include "platform/ui/GridColumnFit.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace hj::platform::ui;

namespace {

// The expected fitted width for a column whose widest text is `widest`: the text's advance in the
// grid's font, plus 4, plus the style's focus-frame margin and one more pixel on each side.
int expectedWidth(const QTableWidget& grid, const QString& widest) {
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    return QFontMetrics(grid.font()).horizontalAdvance(widest) + 4 + 2 * margin;
}

// Texts rotate by (r + c) % 3, so each filled column holds all three and its widest is always the
// bank name; column 3 gets no items.
void fill(QTableWidget& grid, int columns) {
    grid.setRowCount(3);
    grid.setColumnCount(columns);
    QStringList headers;
    for (int c = 0; c < columns; ++c) {
        headers.append(QString());
    }
    grid.setHorizontalHeaderLabels(headers);
    const QStringList texts = {QStringLiteral("短"), QStringLiteral("中国工商银行北京分行营业部"),
                               QStringLiteral("12")};
    for (int c = 0; c < columns; ++c) {
        if (c == 3) {
            continue; // an empty column
        }
        for (int r = 0; r < 3; ++r) {
            grid.setItem(r, c, new QTableWidgetItem(texts.at((r + c) % 3)));
        }
    }
}

} // namespace

TEST(GridColumnFit, FitsWidestCellLeavesKeptAndHiddenColumns) {
    QTableWidget grid;
    // 300 columns, so some lie past 255.
    fill(grid, 300);
    grid.horizontalHeader()->setDefaultSectionSize(77);
    grid.setColumnWidth(1, 10);
    grid.setColumnWidth(2, 40);
    grid.setColumnHidden(4, true);
    grid.setColumnWidth(5, 0);

    // Column 2 is named, so it keeps its width of 40.
    SetOptimalGridCellWidth(&grid, {2});

    const int wide = expectedWidth(grid, QStringLiteral("中国工商银行北京分行营业部"));
    EXPECT_EQ(grid.columnWidth(0), wide);
    EXPECT_EQ(grid.columnWidth(1), wide);
    EXPECT_EQ(grid.columnWidth(2), 40);
    EXPECT_EQ(grid.columnWidth(3), 77); // all empty: the default width
    EXPECT_TRUE(grid.isColumnHidden(4));
    EXPECT_EQ(grid.columnWidth(5), 0);
    // Columns past 255 are fitted like any other.
    EXPECT_EQ(grid.columnWidth(299), wide);
}

TEST(GridColumnFit, OneColumnWhateverItsWidthAndTheHeaderCounts) {
    QTableWidget grid;
    fill(grid, 2);
    grid.setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("一个很长很长很长很长很长很长很长的标题")});
    grid.setColumnWidth(1, 0);
    // Column 1 is fitted though its width is 0, and its long header label makes it wider than any
    // of its cells.
    SetOptimalGridColWidth(&grid, 1);
    EXPECT_GT(grid.columnWidth(1), expectedWidth(grid, QStringLiteral("中国工商银行北京分行营业部")));
    // Allows up to 10 pixels below the header's own size hint.
    EXPECT_GE(grid.columnWidth(1), grid.horizontalHeader()->sectionSizeHint(1) - 10);
}

TEST(GridColumnFit, AModelNamingItsWidestTextsIsMeasuredByThoseAlone) {
    // A model that names the widest text of column 0 and none of column 1.
    class Named : public QStandardItemModel {
    public:
        using QStandardItemModel::QStandardItemModel;
        QVariant headerData(int section, Qt::Orientation o, int role) const override {
            // Column 0 is measured by this named text alone, though its only cell holds a short
            // one; column 1 names nothing and is measured by its cells.
            if (role == kWidestTextsRole && o == Qt::Horizontal && section == 0) {
                return QStringList{QStringLiteral("中国工商银行北京分行营业部")};
            }
            return QStandardItemModel::headerData(section, o, role);
        }
    };
    Named model(2, 2);
    model.setItem(0, 0, new QStandardItem(QStringLiteral("短")));
    model.setItem(1, 1, new QStandardItem(QStringLiteral("中国工商银行")));
    QTableView grid;
    grid.setModel(&model);
    SetOptimalGridCellWidth(&grid);
    const int margin = grid.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &grid) + 1;
    const QFontMetrics fm(grid.font());
    EXPECT_EQ(grid.columnWidth(0),
              fm.horizontalAdvance(QStringLiteral("中国工商银行北京分行营业部")) + 4 + 2 * margin);
    EXPECT_EQ(grid.columnWidth(1), fm.horizontalAdvance(QStringLiteral("中国工商银行")) + 4 + 2 * margin);
}
