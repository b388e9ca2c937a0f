// Renders the cheque page of a program folder whose address book the caller made:
// cheque-lookup.png shows the find list the pinyin initials "SZ" open, cheque-dropdown.png
// the drop-down of every unit. Prints the time each list took to open.
#include "Shots.h"
#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/ChequePage.h"

#include "platform/print/CupsPrintBackend.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTextStream>

using hj::tools::saveShot;
using hj::tools::settle;

// Exits with 2 unless given exactly an output folder and a program folder; the window and model
// are built only after that check.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: hj_chequescreens <output folder> <program folder>\n";
        return 2;
    }
    hj::tools::useShotFont(app, 10);
    const QString out = hj::tools::shotFolder(app.arguments().at(1));

    // The timer starts before the model is built, so the printed start-up time covers loading the
    // folder, building the window and FormCreate.
    QElapsedTimer timer;
    timer.start();
    hj::mainwindow::MainModel model(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    hj::mainwindow::MainWindow window(model);
    hj::platform::print::CupsPrintBackend printers;
    hj::mainwindow::DocumentPrintHost host(model.programDir(), printers);
    window.setPrintHost(&host);
    // The prompt always declines, so no password dialog can stop the run.
    window.setPasswordPrompt([](const QString&, QString&) { return false; });
    if (!window.FormCreate()) {
        return 1;
    }
    QTextStream(stdout) << model.units().count() << " units, start-up " << timer.elapsed() << " ms\n";
    window.show();
    window.activateWindow();
    settle();
    auto* cheque = window.cheque();

    cheque->EdtChkPysx->setFocus();
    cheque->EdtChkPysx->setText(QStringLiteral("SZ"));
    timer.restart();
    // The change handler is called directly after setText, and only that call is timed; the row
    // count printed is that of the shared find list, LbFindData.
    cheque->EdtChkPysxChange();
    QTextStream(stdout) << "pinyin SZ: " << window.LbFindData->model().rowCount() << " units in "
                        << timer.elapsed() << " ms\n";
    bool ok = saveShot(&window, out + QStringLiteral("/cheque-lookup.png"));

    // The lookup text and its find list are cleared first, so that the drop-down's row count and
    // picture are not mixed with the "SZ" list.
    cheque->EdtChkPysx->clear();
    window.LbFindData->hideList();
    timer.restart();
    cheque->CmbChkSkr->showPopup();
    QTextStream(stdout) << "drop-down: " << window.LbFindData->model().rowCount() << " units in "
                        << timer.elapsed() << " ms\n";
    // saveShot runs before `&& ok`, so the second picture is taken even when the first failed, and
    // either failure makes the exit code 1.
    ok = saveShot(&window, out + QStringLiteral("/cheque-dropdown.png")) && ok;
    return ok ? 0 : 1;
}
