/*
 * Checks the item-level drawing calls against a layout table built from comma-separated rows.
 * Every draw is recorded on a canvas, so tests can read back text, position, font size, colour and
 * line ends. Each test fetches a row by its item name, calls one of the Print*Item functions with
 * a value and that row, and inspects the recorded items or the context's failure state. An invalid
 * amount or date marks the context as failed with a message and draws nothing. Zero, negative or
 * blank amounts draw nothing without failing.
 */
#include "templates/ItemDrawing.h"

#include "platform/print/RecordingCanvas.h"

#include <gtest/gtest.h>

using namespace hj::templates;
using hj::platform::print::DrawnItem;
using hj::platform::print::RecordingCanvas;

namespace {

// Row 0 matches none of these lines, so tests use it to reach the readers' fallbacks. 无字号 leaves
// the size cell empty. 怪字体 names a font that is not kept and turns auto-shrink off. 双斜线标记 has top
// 0 so its line ends are easy to trace.
LayoutTable table() {
    // 打印项目, 是否打印, 距左端, 距上端, 宽度, 间距, 字号, 字体, 自动缩小
    return LayoutTable::fromLines({
        QStringLiteral("1,出票日期,打印,945,155,0,50,10,黑体,是"),
        QStringLiteral("2,大写金额,打印,810,290,800,0,13,黑体,是"),
        QStringLiteral("3,小写金额（分位）,打印,2100,312,0,39,10,黑体,是"),
        QStringLiteral("4,大写金额格子,打印,1500,400,2,45,10,宋体,是"),
        QStringLiteral("5,存根金额,打印,230,605,300,0,10,宋体,是"),
        QStringLiteral("6,双斜线标记,打印,450,0,200,20,10,黑体,是"),
        QStringLiteral("7,无字号,打印,100,100,500,0,,黑体,是"),
        QStringLiteral("8,怪字体,打印,100,100,500,0,10,没有这种字体,否"),
        QStringLiteral("9,收款人,打印,790,210,750,0,10,黑体,是"),
    });
}

// gtest builds a fresh fixture for each test, so the recorded items and the context's failure
// state start empty every time.
struct ItemDrawing : ::testing::Test {
    // At 254 dpi one pixel is 0.1 mm, the table's unit, so an item at left 945 is recorded at x
    // 945.
    RecordingCanvas canvas{254, 254};
    LayoutTable t = table();
    PrintContext ctx;

    ItemDrawing() {
        PrintSettings ps;
        ps.currencySymbol = QStringLiteral("￥");
        ps.currencyName = QStringLiteral("人民币");
        // Device info {254, 254, 0, 0} gives the canvas resolution and no physical offsets. The
        // currency symbol and name set here reach the context, where a later test overrides the
        // name directly.
        ctx = PrintContext::forPaper(canvas, {254, 254, 0, 0}, ps, {});
    }
    const std::vector<DrawnItem>& items() const { return canvas.items(); }
    // Joins the text of every recorded item in order, so an amount drawn as several pieces can be
    // compared as one string.
    QString allText() const {
        QString s;
        for (const DrawnItem& it : items()) {
            s += it.text;
        }
        return s;
    }
};

} // namespace

// The readers match column names without regard to case (left, TOP, Split) and return 0 for a
// column the table lacks, such as Height. For row 0 a value reads 0, the font size falls back to
// 10 and auto-shrink to true. An unknown font name falls back to 黑体.
TEST_F(ItemDrawing, RowReaders) {
    const int row = t.findRow(QStringLiteral("出票日期"));
    EXPECT_EQ(GetItemValue(t, QStringLiteral("left"), row), 945);
    EXPECT_EQ(GetItemValue(t, QStringLiteral("TOP"), row), 155);
    EXPECT_EQ(GetItemValue(t, QStringLiteral("Split"), row), 50);
    EXPECT_EQ(GetItemValue(t, QStringLiteral("Width"), row), 0);
    EXPECT_EQ(GetItemValue(t, QStringLiteral("Height"), row), 0);
    EXPECT_EQ(GetItemValue(t, QStringLiteral("Left"), 0), 0);
    EXPECT_EQ(GetItemFontSize(t, 0), 10);
    EXPECT_EQ(GetItemFontSize(t, t.findRow(QStringLiteral("无字号"))), 0);
    EXPECT_EQ(GetItemFontName(t, t.findRow(QStringLiteral("怪字体"))), QStringLiteral("黑体"));
    EXPECT_EQ(GetItemFontName(t, t.findRow(QStringLiteral("存根金额"))), QStringLiteral("宋体"));
    EXPECT_FALSE(GetItemAutoShrink(t, t.findRow(QStringLiteral("怪字体"))));
    EXPECT_TRUE(GetItemAutoShrink(t, 0));
}

TEST_F(ItemDrawing, EmptySizeCellDrawsAtTheMinimumAndAMissingRowAtTen) {
    // The empty size cell of 无字号 is drawn at this minimum, not at size 0.
    ctx.software.minFontSize = 7;
    PrintTextItem(ctx, t, QStringLiteral("ABC"), t.findRow(QStringLiteral("无字号")));
    // Row 0 falls back to size 10 and left 0. Default flags draw three date parts, hence four
    // items counting the text before them.
    PrintDateItem(ctx, t, QStringLiteral("2019-03-05"), 0, DateItemFlags{});
    ASSERT_EQ(items().size(), 4u);
    EXPECT_EQ(items()[0].pointSize, 7);
    EXPECT_EQ(items()[1].pointSize, 10);
    EXPECT_EQ(items()[1].x, 0);
}

// The row's split of 0 draws the capital amount as one item at the row's left and top, led by the
// currency name.
TEST_F(ItemDrawing, CapitalAmountWithCurrencyName) {
    const int row = t.findRow(QStringLiteral("大写金额"));
    PrintAmountItem(ctx, t, QStringLiteral("10"), row, true);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].text, QStringLiteral("人民币壹拾元整"));
    EXPECT_EQ(items()[0].x, 810);
    EXPECT_EQ(items()[0].y, 290);

    canvas.clear();
    // Style 1 writes each inner zero: 103,040.56 reads 壹拾万, 零, 叁仟, 零, 肆拾元, 零, 伍角, 陆分.
    ctx.software.amountStyle = 1;
    PrintAmountItem(ctx, t, QStringLiteral("103,040.56"), row, true);
    EXPECT_EQ(allText(), QStringLiteral("人民币壹拾万零叁仟零肆拾元零伍角陆分"));

    canvas.clear();
    // With 美元美分 the first two characters lead the text and the cents come out as one number
    // followed by 美分, so 12.34 gives 壹拾贰元 then 叁拾肆美分. Style 1 is still in force here.
    ctx.currencyName = QStringLiteral("美元美分");
    PrintAmountItem(ctx, t, QStringLiteral("12.34"), row, true);
    EXPECT_EQ(allText(), QStringLiteral("美元壹拾贰元叁拾肆美分"));
}

// Each amount goes through all three amount paths. None of them draws and none fails the context,
// so these inputs are quiet skips rather than errors.
TEST_F(ItemDrawing, ZeroNegativeAndBlankAmountsPrintNothing) {
    for (const QString& amount :
         {QStringLiteral("0"), QStringLiteral("-5.00"), QStringLiteral(""), QStringLiteral("0.00")}) {
        PrintAmountItem(ctx, t, amount, t.findRow(QStringLiteral("小写金额（分位）")), false);
        PrintAmountItem(ctx, t, amount, t.findRow(QStringLiteral("大写金额")), true);
        PrintStubAmountItem(ctx, t, amount, t.findRow(QStringLiteral("存根金额")), true);
    }
    EXPECT_TRUE(items().empty());
    EXPECT_FALSE(ctx.failed());
}

// Three decimal places are not an amount: the context is marked failed with 金额无效！ and nothing is
// drawn.
TEST_F(ItemDrawing, AnAmountThatIsNoAmountFailsTheBill) {
    PrintAmountItem(ctx, t, QStringLiteral("1.005"), t.findRow(QStringLiteral("大写金额")), true);
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(ctx.failed());
    EXPECT_EQ(ctx.errorString(), QStringLiteral("金额无效！"));
}

TEST_F(ItemDrawing, AmountTooLargeForCapitalsFailsTheBill) {
    // This value is beyond what the capitals can spell, and the message names the 十万亿 limit.
    PrintAmountItem(ctx, t, QStringLiteral("10,000,000,000,000.00"), t.findRow(QStringLiteral("大写金额")),
                    true);
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(ctx.errorString().contains(QStringLiteral("十万亿")));
}

TEST_F(ItemDrawing, AmountWithMoreDigitsThanTheCellsFailsTheBill) {
    // Eleven cells, 亿 to 分: 999,999,999.99 fits, a yuan more does not.
    PrintAmountItem(ctx, t, QStringLiteral("999,999,999.99"), t.findRow(QStringLiteral("小写金额（分位）")),
                    false);
    EXPECT_FALSE(ctx.failed());
    // Both cell rows share the eleven-cell limit, even 大写金额格子 whose width drops the fen cells.
    // Each error quotes the largest amount that fits.
    for (const char* row : {"小写金额（分位）", "大写金额格子"}) {
        for (const char* amount : {"1,000,000,000.00", "1,000,000,000,000"}) {
            canvas.clear();
            // A fresh context per case keeps one case's failure and message from showing in the
            // next.
            PrintContext c = PrintContext::forPaper(canvas, {254, 254, 0, 0}, PrintSettings{}, {});
            PrintAmountItem(c, t, QString::fromUtf8(amount), t.findRow(QString::fromUtf8(row)), false);
            EXPECT_TRUE(items().empty()) << row << " " << amount;
            EXPECT_TRUE(c.errorString().contains(QStringLiteral("999,999,999.99")))
                << c.errorString().toStdString();
        }
    }
    // In one piece (no cells) the amount has room.
    canvas.clear();
    PrintContext c = PrintContext::forPaper(canvas, {254, 254, 0, 0}, PrintSettings{}, {});
    // The split-0 row has no cells, so only the capitals limit applies and a billion yuan prints.
    PrintAmountItem(c, t, QStringLiteral("1,000,000,000.00"), t.findRow(QStringLiteral("大写金额")), true);
    EXPECT_FALSE(c.failed());
}

TEST_F(ItemDrawing, FigureCellsAndCapitalCells) {
    // Cent digits 123450 are drawn right to left from x 2100 in steps of the split 39. So 0 is at
    // 2100, 5 at 2061, and 1 at 2100 − 5·39 = 1905, with ￥ as the seventh item.
    PrintAmountItem(ctx, t, QStringLiteral("1234.5"), t.findRow(QStringLiteral("小写金额（分位）")), false);
    ASSERT_EQ(items().size(), 7u);
    EXPECT_EQ(items()[0].text, QStringLiteral("0"));
    EXPECT_EQ(items()[0].x, 2100);
    EXPECT_EQ(items()[5].text, QStringLiteral("1"));
    EXPECT_EQ(items()[5].x, 2100 - 5 * 39);
    EXPECT_EQ(items()[6].text, QStringLiteral("￥"));

    canvas.clear();
    // Width 2 leaves out the two fen digits.
    PrintAmountItem(ctx, t, QStringLiteral("1,234.50"), t.findRow(QStringLiteral("大写金额格子")), true);
    // The remaining capitals 壹贰叁肆 are drawn right to left from 1500 in steps of 45: 肆 1500, 叁
    // 1455, 贰 1410, 壹 1365. ※ is one cell further left, at 1320.
    ASSERT_EQ(items().size(), 5u);
    EXPECT_EQ(items()[0].text, QStringLiteral("肆"));
    EXPECT_EQ(items()[0].x, 1500);
    EXPECT_EQ(items()[4].text, QStringLiteral("※"));
    EXPECT_EQ(items()[4].x, 1500 - 4 * 45);
}

TEST_F(ItemDrawing, StubAmountWithSymbol) {
    // The stub amount is reformatted with thousands separators and two decimals. With the symbol
    // flag, ￥ takes the row's left and the figures follow at 230 plus its measured width. Without
    // the flag, the figures start at 230.
    PrintStubAmountItem(ctx, t, QStringLiteral("1234.5"), t.findRow(QStringLiteral("存根金额")), true);
    ASSERT_EQ(items().size(), 2u);
    EXPECT_EQ(items()[0].text, QStringLiteral("￥"));
    EXPECT_EQ(items()[0].x, 230);
    EXPECT_EQ(items()[1].text, QStringLiteral("1,234.50"));
    EXPECT_EQ(items()[1].x, 230 + items()[0].width);
    EXPECT_EQ(items()[1].y, 605);

    canvas.clear();
    PrintStubAmountItem(ctx, t, QStringLiteral("1234.5"), t.findRow(QStringLiteral("存根金额")), false);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].text, QStringLiteral("1,234.50"));
    EXPECT_EQ(items()[0].x, 230);
}

TEST_F(ItemDrawing, DateInCapitalsInOnePiece) {
    const int row = t.findRow(QStringLiteral("出票日期"));
    // Each part is placed after the previous one's measured width plus the row's split of 50. The
    // year is at 945 and the month at 945 + width(贰零壹玖) + 50.
    PrintDateItem(ctx, t, QStringLiteral("2019-10-20"), row, DateItemFlags{true, false});
    ASSERT_EQ(items().size(), 3u);
    EXPECT_EQ(items()[0].text, QStringLiteral("贰零壹玖"));
    EXPECT_EQ(items()[1].text, QStringLiteral("零壹拾"));
    EXPECT_EQ(items()[2].text, QStringLiteral("零贰拾"));
    EXPECT_EQ(items()[0].x, 945);
    EXPECT_EQ(items()[1].x, 945 + items()[0].width + 50);
    EXPECT_EQ(items()[2].x, items()[1].x + items()[1].width + 50); // three-character month: no extra gap
}

TEST_F(ItemDrawing, DateMonthGapsDependOnTheMonthsLength) {
    const int row = t.findRow(QStringLiteral("出票日期"));
    // A separate canvas in the row's font measures padding widths without adding items to the
    // canvas under test.
    RecordingCanvas probe(254, 254);
    probe.setFont(QStringLiteral("黑体"), 10);

    // 日期大写加零 clear: March is the single character 叁, and the day gets 日日's width more.
    PrintDateItem(ctx, t, QStringLiteral("2019-03-11"), row, DateItemFlags{true, false});
    ASSERT_EQ(items().size(), 3u);
    EXPECT_EQ(items()[1].text, QStringLiteral("叁"));
    EXPECT_EQ(items()[2].text, QStringLiteral("壹拾壹"));
    // The one-character month 叁 is followed by extra space the width of 日日, two characters. A
    // three-character month gets none.
    EXPECT_EQ(items()[2].x, items()[1].x + items()[1].width + 50 + probe.textWidth(QStringLiteral("日日")));

    canvas.clear();
    ctx.software.dateZero = true; // 零叁: two characters, 日's width more
    PrintDateItem(ctx, t, QStringLiteral("2019-03-11"), row, DateItemFlags{true, false});
    ASSERT_EQ(items().size(), 3u);
    EXPECT_EQ(items()[1].text, QStringLiteral("零叁"));
    // Two characters now, so the day gets one 日 of extra space.
    EXPECT_EQ(items()[2].x, items()[1].x + items()[1].width + 50 + probe.textWidth(QStringLiteral("日")));

    canvas.clear();
    // In figures, the one-digit month 3 gets extra space the width of one digit, measured as 1.
    PrintDateItem(ctx, t, QStringLiteral("2019-3-11"), row,
                  DateItemFlags{false, false}); // figures, one digit
    ASSERT_EQ(items().size(), 3u);
    EXPECT_EQ(items()[2].x, items()[1].x + items()[1].width + 50 + probe.textWidth(QStringLiteral("1")));
}

TEST_F(ItemDrawing, DatePartsEachBehindItsFlag) {
    const int row = t.findRow(QStringLiteral("出票日期"));
    // With the second flag set, the last three flags choose the parts, and here only the day is
    // drawn. The skipped year and month still move the day right by their measured widths and
    // splits.
    PrintDateItem(ctx, t, QStringLiteral("2019-03-05"), row, DateItemFlags{false, true, false, false, true});
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].text, QStringLiteral("05"));
    RecordingCanvas probe(254, 254);
    probe.setFont(QStringLiteral("黑体"), 10);
    EXPECT_EQ(items()[0].x, 945 + probe.textWidth(QStringLiteral("2019")) + 50 +
                                probe.textWidth(QStringLiteral("03")) + 50);

    canvas.clear();
    // The same choice in capitals gives 零伍 for day 5, with dateZero left clear.
    PrintDateItem(ctx, t, QStringLiteral("2019-03-05"), row, DateItemFlags{true, true, false, false, true});
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].text, QStringLiteral("零伍"));
}

TEST_F(ItemDrawing, DateOutsideTheTablesFailsTheBill) {
    // Month 13 fails the whole date: nothing is drawn, not even the year.
    PrintDateItem(ctx, t, QStringLiteral("2019-13-05"), t.findRow(QStringLiteral("出票日期")),
                  DateItemFlags{true, false});
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(ctx.errorString(), QStringLiteral("日期无效或者格式错误"));
}

TEST_F(ItemDrawing, DoubleSlash) {
    // The row gives left 450, top 0, width 200 and split 20. The first line runs from (450, 200)
    // to (650, 0). The second is shorter by the split at both ends, from (450, 180) to (630, 0).
    // Packing the ends into a QRect compares all four coordinates at once.
    PrintDoubleSlashItem(ctx, t, t.findRow(QStringLiteral("双斜线标记")));
    ASSERT_EQ(items().size(), 2u);
    const DrawnItem& a = items()[0];
    const DrawnItem& b = items()[1];
    EXPECT_EQ(a.kind, DrawnItem::Kind::Line);
    EXPECT_EQ(QRect(QPoint(a.x, a.y), QPoint(a.x2, a.y2)), QRect(QPoint(450, 200), QPoint(650, 0)));
    EXPECT_EQ(QRect(QPoint(b.x, b.y), QPoint(b.x2, b.y2)), QRect(QPoint(450, 180), QPoint(630, 0)));
    EXPECT_EQ(a.penWidth, 2);
    EXPECT_EQ(a.color, QColor(Qt::black));
    EXPECT_EQ(canvas.penWidth(), 1); // restored
}

TEST_F(ItemDrawing, PreviewTextIsBlue) {
    PrintSettings ps;
    // A preview context draws text in blue, where the paper context in the other tests draws
    // black.
    PrintContext preview = PrintContext::forPreview(canvas, ps, {});
    PrintTextItem(preview, t, QStringLiteral("收款人"), t.findRow(QStringLiteral("收款人")));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].color, QColor(Qt::blue));
}
