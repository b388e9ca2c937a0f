#pragma once

#include "records/Sheet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace hj::records {

class DataGrid;

// Writes the smallest worksheet file that spreadsheet programs open as a workbook: a
// stream of records (16-bit type, 16-bit body length, body; little-endian) holding only
// text cells, in GBK. A code-page record naming GBK follows the BOF so that readers show
// Chinese. The records are built in memory; the caller saves them as a whole.
class XLSWriter {
public:
    quint16 MaxCol = 100;
    quint16 MaxRow = 65535;

    // The longest text a cell holds, in bytes.
    static constexpr int kMaxText = 255;

    void writeBOF();
    void writeCodePage();
    void writeDimensions();
    // A text cell; `attributes` as the format's bits (locked, hidden, shaded, borders,
    // alignment). Text longer than kMaxText bytes is cut before the character that
    // would straddle the limit; returns true when it was cut.
    bool writeLabel(quint16 column, quint16 row, QByteArrayView gbkText, quint16 attributes = 0);
    void writeEOF();

    const QByteArray& bytes() const { return m_out; }

private:
    void writeWord(quint16 value);
    void writeRecord(quint16 type, quint16 length);

    QByteArray m_out;
};

// GBK text cut to at most `max` bytes without splitting a two-byte character.
QByteArrayView cutGbk(QByteArrayView gbk, int max);

// What SaveGridToXls wrote.
struct XlsSaved {
    int rows = 0;     // data rows
    int cutCells = 0; // cells whose text was longer than a cell holds
};

// The worksheet of grid rows first .. last (from 0) in the given grid columns (0 is the
// serial): the header texts in sheet row 0, then the data, column by column. False, with
// the reason, when a cell holds characters GBK cannot hold or the rows do not fit.
bool gridXlsBytes(const DataGrid& grid, const QList<int>& columns, int first, int last, QByteArray& out,
                  XlsSaved* saved, QString* error);
// The same, saved to `fileName`; an existing file is replaced as a whole or not at all.
bool SaveGridToXls(const DataGrid& grid, const QList<int>& columns, const QString& fileName, int first,
                   int last, XlsSaved* saved, QString* error);

// True when the bytes start as a worksheet stream of this kind (a BOF record first).
bool looksLikeBiffStream(QByteArrayView bytes);
// Reads such a stream: text cells (in the code page the file names, GBK when it names
// none) and numbers. A stream that breaks off or holds no BOF is refused.
SheetRead readBiffStream(QByteArrayView bytes, const SheetLimits& limits = {});

// The cells the worksheets of an .xls workbook (a compound file with a "Workbook" or
// "Book" stream) say they span, added up from their DIMENSIONS records: what libfreexl
// makes room for before it reads a cell. False when the file cannot be read that far.
// Pure; reads nothing beyond `file`.
bool xlsDeclaredCells(QByteArrayView file, qint64& cells);

} // namespace hj::records
