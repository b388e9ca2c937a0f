/*
 * Measures and draws text items on the context's shared canvas, with lengths in 0.1 mm converted
 * to pixels through the context. The canvas keeps the last font and pen position, so routines set
 * their font through useFont right before measuring or drawing, and the cell routines read the pen
 * back after a character to place the next. Fitted text builds on the measuring routines: as is,
 * shrunk by halving, else clipped or wrapped.
 */
#include "templates/TextDrawing.h"

#include "platform/Gbk.h"
#include "platform/Money.h"

#include <QList>
#include <cmath>

namespace hj::templates {

namespace Money = hj::platform::Money;
using hj::platform::print::Canvas;

namespace {

int effectiveSize(const PrintContext& ctx, int size) {
    return size < 1 ? ctx.minFontSize() : size;
}

// Sets font and colour on the shared canvas and returns it, so widths and heights measured next
// belong to this font.
Canvas& useFont(PrintContext& ctx, const QString& font, int size) {
    Canvas& c = *ctx.canvas;
    c.setFont(font, effectiveSize(ctx, size));
    c.setTextColor(ctx.color);
    return c;
}

// The characters of a text (surrogate pairs kept together).
QList<QString> charsOf(const QString& text) {
    QList<QString> chars;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            chars.append(text.mid(i, 2));
            ++i;
        } else {
            chars.append(QString(text[i]));
        }
    }
    return chars;
}

bool isDoubleByte(const QString& ch) {
    return !ch.isEmpty() && hj::platform::Gbk::byteLength(ch[0]) == 2;
}

} // namespace

QString SymbolFont(const QString& symbol, const QString& itemFont) {
    if (symbol.startsWith(u'€')) {
        return QStringLiteral("新宋体");
    }
    if (symbol.startsWith(QChar(0xFFE5))) {
        return QStringLiteral("华文细黑");
    }
    return itemFont;
}

bool TextFitsWidth(PrintContext& ctx, const QString& text, int width, int size, const QString& font) {
    Canvas& c = useFont(ctx, font, size);
    return c.textWidth(text) <= MmToPixelX(ctx, width);
}

int ShrinkFontToFit(PrintContext& ctx, const QString& text, int width, int size, const QString& font) {
    // The largest size from the minimum up to the item's that fits, found by halving: a
    // step per size made a large 字号 cost minutes.
    const int from = effectiveSize(ctx, size);
    // A positive size below the minimum gives 0 straight away, as does a text too wide even at the
    // minimum.
    const int least = ctx.minFontSize();
    if (from < least || !TextFitsWidth(ctx, text, width, least, font)) {
        return 0;
    }
    if (TextFitsWidth(ctx, text, width, from, font)) {
        return from;
    }
    int fits = least;
    int tooBig = from;
    // `fits` always fits and `tooBig` never does; the loop stops when they are adjacent, so a
    // range of 8 to 20 needs about four measurements instead of twelve.
    while (tooBig - fits > 1) {
        const int mid = fits + (tooBig - fits) / 2;
        (TextFitsWidth(ctx, text, width, mid, font) ? fits : tooBig) = mid;
    }
    return fits;
}

// Each step measures the whole prefix through the next character; an empty text, or a first
// character already too wide, gives 0.
int CharsThatFit(PrintContext& ctx, const QString& text, int width, int size, const QString& font) {
    Canvas& c = useFont(ctx, font, size);
    const int limit = MmToPixelX(ctx, width);
    int units = 0;
    for (const QString& ch : charsOf(text)) {
        if (c.textWidth(text.left(units + ch.size())) > limit) {
            return units;
        }
        units += int(ch.size());
    }
    return units;
}

void DrawTextAt(PrintContext& ctx, const QString& text, int x, int y, const QString& font, int size) {
    if (text.isEmpty()) {
        return;
    }
    Canvas& c = useFont(ctx, font, size);
    c.textOut(ItemPixelX(ctx, x), ItemPixelY(ctx, y), text);
}

namespace {

// The box clipped and wrapped text go in: from the item's position, `width` wide and
// `lines` lines of the text high.
QRect textBox(PrintContext& ctx, Canvas& c, const QString& text, int x, int y, int width, int lines) {
    // The height is `lines` times this text's height in the canvas's current font, so the font
    // must be set first, as both callers do.
    return QRect(ItemPixelX(ctx, x), ItemPixelY(ctx, y), MmToPixelX(ctx, width), lines * c.textHeight(text));
}

} // namespace

void DrawTextClipped(PrintContext& ctx, const QString& text, int x, int y, const QString& font, int size,
                     int width) {
    if (text.isEmpty()) {
        return;
    }
    Canvas& c = useFont(ctx, font, size);
    const QRect box = textBox(ctx, c, text, x, y, width, 1);
    c.textRect(box, box.left(), box.top(), text);
}

void DrawTextWrapped(PrintContext& ctx, const QString& text, int x, int y, const QString& font, int size,
                     int width) {
    if (text.isEmpty()) {
        return;
    }
    Canvas& c = useFont(ctx, font, size);
    c.drawWrapped(textBox(ctx, c, text, x, y, width, 5), text);
}

namespace {

template <typename Overflow>
void drawFitted(PrintContext& ctx, const QString& text, const TextBox& b, Overflow overflow) {
    if (text.isEmpty()) {
        return;
    }
    // Fits at the item size: drawn as is; no auto-shrink: overflow form at the item size; else the
    // largest fitting size, or the overflow form at the minimum.
    if (TextFitsWidth(ctx, text, b.width, b.size, b.font)) {
        DrawTextAt(ctx, text, b.x, b.y, b.font, b.size);
    } else if (!b.autoShrink) {
        overflow(b.size);
    } else {
        const int s = ShrinkFontToFit(ctx, text, b.width, b.size, b.font);
        if (s >= 1) {
            DrawTextAt(ctx, text, b.x, b.y, b.font, s);
        } else {
            overflow(ctx.minFontSize());
        }
    }
}

} // namespace

void DrawFittedText(PrintContext& ctx, const QString& text, const TextBox& b) {
    drawFitted(ctx, text, b, [&](int size) { DrawTextClipped(ctx, text, b.x, b.y, b.font, size, b.width); });
}

void DrawFittedTextWrap(PrintContext& ctx, const QString& text, const TextBox& b) {
    drawFitted(ctx, text, b, [&](int size) { DrawTextWrapped(ctx, text, b.x, b.y, b.font, size, b.width); });
}

void DrawTextTwoBoxes(PrintContext& ctx, const QString& text, const TextBox& box1, const TextBox& box2,
                      int mode) {
    // Unlike the other routines, a text of only spaces draws nothing here.
    if (text.trimmed().isEmpty()) {
        return;
    }
    if (TextFitsWidth(ctx, text, box1.width, box1.size, box1.font)) {
        DrawTextAt(ctx, text, box1.x, box1.y, box1.font, box1.size);
        return;
    }
    // `n` counts the UTF-16 units box 1 takes; the rest for box 2 starts right after them.
    int n = 0;
    if (box1.autoShrink) {
        const int s = ShrinkFontToFit(ctx, text, box1.width, box1.size, box1.font);
        if (s >= 1) {
            DrawTextAt(ctx, text, box1.x, box1.y, box1.font, s);
            return;
        }
        // Even the minimum size cannot hold the whole text, so box 1 gets its longest prefix at
        // the minimum size.
        n = CharsThatFit(ctx, text, box1.width, ctx.minFontSize(), box1.font);
        DrawTextAt(ctx, text.left(n), box1.x, box1.y, box1.font, ctx.minFontSize());
    } else {
        n = CharsThatFit(ctx, text, box1.width, box1.size, box1.font);
        DrawTextAt(ctx, text.left(n), box1.x, box1.y, box1.font, box1.size);
    }
    const QString rest = text.mid(n);
    if (mode == 0) {
        DrawFittedTextWrap(ctx, rest, box2);
    } else if (mode == 2) {
        DrawFittedText(ctx, rest, box2);
    }
}

void DrawSpacedText(PrintContext& ctx, const QString& text, const TextBox& box, int pitch) {
    if (text.isEmpty()) {
        return;
    }
    if (pitch < 1) {
        DrawFittedTextWrap(ctx, text, box);
        return;
    }
    // Characters, not bytes: a double-byte character stays whole in its cell.
    const QList<QString> chars = charsOf(text);
    Canvas& c = useFont(ctx, box.font, box.size);
    // The first character goes at the item position; the pen after it, less its width, gives its
    // left edge, turned back into 0.1 mm as x0.
    c.textOut(ItemPixelX(ctx, box.x), ItemPixelY(ctx, box.y), chars[0]);
    const int x0 = PixelToMmX(ctx, c.penX() - c.textWidth(chars[0]));
    const int py = c.penY();
    for (qsizetype i = 1; i < chars.size(); ++i) {
        // x0 comes from an absolute pen position, so cells use MmToPixelX; x0 100, pitch 45 gives
        // 100, 145, 190. The 64-bit product avoids int overflow.
        c.textOut(MmToPixelX(ctx, qint64(x0) + qint64(i) * pitch), py, chars[i]);
    }
}

void DrawCapitalDigitBoxes(PrintContext& ctx, const QString& text, int x, int y, const QString& font,
                           int size, int pitch) {
    if (text.isEmpty()) {
        return;
    }
    const QList<QString> chars = charsOf(text);
    const qsizetype n = chars.size();
    Canvas& c = useFont(ctx, font, size);
    // The last character, drawn first at x, fixes the right cell; character k goes (n-1-k) pitches
    // left, so in "123" the 1 is two pitches left.
    c.textOut(ItemPixelX(ctx, x), ItemPixelY(ctx, y), chars[n - 1]);
    const int x0 = PixelToMmX(ctx, c.penX() - c.textWidth(chars[n - 1]));
    const int py = c.penY();
    for (qsizetype k = n - 2; k >= 0; --k) {
        c.textOut(MmToPixelX(ctx, qint64(x0) - qint64(n - 1 - k) * pitch), py, chars[k]);
    }
}

QString AmountToCentDigits(const QString& amountText) {
    const std::optional<qint64> fen = Money::parseFen(amountText, Money::Sign::AllowNegative);
    if (!fen || *fen == 0) {
        return {};
    }
    return QString::number(*fen);
}

void DrawAmountBoxes(PrintContext& ctx, const QString& amountText, int x, int y, const QString& symbol,
                     const QString& font, int size, int pitch) {
    if (amountText.isEmpty()) {
        return;
    }
    const QString symbolFont = SymbolFont(symbol, font);
    if (pitch < 1) {
        if (symbol.isEmpty()) {
            DrawTextAt(ctx, amountText, x, y, font, size);
            return;
        }
        // Without a pitch the amount continues at the pen position where the symbol ended, in the
        // item font.
        DrawTextAt(ctx, symbol, x, y, symbolFont, size);
        Canvas& c = useFont(ctx, font, size);
        c.textOut(c.penX(), c.penY(), amountText);
        return;
    }
    const QString digits = AmountToCentDigits(amountText);
    if (digits.isEmpty()) {
        return;
    }
    DrawCapitalDigitBoxes(ctx, digits, x, y, font, size, pitch);
    if (symbol.isEmpty()) {
        return;
    }
    // The symbol walks left from the first digit one cell at a time; "9" stands for that
    // digit. A double-byte symbol before a single-byte one is pulled left by half the
    // cell's free space so it sits centred in its cell, and the other way round.
    Canvas& c = *ctx.canvas;
    useFont(ctx, font, size);
    // The first digit is drawn last, so the pen stands after it; pen x less the width of "9" in
    // the item font is taken as its left edge.
    const int w9 = c.textWidth(QStringLiteral("9"));
    useFont(ctx, symbolFont, size);
    const int w8 = c.textWidth(QStringLiteral("8"));
    const int p = MmToPixelX(ctx, pitch);
    // Half the room beside an "8" of the symbol font: a 40 px cell and a 10 px "8" give 15 px.
    const int half = int(std::nearbyint((p - w8) / 2.0));
    // The appended "9" is only the last symbol character's neighbour and is never drawn; the walk
    // starts at that last character.
    const QList<QString> seq = charsOf(symbol + QStringLiteral("9"));
    int before = w9;
    for (qsizetype i = seq.size() - 2; i >= 0; --i) {
        const bool dbl = isDoubleByte(seq[i]);
        const bool nextDbl = isDoubleByte(seq[i + 1]);
        const int correction = dbl && !nextDbl ? half : (!dbl && nextDbl ? -half : 0);
        // Each character goes one cell left of the left edge of the one drawn before, measured in
        // the symbol font still set.
        c.textOut(c.penX() - before - correction - p, c.penY(), seq[i]);
        before = c.textWidth(seq[i]);
    }
}

} // namespace hj::templates
