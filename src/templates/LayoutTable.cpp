/*
 * Holds a template's layout as a grid of text rows, with row 0 as the fixed header and rows 1 …
 * rowCount()-1 as the items, and converts it to and from comma-text lines. Rows built here always
 * hold exactly kLayoutColumnCount cells, which setCell's direct indexing depends on. Serials in
 * column 0 match row positions only after renumber(): fromLines calls it, but inserting, removing
 * and moving rows do not. All number readers share intCell's parse-and-clamp, and clampNumbers
 * uses the same path to rewrite cells.
 */
#include "templates/LayoutTable.h"

#include "platform/CommaText.h"

#include <algorithm>

namespace hj::templates {

namespace CommaText = hj::platform::CommaText;

const QStringList& LayoutTable::headerFields() {
    static const QStringList header = {QStringLiteral("序号"),     QStringLiteral("打印项目"),
                                       QStringLiteral("是否打印"), QStringLiteral("距左端"),
                                       QStringLiteral("距上端"),   QStringLiteral("宽度"),
                                       QStringLiteral("间距"),     QStringLiteral("字号"),
                                       QStringLiteral("字体"),     QStringLiteral("自动缩小")};
    return header;
}

LayoutTable::LayoutTable() {
    m_rows.push_back(headerFields());
}

LayoutTable LayoutTable::fromLines(const QStringList& lines) {
    LayoutTable t;
    for (const QString& line : lines) {
        QStringList fields = CommaText::parse(line);
        // Every row has exactly the header's columns, as the grid does.
        while (fields.size() < kLayoutColumnCount) {
            fields.append(QString());
        }
        fields = fields.mid(0, kLayoutColumnCount);
        t.m_rows.push_back(fields);
    }
    // Serials read from the file are discarded, so lines numbered 3, 3, 7 load as 1, 2, 3.
    t.renumber();
    return t;
}

QStringList LayoutTable::toLines() const {
    QStringList lines;
    // Starting at 1 means the header is never written, and fromLines turns every line it reads
    // into an item row.
    for (int r = 1; r < rowCount(); ++r) {
        lines.append(CommaText::joinMinimal(m_rows[std::size_t(r)]));
    }
    return lines;
}

QString LayoutTable::cell(int r, LayoutColumn c) const {
    if (r < 0 || r >= rowCount()) {
        return {};
    }
    return m_rows[std::size_t(r)].value(int(c));
}

void LayoutTable::setCell(int r, LayoutColumn c, const QString& text) {
    // Row 0 is refused so the header stays fixed, although cell() can still read it.
    if (r < 1 || r >= rowCount()) {
        return;
    }
    m_rows[std::size_t(r)][int(c)] = text;
}

void LayoutTable::appendRow(const QStringList& fields) {
    insertRow(rowCount(), fields);
}

void LayoutTable::insertRow(int r, const QStringList& fields) {
    QStringList row;
    row.append(QString::number(r));
    row.append(fields.mid(0, kLayoutColumnCount - 1));
    while (row.size() < kLayoutColumnCount) {
        row.append(QString());
    }
    // An r past the end appends the row, and an r below 1 inserts it before the first item.
    r = std::clamp(r, 1, rowCount());
    m_rows.insert(m_rows.begin() + r, row);
}

void LayoutTable::removeRow(int r) {
    if (r >= 1 && r < rowCount()) {
        m_rows.erase(m_rows.begin() + r);
    }
}

void LayoutTable::moveRow(int from, int to) {
    // Both indices must name item rows, and to is the row's final index. For example, moving 2 to
    // 4 in rows 1 … 5 leaves old rows 3 and 4 at indices 2 and 3.
    if (from < 1 || from >= rowCount() || to < 1 || to >= rowCount() || from == to) {
        return;
    }
    QStringList row = m_rows[std::size_t(from)];
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + to, row);
}

void LayoutTable::renumber() {
    for (int r = 1; r < rowCount(); ++r) {
        m_rows[std::size_t(r)][0] = QString::number(r);
    }
}

int LayoutTable::findRow(const QString& itemName) const {
    // Starting at 1 means the header's own 打印项目 cell never matches, and with duplicate names the
    // lowest row wins.
    for (int r = 1; r < rowCount(); ++r) {
        if (m_rows[std::size_t(r)].value(int(LayoutColumn::Name)).compare(itemName, Qt::CaseInsensitive) ==
            0) {
            return r;
        }
    }
    return 0;
}

bool LayoutTable::isPrinted(int r) const {
    return r >= 1 && r < rowCount() && cell(r, LayoutColumn::Print) == QStringLiteral("打印");
}

namespace {

// What a bill can use: positions, widths and pitches within a metre either way (0.1 mm),
// font sizes up to a few centimetres of height. Anything past these is a damaged or
// mistyped file; clamping keeps every later sum far from overflow and a render quick.
constexpr int kMaxPosition = 10000;
constexpr int kMaxFontSize = 500;

std::pair<int, int> rangeOf(LayoutColumn c) {
    if (c == LayoutColumn::FontSize) {
        return {0, kMaxFontSize};
    }
    return {-kMaxPosition, kMaxPosition};
}

constexpr LayoutColumn kNumberColumns[] = {LayoutColumn::Left, LayoutColumn::Top, LayoutColumn::Width,
                                           LayoutColumn::Pitch, LayoutColumn::FontSize};

} // namespace

// A missing row gives the caller's default, but a present cell that is not an integer gives 0.
// That is why fontSize reads 10 for no row but 0 for a cell like "12.5". Surrounding spaces are
// trimmed and the text is parsed in 64 bits, so a huge number clamps: for example, Left "20000"
// reads 10000.
int LayoutTable::intCell(int r, LayoutColumn c, int missing) const {
    if (r < 1 || r >= rowCount()) {
        return missing;
    }
    bool ok = false;
    const qlonglong v = cell(r, c).trimmed().toLongLong(&ok);
    if (!ok) {
        return 0;
    }
    const auto [low, high] = rangeOf(c);
    return int(std::clamp<qlonglong>(v, low, high));
}

QList<int> LayoutTable::clampNumbers() {
    QList<int> clamped;
    for (int r = 1; r < rowCount(); ++r) {
        bool changed = false;
        for (const LayoutColumn c : kNumberColumns) {
            bool ok = false;
            const qlonglong v = cell(r, c).trimmed().toLongLong(&ok);
            const int kept = intCell(r, c, 0);
            // A cell is rewritten only when it parses and its clamped value differs, so
            // non-integer cells and " 12 " stay as typed. For example, Top "-12000" becomes
            // "-10000", and a row is listed once however many of its cells change.
            if (ok && v != kept) {
                setCell(r, c, QString::number(kept));
                changed = true;
            }
        }
        if (changed) {
            clamped.append(r);
        }
    }
    return clamped;
}

int LayoutTable::left(int r) const {
    return intCell(r, LayoutColumn::Left, 0);
}
int LayoutTable::top(int r) const {
    return intCell(r, LayoutColumn::Top, 0);
}
int LayoutTable::width(int r) const {
    return intCell(r, LayoutColumn::Width, 0);
}
int LayoutTable::pitch(int r) const {
    return intCell(r, LayoutColumn::Pitch, 0);
}
int LayoutTable::fontSize(int r) const {
    return intCell(r, LayoutColumn::FontSize, 10);
}

QString LayoutTable::fontName(int r) const {
    if (r < 1 || r >= rowCount()) {
        return QStringLiteral("黑体");
    }
    const QString name = cell(r, LayoutColumn::FontName).trimmed();
    return name.isEmpty() ? QStringLiteral("黑体") : name;
}

bool LayoutTable::autoShrink(int r) const {
    if (r < 1 || r >= rowCount()) {
        return true;
    }
    // The cell is not trimmed, so " 否" still means auto-shrink is on.
    return cell(r, LayoutColumn::AutoShrink) != QStringLiteral("否");
}

} // namespace hj::templates
