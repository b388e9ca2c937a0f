/*
 * Checks the text drawing primitives on a 254 dpi recording canvas. Texts are fitted into boxes by
 * shrinking their size, then clipped or wrapped when they still do not fit. A text can continue
 * from one box into a second, and amounts, symbols and single characters are placed in fixed-pitch
 * cells. Sizes of 0 or below the software minimum, 6 in this fixture, are drawn at the minimum,
 * and the context's whole offsets are added to every position. Expected widths come from a
 * separate probe canvas set to the same font and size as the drawing.
 */
#include "templates/TextDrawing.h"

#include "platform/print/RecordingCanvas.h"

#include <gtest/gtest.h>

using namespace hj::templates;
using hj::platform::print::DrawnItem;
using hj::platform::print::RecordingCanvas;

namespace {

// At 254 dpi one pixel is 0.1 mm, so positions equal template numbers.
struct Fixture : ::testing::Test {
    RecordingCanvas canvas{254, 254};
    PrintContext ctx;

    Fixture() {
        PrintSettings ps;
        ctx = PrintContext::forPaper(canvas, {254, 254, 0, 0}, ps, {});
        // This minimum is the floor for shrinking and the size used for 0 or smaller given sizes.
        ctx.software.minFontSize = 6;
    }
    const std::vector<DrawnItem>& items() const { return canvas.items(); }
    // Width in pixels (= 0.1 mm) of a text at a size.
    int widthAt(const QString& text, int size, const QString& font = QStringLiteral("黑体")) {
        // A fresh probe leaves the fixture canvas's font and recorded items untouched.
        RecordingCanvas probe(254, 254);
        probe.setFont(font, size);
        return probe.textWidth(text);
    }
};

using TextDrawing = Fixture;

// Sixteen characters with no spaces, so any wrap must break between characters.
const QString kName = QStringLiteral("北京市海淀区某某科技发展有限公司");

} // namespace

TEST_F(TextDrawing, TextThatFitsIsNeverShrunk) {
    // The box is exactly as wide as the text at size 10, so a text whose width equals the box
    // width fits and keeps its size.
    DrawFittedText(ctx, kName, TextBox{500, 200, widthAt(kName, 10), QStringLiteral("黑体"), 10, true});
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].kind, DrawnItem::Kind::Text);
    EXPECT_EQ(items()[0].pointSize, 10);
    EXPECT_EQ(items()[0].x, 500);
    EXPECT_EQ(items()[0].y, 200);
}

TEST_F(TextDrawing, ShrinksToTheLargestSizeThatFits) {
    ASSERT_GT(widthAt(kName, 9), widthAt(kName, 8));
    // The box is the width at 8, and the width at 9 is checked to be larger, so 8 is the largest
    // size that fits. The drawn item uses the same size ShrinkFontToFit returns.
    const TextBox box{500, 200, widthAt(kName, 8), QStringLiteral("黑体"), 10, true};
    EXPECT_EQ(ShrinkFontToFit(ctx, kName, box.width, 10, box.font), 8);
    DrawFittedText(ctx, kName, box);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].pointSize, 8);
    EXPECT_EQ(items()[0].kind, DrawnItem::Kind::Text);
}

TEST_F(TextDrawing, TooLongAtTheMinimumIsClippedOrWrappedAtTheMinimum) {
    // Half the width at size 6 cannot hold the text even at the minimum. DrawFittedText draws it
    // whole at 6, inside a clip rectangle of the box width and the line height. DrawFittedTextWrap
    // splits it into several lines at 6, each no wider than the box, losing no character.
    const int width = widthAt(kName, 6) / 2;
    DrawFittedText(ctx, kName, TextBox{100, 300, width, QStringLiteral("黑体"), 10, true});
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].kind, DrawnItem::Kind::ClippedText);
    EXPECT_EQ(items()[0].pointSize, 6);
    EXPECT_EQ(items()[0].clip, QRect(100, 300, width, items()[0].height));
    EXPECT_EQ(items()[0].text, kName); // cut by the box, not by the text

    canvas.clear();
    DrawFittedTextWrap(ctx, kName, TextBox{100, 300, width, QStringLiteral("黑体"), 10, true});
    ASSERT_GE(items().size(), 2u);
    QString joined;
    for (const DrawnItem& it : items()) {
        EXPECT_EQ(it.kind, DrawnItem::Kind::WrappedLine);
        EXPECT_EQ(it.pointSize, 6);
        EXPECT_LE(it.width, width);
        joined += it.text;
    }
    EXPECT_EQ(joined, kName);
}

TEST_F(TextDrawing, WithoutAutoShrinkLongTextIsClippedAtItsSize) {
    // With auto-shrink off the size stays 10 and the overflow is clipped.
    DrawFittedText(ctx, kName, TextBox{100, 300, 200, QStringLiteral("黑体"), 10, false});
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].kind, DrawnItem::Kind::ClippedText);
    EXPECT_EQ(items()[0].pointSize, 10);
}

TEST_F(TextDrawing, SizeBelowTheMinimumIsNeverShrunk) {
    // ShrinkFontToFit answers 0 when the starting size 5 is already below the minimum, even with
    // ample width. DrawFittedText then draws at the minimum 6, clipped to the 100-wide box.
    EXPECT_EQ(ShrinkFontToFit(ctx, kName, 10000, 5, QStringLiteral("黑体")), 0);
    DrawFittedText(ctx, kName, TextBox{0, 0, 100, QStringLiteral("黑体"), 5, true});
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].kind, DrawnItem::Kind::ClippedText);
    EXPECT_EQ(items()[0].pointSize, 6);
}

TEST_F(TextDrawing, SizeZeroDrawsAtTheMinimumSize) {
    // Size 0 is drawn at the minimum by both the plain and the fitted call, with auto-shrink off.
    DrawTextAt(ctx, QStringLiteral("ABC"), 10, 10, QStringLiteral("黑体"), 0);
    DrawFittedText(ctx, QStringLiteral("ABC"), TextBox{10, 100, 1000, QStringLiteral("宋体"), 0, false});
    ASSERT_EQ(items().size(), 2u);
    EXPECT_EQ(items()[0].pointSize, 6);
    EXPECT_EQ(items()[1].pointSize, 6);
}

TEST_F(TextDrawing, WrapBreaksBetweenChineseCharactersInWholeLinesUpToFive) {
    // The 64-character text needs thirteen five-character lines, but only five are drawn. Each
    // line sits one line height below the last. All lines share one clip rectangle, five lines
    // tall, from the box's top-left.
    const QString text = kName.repeated(4);
    const int width = widthAt(QStringLiteral("北京市海淀"), 10) + 3; // five characters a line
    DrawTextWrapped(ctx, text, 200, 400, QStringLiteral("黑体"), 10, width);
    ASSERT_EQ(items().size(), 5u);
    const int line = items()[0].height;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(items()[std::size_t(k)].text, text.mid(k * 5, 5));
        EXPECT_EQ(items()[std::size_t(k)].x, 200);
        EXPECT_EQ(items()[std::size_t(k)].y, 400 + k * line);
        EXPECT_EQ(items()[std::size_t(k)].clip, QRect(200, 400, width, 5 * line));
    }
}

TEST_F(TextDrawing, WrapKeepsWordsAndAmpersands) {
    // wrapLines measures with the canvas's current font, hence setFont first. The box is 2 pixels
    // wider than Smith & Sons, so the break falls before Trading and the ampersand stays with its
    // words.
    canvas.setFont(QStringLiteral("黑体"), 10);
    const int width = canvas.textWidth(QStringLiteral("Smith & Sons")) + 2;
    EXPECT_EQ(canvas.wrapLines(QStringLiteral("Smith & Sons Trading"), width),
              QStringList({QStringLiteral("Smith & Sons"), QStringLiteral("Trading")}));
    // A word wider than the box is broken where it must be.
    const int narrow = canvas.textWidth(QStringLiteral("ABCD")) + 1;
    // A single word wider than the box breaks after as many letters as fit, four here.
    EXPECT_EQ(canvas.wrapLines(QStringLiteral("ABCDEFGH"), narrow),
              QStringList({QStringLiteral("ABCD"), QStringLiteral("EFGH")}));
    // Chinese next to Latin breaks between them; line breaks in the text stay.
    EXPECT_EQ(canvas.wrapLines(QStringLiteral("ABCD中文"), narrow),
              QStringList({QStringLiteral("ABCD"), QStringLiteral("中文")}));
    // A CR LF pair inside the text forces a break even in a wide box.
    EXPECT_EQ(canvas.wrapLines(QStringLiteral("甲\r\n乙"), 1000),
              QStringList({QStringLiteral("甲"), QStringLiteral("乙")}));
}

TEST_F(TextDrawing, TwoBoxesContinueWhatDoesNotFit) {
    const QString payee = QStringLiteral("中国工商银行股份有限公司北京分行营业部");
    // Box 1 holds the first six characters at size 10 with one pixel spare and does not shrink.
    // The rest goes to box 2 at (120, 555), possibly over several lines, because mode 0 keeps the
    // remainder.
    const int width1 = widthAt(payee.left(6), 10) + 1;
    const TextBox box1{230, 505, width1, QStringLiteral("黑体"), 10, false};
    const TextBox box2{120, 555, 420, QStringLiteral("黑体"), 10, true};
    DrawTextTwoBoxes(ctx, payee, box1, box2, 0);
    ASSERT_GE(items().size(), 2u);
    EXPECT_EQ(items()[0].text, payee.left(6));
    EXPECT_EQ(items()[0].x, 230);
    EXPECT_EQ(items()[0].y, 505);
    QString rest;
    for (std::size_t i = 1; i < items().size(); ++i) {
        EXPECT_EQ(items()[i].x, 120);
        EXPECT_GE(items()[i].y, 555);
        rest += items()[i].text;
    }
    EXPECT_EQ(rest, payee.mid(6));

    // With auto-shrink on box 1 a text that can shrink stays whole in box 1.
    canvas.clear();
    // Box 1 is as wide as the whole text at 7, with auto-shrink on, so the text shrinks to 7 and
    // nothing moves to box 2.
    TextBox shrinking = box1;
    shrinking.autoShrink = true;
    shrinking.width = widthAt(payee, 7);
    DrawTextTwoBoxes(ctx, payee, shrinking, box2, 0);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].pointSize, 7);
    // Mode 1 drops the rest.
    canvas.clear();
    // Mode 1 draws only box 1's part.
    DrawTextTwoBoxes(ctx, payee, box1, box2, 1);
    EXPECT_EQ(items().size(), 1u);
}

TEST_F(TextDrawing, AmountCentDigits) {
    // Separators and the decimal point are removed and leading zeros dropped, so 0.05 gives 5 and
    // a zero amount gives an empty string.
    EXPECT_EQ(AmountToCentDigits(QStringLiteral("1,000.00")), QStringLiteral("100000"));
    EXPECT_EQ(AmountToCentDigits(QStringLiteral("0.05")), QStringLiteral("5"));
    EXPECT_EQ(AmountToCentDigits(QStringLiteral("1,234.50")), QStringLiteral("123450"));
    EXPECT_EQ(AmountToCentDigits(QStringLiteral("0.00")), QString());
}

TEST_F(TextDrawing, AmountCellsFromTheRightWithTheSymbolOneCellLeft) {
    // Cent digits 123450, reversed to 054321, are placed from the rightmost cell at 2100 leftwards
    // in steps of 39. The symbol is drawn in 华文细黑, not in the row's font.
    DrawAmountBoxes(ctx, QStringLiteral("1,234.50"), 2100, 312, QStringLiteral("￥"), QStringLiteral("黑体"),
                    10, 39);
    ASSERT_EQ(items().size(), 7u);
    const QString digits = QStringLiteral("054321");
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(items()[std::size_t(k)].text, QString(digits[k]));
        EXPECT_EQ(items()[std::size_t(k)].x, 2100 - 39 * k) << k;
        EXPECT_EQ(items()[std::size_t(k)].y, 312);
    }
    const DrawnItem& yen = items()[6];
    EXPECT_EQ(yen.text, QStringLiteral("￥"));
    EXPECT_EQ(yen.fontName, QStringLiteral("华文细黑"));
    // One cell left of the "1", pulled left by half the cell's free space because the
    // double-byte ￥ stands before a single-byte digit.
    const int half =
        int(std::nearbyint((39 - widthAt(QStringLiteral("8"), 10, QStringLiteral("华文细黑"))) / 2.0));
    // The expected x starts from the cell of 1 at 1905. It adds the width of 1, subtracts the
    // width of 9 in the row font, then subtracts the half-cell pull and one more cell of 39. The
    // next check keeps the result within half a cell of 2100 − 6·39 = 1866.
    const int w1 = widthAt(QStringLiteral("1"), 10);
    const int w9 = widthAt(QStringLiteral("9"), 10);
    EXPECT_EQ(yen.x, 2100 - 39 * 5 + w1 - w9 - half - 39);
    EXPECT_NEAR(yen.x, 2100 - 39 * 6, 39 / 2);
}

TEST_F(TextDrawing, EuroIsSingleByteAndGetsNoCorrection) {
    // 5.00 gives the cent digits 500, so the 5 sits in the third cell at 1000 − 2·40 = 920. € uses
    // 新宋体, and its x is 920 + width(5) − width(9) − 40, with no half-cell pull.
    DrawAmountBoxes(ctx, QStringLiteral("5.00"), 1000, 100, QStringLiteral("€"), QStringLiteral("黑体"), 10,
                    40);
    ASSERT_EQ(items().size(), 4u);
    EXPECT_EQ(items()[3].text, QStringLiteral("€"));
    EXPECT_EQ(items()[3].fontName, QStringLiteral("新宋体"));
    const int w5 = widthAt(QStringLiteral("5"), 10);
    const int w9 = widthAt(QStringLiteral("9"), 10);
    EXPECT_EQ(items()[3].x, 1000 - 80 + w5 - w9 - 40);
}

TEST_F(TextDrawing, AmountInOnePieceAfterTheSymbol) {
    // A split of 0 means no cells: the symbol goes at the given x and the formatted amount right
    // after its measured width. The amount uses the row font rather than the symbol's.
    DrawAmountBoxes(ctx, QStringLiteral("1,234.50"), 300, 100, QStringLiteral("￥"), QStringLiteral("黑体"),
                    10, 0);
    ASSERT_EQ(items().size(), 2u);
    EXPECT_EQ(items()[0].text, QStringLiteral("￥"));
    EXPECT_EQ(items()[0].x, 300);
    EXPECT_EQ(items()[1].text, QStringLiteral("1,234.50"));
    EXPECT_EQ(items()[1].x, 300 + items()[0].width);
    EXPECT_EQ(items()[1].fontName, QStringLiteral("黑体"));
}

TEST_F(TextDrawing, SpacedCharactersOnePerCell) {
    // Each character, single- or double-byte, takes one cell of 45 from left to right, so the
    // sixth, 中, is at 1610 + 5·45 = 1835.
    DrawSpacedText(ctx, QStringLiteral("12-AB中"), TextBox{1610, 385, 500, QStringLiteral("黑体"), 10, true},
                   45);
    ASSERT_EQ(items().size(), 6u);
    const QStringList chars = {"1", "2", "-", "A", "B", QStringLiteral("中")};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(items()[std::size_t(i)].text, chars[i]);
        EXPECT_EQ(items()[std::size_t(i)].x, 1610 + 45 * i);
        EXPECT_EQ(items()[std::size_t(i)].y, 385);
    }
}

TEST_F(TextDrawing, RightAlignedCells) {
    // Capital cells run right to left: the last character 叁 takes 900 and each earlier one a cell
    // of 50 further left. So ※ lands at 900 − 3·50 = 750.
    DrawCapitalDigitBoxes(ctx, QStringLiteral("※壹贰叁"), 900, 50, QStringLiteral("宋体"), 10, 50);
    ASSERT_EQ(items().size(), 4u);
    EXPECT_EQ(items()[0].text, QStringLiteral("叁"));
    EXPECT_EQ(items()[0].x, 900);
    EXPECT_EQ(items()[3].text, QStringLiteral("※"));
    EXPECT_EQ(items()[3].x, 750);
}

TEST_F(TextDrawing, WholeOffsetsMoveEveryItem) {
    // Whole offsets are added before drawing: 100 − 30 = 70 and 100 + 25 = 125. Paper text stays
    // black.
    ctx.offsetX = -30;
    ctx.offsetY = 25;
    DrawTextAt(ctx, QStringLiteral("X"), 100, 100, QStringLiteral("黑体"), 10);
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].x, 70);
    EXPECT_EQ(items()[0].y, 125);
    EXPECT_EQ(items()[0].color, QColor(Qt::black));
}

// A large 字号 once took a step per size (5,000: half a minute); the size is now found by
// halving and gives the same answer as walking down.
TEST_F(TextDrawing, ShrinkFromALargeSizeFindsTheLargestThatFits) {
    // For each size whose width defines the box, starting from 500 must find a size that fits
    // while one size larger does not. found may be above fitting when a larger size measures no
    // wider, hence the GE check.
    for (const int fitting : {8, 40, 333}) {
        const int width = widthAt(kName, fitting);
        const int found = ShrinkFontToFit(ctx, kName, width, 500, QStringLiteral("黑体"));
        EXPECT_GE(found, fitting);
        EXPECT_LE(widthAt(kName, found), width);
        EXPECT_GT(widthAt(kName, found + 1), width);
    }
}
