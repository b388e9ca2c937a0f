// Prints the default cheque and the default real-time transfer form of a fresh program
// folder through a CUPS queue, the program put together as main() does (the print-position
// window's template on the CUPS printers), with the amounts of the software settings'
// example and of a small transfer: 103,040.56 and 3,333.33. Writes the bill number that
// titles each job on standard output ("cheque 03051201"), so that
// tools/paper-screenshots.sh finds the PDFs; questions the program asks are written too
// and answered 是, as a clerk would.
#include "PdfProgram.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/PartyLookup.h"
#include "mainwindow/pages/RealTimePage.h"
#include "platform/print/CupsPrintBackend.h"
#include "platform/ui/MessageBox.h"
#include "templates/ui/PrintPositionWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>

using hj::tools::typed;
using namespace hj::mainwindow::pages;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: hj_paperscreens <program folder> <CUPS queue>\n";
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + u'/';
    const QString queue = QString::fromLocal8Bit(argv[2]);
    QTextStream out(stdout);

    hj::mainwindow::MainModel model(folder);
    hj::mainwindow::MainWindow window(model);
    hj::platform::print::CupsPrintBackend printers;
    if (!printers.printers().contains(queue)) {
        QTextStream(stderr) << "no CUPS queue " << queue << " (scripts/cups.sh start)\n";
        return 1;
    }
    hj::app::ProgramPrinting printing(window, model, printers);
    window.setPrintHost(&printing.host());
    window.setPasswordPrompt([](const QString&, QString&) { return false; });
    if (!window.FormCreate()) {
        return 1;
    }
    model.printSettings().directPrint = true;
    hj::platform::ui::setMessageHook([&out](const hj::platform::ui::MessageRequest& r) {
        out << "message: " << QString(r.text).replace(u'\n', u' ') << "\n";
        out.flush();
        return r.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    window.show();
    // Numbers of this minute, so that runs side by side find their own PDFs.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("MMddhhmm"));
    const auto onQueue = [&] { printing.host().window().model().setPrinter(queue); };

    ChequePage* c = window.cheque();
    onQueue();
    const QString chequeNumber = QStringLiteral("1") + stamp;
    c->SEChkNo->setNumber(hj::templates::BillNumber(chequeNumber));
    c->CmbChkSkr->setCurrentIndex(1);
    c->CmbChkSkrSelect();
    c->CmbChkCprmc->setCurrentIndex(0);
    c->CmbChkCprmcSelect(c->CmbChkCprmc);
    c->EdtChkXxJe->setText(QStringLiteral("103,040.56"));
    c->EdtChkXxJeChange(c->EdtChkXxJe);
    typed(c->CmbChkUsage, QStringLiteral("货款"));
    c->BtnChkPrn->click();
    out << "cheque " << chequeNumber << "\n";

    window.PcMain->setCurrentIndex(PageRealTime);
    RealTimePage* r = window.realTime();
    onQueue();
    const QString realTimeNumber = QStringLiteral("2") + stamp;
    r->SeSSTNo->setNumber(hj::templates::BillNumber(realTimeNumber));
    r->payer()->selectLine(0);
    r->payee()->selectLine(1);
    r->EdtSSTJEXx->setText(QStringLiteral("3,333.33"));
    r->EdtSSTJEXxChange();
    typed(r->CmbSSTUsage, QStringLiteral("货款"));
    typed(r->CmbSSTMoreInfo, QStringLiteral("合同 HT-2024-058"));
    if (!r->ChbSST2->isChecked()) {
        r->ChbSST2->click(); // 转账支票
    }
    r->BtnSSTPrint->click();
    out << "real-time " << realTimeNumber << "\n";
    return 0;
}
