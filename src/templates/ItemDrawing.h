#pragma once

#include "templates/LayoutTable.h"
#include "templates/PrintContext.h"

#include <QString>

namespace hj::templates {

// Drawing one layout item: the routines read the item's row of the layout table (position,
// width, pitch, font, size, auto-shrink), add the context's whole offsets and draw through
// the text routines. Layouts find the row (LayoutTable::findRow) and test isPrinted()
// first; a row of 0 reads the defaults below.

// An item at 距左端 or 距上端 of this or more lies off every form: that is how a template
// keeps an item from printing while it stays listed.
constexpr int kParkedPosition = 9900;

// "Left" (距左端), "Top" (距上端), "Split" (间距) or "Width" (宽度), without regard to
// case; 0 for any other name, a missing row or a cell that is no integer.
int GetItemValue(const LayoutTable& table, const QString& name, int row);
// 字号; 10 for a missing row, 0 for a bad cell (which draws at the minimum size).
int GetItemFontSize(const LayoutTable& table, int row);
// 字体 when the system has a font of that name (FontTable), else 黑体.
QString GetItemFontName(const LayoutTable& table, int row);
// False only when 自动缩小 is exactly "否".
bool GetItemAutoShrink(const LayoutTable& table, int row);

// Box text that wraps, in the row's width.
void PrintTextItem(PrintContext& ctx, const LayoutTable& table, const QString& text, int row);
// One character per cell at the row's pitch, box text that wraps when the pitch is 0.
void PrintSpacedItem(PrintContext& ctx, const LayoutTable& table, const QString& text, int row);
// Text in the first row's box, what does not fit continued (wrapping, auto-shrink on) in
// the second row's box (e.g. 存根收款人 and 存根收款人换行).
void PrintTwoRowItem(PrintContext& ctx, const LayoutTable& table, const QString& text, int firstRow,
                     int secondRow);

struct DateItemFlags {
    bool capitals = false; // in capitals (month-zero flag from 日期大写加零)
    bool separate = false; // year, month and day placed apart, each only when its flag is set
    bool year = true;
    bool month = true;
    bool day = true;
};
// A "yyyy-mm-dd" date: year at the item position, month and day after it one pitch apart.
// A date that cannot be written fails the context.
void PrintDateItem(PrintContext& ctx, const LayoutTable& table, const QString& date, int row,
                   const DateItemFlags& flags);

// An amount (figures with optional ","): nothing unless above 0. In figures: digit cells
// at the row's pitch with the currency symbol (one piece when the pitch is 0). In
// capitals: capital digits in cells when the pitch is 1 or more (the row's width is the
// number of trailing digits left out), else currency name + capitals as box text (美元 and
// the dollar wording for 美元美分). An amount text that is no amount fails the context, and
// so does one in cells with more digits than the forms' eleven cells (亿 … 分) hold: the
// message names the largest amount, 999,999,999.99.
void PrintAmountItem(PrintContext& ctx, const LayoutTable& table, const QString& amount, int row,
                     bool capitals);
// A stub amount in figures with separators, the currency symbol in front when asked.
void PrintStubAmountItem(PrintContext& ctx, const LayoutTable& table, const QString& amount, int row,
                         bool withSymbol);

// A line between two item positions (0.1 mm), pen 2 pixels wide in black.
void DrawLine(PrintContext& ctx, int x1, int y1, int x2, int y2);
// Two parallel lines rising to the right, `distance` apart.
void DrawDoubleSlash(PrintContext& ctx, int x, int y, int length, int distance);
// The double slash of the row: length = width, distance = pitch.
void PrintDoubleSlashItem(PrintContext& ctx, const LayoutTable& table, int row);

} // namespace hj::templates
