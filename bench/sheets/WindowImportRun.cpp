// One spreadsheet import through the data window itself, offscreen, in a process of its own
// so that its peak memory can be read: the address book of the program folder is opened,
// 数据导入 is pressed with the workbook as the clerk's choice, and the grid is painted
// with the imported rows in view. Prints one line of JSON: the rows, the seconds from the
// press until the message that the import is done, until the grid has painted (and the
// processor seconds the process spent meanwhile), and the peak resident size (VmHWM, kB)
// before and after.
//
//     bench_sheet_window PROGRAM_FOLDER WORKBOOK
#include "ProcessFigures.h"
#include "platform/ui/MessageBox.h"
#include "records/AddressBook.h"
#include "records/TextList.h"
#include "records/ui/DataGridModel.h"
#include "records/ui/DataWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

class Host : public hj::records::ui::DataWindowHost {
public:
    int currentPage() const override { return 0; }
    QString currentTemplateName() const override { return {}; }
    int depositSlipType() const override { return 0; }
    void dataSaved(hj::records::DataKind) override {}
    void SetMainFormFocus() override {}
    bool startBatch(const hj::records::ui::BatchStart&) override { return false; }
};

struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: bench_sheet_window PROGRAM_FOLDER WORKBOOK\n");
        return 2;
    }
    QString dir = args[1];
    if (!dir.endsWith(u'/')) {
        dir += u'/';
    }
    hj::records::AddressBook units(dir + QStringLiteral("往来单位数据.txt"));
    hj::records::TextList usages(dir + QStringLiteral("用途数据.txt"),
                                 hj::records::TextList::usageDefaults());
    hj::records::TextList moreInfo(dir + QStringLiteral("附加信息数据.txt"),
                                   hj::records::TextList::moreInfoDefaults());
    QString error;
    if (!units.load(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Host host;
    hj::records::ui::DataWindow window(dir, units, usages, moreInfo);
    window.setHost(&host);
    window.resize(1280, 800);
    window.openKind(hj::records::DataKind::AddressBook);
    window.setFilePrompt([&](bool, const QString&) { return args[2]; });
    QString said;
    hj::platform::ui::setMessageHook([&](const hj::platform::ui::MessageRequest& r) {
        said = r.text;
        return QMessageBox::Ok;
    });
    PaintCounter paints;
    window.SgData->viewport()->installEventFilter(&paints);
    QApplication::processEvents();
    const qint64 startKb = hj::bench::peakKb();

    QElapsedTimer clock;
    clock.start();
    const double cpuStart = hj::bench::cpuSeconds();
    window.BtnInputClick();
    const double importSeconds = double(clock.nsecsElapsed()) / 1e9;
    if (!said.startsWith(QStringLiteral("数据导入完成！"))) {
        std::fprintf(stderr, "%s\n", qPrintable(said));
        return 1;
    }
    const int before = paints.paints;
    window.SgData->viewport()->repaint();
    for (int i = 0; i < 10000 && paints.paints == before; ++i) {
        QApplication::processEvents();
    }
    const double shownSeconds = double(clock.nsecsElapsed()) / 1e9;
    const double shownCpu = hj::bench::cpuSeconds() - cpuStart;
    std::printf("{\"rows\": %d, \"start_kb\": %lld, \"import_s\": %.3f, \"shown_s\": %.3f, "
                "\"shown_cpu_s\": %.3f, \"peak_kb\": %lld}\n",
                window.model()->rowCount(), startKb, importSeconds, shownSeconds, shownCpu,
                hj::bench::peakKb());
    return 0;
}
