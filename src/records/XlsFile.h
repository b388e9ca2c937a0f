#pragma once

#include "records/Sheet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <vector>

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

// The workbook stream ("Workbook", else "Book") of an .xls workbook, a compound file whose
// header, sector tables, directory and chains are all as the format allows (libfreexl
// trusts them). False when the file is no such compound file or holds no such stream.
// Pure; reads nothing beyond `file`.
bool xlsWorkbookStream(QByteArrayView file, QByteArray& stream);

// The cells the worksheets of a workbook stream say they span, added up from their
// DIMENSIONS records (from row and column 0 up to the last): what libfreexl makes room for
// before it reads a cell.
qint64 xlsStreamDeclaredCells(QByteArrayView stream);

// The same for an .xls workbook's file; false when its workbook stream cannot be read.
bool xlsDeclaredCells(QByteArrayView file, qint64& cells);

// What libfreexl would make of a workbook stream (BIFF5 or BIFF8). It trusts the records
// it reads: a DIMENSIONS record cut short has it size its cells from the record read before
// (and write far past them), a LABEL or FORMAT record shorter than its text has it copy
// from past its buffer, and a shared string running on over more than one CONTINUE record
// has it read memory that is no part of it (a text of some 8,000 characters or more). It
// loses the copy it made of a cell's text (a text record's, a formula's, a number's it
// writes as a date) when the cell lies outside every sheet or another record takes the
// cell, and all a sheet's cells when a second DIMENSIONS or a second sheet naming the part
// makes new room for them; a part inside a sheet (an embedded chart) makes it lose the
// sheet.
// Readable: every record it reads is as long as its fields say, every cell lies within the
// sheet's DIMENSIONS in a part a sheet names, each cell of a worksheet has one record, each
// part has one DIMENSIONS and one sheet naming it, and the shared strings are laid out as
// it reads them; LongString: a shared string runs on too far; Chart: a part inside a sheet,
// or a chart sheet naming again a cell it made a copy for (a number whose format may be a
// date's counting as one); Damaged: anything else. A part whose DIMENSIONS span more than
// `maxCells` cells is Damaged: room is made for every cell they span (two bits each), so
// callers bound the cells first (xlsStreamDeclaredCells).
enum class XlsStream { Readable, LongString, Chart, Damaged };
XlsStream checkXlsStream(QByteArrayView stream, qint64 maxCells);

// The numbers the first worksheet of a workbook stream (BIFF5 or BIFF8) holds at the given
// cells (row << 16 | column, ascending): from NUMBER, RK and MULRK records, and the numbers
// formulas last gave. NaN where it holds none. libfreexl gives date cells only as its own
// text; the number is what the import's rule needs. `date1904`: the workbook counts days
// from 1904.
void xlsSheetNumbers(QByteArrayView stream, const std::vector<quint32>& cells, std::vector<double>& numbers,
                     bool& date1904);

} // namespace hj::records
