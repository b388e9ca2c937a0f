#pragma once

#include "records/DataGrid.h"
#include "records/DataKinds.h"
#include "records/Sheet.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace hj::records {

// The data window's exchange with spreadsheet files, without widgets: the same steps
// serve the window's 数据导出 / 数据导入 and the developer tool.
namespace SheetExchange {

// --- export

// ".xls" names get the small worksheet writer (with the serial column, as it always had);
// every other name an .xlsx workbook.
bool isXlsName(const QString& fileName);

// The grid columns an export writes: 1 .. n-1 (with 0, the serial, for .xls files),
// without the password columns unless they are asked for.
QList<int> exportColumns(const QStringList& header, bool withSerial, bool includePasswords);

// The name the save dialog suggests, without folder or suffix: the list's caption or the
// template's name with 打印记录, followed by the date; fixed names for task lists and the
// combined query.
QString defaultExportName(DataKind kind, const QString& name, const QDate& today);

struct ExportResult {
    bool ok = false;
    QString error;
    int rows = 0;
    int cutCells = 0; // .xls cells longer than 255 bytes, cut
};
// Writes grid rows first .. last (from 0) to the file, replacing an existing one as a whole.
ExportResult exportGrid(const DataGrid& grid, const QString& fileName, int first, int last,
                        bool includePasswords);

// The .xlsx workbook itself: header row frozen, every cell text, columns as wide as their
// widest text (a wide CJK character counting two).
bool saveGridToXlsx(const DataGrid& grid, const QList<int>& columns, const QString& fileName, int first,
                    int last, QString* error);

// Width of a text in columns of narrow characters.
int textWidth(const QString& text);

// The message "导出完成！" and what the clerk must know besides.
QString exportDoneMessage(const ExportResult& result);

// --- import

// The first worksheet of a spreadsheet file, by what its first bytes are: an .xlsx
// workbook, an .xls workbook (libfreexl), or the small worksheet files written here.
// `progress`, when given, follows the read and ends it when cancelled.
SheetRead readSheetFile(const QString& fileName, const SheetLimits& limits = {},
                        SheetProgress* progress = nullptr);
SheetRead readSheetBytes(const QByteArray& bytes, const SheetLimits& limits = {});
// The .xls workbook reader (compound files, through libfreexl) on a file's bytes: their
// structure is checked before the library sees them, and it reads these very bytes.
SheetRead readXlsWorkbook(const QByteArray& file, const SheetLimits& limits = {},
                          SheetProgress* progress = nullptr);

// The limits an import into a grid with this header uses.
SheetLimits importLimits(const QStringList& header);

struct ImportPlan {
    bool ok = false;
    QString error;           // nothing to import: why
    bool unreadable = false; // the file could not be read (`error` says why)
    bool cancelled = false;  // the clerk stopped the read
    bool headerDiffers = false;
    QString question;   // asked before importing a sheet whose header differs
    RowBatch rows;      // the grid's fields of every data row
    qint64 skipped = 0; // data rows without text in any column imported, left out
};
// How a sheet goes into a grid with this header (column 0 "序号"): row 1 is the header,
// skipped column A when A1 is "序号"; columns by position, except that a sheet written
// without the password columns maps around them; 打印时间 numbers become "hh:mm:ss". Rows
// without text in any of the grid's columns are left out and counted.
ImportPlan planImport(const QStringList& header, const Sheet& sheet);
// The same for a spreadsheet file, its rows taken into the plan as they are read: an .xlsx
// sheet is never held whole. A file that cannot be read gives a plan with its error.
// `progress`, when given, follows the read and ends it when cancelled.
ImportPlan importFile(const QStringList& header, const QString& fileName, const SheetLimits& limits,
                      SheetProgress* progress = nullptr);

// What the window and the tool say.
QString importDoneMessage(const ImportPlan& plan);
QString importFailedMessage(const QString& error);
QString exportFailedMessage(const QString& error);

} // namespace SheetExchange

} // namespace hj::records
