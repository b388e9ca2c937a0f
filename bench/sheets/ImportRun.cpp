// One spreadsheet import into the address book as the data window does it, in a process
// of its own so that its peak memory can be read: the book of the program folder is
// loaded into the grid, the workbook's rows are added (数据导入), and with --save the grid
// is saved (保存(&S)). Prints one line of JSON: the seconds of each step and the peak
// resident size (VmHWM, kB) after each.
//
//     bench_sheet_import PROGRAM_FOLDER WORKBOOK [--save]
#include "ProcessFigures.h"
#include "records/AddressBook.h"
#include "records/DataSession.h"
#include "records/SheetExchange.h"
#include "records/TextList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_sheet_import PROGRAM_FOLDER WORKBOOK [--save]\n");
        return 2;
    }
    QString dir = args[1];
    if (!dir.endsWith(u'/')) {
        dir += u'/';
    }
    const bool save = args.contains(QStringLiteral("--save"));
    hj::records::AddressBook* units = hj::records::AddressBook::inFolder(dir, &app);
    hj::records::TextList* usages = hj::records::TextList::usages(dir, &app);
    hj::records::TextList* moreInfo = hj::records::TextList::moreInfo(dir, &app);
    QString error;
    if (!units->load(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    hj::records::DataSession session(dir, *units, *usages, *moreInfo);
    session.LoadKhdwGrid();
    const qint64 startKb = hj::bench::peakKb();

    QElapsedTimer clock;
    clock.start();
    const QStringList& header = session.grid().header();
    namespace SheetExchange = hj::records::SheetExchange;
    SheetExchange::ImportPlan plan =
        SheetExchange::importFile(header, args[2], SheetExchange::importLimits(header));
    if (!plan.ok) {
        std::fprintf(stderr, "%s\n", qPrintable(plan.error));
        return 1;
    }
    session.grid().appendRows(std::move(plan.rows));
    const double importSeconds = double(clock.nsecsElapsed()) / 1e9;
    const qint64 importKb = hj::bench::peakKb();

    double saveSeconds = 0;
    qint64 saveKb = importKb;
    if (save) {
        clock.restart();
        if (session.save(&error) != hj::records::DataSession::SaveStatus::Saved) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        saveSeconds = double(clock.nsecsElapsed()) / 1e9;
        saveKb = hj::bench::peakKb();
    }
    std::printf("{\"rows\": %d, \"start_kb\": %lld, \"import_s\": %.3f, \"import_peak_kb\": %lld, "
                "\"save_s\": %.3f, \"save_peak_kb\": %lld}\n",
                session.grid().rowCount(), startKb, importSeconds, importKb, saveSeconds, saveKb);
    return 0;
}
