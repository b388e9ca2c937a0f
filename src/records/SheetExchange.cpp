/*
 * Moves a grid's rows out to spreadsheet files and brings a worksheet's rows back in as an import
 * plan. Export first picks the columns, leaving out password columns unless they are asked for. It
 * then writes .xls through SaveGridToXls or .xlsx through libxlsxwriter; that library and
 * libfreexl are bound at first use into function-pointer tables this file shares. Import sorts a
 * file by its first bytes: a zip archive within the size limit streams row by row into an
 * ImportBuilder, a compound file goes through the checked workbook stream and libfreexl, and other
 * bytes go to readSheetBytes. The builder maps sheet columns to grid fields from row 1, keeps each
 * later row as fields, and finish() is called once after the last row.
 */
#include "records/SheetExchange.h"

#include "dynload/SystemLibrary.h"

#include "platform/TextFile.h"
#include "records/DataGrid.h"
#include "records/XlsFile.h"
#include "records/XlsxReader.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace hj::records::SheetExchange {

namespace {

// Row 1 titles are compared after trimming: kSerial as column A's title makes import skip that
// column, and kPrintTime names the grid field whose non-text cells are taken as a time of day.
const QString kSerial = QStringLiteral("序号");
const QString kPrintTime = QStringLiteral("打印时间");
// Rows of an .xlsx sheet, the header row included.
constexpr int kXlsxRows = 1048576;
// Most characters one .xlsx cell holds; a longer field stops the export with a message instead of
// being cut.
constexpr int kXlsxText = 32767;
// Widest column an .xlsx sheet takes; measured widths are clamped to it.
constexpr int kXlsxWidth = 255;

// Code points in these ranges take two width units in textWidth, every other code point one.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Text that reads as an escaped character (_xHHHH_) gets its underscore escaped, so that
// readers give back the text as it was; the writer escapes control characters itself.
QString escapeForXlsx(const QString& text) {
    // Most texts hold no "_x" at all and are returned as they are, without running the expression.
    if (!text.contains(QLatin1String("_x"), Qt::CaseInsensitive)) {
        return text;
    }
    // Each _xHHHH_ run gains an escaped underscore in front: "_x0041_" becomes "_x005F_x0041_",
    // which a reader turns back into "_x0041_".
    static const QRegularExpression escaped(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
    QString out = text;
    return out.replace(escaped, QStringLiteral("_x005F_\\1"));
}

// Titles are compared without surrounding blanks, on both the sheet's side and the grid's.
QString trimmedTitle(const QString& title) {
    return title.trimmed();
}

// The spreadsheet libraries are opened for the first export or import, not at the
// program's start (libxlsxwriter brings OpenSSL's libcrypto with it).
struct XlsxWriter {
    // Filled by loadXlsxWriter; every pointer is null until then, so each export calls it before
    // the first use.
    decltype(&::workbook_new_opt) new_opt = nullptr;
    decltype(&::workbook_add_worksheet) add_worksheet = nullptr;
    decltype(&::workbook_add_format) add_format = nullptr;
    decltype(&::workbook_close) close = nullptr;
    decltype(&::format_set_num_format) set_num_format = nullptr;
    decltype(&::worksheet_set_column) set_column = nullptr;
    decltype(&::worksheet_freeze_panes) freeze_panes = nullptr;
    decltype(&::worksheet_write_string) write_string = nullptr;
    decltype(&::lxw_strerror) strerror = nullptr;
};
XlsxWriter lxw;

// The static makes one SystemLibrary for the whole process, created on the first call.
hj::dynload::SystemLibrary& xlsxWriterLibrary() {
    static hj::dynload::SystemLibrary library("libxlsxwriter.so.4", "libxlsxwriter4");
    return library;
}

// Binds each writer function into lxw; when the library cannot be used, saveGridToXlsx reports the
// library's errorText.
bool loadXlsxWriter() {
    return xlsxWriterLibrary().open([](hj::dynload::SystemLibrary& l) {
        l.bind(lxw.new_opt, "workbook_new_opt");
        l.bind(lxw.add_worksheet, "workbook_add_worksheet");
        l.bind(lxw.add_format, "workbook_add_format");
        l.bind(lxw.close, "workbook_close");
        l.bind(lxw.set_num_format, "format_set_num_format");
        l.bind(lxw.set_column, "worksheet_set_column");
        l.bind(lxw.freeze_panes, "worksheet_freeze_panes");
        l.bind(lxw.write_string, "worksheet_write_string");
        l.bind(lxw.strerror, "lxw_strerror");
    });
}

// The libfreexl functions readXlsWorkbook calls, bound by loadFreeXl in the same way as the
// writer's.
struct FreeXl {
    decltype(&::freexl_open) open = nullptr;
    decltype(&::freexl_close) close = nullptr;
    decltype(&::freexl_get_info) get_info = nullptr;
    decltype(&::freexl_select_active_worksheet) select_active_worksheet = nullptr;
    decltype(&::freexl_worksheet_dimensions) worksheet_dimensions = nullptr;
    decltype(&::freexl_get_cell_value) get_cell_value = nullptr;
};
FreeXl fxl;

hj::dynload::SystemLibrary& freeXlLibrary() {
    static hj::dynload::SystemLibrary library("libfreexl.so.1", "libfreexl1");
    return library;
}

bool loadFreeXl() {
    return freeXlLibrary().open([](hj::dynload::SystemLibrary& l) {
        l.bind(fxl.open, "freexl_open");
        l.bind(fxl.close, "freexl_close");
        l.bind(fxl.get_info, "freexl_get_info");
        l.bind(fxl.select_active_worksheet, "freexl_select_active_worksheet");
        l.bind(fxl.worksheet_dimensions, "freexl_worksheet_dimensions");
        l.bind(fxl.get_cell_value, "freexl_get_cell_value");
    });
}

} // namespace

// --- export

bool isXlsName(const QString& fileName) {
    // Only the extension decides the format: any name not ending in .xls, in any letter case, is
    // written as .xlsx.
    return fileName.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive);
}

// Indices into header, where index c above 0 stands for the grid's field c-1 and index 0 for the
// serial column. Example: header [S, Name, Pass, Note] with Pass a password title, no serial and
// no passwords, gives [1, 3].
QList<int> exportColumns(const QStringList& header, bool withSerial, bool includePasswords) {
    QList<int> columns;
    // The serial column comes first, and only when it is asked for and a header exists.
    if (withSerial && !header.isEmpty()) {
        columns.append(0);
    }
    for (int c = 1; c < header.size(); ++c) {
        if (includePasswords || !DataKinds::isPasswordTitle(header[c])) {
            columns.append(c);
        }
    }
    return columns;
}

// Print logs and the default case get the caller's name and the date as yyyy-MM-dd; task lists and
// combined queries get a fixed name.
QString defaultExportName(DataKind kind, const QString& name, const QDate& today) {
    const QString date = today.toString(QStringLiteral("yyyy-MM-dd"));
    switch (kind) {
    case DataKind::PrintLog:
        return name + QStringLiteral("打印记录") + date;
    case DataKind::TaskList:
        return QStringLiteral("批量打印数据");
    case DataKind::CombinedQuery:
        return QStringLiteral("打印记录汇总数据");
    default:
        return name + date;
    }
}

// Width in units where each code point in isWide's ranges counts two: "ab" followed by one such
// character gives 4. toUcs4 makes a surrogate pair one code point.
int textWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : QStringView(text).toUcs4()) {
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

bool saveGridToXlsx(const DataGrid& grid, const QList<int>& columns, const QString& fileName, int first,
                    int last, QString* error) {
    // Stores the reason when the caller asked for one and gives false, so every early exit reads
    // return fail(...).
    auto fail = [&](const QString& why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    // An inverted range (last below first) exports no rows rather than a negative count.
    const int rowCount = std::max(0, last - first + 1);
    // One sheet row goes to the header, so 1048575 data rows at most.
    if (rowCount > kXlsxRows - 1) {
        return fail(
            QStringLiteral(".xlsx文件最多保存%1行数据，要导出%2行。").arg(kXlsxRows - 1).arg(rowCount));
    }
    // Widths first: the rows are then written one after the other and never held twice.
    std::vector<int> widths(std::size_t(columns.size()));
    // Widths start from the header titles and grow with the widest field of each column.
    for (qsizetype c = 0; c < columns.size(); ++c) {
        widths[std::size_t(c)] = textWidth(grid.header().value(columns[c]));
    }
    // This first pass also refuses an over-long field before any file is made; the message gives
    // the 1-based row number first+k+1.
    for (int k = 0; k < rowCount; ++k) {
        const QStringList fields = grid.fields(first + k);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString text = fields.value(columns[c] - 1);
            if (text.size() > kXlsxText) {
                return fail(QStringLiteral("序号%1的行[%2]列超过%3个字符，.xlsx文件的单元格放不下。")
                                .arg(first + k + 1)
                                .arg(grid.header().value(columns[c]))
                                .arg(kXlsxText));
            }
            widths[std::size_t(c)] = std::max(widths[std::size_t(c)], textWidth(text));
        }
    }

    // The workbook is built in a temporary directory that is removed with `work` on every return,
    // and fileName is written only after the workbook has closed without error.
    QTemporaryDir work;
    if (!work.isValid()) {
        return fail(QStringLiteral("无法建立临时文件夹：%1").arg(work.errorString()));
    }
    const QByteArray tempDir = QFile::encodeName(work.path());
    const QByteArray tempFile = QFile::encodeName(work.filePath(QStringLiteral("export.xlsx")));
    // The library is loaded only here, after the checks, so an export refused above never loads
    // it.
    if (!loadXlsxWriter()) {
        return fail(QStringLiteral("无法写入.xlsx文件：") +
                    QString::fromStdString(xlsxWriterLibrary().errorText()));
    }
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter flushes each row as the next one begins and keeps its
    // scratch files in tmpdir, which is why rows are written strictly in ascending order below.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tempDir.constData());
    lxw_workbook* book = lxw.new_opt(tempFile.constData(), &options);
    if (!book) {
        return fail(QStringLiteral("无法建立工作簿。"));
    }
    lxw_worksheet* sheet = lxw.add_worksheet(book, nullptr);
    // One text format (@) for every column, so the spreadsheet keeps values such as leading zeros
    // as text instead of reading them as numbers.
    lxw_format* text = lxw.add_format(book);
    lxw.set_num_format(text, "@");
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // Width is the measured width plus one, at most 255; the column also gets the text format
        // as its default.
        lxw.set_column(sheet, lxw_col_t(c), lxw_col_t(c),
                       double(std::min(widths[std::size_t(c)] + 1, kXlsxWidth)), text);
    }
    // Freezes row 1 so the header stays in view while scrolling.
    lxw.freeze_panes(sheet, 1, 0);
    // Holds the first error from any write; once it is set, later writes are skipped and the row
    // loop ends, but the workbook is still closed.
    lxw_error failed = LXW_NO_ERROR;
    auto write = [&](int row, qsizetype column, const QString& value) {
        // Empty values are not written, leaving the cell absent instead of holding an empty
        // string.
        if (failed == LXW_NO_ERROR && !value.isEmpty()) {
            failed = lxw.write_string(sheet, lxw_row_t(row), lxw_col_t(column),
                                      escapeForXlsx(value).toUtf8().constData(), text);
        }
    };
    for (qsizetype c = 0; c < columns.size(); ++c) {
        write(0, c, grid.header().value(columns[c]));
    }
    for (int k = 0; k < rowCount && failed == LXW_NO_ERROR; ++k) {
        const QStringList fields = grid.fields(first + k);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            write(k + 1, c, fields.value(columns[c] - 1));
        }
    }
    // Closing happens even after a failed write, so the book is freed; an earlier write error is
    // reported in place of the close error.
    const lxw_error closed = lxw.close(book);
    if (failed == LXW_NO_ERROR) {
        failed = closed;
    }
    if (failed != LXW_NO_ERROR) {
        return fail(QStringLiteral("无法写入工作簿：%1").arg(QString::fromUtf8(lxw.strerror(failed))));
    }
    // The finished file is read back and written to fileName with TextFile::saveBytes, whose error
    // goes to the caller unchanged.
    QByteArray bytes;
    if (!hj::platform::TextFile::readBytes(work.filePath(QStringLiteral("export.xlsx")), bytes, error)) {
        return false;
    }
    return hj::platform::TextFile::saveBytes(fileName, bytes, error);
}

ExportResult exportGrid(const DataGrid& grid, const QString& fileName, int first, int last,
                        bool includePasswords) {
    ExportResult result;
    const bool xls = isXlsName(fileName);
    // Only .xls output gets the serial column.
    const QList<int> columns = exportColumns(grid.header(), xls, includePasswords);
    if (xls) {
        XlsSaved saved;
        result.ok = SaveGridToXls(grid, columns, fileName, first, last, &saved, &result.error);
        // The .xls writer reports how many rows it saved and how many cells it cut; for .xlsx the
        // count comes from first and last when the save succeeded.
        result.rows = saved.rows;
        result.cutCells = saved.cutCells;
    } else {
        result.ok = saveGridToXlsx(grid, columns, fileName, first, last, &result.error);
        result.rows = result.ok ? last - first + 1 : 0;
    }
    return result;
}

QString exportDoneMessage(const ExportResult& result) {
    QString text = QStringLiteral("导出完成！");
    // The count of cut .xls cells and the hint to export as .xlsx are added only when some cell
    // was cut.
    if (result.cutCells > 0) {
        text += QStringLiteral("\r\n\r\n有%1个单元格的内容超过255字节，在.xls文件中只保存了前255字节；"
                               "导出为.xlsx文件可以保存完整内容。")
                    .arg(result.cutCells);
    }
    return text;
}

QString exportFailedMessage(const QString& error) {
    return QStringLiteral("没有导出：") + error;
}

// --- import

namespace {

// The bytes libfreexl is to read, in a file only this process holds: it reads exactly what
// was checked, whatever happens meanwhile to the file the clerk picked.
class MemoryFile {
public:
    // memfd_create makes an anonymous file that is closed on exec; the loop writes until every
    // byte is in, retrying a write interrupted by a signal and going on after a partial one.
    explicit MemoryFile(QByteArrayView bytes) : m_fd(::memfd_create("workbook", MFD_CLOEXEC)) {
        for (qsizetype done = 0; m_fd >= 0 && done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, std::size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A write giving 0 or another error gives up: the descriptor is closed and errno is
            // kept for errorString.
            if (n <= 0) {
                m_error = errno;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            done += n;
        }
        // Here memfd_create itself failed, so errno still holds its reason; empty input leaves an
        // open, empty file.
        if (m_fd < 0 && m_error == 0) {
            m_error = errno;
        }
    }
    ~MemoryFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // A /proc path that opens this descriptor, since freexl_open takes a file name; it is usable
    // only while the object lives.
    QByteArray path() const { return "/proc/self/fd/" + QByteArray::number(m_fd); }
    QString errorString() const { return QString::fromLocal8Bit(std::strerror(m_error)); }

private:
    int m_fd;
    int m_error = 0;
};

// The texts of the shared strings, each decoded once: libfreexl gives every cell naming one
// a pointer to the same bytes, which stay its until the workbook is closed. Short ones are
// decoded for each cell; they cost little.
class SharedTexts {
public:
    QString text(const char* utf8) {
        // strnlen looks at no more than kLong bytes, so a long text is not scanned in full just to
        // measure it. Texts of 256 bytes or more are decoded once per pointer: a 300-byte text
        // named by 1000 cells is decoded once, not 1000 times.
        if (::strnlen(utf8, kLong) < kLong) {
            return QString::fromUtf8(utf8);
        }
        auto it = m_long.constFind(utf8);
        if (it == m_long.cend()) {
            it = m_long.insert(utf8, QString::fromUtf8(utf8));
        }
        return *it;
    }

private:
    static constexpr std::size_t kLong = 256;
    // Keyed by the address libfreexl gives, not by content; the keys are hashed and compared as
    // pointers only.
    QHash<const char*, QString> m_long;
};

// A date or time cell from libfreexl's own text, for a cell whose number the workbook
// stream did not give.
SheetCell momentFromText(const FreeXL_CellValue& value) {
    // Parses libfreexl's text with the pattern its type implies; a time is placed on 1899-12-30,
    // so only its fraction remains. Example: "06:00:00" gives 0 days plus 21600000/86400000 =
    // 0.25.
    SheetCell cell;
    const QString text = QString::fromUtf8(value.value.text_value);
    const QDateTime at =
        value.type == FREEXL_CELL_TIME
            ? QDateTime(QDate(1899, 12, 30), QTime::fromString(text, QStringLiteral("HH:mm:ss")))
            : QDateTime::fromString(text, value.type == FREEXL_CELL_DATE
                                              ? QStringLiteral("yyyy-MM-dd")
                                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Text that does not parse is kept as plain text of kind Text.
    if (!at.isValid()) {
        cell.text = text;
        return cell;
    }
    cell.kind = SheetCell::Kind::Moment;
    cell.value =
        double(QDate(1899, 12, 30).daysTo(at.date())) + double(at.time().msecsSinceStartOfDay()) / 86400000.0;
    // A time cell is shown as a time of day only; dates and date-times go through
    // SheetText::moment.
    cell.text =
        value.type == FREEXL_CELL_TIME ? SheetText::timeOfDay(cell.value) : SheetText::moment(cell.value);
    return cell;
}

} // namespace

SheetRead readXlsWorkbook(const QByteArray& file, const SheetLimits& limits, SheetProgress* progress) {
    // The compound file is read here first: libfreexl sees only what passes, and the sheets
    // are measured before it makes room for every cell they say they span.
    QByteArray stream;
    if (!xlsWorkbookStream(file, stream)) {
        return SheetRead::failure(QStringLiteral("这个.xls文件已损坏或者不是Excel工作簿。"));
    }
    // Refused before libfreexl opens the file, since libfreexl would make room for every declared
    // cell: a sheet declaring 5000 rows by 1000 columns is 5000000 cells, above the default of
    // 4000000.
    const qint64 cells = xlsStreamDeclaredCells(stream);
    if (cells > limits.maxXlsCells) {
        return SheetRead::failure(
            QStringLiteral("这个.xls工作簿的工作表标明的范围有%1个单元格（超过%2个），不能导入。\n"
                           "请在Excel中删去多余的空行和空列，或者另存为.xlsx文件后再导入。")
                .arg(cells)
                .arg(limits.maxXlsCells));
    }
    // Stream contents libfreexl cannot read correctly are refused, each with its own advice.
    switch (checkXlsStream(stream, limits.maxXlsCells)) {
    case XlsStream::Readable:
        break;
    case XlsStream::LongString:
        return SheetRead::failure(
            QStringLiteral("这个.xls工作簿中有单元格的文字太长（数千个字符以上），无法正确读出。\n"
                           "请在Excel中另存为.xlsx文件后再导入。"));
    case XlsStream::Chart:
        return SheetRead::failure(QStringLiteral("这个.xls工作簿中的图表无法正确读出。\n"
                                                 "请在Excel中删去图表，或者另存为.xlsx文件后再导入。"));
    case XlsStream::Damaged:
        return SheetRead::failure(QStringLiteral("这个.xls文件已损坏或者不是Excel工作簿。"));
    }
    if (!loadFreeXl()) {
        return SheetRead::failure(QStringLiteral("无法读取.xls文件：") +
                                  QString::fromStdString(freeXlLibrary().errorText()));
    }
    // libfreexl opens the in-memory copy of the bytes already checked, never the file on disk
    // again.
    const MemoryFile copy(file);
    if (!copy.isOpen()) {
        return SheetRead::failure(QStringLiteral("无法读取.xls文件：") + copy.errorString());
    }
    const void* handle = nullptr;
    const int opened = fxl.open(copy.path().constData(), &handle);
    // Closes the handle on every return below; it takes handle after fxl.open has run, and a null
    // handle closes nothing.
    struct Close {
        const void* handle;
        ~Close() {
            if (handle) {
                fxl.close(handle);
            }
        }
    } close{handle};
    if (opened != FREEXL_OK) {
        return SheetRead::failure(
            QStringLiteral("这个.xls文件已损坏或者不是Excel工作簿（错误代码%1）。").arg(opened));
    }
    unsigned int info = 0;
    if (fxl.get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        return SheetRead::failure(QStringLiteral("工作簿有密码保护，无法读取。"));
    }
    // Only the first sheet (index 0) is read; no sheets, a failed count and a failed selection all
    // give the same message.
    if (fxl.get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info) != FREEXL_OK || info == 0 ||
        fxl.select_active_worksheet(handle, 0) != FREEXL_OK) {
        return SheetRead::failure(QStringLiteral("工作簿中没有找到第一个工作表。"));
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (fxl.worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        return SheetRead::failure(SheetText::damaged());
    }
    SheetRead result;
    // Columns past maxColumns are never asked for, so their cells are dropped.
    const unsigned short width = std::min<unsigned short>(columns, unsigned(limits.maxColumns));
    qsizetype lastRow = -1;
    // `text` counts kept characters across both passes; moments and timesOnly run in parallel, one
    // entry per date or time cell.
    qint64 text = 0; // characters of the cells kept
    SharedTexts shared;
    // Date and time cells: libfreexl gives only its own text, so their numbers are taken
    // from the workbook stream afterwards (one rule for dates in every format).
    std::vector<quint32> moments;
    std::vector<bool> timesOnly;
    // Progress counts rows of the declared range; a step refused by a cancel ends the read with
    // the cancel message.
    for (unsigned int r = 0; r < rows; ++r) {
        if (progress && !progress->step(r, rows)) {
            return SheetRead::failure(SheetProgress::cancelledText());
        }
        QList<SheetCell> row;
        for (unsigned short c = 0; c < width; ++c) {
            FreeXL_CellValue value{};
            // Any cell that fails to read fails the whole read as damaged.
            if (fxl.get_cell_value(handle, r, c, &value) != FREEXL_OK) {
                return SheetRead::failure(SheetText::damaged());
            }
            SheetCell cell;
            switch (value.type) {
            case FREEXL_CELL_INT:
                cell.kind = SheetCell::Kind::Number;
                cell.value = value.value.int_value;
                cell.text = SheetText::number(cell.value);
                break;
            case FREEXL_CELL_DOUBLE:
                cell.kind = SheetCell::Kind::Number;
                cell.value = value.value.double_value;
                cell.text = SheetText::number(cell.value);
                break;
            case FREEXL_CELL_TEXT:
                cell.text = QString::fromUtf8(value.value.text_value);
                break;
            case FREEXL_CELL_SST_TEXT:
                cell.text = shared.text(value.value.text_value);
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                cell = momentFromText(value);
                // The position is packed as row<<16 | column: row 3, column 2 gives 0x30002. Rows
                // past 0xFFFF cannot be packed and keep libfreexl's text.
                if (r <= 0xFFFF) {
                    moments.push_back(quint32(r) << 16 | c);
                    timesOnly.push_back(value.type == FREEXL_CELL_TIME);
                }
                break;
            default:
                break;
            }
            // Only cells with text are kept, and the row limit is checked only when such a cell
            // appears, so empty rows past maxRows pass.
            if (!cell.text.isEmpty()) {
                if (int(r) >= limits.maxRows) {
                    return SheetRead::failure(SheetText::tooManyRows(limits.maxRows));
                }
                text += cell.text.size();
                if (text > limits.maxText) {
                    return SheetRead::failure(SheetText::tooMuchText(limits.maxText));
                }
                SheetText::put(row, c, std::move(cell));
            }
        }
        if (!row.isEmpty()) {
            // Growing to r+1 fills the rows in between with empty lists, so rows[r] stays sheet
            // row r+1.
            result.sheet.rows.resize(qsizetype(r) + 1);
            result.sheet.rows[qsizetype(r)] = std::move(row);
            lastRow = r;
        }
    }
    // xlsSheetNumbers fills numbers in the order of moments and sets date1904; a NaN means the
    // stream gave no number, and that cell keeps the text from momentFromText.
    std::vector<double> numbers;
    bool date1904 = false;
    xlsSheetNumbers(stream, moments, numbers, date1904);
    for (std::size_t i = 0; i < moments.size(); ++i) {
        if (std::isnan(numbers[i])) {
            continue;
        }
        const int r = int(moments[i] >> 16);
        const int c = int(moments[i] & 0xFFFF);
        SheetCell cell = SheetText::momentCell(numbers[i], date1904, timesOnly[i]);
        // The replaced text is taken off the total before the new one is added: a kept cell of 10
        // characters replaced by one of 19 adds 9.
        const qsizetype had = result.sheet.cell(r, c) ? result.sheet.rows[r][c].text.size() : 0;
        text += cell.text.size() - had;
        if (text > limits.maxText) {
            return SheetRead::failure(SheetText::tooMuchText(limits.maxText));
        }
        // A date cell in a row that had no text cell yet gets its row here.
        if (r >= result.sheet.rows.size()) {
            result.sheet.rows.resize(r + 1);
        }
        SheetText::put(result.sheet.rows[r], c, std::move(cell));
        lastRow = std::max<qsizetype>(lastRow, r);
    }
    // Trims to the last row holding a cell; with none, lastRow stays -1 and the sheet has no rows.
    result.sheet.rows.resize(lastRow + 1);
    result.ok = true;
    return result;
}

namespace {

// Compares the first 8 bytes with the compound-file signature; shorter input is never taken as
// one.
bool isCompoundFile(QByteArrayView bytes) {
    static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    return bytes.size() >= 8 && bytes.first(8) == QByteArrayView(kSignature, 8);
}

QString notAWorkbook() {
    return QStringLiteral("这个文件不是Excel工作簿（.xlsx或.xls）。");
}

} // namespace

SheetRead readSheetBytes(const QByteArray& bytes, const SheetLimits& limits) {
    // Tried in this order: a zip archive as .xlsx, then a bare BIFF stream; anything else is
    // refused. These paths report no progress.
    if (looksLikeZip(bytes)) {
        return readXlsx(bytes, limits);
    }
    if (looksLikeBiffStream(bytes)) {
        return readBiffStream(bytes, limits);
    }
    return SheetRead::failure(notAWorkbook());
}

namespace {

// A file within the size limit that starts as a zip archive: read as it is inflated.
bool isZipFile(const QString& fileName, const SheetLimits& limits) {
    // Opened only to look: a file that cannot be opened, is larger than maxUnzipped or does not
    // start as a zip is no zip here, and the caller's own open then reports why.
    QFile file;
    return openSheetFile(fileName, file, nullptr) && file.size() <= limits.maxUnzipped &&
           looksLikeZip(file.peek(4));
}

} // namespace

SheetRead readSheetFile(const QString& fileName, const SheetLimits& limits, SheetProgress* progress) {
    // A zip file small enough is read by readXlsxFile as it inflates, with progress; a zip over
    // the limit falls through and is refused as too big below.
    if (isZipFile(fileName, limits)) {
        return readXlsxFile(fileName, limits, progress);
    }
    QFile file;
    QString error;
    if (!openSheetFile(fileName, file, &error)) {
        return SheetRead::failure(error);
    }
    // The message gives whole megabytes: the 256 MiB default shows as 256.
    const QString tooBig = QStringLiteral("文件超过%1MB，不能导入。").arg(limits.maxUnzipped >> 20);
    if (file.size() > limits.maxUnzipped) {
        return SheetRead::failure(tooBig);
    }
    // Never more than the limit, however the file grows meanwhile.
    const QByteArray bytes = file.read(limits.maxUnzipped + 1);
    if (file.error() != QFileDevice::NoError) {
        return SheetRead::failure(
            QStringLiteral("无法读取文件“%1”：%2").arg(QFileInfo(fileName).fileName(), file.errorString()));
    }
    // One byte more than the limit was asked for, so a file that grew past the limit since the
    // size check is caught here.
    if (bytes.size() > limits.maxUnzipped) {
        return SheetRead::failure(tooBig);
    }
    // Compound files take the checked libfreexl path with progress; other bytes go to
    // readSheetBytes.
    if (isCompoundFile(bytes)) {
        return readXlsWorkbook(bytes, limits, progress);
    }
    return readSheetBytes(bytes, limits);
}

// Only maxColumns changes from the defaults: a header of 5 titles keeps 7 sheet columns.
SheetLimits importLimits(const QStringList& header) {
    SheetLimits limits;
    // The grid's columns, the serial column A and one more to tell a wider header apart.
    limits.maxColumns = int(header.size()) + 2;
    return limits;
}

namespace {

// Builds an import plan from a sheet's rows as they come: row 1 decides how the columns
// map, every later row is made the grid's fields at once and kept compactly.
class ImportBuilder : public SheetRowSink {
public:
    // Keeps a reference to header, so the builder must not outlive it.
    explicit ImportBuilder(const QStringList& header) : m_header(header) {}

    bool takeRow(int row, const QList<SheetCell>& cells, QString&) override {
        // Row 0 is the title row, kept for map(); it is never a data row and never counted as
        // skipped.
        if (row == 0) {
            m_titles = cells;
            return true;
        }
        // Rows without any value between two others: none of the grid's.
        m_plan.skipped += row - m_nextRow;
        // m_nextRow is the row expected next: after row 1, a following row 4 adds 4 - 2 = 2
        // skipped rows, for rows 2 and 3.
        m_nextRow = row + 1;
        if (cells.isEmpty()) {
            ++m_plan.skipped; // a whole sheet's empty row
            return true;
        }
        // Mapping waits for the first data row, so a sheet holding only titles never maps and
        // finish() reports no rows.
        if (!m_mapped) {
            map();
        }
        QStringList fields;
        fields.reserve(m_fields);
        bool blank = true;
        for (int f = 0; f < m_fields; ++f) {
            // m_skip shifts past a serial column A; a field mapped to -1, or past the row's last
            // cell, gets an empty string.
            const int column = m_source[f] < 0 ? -1 : m_source[f] + m_skip;
            const SheetCell* cell = column >= 0 && column < cells.size() ? &cells[column] : nullptr;
            if (!cell) {
                fields.append(QString());
            } else if (f == m_timeField && cell->kind != SheetCell::Kind::Text) {
                fields.append(SheetText::timeOfDay(cell->value));
            } else {
                fields.append(cell->text);
            }
            blank = blank && isBlank(fields.constLast());
        }
        // A row whose fields are all blank counts as skipped, even when it had values in columns
        // no field maps to.
        if (blank) {
            ++m_plan.skipped;
        } else {
            m_plan.rows.append(fields);
        }
        return true;
    }

    ImportPlan finish() {
        // With no data row the plan is reset, dropping any header question, and the error says how
        // many rows were skipped; m_plan is moved out, so finish() is called once.
        if (m_plan.rows.isEmpty()) {
            const qint64 skipped = m_plan.skipped;
            m_plan = {};
            m_plan.error = QStringLiteral("工作表中没有可以导入的数据行（第1行是标题行");
            m_plan.error += skipped > 0
                                ? QStringLiteral("，其余%1行在要导入的各列都没有内容）。").arg(skipped)
                                : QStringLiteral("）。");
            return std::move(m_plan);
        }
        m_plan.ok = true;
        return std::move(m_plan);
    }

private:
    // A field holding nothing but blanks (a long text is looked at only as far as its first
    // character that is none).
    static bool isBlank(const QString& text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
    }

    void map() {
        m_mapped = true;
        // Column A counts as the serial column only when its trimmed title is kSerial.
        m_skip = !m_titles.isEmpty() && trimmedTitle(m_titles[0].text) == kSerial ? 1 : 0;
        QStringList sheetTitles;
        for (qsizetype c = m_skip; c < m_titles.size(); ++c) {
            sheetTitles.append(trimmedTitle(m_titles[c].text));
        }
        // Trailing empty titles are dropped, so empty cells after the last title do not make the
        // headers differ.
        while (!sheetTitles.isEmpty() && sheetTitles.last().isEmpty()) {
            sheetTitles.removeLast();
        }
        QStringList gridTitles;
        QList<int> withoutPasswords; // grid fields that are no password, in order
        // Grid titles start at header index 1, index 0 being the serial column's, so field f is
        // header[f+1].
        for (qsizetype c = 1; c < m_header.size(); ++c) {
            gridTitles.append(trimmedTitle(m_header[c]));
            if (!DataKinds::isPasswordTitle(m_header[c])) {
                withoutPasswords.append(int(c - 1));
            }
        }
        m_fields = int(gridTitles.size());
        // sheet column (after the serial) of each grid field; -1 leaves it empty
        m_source = QList<int>(m_fields, -1);
        QStringList shortTitles;
        for (int f : withoutPasswords) {
            shortTitles.append(gridTitles[f]);
        }
        // Three ways to map: exact titles map each field to its own column; titles equal to the
        // grid's minus its password fields (only when it has some) map those fields in order and
        // leave passwords empty; any other header maps by position and raises the question.
        if (sheetTitles == gridTitles) {
            for (int f = 0; f < m_fields; ++f) {
                m_source[f] = f;
            }
        } else if (withoutPasswords.size() < m_fields && sheetTitles == shortTitles) {
            for (qsizetype i = 0; i < withoutPasswords.size(); ++i) {
                m_source[withoutPasswords[i]] = int(i);
            }
        } else {
            // The positional mapping is set all the same; the question lets the caller decide
            // whether to use it.
            m_plan.headerDiffers = true;
            m_plan.question =
                QStringLiteral("表格第1行的标题与当前数据的标题不同：\r\n表格：%1\r\n当前：%2\r\n\r\n"
                               "是否仍然按列的顺序导入？")
                    .arg(sheetTitles.join(u','), gridTitles.join(u','));
            for (int f = 0; f < m_fields; ++f) {
                m_source[f] = f;
            }
        }
        // -1 when no grid title is kPrintTime, which turns the time-of-day rule off.
        m_timeField = int(gridTitles.indexOf(kPrintTime));
    }

    const QStringList& m_header;
    QList<SheetCell> m_titles;
    bool m_mapped = false;
    // 1 when column A is the serial column; it is added to every source column.
    int m_skip = 0;
    int m_fields = 0;
    int m_timeField = -1;
    QList<int> m_source;
    // Starts at 1 because the first data row expected is sheet row 2.
    int m_nextRow = 1;
    ImportPlan m_plan;
};

} // namespace

// Feeds every row of a whole sheet, empty ones included, through the same builder the streaming
// import uses; takeRow never refuses, so its error string is never looked at.
ImportPlan planImport(const QStringList& header, const Sheet& sheet) {
    ImportBuilder builder(header);
    QString unused;
    for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
        builder.takeRow(int(r), sheet.rows[r], unused);
    }
    return builder.finish();
}

ImportPlan importFile(const QStringList& header, const QString& fileName, const SheetLimits& limits,
                      SheetProgress* progress) {
    // Every read failure becomes an unreadable plan; `cancelled` tells a cancel apart from an
    // error by asking progress.
    auto unreadable = [progress](const QString& error) {
        ImportPlan plan;
        plan.unreadable = true;
        plan.cancelled = progress && progress->isCancelled();
        plan.error = importFailedMessage(error);
        return plan;
    };
    // Files that are not a zip small enough are read whole and then planned; such zips stream into
    // the builder row by row, so the sheet is never held whole.
    if (!isZipFile(fileName, limits)) {
        const SheetRead read = readSheetFile(fileName, limits, progress);
        if (!read.ok) {
            return unreadable(read.error);
        }
        return planImport(header, read.sheet);
    }
    ImportBuilder builder(header);
    QString error;
    if (!readXlsxFileRows(fileName, limits, builder, &error, progress)) {
        return unreadable(error);
    }
    return builder.finish();
}

QString importDoneMessage(const ImportPlan& plan) {
    QString text = QStringLiteral("数据导入完成！");
    // The counts appear only when some rows were skipped.
    if (plan.skipped > 0) {
        text += QStringLiteral("\r\n\r\n导入了%1行；另有%2行在要导入的各列都没有内容，没有导入。")
                    .arg(plan.rows.size())
                    .arg(plan.skipped);
    }
    return text;
}

// The prefix that importFile's unreadable plans carry before the reader's error.
QString importFailedMessage(const QString& error) {
    return QStringLiteral("没有导入：") + error;
}

} // namespace hj::records::SheetExchange
