#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

namespace hj::platform::print {

// One thing a canvas drew, with everything needed to paint it again: what the recording
// canvas logs and what a print job replays onto the printer.
struct DrawnItem {
    enum class Kind {
        Text,        // textOut: one line at (x, y)
        ClippedText, // textRect: one line at (x, y), cut to clip
        WrappedLine, // one whole line of drawWrapped, cut to clip (the box)
        Line,        // a line from (x, y) to (x2, y2)
    };
    Kind kind = Kind::Text;
    QString text;
    int x = 0; // text: left of the text cell; line: start
    int y = 0; // text: top of the text cell
    int x2 = 0;
    int y2 = 0;
    QString fontName;  // the name the caller set (a template font name)
    QString family;    // the installed family it printed with
    int pointSize = 0; // as set (after the lower bound of 1)
    int pixelSize = 0; // em in device pixels
    int ascent = 0;    // baseline below y, pixels
    int width = 0;     // text: measured width, pixels
    int height = 0;    // text: cell height, pixels
    QColor color;      // text colour, or the pen colour of a line
    int penWidth = 0;  // line: pen width in pixels
    QRect clip;        // ClippedText / WrappedLine: the box; empty otherwise
    QString source;    // what was being drawn (Canvas::setSource), empty when not said

    // One line for logs and test output.
    QString describe() const;
    // The area the item covers: the text cell (cut to its box), or the line's extent.
    QRect bounds() const;
};

// Where layouts draw: a printer page, a preview image or a recording. Coordinates are
// device pixels of the target with (0, 0) at the target's origin; the canvas knows its
// resolution, and font sizes are points converted at that resolution as the printer would.
// All measuring is done here, once, with the real metrics of the resolved font, so a
// recording and the paper page lay text out identically at the same resolution.
//
// Text is placed by the top-left corner of its cell (the cell is as high as textHeight);
// textOut moves the pen past the text, as layouts read it back to chain parts of a date or
// cells of an amount. Not thread-safe; use from the thread that owns the font database.
// A bill font of `family` at `pixelSize` device pixels: no hinting, no kerning and Qt's
// default strategy (not the interface font's), so widths never depend on the device.
QFont billFont(const QString& family, int pixelSize);

class Canvas {
public:
    Canvas(int dpiX, int dpiY);
    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    int dpiX() const { return m_dpiX; }
    int dpiY() const { return m_dpiY; }

    // Template font name (resolved through FontTable) and size in points; sizes below 1
    // become 1 (the smallest a canvas draws).
    void setFont(const QString& name, int pointSize);
    const QString& fontName() const { return m_fontName; }
    int fontSize() const { return m_pointSize; }
    QFont currentFont() const;

    void setTextColor(const QColor& color) { m_textColor = color; }
    QColor textColor() const { return m_textColor; }
    void setPenWidth(int pixels) { m_penWidth = pixels; }
    int penWidth() const { return m_penWidth; }
    void setPenColor(const QColor& color) { m_penColor = color; }
    QColor penColor() const { return m_penColor; }
    // Names what the following items belong to (a layout item), so a recording can tell
    // which item drew where; empty for none.
    void setSource(const QString& source) { m_source = source; }
    const QString& source() const { return m_source; }

    // Pixels of the text in the current font, without kerning (widths add up).
    int textWidth(const QString& text) const;
    // The current font's cell height in pixels (the text does not change it).
    int textHeight(const QString& text = QString()) const;

    int penX() const { return m_penX; }
    int penY() const { return m_penY; }
    void moveTo(int x, int y);

    // Text with its cell's top-left at (x, y); the pen moves to (x + textWidth, y).
    void textOut(int x, int y, const QString& text);
    // Text at (x, y) on one line, cut at the box's edges. The pen does not move.
    void textRect(const QRect& box, int x, int y, const QString& text);
    // Text word-wrapped into the box from its top-left: lines one cell high, only whole
    // lines that fit the box's height, a break allowed at blanks and between two Chinese
    // (double-byte) characters, a word wider than the box broken where it must be, line
    // breaks in the text kept, "&" shown as is. Returns the number of lines drawn.
    int drawWrapped(const QRect& box, const QString& text);
    // The lines drawWrapped would lay out for that width (all of them, before the box's
    // height cuts them).
    QStringList wrapLines(const QString& text, int width) const;

    // A line with the current pen from the pen position to (x, y); the pen moves there.
    void lineTo(int x, int y);

protected:
    // Receives every item in drawing order.
    virtual void paint(const DrawnItem& item) = 0;

private:
    struct FontState;
    const FontState& state() const;
    DrawnItem textItem(DrawnItem::Kind kind, int x, int y, const QString& text) const;

    int m_dpiX;
    int m_dpiY;
    QString m_fontName;
    int m_pointSize = 0;
    QColor m_textColor = Qt::black;
    QColor m_penColor = Qt::black;
    int m_penWidth = 1;
    int m_penX = 0;
    int m_penY = 0;
    QString m_source;
    mutable const FontState* m_state = nullptr;
    mutable QHash<QString, std::shared_ptr<FontState>> m_fonts;
};

} // namespace hj::platform::print
