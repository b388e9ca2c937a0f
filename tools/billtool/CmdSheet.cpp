/*
 * Converts between the tool's grid files and spreadsheets for the data kinds numbered 1 to 8.
 * Export picks the header whose field count matches the file's first line, loads the file into a
 * DataGrid, and writes every row to the spreadsheet. Import reads the sheet, plans it against the
 * kind's headers, and prints the rows to stdout as quoted comma text, one line per row. Results go
 * to stdout or the output file, and messages go to stderr.
 */
#include "Commands.h"

#include "platform/CommaText.h"
#include "platform/TextFile.h"
#include "records/DataGrid.h"
#include "records/DataKinds.h"
#include "records/DataSession.h"
#include "records/SheetExchange.h"

#include <QHash>
#include <cstdio>

namespace hj::billtool {

namespace {

using records::DataKind;
namespace DataKinds = records::DataKinds;
namespace SheetExchange = records::SheetExchange;

const QString kUsage = QStringLiteral(
    "sheet export --kind N IN.txt OUT.xlsx|OUT.xls   a grid file of data kind N (1 address book, 2 usages, "
    "3 extra information, 4 print log, 5 task list, 6 combined log, 7 goods, 8 messages) to a spreadsheet; "
    "sheet import --kind N IN.xlsx|IN.xls   the rows a data window of kind N would import, as quoted comma "
    "text (UTF-8)");

// The headers a kind may have; logs and task lists have one per bill family or page.
QStringList headersOf(DataKind kind) {
    // Each data kind returns its header list. None returns an empty list, but run only builds
    // kinds 1 to 8.
    switch (kind) {
    case DataKind::AddressBook:
        return {DataKinds::addressBookHeader()};
    case DataKind::Usages:
        return {DataKinds::usagesHeader()};
    case DataKind::MoreInfo:
        return {DataKinds::moreInfoHeader()};
    case DataKind::Goods:
    case DataKind::Messages:
        return {DataKinds::wordListHeader(kind)};
    case DataKind::PrintLog:
    case DataKind::CombinedQuery:
        return {DataKinds::logHeader(records::LogFamily::Bank),
                DataKinds::logHeader(records::LogFamily::Envelope),
                DataKinds::logHeader(records::LogFamily::Express)};
    // Pages 0 to 6 give one header each, and page 1 gives two (variants 0 and 1), so a task list
    // has eight candidate headers.
    case DataKind::TaskList: {
        QStringList headers;
        for (int page = 0; page <= 6; ++page) {
            for (int slip = 0; slip <= (page == 1 ? 1 : 0); ++slip) {
                headers.append(DataKinds::taskHeader(page, slip));
            }
        }
        return headers;
    }
    case DataKind::None:
        break;
    }
    return {};
}

// Returns the header's title count minus one. This is the number compared with a file's field
// count and used as a column width.
int fieldsOf(const QString& header) {
    return int(DataKinds::titles(header).size()) - 1;
}

int refuse(const QString& message) {
    printError(message);
    return 1;
}

int exportSheet(DataKind kind, const QString& in, const QString& out) {
    QByteArray bytes;
    QString error;
    if (!platform::TextFile::readBytes(in, bytes, &error)) {
        return refuse(error);
    }
    // The header whose field count the first line has (logs and task lists differ by it).
    const QStringList headers = headersOf(kind);
    QString header = headers.first();
    // Looks only at the first line, with a trailing carriage return removed, and counts its comma
    // fields. A file without a newline is one line. When no header matches the count, the first
    // header is kept.
    const qsizetype end = bytes.indexOf('\n');
    QByteArray first = bytes.left(end < 0 ? bytes.size() : end);
    if (first.endsWith('\r')) {
        first.chop(1);
    }
    const int count = int(platform::CommaText::spans(first, nullptr, 0));
    for (const QString& h : headers) {
        if (fieldsOf(h) == count) {
            header = h;
            break;
        }
    }
    records::DataGrid grid;
    grid.reset(DataKinds::titles(header));
    records::LoadOutcome outcome;
    // Problems noted while loading stop the export with a message naming the input file and field
    // count. A file with no rows is refused separately.
    outcome.notes = grid.setFileBytes(bytes);
    if (!outcome.clean()) {
        return refuse(outcome.message(in, grid.fieldCount()));
    }
    if (grid.isEmpty()) {
        return refuse(SheetExchange::exportFailedMessage(QStringLiteral("没有数据可以导出。")));
    }
    const SheetExchange::ExportResult result =
        SheetExchange::exportGrid(grid, out, 0, grid.rowCount() - 1, false);
    if (!result.ok) {
        return refuse(SheetExchange::exportFailedMessage(result.error));
    }
    printError(SheetExchange::exportDoneMessage(result));
    return 0;
}

int importSheet(DataKind kind, const QString& in) {
    const QStringList headers = headersOf(kind);
    // The column limit is the widest header's field count plus 3, so a sheet written under any of
    // the kind's headers can be read.
    int widest = 0;
    for (const QString& h : headers) {
        widest = std::max(widest, fieldsOf(h));
    }
    records::SheetLimits limits = SheetExchange::importLimits(DataKinds::titles(headers.first()));
    limits.maxColumns = widest + 3;
    const records::SheetRead read = SheetExchange::readSheetFile(in, limits);
    if (!read.ok) {
        return refuse(SheetExchange::importFailedMessage(read.error));
    }
    // The kind's header the sheet carries, else the first one.
    SheetExchange::ImportPlan plan;
    // Tries the headers in order and stops at the first plan that fails or matches the sheet's
    // header. If all of them differ, the plan is redone with the first header, so the question and
    // error refer to it.
    for (const QString& h : headers) {
        plan = SheetExchange::planImport(DataKinds::titles(h), read.sheet);
        if (!plan.ok || !plan.headerDiffers) {
            break;
        }
    }
    if (plan.headerDiffers) {
        plan = SheetExchange::planImport(DataKinds::titles(headers.first()), read.sheet);
    }
    if (!plan.ok) {
        return refuse(plan.error);
    }
    if (plan.headerDiffers) {
        // The window asks; the tool takes the box's default answer, No.
        return refuse(plan.question);
    }
    // A long text many cells share (one shared string) is quoted and encoded once, and
    // written as it is for each.
    QHash<const QChar*, QByteArray> longTexts;
    auto write = [](QByteArrayView bytes) {
        std::fwrite(bytes.data(), 1, std::size_t(bytes.size()), stdout);
    };
    for (qsizetype r = 0; r < plan.rows.size(); ++r) {
        const QStringList fields = plan.rows.value(r);
        for (qsizetype f = 0; f < fields.size(); ++f) {
            if (f > 0) {
                write(",");
            }
            const QString& text = fields[f];
            // Texts shorter than RowBatch::kLongText are quoted and encoded each time they appear.
            if (text.size() < records::RowBatch::kLongText) {
                write(platform::CommaText::quoteField(text).toUtf8());
                continue;
            }
            auto it = longTexts.constFind(text.constData());
            if (it == longTexts.cend()) {
                it = longTexts.insert(text.constData(), platform::CommaText::quoteField(text).toUtf8());
            }
            write(*it);
        }
        // Rows end with a bare newline, whatever the platform.
        write("\n");
    }
    printError(SheetExchange::importDoneMessage(plan));
    return 0;
}

// Expects a verb, then --kind, then a number from 1 to 8, then the files. export needs exactly
// five arguments and import exactly four, and anything else prints the usage and exits with 2.
int run(const QStringList& args) {
    auto usage = [] {
        printError(QStringLiteral("usage: billtool ") + kUsage);
        return 2;
    };
    if (args.size() < 4 || args[1] != QLatin1String("--kind")) {
        return usage();
    }
    bool ok = false;
    const int n = args[2].toInt(&ok);
    if (!ok || n < 1 || n > 8) {
        return usage();
    }
    // The number is cast straight to DataKind, so 1 to 8 must match the enum's values in the order
    // the usage text lists.
    const auto kind = DataKind(n);
    if (args[0] == QLatin1String("export") && args.size() == 5) {
        return exportSheet(kind, args[3], args[4]);
    }
    if (args[0] == QLatin1String("import") && args.size() == 4) {
        return importSheet(kind, args[3]);
    }
    return usage();
}

const Registration registration(QStringLiteral("sheet"), kUsage, run);

} // namespace

} // namespace hj::billtool
