// Reading workbooks made to hurt a reader, from the file to the refusal the clerk sees:
//
// - BM_Refuse/deep_sheet: 8,000,000 nested elements in the sheet (56 KB zipped, 56 MB
//   inflated).
// - BM_Refuse/bomb: a sheet that inflates to 300 MB and says so in the archive.
// - BM_Refuse/lying_bomb: the same sheet with sizes of 10 bytes written in the archive
//   (inflating stops at the stated size, and the cut sheet is refused as damaged).
// - BM_Refuse/zip64_bomb: the same sheet with its sizes in ZIP64 fields.
// - BM_Refuse/xls_dimensions: a 6 KB .xls whose sheet says it has 65536 rows and 256
//   columns (libfreexl would make room for every one of those cells before reading any).
// - BM_Refuse/shared_amplified, xls_shared_amplified: 4,000 rows of 14 cells that all
//   name one shared string of 32,767 characters (9 KB zipped; 940 KB as .xls).
// - BM_Refuse/row_overflow: a row numbered 2147483647 and rows without numbers after it.
// - BM_Refuse/xls_name_ffff: an .xls whose directory names a stream with 65,535 bytes.
// - BM_Import/many_sheets: 160,000 sheets whose ids name no worksheet but the last one's
//   (1.7 MB), through the data window's import; most_sheets: the same with 65,535, as
//   many as a workbook may list (each matched to its part through a table).
// - BM_Import/many_styles: a format code of 1,000,000 characters named by 2,000,000 styles.
// - BM_Import/zip64: a workbook with every size and place in ZIP64 fields.
//
// Target: each refused or read within a second, the reader's memory bounded by the limits.
// Counters: peak_rss_mb is the process's peak resident size after the case (run one case
// per process with --benchmark_filter to read it per case).
#include "records/DataKinds.h"
#include "records/SheetExchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The peer script's arguments that make a case, and its file's suffix.
struct Made {
    QStringList args;
    QString suffix;
};

Made madeBy(const QString& name) {
    const QString xlsx = QStringLiteral(".xlsx");
    const QString xls = QStringLiteral(".xls");
    if (name == QLatin1String("xls-dimensions")) {
        return {{name}, xls};
    }
    if (name == QLatin1String("xls-shared-amplified")) {
        return {{QStringLiteral("xls-shared"), QStringLiteral("shared-amplified")}, xls};
    }
    if (name == QLatin1String("xls-name-ffff")) {
        return {{QStringLiteral("bad-xls"), QStringLiteral("name-ffff")}, xls};
    }
    if (name == QLatin1String("zip64")) {
        return {{name}, xlsx};
    }
    const bool lying = name == QLatin1String("lying-bomb");
    return {{QStringLiteral("bad-xlsx"), lying ? QStringLiteral("bomb") : name}, xlsx};
}

QString workbook(const char* name) {
    const Made made = madeBy(QString::fromUtf8(name));
    const QString path =
        QStringLiteral(HJ_BINARY_DIR "/bench-data/sheets-") + QString::fromUtf8(name) + made.suffix;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        std::fprintf(stderr, "making %s ...\n", qPrintable(path));
        const bool lying = qstrcmp(name, "lying-bomb") == 0;
        const QString peer = QStringLiteral(HJ_SOURCE_DIR "/tests/records/sheet_peer.py");
        const QStringList args = QStringList{peer} + made.args + QStringList{path + QStringLiteral(".part")};
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), args) != 0) {
            return {};
        }
        if (lying) {
            // Both size fields of the sheet in the local and the central header say 10.
            const QString script = QStringLiteral(
                "import sys\n"
                "d=bytearray(open(sys.argv[1],'rb').read());n=b'xl/worksheets/sheet1.xml';a=0\n"
                "while True:\n"
                "  a=d.find(n,a)\n"
                "  if a<0: break\n"
                "  if d[a-30:a-26]==b'PK\\x03\\x04': d[a-30+22:a-30+26]=(10).to_bytes(4,'little')\n"
                "  elif d[a-46:a-42]==b'PK\\x01\\x02': d[a-46+24:a-46+28]=(10).to_bytes(4,'little')\n"
                "  a+=1\n"
                "open(sys.argv[1],'wb').write(bytes(d))\n");
            if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                                  {QStringLiteral("-c"), script, path + QStringLiteral(".part")}) != 0) {
                return {};
            }
        }
        QFile::rename(path + QStringLiteral(".part"), path);
    }
    return path;
}

void BM_Refuse(benchmark::State& state, const char* name) {
    const QString path = workbook(name);
    if (path.isEmpty()) {
        state.SkipWithError("the workbook could not be made");
        return;
    }
    QString error;
    for (auto _ : state) {
        const auto read = hj::records::SheetExchange::readSheetFile(path);
        if (read.ok) {
            state.SkipWithError("the workbook was taken");
            return;
        }
        error = read.error;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    state.SetLabel(error.toStdString());
}

// The data window's import into an address book.
void BM_Import(benchmark::State& state, const char* name) {
    const QString path = workbook(name);
    if (path.isEmpty()) {
        state.SkipWithError("the workbook could not be made");
        return;
    }
    const QStringList header = hj::records::DataKinds::titles(hj::records::DataKinds::addressBookHeader());
    QString result;
    for (auto _ : state) {
        const auto plan = hj::records::SheetExchange::importFile(
            header, path, hj::records::SheetExchange::importLimits(header));
        result = plan.ok ? QStringLiteral("%1 rows").arg(plan.rows.size()) : plan.error;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    state.SetLabel(result.toStdString());
}

BENCHMARK_CAPTURE(BM_Refuse, deep_sheet, "deep-sheet")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, bomb, "bomb")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, lying_bomb, "lying-bomb")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, zip64_bomb, "zip64-bomb")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, xls_dimensions, "xls-dimensions")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, shared_amplified, "shared-amplified")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, xls_shared_amplified, "xls-shared-amplified")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, row_overflow, "row-overflow")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Refuse, xls_name_ffff, "xls-name-ffff")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, many_sheets, "many-sheets")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, most_sheets, "most-sheets")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, many_styles, "many-styles")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Import, zip64, "zip64")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
