/*
 * Draws the value of one layout row onto the print canvas. Each Print…Item reads position, width,
 * pitch, font and shrink flag from its LayoutTable row and converts them through the pixel
 * helpers. It then hands off to the TextDrawing routines, while a scoped ItemSource tags the
 * drawing with the row's name. Amount items draw nothing for blank, zero or negative amounts and
 * fail the context for invalid ones. They then pick figures, capital digits in cells or capital
 * wording by the capitals flag and the row's pitch.
 */
#include "templates/ItemDrawing.h"

#include "platform/Money.h"
#include "platform/print/FontTable.h"
#include "templates/Capitals.h"
#include "templates/TextDrawing.h"

#include <QStringList>

namespace hj::templates {

namespace Money = hj::platform::Money;
using hj::platform::print::Canvas;
using hj::platform::print::FontTable;

namespace {

// Everything drawn while it lives belongs to the row's item, so a recording can name the
// items it finds off the paper. A row placed at 9900 or beyond is parked off the form on
// purpose and is not named.
class ItemSource {
public:
    // Rows whose left or top is at kParkedPosition or more get an empty source.
    ItemSource(PrintContext& ctx, const LayoutTable& t, int row) : m_canvas(*ctx.canvas) {
        const bool parked = t.left(row) >= kParkedPosition || t.top(row) >= kParkedPosition;
        m_canvas.setSource(parked ? QString() : t.cell(row, LayoutColumn::Name));
    }
    // The destructor clears the source, so each item function declares one as a local before
    // drawing, and nothing drawn after it returns carries a name. Copies are deleted because a
    // copy's destructor would clear the source early.
    ~ItemSource() { m_canvas.setSource(QString()); }
    ItemSource(const ItemSource&) = delete;
    ItemSource& operator=(const ItemSource&) = delete;

private:
    Canvas& m_canvas;
};

// The font name goes through GetItemFontName, so an unknown font in the table becomes FontTable's
// fallback.
TextBox boxOf(const LayoutTable& t, int row) {
    return TextBox{t.left(row),
                   t.top(row),
                   t.width(row),
                   GetItemFontName(t, row),
                   GetItemFontSize(t, row),
                   GetItemAutoShrink(t, row)};
}

// The cells of an amount on the bank forms: 亿 千 百 十 万 千 百 十 元 角 分.
constexpr int kAmountCells = 11;

// An amount drawn digit by digit into the form's cells must have a cell for every digit;
// a larger one would spill past the 亿 cell onto the form's printing.
bool fitsAmountCells(PrintContext& ctx, qint64 fen) {
    // Counts the digits of the fen value. Eleven digits fill 亿 to 分, so the message reports 10^11
    // − 1 fen, 999999999.99 yuan.
    if (QString::number(fen).size() <= kAmountCells) {
        return true;
    }
    qint64 largest = 1;
    for (int i = 0; i < kAmountCells; ++i) {
        largest *= 10;
    }
    ctx.fail(QStringLiteral("金额太大，模版的金额格子放不下：这个模版最多能打印 %1 元。")
                 .arg(Money::formatFen(largest - 1)));
    return false;
}

// The amount of an amount item: nullopt (after failing the context) for text that is no
// amount; 0 for blank text.
std::optional<qint64> itemAmount(PrintContext& ctx, const QString& amount) {
    // Blank gives 0, which callers treat like a non-positive amount: nothing is drawn and the
    // context does not fail.
    if (amount.trimmed().isEmpty()) {
        return 0;
    }
    const std::optional<qint64> fen = Money::parseFen(amount, Money::Sign::AllowNegative);
    if (!fen) {
        ctx.fail(invalidAmountMessage());
    }
    return fen;
}

} // namespace

// Names match without case. "Split" reads the row's pitch, and any other name gives 0.
int GetItemValue(const LayoutTable& table, const QString& name, int row) {
    if (name.compare(QLatin1String("Left"), Qt::CaseInsensitive) == 0) {
        return table.left(row);
    }
    if (name.compare(QLatin1String("Top"), Qt::CaseInsensitive) == 0) {
        return table.top(row);
    }
    if (name.compare(QLatin1String("Split"), Qt::CaseInsensitive) == 0) {
        return table.pitch(row);
    }
    if (name.compare(QLatin1String("Width"), Qt::CaseInsensitive) == 0) {
        return table.width(row);
    }
    return 0;
}

int GetItemFontSize(const LayoutTable& table, int row) {
    return table.fontSize(row);
}

QString GetItemFontName(const LayoutTable& table, int row) {
    const QString name = table.fontName(row);
    return FontTable::isKnown(name) ? name : FontTable::fallbackName();
}

bool GetItemAutoShrink(const LayoutTable& table, int row) {
    return table.autoShrink(row);
}

void PrintTextItem(PrintContext& ctx, const LayoutTable& table, const QString& text, int row) {
    const ItemSource source(ctx, table, row);
    DrawFittedTextWrap(ctx, text, boxOf(table, row));
}

void PrintSpacedItem(PrintContext& ctx, const LayoutTable& table, const QString& text, int row) {
    const ItemSource source(ctx, table, row);
    DrawSpacedText(ctx, text, boxOf(table, row), table.pitch(row));
}

void PrintTwoRowItem(PrintContext& ctx, const LayoutTable& table, const QString& text, int firstRow,
                     int secondRow) {
    const ItemSource source(ctx, table, firstRow);
    TextBox second = boxOf(table, secondRow);
    // The second box always shrinks to fit, whatever its row says, while both boxes are tagged
    // with the first row's name.
    second.autoShrink = true;
    DrawTextTwoBoxes(ctx, text, boxOf(table, firstRow), second, 0);
}

void PrintDateItem(PrintContext& ctx, const LayoutTable& table, const QString& date, int row,
                   const DateItemFlags& flags) {
    // A blank date draws nothing and does not fail the context.
    if (date.trimmed().isEmpty()) {
        return;
    }
    const ItemSource source(ctx, table, row);
    const QString text = flags.capitals ? DateToCapitals(date, ctx.software.dateZero, false) : date.trimmed();
    const QStringList parts = text.split(u'-');
    // DateToCapitals returns empty for a bad date, so the capital and figure paths fail here with
    // the same message.
    if (text.isEmpty() || parts.size() != 3) {
        ctx.fail(invalidDateMessage());
        return;
    }
    const TextBox b = boxOf(table, row);
    Canvas& c = *ctx.canvas;
    c.setFont(b.font, b.size < 1 ? ctx.minFontSize() : b.size);
    c.setTextColor(ctx.color);
    const int pitch = MmToPixelX(ctx, table.pitch(row));
    const QString& month = parts[1];
    int extra = 0;
    // Short months are padded so the day lands as if the month had its longest form. A capital 叁
    // adds the width of 日日, 零叁 one 日, and a figure 3 the width of 1.
    if (month.size() == 1) {
        extra = c.textWidth(flags.capitals ? QStringLiteral("日日") : QStringLiteral("1"));
    } else if (flags.capitals && month.size() == 2) {
        extra = c.textWidth(QStringLiteral("日"));
    }
    const int yearX = ItemPixelX(ctx, b.x);
    const int y = ItemPixelY(ctx, b.y);
    // Positions come from the widths of all three parts whether or not each is drawn, so switching
    // a part off leaves the others in place.
    if (flags.separate) {
        const int monthX = yearX + c.textWidth(parts[0]) + pitch;
        const int dayX = monthX + c.textWidth(month) + extra + pitch;
        if (flags.year) {
            c.textOut(yearX, y, parts[0]);
        }
        if (flags.month) {
            c.textOut(monthX, y, month);
        }
        if (flags.day) {
            c.textOut(dayX, y, parts[2]);
        }
        return;
    }
    // Run on: each later part starts pitch (plus the month's padding) to the right of the pen
    // position the previous textOut left.
    c.textOut(yearX, y, parts[0]);
    c.textOut(c.penX() + pitch, y, month);
    c.textOut(c.penX() + pitch + extra, y, parts[2]);
}

void PrintAmountItem(PrintContext& ctx, const LayoutTable& table, const QString& amount, int row,
                     bool capitals) {
    const std::optional<qint64> fen = itemAmount(ctx, amount);
    if (!fen || *fen <= 0) {
        return;
    }
    const ItemSource source(ctx, table, row);
    const QString figures = Money::formatFen(*fen);
    const TextBox b = boxOf(table, row);
    const int pitch = table.pitch(row);
    // The cell check applies only with a pitch of 1 or more. Below that, capitals are written as
    // wrapped text.
    if (pitch >= 1 && !fitsAmountCells(ctx, *fen)) {
        return;
    }
    if (!capitals) {
        DrawAmountBoxes(ctx, figures, b.x, b.y, ctx.currencySymbol, b.font, b.size, pitch);
        return;
    }
    if (pitch >= 1) {
        // The row's width field is passed as leaveOut, the count of trailing digits left undrawn;
        // 2 stops at 元.
        DrawCapitalDigitBoxes(ctx, AmountBoxDigits(figures, b.width), b.x, b.y, b.font, b.size, pitch);
        return;
    }
    QString caps;
    QString error;
    if (!AmountToCapitals(*fen, caps, &error)) {
        ctx.fail(error);
        return;
    }
    if (ctx.software.amountStyle != 0) {
        caps = CapitalsAddYuanZero(caps);
    }
    // Only the currency name 美元美分 switches to dollar wording. Any other name is written as is
    // before the capitals.
    const QString text = ctx.currencyName == QStringLiteral("美元美分")
                             ? QStringLiteral("美元") + CapitalsToDollars(caps)
                             : ctx.currencyName + caps;
    TextBox box = b;
    box.autoShrink = true;
    DrawFittedTextWrap(ctx, text, box);
}

void PrintStubAmountItem(PrintContext& ctx, const LayoutTable& table, const QString& amount, int row,
                         bool withSymbol) {
    const std::optional<qint64> fen = itemAmount(ctx, amount);
    if (!fen || *fen <= 0) {
        return;
    }
    const ItemSource source(ctx, table, row);
    const QString figures = Money::formatFen(*fen);
    TextBox b = boxOf(table, row);
    b.autoShrink = true;
    const QString& symbol = ctx.currencySymbol;
    if (!withSymbol || symbol.isEmpty()) {
        DrawFittedTextWrap(ctx, figures, b);
        return;
    }
    const QString symbolFont = SymbolFont(symbol, b.font);
    // Both sizes are fitted on symbol plus figures, each in its own font. The figures start after
    // the symbol's width, measured on the canvas right after drawing it.
    const int s1 = ShrinkFontToFit(ctx, symbol + figures, b.width, b.size, symbolFont);
    DrawTextAt(ctx, symbol, b.x, b.y, symbolFont, s1);
    const int w = PixelToMmX(ctx, ctx.canvas->textWidth(symbol));
    const int s2 = ShrinkFontToFit(ctx, symbol + figures, b.width, b.size, b.font);
    DrawFittedTextWrap(ctx, figures, TextBox{b.x + w, b.y, b.width - w, b.font, s2, true});
}

void DrawLine(PrintContext& ctx, int x1, int y1, int x2, int y2) {
    Canvas& c = *ctx.canvas;
    // The pen is saved and restored, so the 2-wide black line leaves later drawing unchanged.
    const int oldWidth = c.penWidth();
    const QColor oldColor = c.penColor();
    c.setPenWidth(2);
    c.setPenColor(Qt::black);
    c.moveTo(ItemPixelX(ctx, x1), ItemPixelY(ctx, y1));
    c.lineTo(ItemPixelX(ctx, x2), ItemPixelY(ctx, y2));
    c.setPenWidth(oldWidth);
    c.setPenColor(oldColor);
}

void DrawDoubleSlash(PrintContext& ctx, int x, int y, int length, int distance) {
    // Two parallel diagonals from lower left to upper right, the second shortened by distance.
    // Length 100 and distance 20 give (x, y+100)–(x+100, y) and (x, y+80)–(x+80, y).
    DrawLine(ctx, x, y + length, x + length, y);
    DrawLine(ctx, x, y + length - distance, x + length - distance, y);
}

void PrintDoubleSlashItem(PrintContext& ctx, const LayoutTable& table, int row) {
    const ItemSource source(ctx, table, row);
    // The row's width is the slash length and its pitch the distance between the slashes.
    DrawDoubleSlash(ctx, table.left(row), table.top(row), table.width(row), table.pitch(row));
}

} // namespace hj::templates
