#pragma once

#include "templates/PrintContext.h"

#include <QString>

namespace hj::templates {

// Text on the drawing target: at a point, in a box (as is, shrunk, clipped or wrapped),
// over two boxes, one character per cell, and amounts in digit cells. Lengths are 0.1 mm
// from the form's edges (whole offsets added by the context); sizes are points. Every
// routine sets the font it is given, in the context's colour; a size below 1 means the
// minimum size (自动缩小时最小字号). Empty texts draw nothing.

// One box of a text item.
struct TextBox {
    int x = 0;
    int y = 0;
    int width = 0;
    QString font;
    int size = 0;
    bool autoShrink = true;
};

bool TextFitsWidth(PrintContext& ctx, const QString& text, int width, int size, const QString& font);
// The largest size from `size` down to the minimum at which the text fits; 0 when none
// does or when the size is already below the minimum.
int ShrinkFontToFit(PrintContext& ctx, const QString& text, int width, int size, const QString& font);
// How many leading characters (UTF-16 units, never splitting a pair) fit the width.
int CharsThatFit(PrintContext& ctx, const QString& text, int width, int size, const QString& font);

void DrawTextAt(PrintContext& ctx, const QString& text, int x, int y, const QString& font, int size);
// One line cut at the box's right edge (the box one text height high).
void DrawTextClipped(PrintContext& ctx, const QString& text, int x, int y, const QString& font, int size,
                     int width);
// Word-wrapped in a box five text heights high; only whole lines.
void DrawTextWrapped(PrintContext& ctx, const QString& text, int x, int y, const QString& font, int size,
                     int width);

// One-line box text: as is when it fits, else shrunk (with auto-shrink) down to the
// minimum size, else clipped.
void DrawFittedText(PrintContext& ctx, const QString& text, const TextBox& box);
// The same, wrapping where the one-line form would clip.
void DrawFittedTextWrap(PrintContext& ctx, const QString& text, const TextBox& box);
// Text that overflows box 1 continues in box 2: mode 0 wraps there, mode 2 is one-line box
// text, any other mode drops the rest.
void DrawTextTwoBoxes(PrintContext& ctx, const QString& text, const TextBox& box1, const TextBox& box2,
                      int mode);
// One character per cell at the pitch (0.1 mm); below 1 the text is box text that wraps.
void DrawSpacedText(PrintContext& ctx, const QString& text, const TextBox& box, int pitch);
// Right-aligned cells: the last character at x, each earlier one a pitch further left.
void DrawCapitalDigitBoxes(PrintContext& ctx, const QString& text, int x, int y, const QString& font,
                           int size, int pitch);
// The amount's digits down to the fen without leading zeros ("1,234.50" → 123450);
// empty for zero or for text that is no amount.
QString AmountToCentDigits(const QString& amountText);
// An amount in figures ("1,234.50"): in one piece after the symbol when the pitch is
// below 1, else one digit per cell from the right with the symbol one cell left of the
// first digit.
void DrawAmountBoxes(PrintContext& ctx, const QString& amountText, int x, int y, const QString& symbol,
                     const QString& font, int size, int pitch);

// The font a currency symbol prints in: 新宋体 for "€", 华文细黑 for "￥", else `itemFont`.
QString SymbolFont(const QString& symbol, const QString& itemFont);

} // namespace hj::templates
