/*
 * Checks the print canvases against fixed numbers at 254 dpi, where one pixel is 0.1 mm. It covers
 * how the font table maps template face names onto installed families, text metrics and pen
 * movement, line wrapping and clipping. It also checks that a RecordingCanvas replayed onto a
 * QPainter gives the same pixels as a PainterCanvas drawing directly. The replay test runs one
 * draw sequence through the Canvas interface, so both implementations must accept the same calls
 * in the same order.
 */
#include "platform/print/FontTable.h"
#include "platform/print/PainterCanvas.h"
#include "platform/print/RecordingCanvas.h"
#include "support/PdfCheck.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace hj::platform::print;

TEST(FontTable, TemplateFontsResolveToNotoCjk) {
    const struct {
        const char* name;
        const char* family;
    } cases[] = {
        {"黑体", "Noto Sans CJK SC"},
        {"华文细黑", "Noto Sans CJK SC"},
        {"宋体", "Noto Serif CJK SC"},
        {"新宋体", "Noto Serif CJK SC"},
        {"楷体", "Noto Serif CJK SC"},
        {"仿宋", "Noto Serif CJK SC"},
        {"没有这种字体", "Noto Sans CJK SC"}, // unknown: as 黑体
        {"", "Noto Sans CJK SC"},
    };
    // A failing row is labelled with its name. Unknown and empty names fall back to the same
    // family as 黑体.
    for (const auto& c : cases) {
        EXPECT_EQ(FontTable::resolve(QString::fromUtf8(c.name)).family, QString::fromUtf8(c.family))
            << c.name;
    }
    EXPECT_TRUE(FontTable::isKnown(QStringLiteral("黑体")));
    EXPECT_TRUE(FontTable::isKnown(QStringLiteral("新宋体")));
    EXPECT_TRUE(FontTable::isKnown(QStringLiteral("Noto Serif CJK SC"))); // fontconfig knows it
    EXPECT_FALSE(FontTable::isKnown(QStringLiteral("没有这种字体")));
    EXPECT_FALSE(FontTable::isKnown(QString()));
    // The faces really are installed: the table never points at nothing.
    RecordingCanvas c;
    c.setFont(QStringLiteral("宋体"), 10);
    // QFontInfo reports the face actually matched, so this fails when the resolved family is not
    // installed, even if resolve returned the right name.
    EXPECT_EQ(QFontInfo(c.currentFont()).family(), QStringLiteral("Noto Serif CJK SC"));
    c.setFont(QStringLiteral("黑体"), 10);
    EXPECT_EQ(QFontInfo(c.currentFont()).family(), QStringLiteral("Noto Sans CJK SC"));
}

TEST(Canvas, MeasuresLikeThePrinterAndAdvancesThePen) {
    RecordingCanvas c(254, 254);
    c.setFont(QStringLiteral("黑体"), 10);
    EXPECT_EQ(c.textHeight(), 35); // 10 pt at 254 dpi: a 35-pixel em, one em per line
    EXPECT_EQ(c.textWidth(QStringLiteral("中文")), 70);
    c.textOut(100, 200, QStringLiteral("中文"));
    // Each glyph is one 35-pixel em, so the pen moves 70 from x = 100, while y stays on the given
    // line.
    EXPECT_EQ(c.penX(), 170);
    EXPECT_EQ(c.penY(), 200);
    ASSERT_EQ(c.items().size(), 1u);
    const DrawnItem& it = c.items()[0];
    EXPECT_EQ(it.ascent, 30); // the baseline 220/256 em below the top
    EXPECT_EQ(it.family, QStringLiteral("Noto Sans CJK SC"));
    c.setFont(QStringLiteral("黑体"), 0);
    // A size of 0 is raised to 1 rather than kept as a zero-size font.
    EXPECT_EQ(c.fontSize(), 1);
    c.setFont(QStringLiteral("黑体"), 20);
    // 20 pt is 20 / 72 × 254 ≈ 70.56 pixels, which becomes 71, and 10 pt at 35.28 gives 35, so
    // heights are rounded, not truncated.
    EXPECT_EQ(c.textHeight(), 71);
    // An empty text draws nothing and leaves the pen at x.
    c.textOut(5, 6, QString());
    EXPECT_EQ(c.items().size(), 1u);
    EXPECT_EQ(c.penX(), 5);
}

TEST(Canvas, WrappedTextKeepsWholeLinesInTheBox) {
    RecordingCanvas c(254, 254);
    c.setFont(QStringLiteral("宋体"), 10);
    const QString text = QStringLiteral("一二三四五六七八九十").repeated(3);
    // Room for three and a half lines: three are drawn.
    const int lines = c.drawWrapped(QRect(0, 0, 5 * 35 + 2, 35 * 7 / 2), text);
    EXPECT_EQ(lines, 3);
    ASSERT_EQ(c.items().size(), 3u);
    // The text repeats every ten characters, so the third line holds characters 11 to 15 and
    // starts two line heights down.
    EXPECT_EQ(c.items()[2].text, QStringLiteral("一二三四五"));
    EXPECT_EQ(c.items()[2].y, 70);
}

TEST(PainterCanvas, ClippedTextStaysInItsBox) {
    QImage image(800, 200, QImage::Format_Grayscale8);
    image.fill(255);
    {
        QPainter p(&image);
        PainterCanvas c(p, 254, 254);
        c.setFont(QStringLiteral("黑体"), 12);
        // 12 pt is about 42 pixels per glyph, so ten glyphs run well past the rect's right edge at
        // 249.
        c.textRect(QRect(100, 50, 150, c.textHeight()), 100, 50, QStringLiteral("一二三四五六七八九十"));
    }
    const QRect ink = hj::test::inkBox(image, image.rect());
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.left(), 100);
    EXPECT_LE(ink.right(), 249);
    EXPECT_GT(ink.right(), 200); // drawn up to the edge
}

TEST(RecordingCanvas, ReplayPaintsExactlyWhatThePainterCanvasPaints) {
    auto draw = [](Canvas& c) {
        c.setFont(QStringLiteral("黑体"), 10);
        c.setTextColor(Qt::blue);
        c.textOut(20, 20, QStringLiteral("收款人 ABC 123"));
        c.setFont(QStringLiteral("宋体"), 14);
        c.textRect(QRect(20, 80, 120, 60), 20, 80, QStringLiteral("壹拾万叁仟零肆拾元伍角陆分"));
        c.drawWrapped(QRect(20, 150, 160, 200), QStringLiteral("北京市海淀区某某科技发展有限公司"));
        c.setPenWidth(2);
        c.moveTo(10, 380);
        c.lineTo(390, 300);
    };
    QImage direct(400, 400, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        QPainter p(&direct);
        PainterCanvas c(p, 254, 254);
        draw(c);
    }
    RecordingCanvas rec(254, 254);
    draw(rec);
    QImage replayed(400, 400, QImage::Format_RGB32);
    replayed.fill(Qt::white);
    {
        QPainter p(&replayed);
        rec.replay(p);
    }
    // The ink check that follows keeps this from passing on two blank images.
    EXPECT_TRUE(direct == replayed);
    EXPECT_FALSE(hj::test::inkBox(direct, direct.rect()).isNull());
}
