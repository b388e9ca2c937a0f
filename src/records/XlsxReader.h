#pragma once

#include "records/Sheet.h"

#include <QByteArrayView>

namespace hj::records {

// True when the bytes start as a zip archive (the container of .xlsx workbooks).
bool looksLikeZip(QByteArrayView bytes);

// Reads the first worksheet of an .xlsx workbook: shared and inline strings, numbers,
// booleans, and numbers whose style is a date or time format as dates and times (also in
// workbooks counting from 1904). The parts are inflated piece by piece and read by a small
// pull parser, so the sheet is never held whole: its rows go to `sink` one at a time, and
// the shared strings are kept as one buffer. A damaged archive, a missing sheet, a string
// index past the end of the shared strings, rows out of order, a sheet longer than the
// limit, a cell longer than the limit are refused with a message, and so are parts that
// inflate past the size limit, nest deeper than the nesting limit or carry a document type
// definition (naming the part, before they cost more than the limits).
// Touches nothing but the file it reads. Thread safety: reentrant.
// `progress`, when given, follows the sheet part and ends the read when cancelled.
bool readXlsxRows(QByteArrayView bytes, const SheetLimits& limits, SheetRowSink& sink, QString* error);
bool readXlsxFileRows(const QString& fileName, const SheetLimits& limits, SheetRowSink& sink, QString* error,
                      SheetProgress* progress = nullptr);

// The same, the whole sheet held in memory.
SheetRead readXlsx(QByteArrayView bytes, const SheetLimits& limits = {});
SheetRead readXlsxFile(const QString& fileName, const SheetLimits& limits = {},
                       SheetProgress* progress = nullptr);

// Collects the rows a reader gives into a sheet.
class SheetCollector : public SheetRowSink {
public:
    bool takeRow(int row, const QList<SheetCell>& cells, QString& error) override;
    Sheet sheet;
};

} // namespace hj::records
