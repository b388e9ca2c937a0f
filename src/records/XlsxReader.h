#pragma once

#include "records/Sheet.h"

#include <QByteArrayView>

namespace hj::records {

// True when the bytes start as a zip archive (the container of .xlsx workbooks).
bool looksLikeZip(QByteArrayView bytes);

// Reads the first worksheet of an .xlsx workbook held in memory: shared and inline
// strings, numbers, booleans, and numbers whose style is a date or time format as dates
// and times (also in workbooks counting from 1904). Only what the limits allow is
// inflated or kept; a damaged archive, a missing sheet, a string index past the end of
// the shared strings, a sheet longer than the limit are refused with a message, and so
// are parts that inflate past the size limit or nest deeper than the nesting limit
// (naming the part, before it costs more than the limits).
// Pure: touches no file. Thread safety: reentrant.
SheetRead readXlsx(QByteArrayView bytes, const SheetLimits& limits = {});

} // namespace hj::records
