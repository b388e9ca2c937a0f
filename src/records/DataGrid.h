#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace hj::records {

// A row that could not be read whole, found while loading a file.
struct RowNote {
    enum class Problem {
        ShortRow,    // fewer fields than the grid has columns: the missing ones show empty
        ExtraFields, // more fields than columns: the rest is kept but not shown
        BadBytes,    // bytes that are no GBK text: shown as "�"
    };
    qsizetype line = 0; // line of the file, from 1
    Problem problem = Problem::ShortRow;
    int fields = 0; // fields found on the line

    // The note in the program's words, e.g. "第12行只有3项（应有20项），缺少的显示为空".
    QString text(int expectedFields) const;
};

// Rows made to be added to a grid as a whole (an import), held compactly: each row is the
// GBK bytes of its line with every field quoted, as a save writes it, in buffers of a few
// megabytes; a row holding characters GBK cannot hold, a line break or a long text keeps
// its fields instead, as a row typed in does (a long text shared, not copied, with every
// other row holding the same).
class RowBatch {
public:
    // Characters of a long text.
    static constexpr qsizetype kLongText = 256;

    void append(const QStringList& fields);
    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    QStringList value(qsizetype row) const;
    QList<QStringList> toList() const;

private:
    friend class DataGrid;
    struct Entry {
        int buffer = 0; // index into m_buffers, or -1: m_texts[offset]
        qsizetype offset = 0;
        qsizetype length = 0;
    };
    std::vector<QByteArray> m_buffers;
    std::vector<Entry> m_rows;
    QList<QStringList> m_texts;
};

// The data window's grid without any widget: a header (column 0 is the serial "序号") and
// rows of comma fields. The serial is never stored: row r shows r + 1.
//
// Rows are kept as they came until they are edited: a line of a file stays the GBK bytes
// it was read as, and a line of a list in memory stays its text. Such rows are decoded and
// split only when a cell of them is asked for (the last few are cached), so a log of a
// hundred thousand lines opens without building a hundred thousand string lists, and a
// save writes every unedited line back byte for byte. An edited or new row holds its
// fields; it is written with every field quoted, joined by ",". Fields beyond the columns
// are kept, never shown.
//
// Rows are numbered from 0 here; the window shows them from 1. Work over every row (the
// checks of a load, the widest texts) runs on all processors.
// Thread safety: one thread at a time (cell reads fill a cache).
class DataGrid {
public:
    // Where one line lies in one of the grid's byte buffers.
    struct ByteLine {
        int buffer = 0;
        qsizetype offset = 0;
        qsizetype length = 0;
    };

    DataGrid();

    // --- header
    // Empties the grid and gives it these columns.
    void reset(const QStringList& titles);
    const QStringList& header() const { return m_header; }
    int columnCount() const { return int(m_header.size()); }
    // The fields a row shows: every column but the serial.
    int fieldCount() const { return std::max(0, columnCount() - 1); }
    // The column whose title is `title`; -1 when there is none.
    int columnOf(const QString& title) const;
    int amountColumn() const { return columnOf(QStringLiteral("金额")); }
    int voidedColumn() const { return columnOf(QStringLiteral("是否作废")); }

    // --- rows
    int rowCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    // Column 0 is the serial; a cell beyond a row's fields is empty.
    QString cell(int row, int column) const;
    // Every stored field of the row (also those beyond the columns).
    QStringList fields(int row) const;
    // The row's fields as shown: exactly fieldCount() of them.
    QStringList shownFields(int row) const;
    // Sets a field (column >= 1); the row counts as edited from now on.
    void setCell(int row, int column, const QString& text);
    bool isEdited(int row) const;
    // The voided mark "作废" in the row's 是否作废 column.
    bool isVoided(int row) const;

    // --- filling (each replaces the rows and keeps the header)
    // One row per line of a list held in memory, each kept as its text until edited.
    void setLines(const QStringList& lines);
    // One row per line of a GBK file's bytes (CRLF or LF; a last line without its end
    // counts). Returns the rows that could not be read whole.
    std::vector<RowNote> setFileBytes(const QByteArray& bytes);
    // Rows that are lines of byte buffers shared with someone else (the combined logs).
    void setByteLines(const std::vector<QByteArray>& buffers, std::vector<ByteLine> lines);
    // Rows given as their fields (new rows: they are written quoted).
    void setRows(const QList<QStringList>& rows);
    // The same rows added after the last one (an import); the grid counts as changed.
    void appendRows(const QList<QStringList>& rows);
    void appendRows(RowBatch rows);
    // The lines of GBK bytes, as setFileBytes splits them.
    static void splitLines(const QByteArray& bytes, int buffer, std::vector<ByteLine>& out);

    // --- row operations; `at` from 0
    void appendRow();
    // An empty row at `at`; the rows from there move down.
    void insertRow(int at);
    void removeRow(int at);
    // The row at `from` goes to `to`; the rows between close up.
    void moveRow(int from, int to);

    // True after any change since the last load or markSaved().
    bool isModified() const { return m_modified; }
    void markSaved() { m_modified = false; }
    // Changes on every edit and every change of rows; caches follow it.
    quint64 generation() const { return m_generation; }

    // --- output (serials never written)
    // The rows as text lines (for the lists held in memory).
    QStringList lines() const;
    QString line(int row) const;
    // The rows as a GBK file, each line ended by CRLF. False, with the row named in the
    // message, when an edited row holds characters GBK cannot hold.
    bool fileBytes(QByteArray& out, QString* error) const;

    // --- look-ups
    // The first row at or after `from` whose cell in `column` matches: in the amount
    // column the amounts are equal ("1000" finds "1,000.00"); elsewhere the text occurs
    // in the cell. An empty text matches nothing. -1 when none.
    int find(int column, const QString& text, int from) const;

    struct AmountSum {
        qint64 fen = 0;
        int rows = 0;       // rows added
        int unreadable = 0; // rows left out because their amount is no amount
    };
    // The amounts of rows first .. last (inclusive), in whole fen; voided rows are left out
    // when `skipVoided`.
    AmountSum sumAmounts(int first, int last, bool skipVoided) const;

    // For each column, the rows whose text in it may be the widest (at most `count`, by an
    // estimate of character widths), so that fitting columns measures a few texts rather
    // than every cell. Index 0 (the serial) is left empty.
    std::vector<std::vector<int>> widestRows(int count) const;

private:
    struct Row {
        int source = 0;       // byte buffer index, or kText
        qsizetype offset = 0; // byte offset in the buffer, or index into m_texts
        qsizetype length = 0;
    };
    struct TextRow {
        QString line;      // as it came (unedited rows)
        QStringList cells; // edited rows; for unedited ones the parsed line once parsed
        bool edited = false;
        bool parsed = false;
    };
    static constexpr int kText = -1;
    static constexpr int kCacheSize = 256;

    QByteArrayView bytesOf(const Row& row) const;
    // The fields of a text row without filling its parse cache (safe from several threads).
    static QStringList textFields(const TextRow& row);
    TextRow& textRow(int row);
    Row newTextRow(TextRow text);
    void changed();
    void clearRows();
    void addRows(const QList<QStringList>& rows);
    std::vector<RowNote> checkLines(qsizetype firstLine) const;

    QStringList m_header;
    std::vector<Row> m_rows;
    std::vector<QByteArray> m_buffers;
    std::vector<TextRow> m_texts;
    bool m_modified = false;
    quint64 m_generation = 1;

    struct CacheEntry {
        quint64 generation = 0;
        int row = -1;
        QStringList fields;
    };
    mutable std::array<CacheEntry, kCacheSize> m_cache;
};

// Duplicate texts of one column (the address book's 银行账号): every pair of rows (i, j),
// i < j, with the same text, where the text is not blank, in the order of a walk over i
// and then over j. Built once; next() gives one pair after the other.
class DuplicateScan {
public:
    DuplicateScan(const DataGrid& grid, int column);
    std::optional<std::pair<int, int>> next();

private:
    std::vector<int> m_groupOf; // per row: its group, -1 for blank texts
    std::vector<std::vector<int>> m_groups;
    int m_row = 0;
    std::size_t m_next = 0; // position in the row's group of the next partner
};

// The Enter key's walk through the grid: right to the next shown column, then to the
// first shown column of the next row; past the last cell a new row when allowed.
struct CellStep {
    int row = 0;
    int column = 1;
    bool addRow = false; // past the last cell: add a row and go to its column 1
    bool stay = false;   // past the last cell where no row may be added
};
CellStep nextCell(int row, int column, int rowCount, int columnCount, const std::vector<bool>& hidden,
                  bool mayAddRow);

// CheckStartEnd: both texts whole numbers within min .. max, start <= end.
bool CheckStartEnd(const QString& startText, const QString& endText, int max, int min);

} // namespace hj::records
