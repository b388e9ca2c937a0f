#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

namespace hj::templates {

// Column of the layout table, in stored order.
enum class LayoutColumn {
    Serial = 0, // 序号
    Name,       // 打印项目
    Print,      // 是否打印: "打印" / "不打印"
    Left,       // 距左端, 0.1 mm
    Top,        // 距上端, 0.1 mm
    Width,      // 宽度, 0.1 mm
    Pitch,      // 间距, 0.1 mm
    FontSize,   // 字号, points
    FontName,   // 字体
    AutoShrink, // 自动缩小: "是" / "否"
};
constexpr int kLayoutColumnCount = 10;

// The layout table of a template as the settings window's grid holds it: row 0 is the
// header "序号,打印项目,…", rows 1 … rowCount()-1 the items, every cell text. Printing
// reads this table (unsaved edits included), so the readers below give the defaults a
// missing row or a bad cell must give.
class LayoutTable {
public:
    LayoutTable();

    static const QStringList& headerFields();

    // Rows from the lines of a .set file (comma text, renumbered 1 … N).
    static LayoutTable fromLines(const QStringList& lines);
    // The .set file lines: each item row as comma text, quoting a field only when needed.
    QStringList toLines() const;

    // Number of grid rows, header included (so items are 1 … rowCount()-1).
    int rowCount() const { return int(m_rows.size()); }
    int itemCount() const { return rowCount() - 1; }
    const QStringList& row(int r) const { return m_rows.at(std::size_t(r)); }
    QString cell(int r, LayoutColumn c) const;
    void setCell(int r, LayoutColumn c, const QString& text);
    // Appends an item row (fields after the serial); its serial is set to its row number.
    void appendRow(const QStringList& fields);
    void insertRow(int r, const QStringList& fields);
    void removeRow(int r);
    void moveRow(int from, int to);
    // Column 0 of row i becomes the text of i.
    void renumber();

    // First row whose 打印项目 equals the name (letter case ignored); 0 when there is none.
    int findRow(const QString& itemName) const;
    // True when the row exists and its 是否打印 is "打印".
    bool isPrinted(int r) const;

    // Readers with the defaults printing relies on (row below 1 or past the end):
    // Numbers are clamped to what a bill can use (±10000 for positions, widths and
    // pitches, 0 … 500 for font sizes).
    int left(int r) const;         // 0; a cell that is no integer reads 0
    int top(int r) const;          // 0
    int width(int r) const;        // 0
    int pitch(int r) const;        // 0
    int fontSize(int r) const;     // 10 for a missing row; a bad cell reads 0
    QString fontName(int r) const; // the cell text; "黑体" for a missing row or an empty cell
    bool autoShrink(int r) const;  // false only when the cell is exactly "否"; true for a missing row

    // Sets every number cell (positions, width, pitch, font size) that lies past what a
    // bill can use to the nearest value allowed, as the readers above read it. Returns the
    // rows changed.
    QList<int> clampNumbers();

    bool operator==(const LayoutTable& other) const { return m_rows == other.m_rows; }

private:
    int intCell(int r, LayoutColumn c, int missing) const;
    std::vector<QStringList> m_rows;
};

} // namespace hj::templates
