// A batch run of deposit slips on the PDF backend: the task rows loaded into the page one
// after the other and printed with auto-continue, from the clerk's click on 打印 until the
// run has ended, as a user starts it. Reports rows per second and the stack depth of the
// print jobs: the deepest job and how much deeper the last job ran than the second (the
// first runs from the click, the others from the event loop; a flat queued loop keeps the
// difference at zero, a recursive one grows with every row).
#include "mainwindow/BatchRunner.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "platform/print/PdfPrintBackend.h"
#include "platform/ui/MessageBox.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdint>

namespace print = hj::platform::print;
using namespace hj::mainwindow;

namespace {

// The PDF backend that notes the stack pointer of every job it begins.
class MeasuringPdfBackend : public print::PdfPrintBackend {
public:
    using PdfPrintBackend::PdfPrintBackend;
    std::unique_ptr<print::PrintJob> beginJob(const print::JobRequest& request, QString* error) override {
        const volatile char here = 0;
        const auto sp = reinterpret_cast<std::uintptr_t>(&here);
        lowest = std::min(lowest, sp);
        if (jobs == 1) {
            second = sp;
        }
        last = sp;
        ++jobs;
        return PdfPrintBackend::beginJob(request, error);
    }
    std::uintptr_t lowest = UINTPTR_MAX;
    std::uintptr_t second = 0;
    std::uintptr_t last = 0;
    int jobs = 0;
};

QList<hj::records::TaskRow> slipRows(int count) {
    QList<hj::records::TaskRow> rows;
    for (int i = 1; i <= count; ++i) {
        rows.append(hj::records::TaskRow::fromFields(
            {QStringLiteral("北京市海淀区某某科技发展有限公司%1").arg(i),
             QStringLiteral("0200004509024567%1").arg(i), QStringLiteral("中国工商银行北京市分行海淀支行"),
             QStringLiteral("%1.50").arg(i * 37), QStringLiteral("转账支票"), QStringLiteral("1"),
             QStringLiteral("货款"), QStringLiteral("合同 HT-%1").arg(i), QString()}));
    }
    return rows;
}

void BM_BatchRunAutoContinue(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    MeasuringPdfBackend backend(folder + QStringLiteral("bill.pdf"), 300);
    MainModel model(folder);
    DocumentPrintHost host(folder, backend);
    MainWindow window(model);
    window.setPrintHost(&host);
    window.setPasswordPrompt([](const QString&, QString&) { return false; });
    window.FormCreate();
    model.printSettings().directPrint = true;
    window.show();
    window.PcMain->setCurrentIndex(pages::PageDepositSlip);
    pages::DepositSlipPage* slip = window.depositSlip();
    // The end of the run asks; No keeps the file.
    hj::platform::ui::setMessageHook([](const hj::platform::ui::MessageRequest&) { return QMessageBox::No; });
    const QList<hj::records::TaskRow> rows = slipRows(count);
    const QString path = hj::records::TaskFile::filePath(folder, slip->CmbJzdList->currentText());

    const volatile char base = 0;
    const auto top = reinterpret_cast<std::uintptr_t>(&base);
    double seconds = 0;
    for (auto _ : state) {
        backend.lowest = UINTPTR_MAX;
        backend.second = backend.last = 0;
        backend.jobs = 0;
        window.batch()->start(slip, path, rows, QStringLiteral("1"), QString::number(count), true);
        QElapsedTimer timer;
        timer.start();
        slip->BtnJzdPrn->click();
        while (window.batch()->isActive()) {
            QCoreApplication::processEvents();
        }
        seconds += timer.nsecsElapsed() / 1e9;
        if (backend.jobs != count) {
            state.SkipWithError("not every row printed");
            break;
        }
    }
    hj::platform::ui::setMessageHook({});
    state.counters["rows_per_second"] =
        benchmark::Counter(double(count) * double(state.iterations()) / seconds);
    state.counters["peak_stack_bytes"] = double(top - backend.lowest);
    state.counters["stack_growth_bytes"] =
        double(std::intptr_t(backend.second) - std::intptr_t(backend.last));
}

BENCHMARK(BM_BatchRunAutoContinue)->Arg(1000)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
