// Renders the cheque page of a program folder whose address book the caller made:
// cheque-lookup.png shows the find list the pinyin initials "SZ" open, cheque-dropdown.png
// the drop-down of every unit. Prints the time each list took to open.
#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/ChequePage.h"

#include "platform/print/CupsPrintBackend.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QTextStream>
#include <QThread>

namespace {
void settle() {
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

bool save(QWidget* w, const QString& path) {
    settle();
    if (!w->grab().save(path)) {
        QTextStream(stderr) << "cannot write " << path << "\n";
        return false;
    }
    QTextStream(stdout) << path << "\n";
    return true;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: hj_chequescreens <output folder> <program folder>\n";
        return 2;
    }
    if (QFontDatabase::families().contains(QStringLiteral("Noto Sans CJK SC"))) {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPointSize(10);
        app.setFont(font);
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    QElapsedTimer timer;
    timer.start();
    hj::mainwindow::MainModel model(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    hj::mainwindow::MainWindow window(model);
    hj::platform::print::CupsPrintBackend printers;
    hj::mainwindow::DocumentPrintHost host(model.programDir(), printers);
    window.setPrintHost(&host);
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
    cheque->EdtChkPysxChange();
    QTextStream(stdout) << "pinyin SZ: " << window.LbFindData->model().rowCount() << " units in "
                        << timer.elapsed() << " ms\n";
    bool ok = save(&window, out + QStringLiteral("/cheque-lookup.png"));

    cheque->EdtChkPysx->clear();
    window.LbFindData->hideList();
    timer.restart();
    cheque->CmbChkSkr->showPopup();
    QTextStream(stdout) << "drop-down: " << window.LbFindData->model().rowCount() << " units in "
                        << timer.elapsed() << " ms\n";
    ok = save(&window, out + QStringLiteral("/cheque-dropdown.png")) && ok;
    return ok ? 0 : 1;
}
