/*
 * Turns print calls (move, line-to, text at a point, text clipped to a box, text wrapped in a box)
 * into DrawnItem records handed to paint(), measuring text with fonts fixed to device pixels. The
 * font is chosen by name and point size through setFont(); state() resolves it via FontTable once,
 * caches the QFont, metrics, ascent and height per name and size, and holds a pointer to the
 * current entry until setFont() changes either. A pen position is shared by moveTo(), lineTo() and
 * textOut(), so each call continues where the last one ended. wrapLines() breaks text at spaces
 * and between code page 936 double-byte characters, and drawWrapped() lays those lines down a box.
 */
#include "platform/print/Canvas.h"

#include "platform/Gbk.h"
#include "platform/print/FontTable.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace hj::platform::print {

// A resolved font: ascent and height are whole device pixels, taken from the FontTable face when
// it gives an ascent, else from the metrics.
struct Canvas::FontState {
    QFont font;
    QFontMetricsF metrics;
    QString family;
    int pixelSize = 0;
    int ascent = 0;
    int height = 0;

    FontState(const QFont& f) : font(f), metrics(f) {}
};

namespace {

// Points to device pixels as Windows does it (MulDiv: rounded, halves up).
int pointsToPixels(int points, int dpi) {
    const qint64 p = qint64(points) * dpi;
    // Adding 36 before dividing by 72 rounds: 10 pt at 96 dpi is 996 / 72 = 13, the nearest pixel
    // to 13.33.
    return int((p + 36) / 72);
}

bool isHighSurrogateAt(const QString& s, qsizetype i) {
    return s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate();
}

qsizetype charLength(const QString& s, qsizetype i) {
    return isHighSurrogateAt(s, i) ? 2 : 1;
}

// Double-byte in code page 936: where Chinese text may break between two characters.
bool isDoubleByte(const QString& s, qsizetype i) {
    const QChar ch = s[i];
    if (ch.unicode() < 0x80) {
        return false;
    }
    if (ch.isSurrogate()) {
        return true;
    }
    // Each character's GBK byte length is looked up once per thread; a lone surrogate counts as
    // wide without a lookup.
    thread_local QHash<char16_t, int> cache;
    auto it = cache.constFind(ch.unicode());
    if (it == cache.constEnd()) {
        it = cache.insert(ch.unicode(), hj::platform::Gbk::byteLength(ch));
    }
    // Characters GBK cannot hold never reach a print; treat them as wide.
    return *it != 1;
}

} // namespace

QString DrawnItem::describe() const {
    // Indexed by int(kind), so this order must follow the order of DrawnItem::Kind.
    static const char* const kinds[] = {"text", "clipped", "wrapped", "line"};
    QString s = QString::fromLatin1(kinds[int(kind)]);
    if (kind == Kind::Line) {
        return s + QStringLiteral(" %1,%2-%3,%4 pen %5").arg(x).arg(y).arg(x2).arg(y2).arg(penWidth);
    }
    s += QStringLiteral(" %1,%2 \"%3\" %4 %5pt w%6")
             .arg(x)
             .arg(y)
             .arg(text, fontName)
             .arg(pointSize)
             .arg(width);
    if (!clip.isNull()) {
        s += QStringLiteral(" clip %1,%2 %3x%4")
                 .arg(clip.x())
                 .arg(clip.y())
                 .arg(clip.width())
                 .arg(clip.height());
    }
    return s + QStringLiteral(" ") + color.name();
}

QFont billFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(std::max(1, pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

// A dpi of zero or less falls back to 96; the constructor's setFont() leaves a font selected
// before any drawing.
Canvas::Canvas(int dpiX, int dpiY) : m_dpiX(dpiX > 0 ? dpiX : 96), m_dpiY(dpiY > 0 ? dpiY : 96) {
    setFont(FontTable::fallbackName(), 10);
}

Canvas::~Canvas() = default;

void Canvas::setFont(const QString& name, int pointSize) {
    const int size = pointSize < 1 ? 1 : pointSize;
    // Only an unchanged name and size with a state already resolved keeps it; any change drops the
    // pointer so the next state() looks the font up again.
    if (name == m_fontName && size == m_pointSize && m_state) {
        return;
    }
    m_fontName = name;
    m_pointSize = size;
    m_state = nullptr;
}

const Canvas::FontState& Canvas::state() const {
    if (m_state) {
        return *m_state;
    }
    // The NUL between name and size keeps names ending in a digit apart, as "A1" at 0 and "A" at
    // 10.
    const QString key = m_fontName + QChar(0) + QString::number(m_pointSize);
    auto it = m_fonts.constFind(key);
    if (it == m_fonts.constEnd()) {
        // Each size keeps its metrics: bound the cache so odd sizes cannot grow it without end.
        if (m_fonts.size() >= 64) {
            // Safe to drop here: this branch is reached only while m_state is null, so no pointer
            // into the cache is held.
            m_fonts.clear();
        }
        const FontFace face = FontTable::resolve(m_fontName);
        const int pixels = std::max(1, pointsToPixels(m_pointSize, m_dpiY));
        auto st = std::make_shared<FontState>(billFont(face.family, pixels));
        st->family = face.family;
        st->pixelSize = pixels;
        if (face.ascent > 0) {
            // With a 13-pixel font and face ascent 0.9, descent 0.2: ascent is lround(11.7) = 12,
            // height lround(14.3) = 14.
            st->ascent = int(std::lround(pixels * face.ascent));
            st->height = int(std::lround(pixels * (face.ascent + face.descent)));
        } else {
            st->ascent = int(std::lround(st->metrics.ascent()));
            st->height = int(std::lround(st->metrics.ascent() + st->metrics.descent()));
        }
        it = m_fonts.insert(key, st);
    }
    m_state = it->get();
    return *m_state;
}

QFont Canvas::currentFont() const {
    return state().font;
}

int Canvas::textWidth(const QString& text) const {
    if (text.isEmpty()) {
        return 0;
    }
    return int(std::lround(state().metrics.horizontalAdvance(text)));
}

int Canvas::textHeight(const QString&) const {
    return state().height;
}

void Canvas::moveTo(int x, int y) {
    m_penX = x;
    m_penY = y;
}

QRect DrawnItem::bounds() const {
    if (kind == Kind::Line) {
        const int half = penWidth / 2;
        return QRect(QPoint(std::min(x, x2), std::min(y, y2)), QPoint(std::max(x, x2), std::max(y, y2)))
            .adjusted(-half, -half, half, half);
    }
    const QRect cell(x, y, width, height);
    return clip.isEmpty() ? cell : cell.intersected(clip);
}

DrawnItem Canvas::textItem(DrawnItem::Kind kind, int x, int y, const QString& text) const {
    const FontState& st = state();
    DrawnItem item;
    item.kind = kind;
    item.text = text;
    item.x = x;
    item.y = y;
    item.fontName = m_fontName;
    item.family = st.family;
    item.pointSize = m_pointSize;
    item.pixelSize = st.pixelSize;
    item.ascent = st.ascent;
    item.width = textWidth(text);
    item.height = st.height;
    item.color = m_textColor;
    item.source = m_source;
    return item;
}

void Canvas::textOut(int x, int y, const QString& text) {
    const DrawnItem item = textItem(DrawnItem::Kind::Text, x, y, text);
    if (!text.isEmpty()) {
        paint(item);
    }
    // The pen moves on by the measured width even when nothing is painted; an empty text leaves it
    // at (x, y).
    moveTo(x + item.width, y);
}

void Canvas::textRect(const QRect& box, int x, int y, const QString& text) {
    // Unlike textOut(), this never moves the pen.
    if (text.isEmpty() || box.isEmpty()) {
        return;
    }
    DrawnItem item = textItem(DrawnItem::Kind::ClippedText, x, y, text);
    item.clip = box;
    paint(item);
}

QStringList Canvas::wrapLines(const QString& text, int width) const {
    QStringList lines;
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    const QStringList paragraphs = normalized.split(u'\n');
    for (const QString& para : paragraphs) {
        const qsizetype n = para.size();
        if (n == 0) {
            lines.append(QString());
            continue;
        }
        qsizetype i = 0;
        while (i < n) {
            const qsizetype start = i;
            qsizetype lastBreak = -1; // a line may end before this index
            qsizetype j = i;
            bool overflow = false;
            while (j < n) {
                const qsizetype next = j + charLength(para, j);
                // The first character of a line is taken whatever its width, so one too-wide
                // character still makes a line and the loop always advances.
                if (j > start && textWidth(para.mid(start, next - start)) > width) {
                    overflow = true;
                    break;
                }
                if (para[j] == u' ') {
                    lastBreak = next;
                } else if (next < n && para[next] != u' ' &&
                           (isDoubleByte(para, j) || isDoubleByte(para, next))) {
                    lastBreak = next;
                }
                j = next;
            }
            qsizetype end = j;
            if (overflow) {
                // With a break candidate the line ends there; without one the word is cut at j.
                // For "abc def", if "abc d" is too wide, the space set lastBreak to 4, so the line
                // is "abc" and the next starts at "def".
                if (para[j] == u' ') {
                    end = j;
                } else if (lastBreak > start) {
                    end = lastBreak;
                }
            }
            QString line = para.mid(start, end - start);
            while (line.endsWith(u' ')) {
                line.chop(1);
            }
            lines.append(line);
            i = end;
            if (overflow) {
                // Leading spaces are skipped only after a forced break; spaces at the very start
                // of a paragraph stay.
                while (i < n && para[i] == u' ') {
                    ++i;
                }
            }
        }
    }
    return lines;
}

int Canvas::drawWrapped(const QRect& box, const QString& text) {
    if (text.isEmpty() || box.width() <= 0) {
        return 0;
    }
    const int lineHeight = textHeight(text);
    if (lineHeight <= 0) {
        return 0;
    }
    // Lines past the box's whole-line capacity are dropped: a box 50 high with 14-pixel lines
    // takes 3.
    const int maxLines = box.height() / lineHeight;
    const QStringList lines = wrapLines(text, box.width());
    int drawn = 0;
    for (int k = 0; k < lines.size() && k < maxLines; ++k) {
        // An empty line (a blank paragraph) is not painted but still takes its row and counts in
        // the return value.
        if (!lines[k].isEmpty()) {
            DrawnItem item =
                textItem(DrawnItem::Kind::WrappedLine, box.left(), box.top() + k * lineHeight, lines[k]);
            item.clip = box;
            paint(item);
        }
        ++drawn;
    }
    return drawn;
}

void Canvas::lineTo(int x, int y) {
    DrawnItem item;
    item.kind = DrawnItem::Kind::Line;
    // Draws from the current pen position with the pen's color and width, then leaves the pen at
    // the end point.
    item.x = m_penX;
    item.y = m_penY;
    item.x2 = x;
    item.y2 = y;
    item.color = m_penColor;
    item.penWidth = m_penWidth;
    item.source = m_source;
    paint(item);
    moveTo(x, y);
}

} // namespace hj::platform::print
