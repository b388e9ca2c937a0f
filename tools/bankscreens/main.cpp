// Renders the bank pages of a fresh program folder filled in with made-up bills:
// bank-deposit-slip.png, bank-wire.png, bank-entrust.png, bank-endorsement.png; then a
// five-row deposit-slip task file: batch-task-view.png shows it in the data window,
// batch-run.png the page after two of its bills printed (into a PDF file of the folder).
#include "PdfProgram.h"
#include "Shots.h"
#include "app/DataWindowHost.h"
#include "mainwindow/BatchRunner.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "mainwindow/pages/EntrustLetterPage.h"
#include "mainwindow/pages/WireTransferPage.h"
#include "records/DataKinds.h"
#include "records/TaskFile.h"
#include "records/ui/DataWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextStream>

using hj::tools::saveShot;
using hj::tools::settle;
using hj::tools::typed;
using namespace hj::mainwindow::pages;

namespace {

void fillSlip(DepositSlipPage* d) {
    d->SEJzdNo->setNumber(hj::templates::BillNumber(QStringLiteral("00318801")));
    d->leftParty()->selectLine(0);
    d->rightParty()->selectLine(1);
    d->EdtJzdXxJe->setText(QStringLiteral("128,600.00"));
    d->EdtJzdNum->setText(QStringLiteral("1"));
    typed(d->CmbJzdUsage, QStringLiteral("货款"));
    typed(d->CmbJzdInfo, QStringLiteral("合同 HT-2024-031"));
}

void fillWire(WireTransferPage* w) {
    w->SeDhNo->setNumber(hj::templates::BillNumber(QStringLiteral("20240415")));
    w->remitter()->selectLine(0);
    w->payee()->selectLine(1);
    w->EdtDhXxJe->setText(QStringLiteral("56,000.00"));
    typed(w->CmbDhUsage, QStringLiteral("设备款"));
    typed(w->CmbDhInfo, QStringLiteral("财务部"));
    // The box is clicked only when it is unticked, so it ends ticked whatever the template set. A
    // second click would untick it again.
    if (!w->ChbDH2->isChecked()) {
        w->ChbDH2->click();
    }
}

void fillEntrust(EntrustLetterPage* e) {
    e->SeWtsNo->setNumber(hj::templates::BillNumber(QStringLiteral("0007721")));
    e->leftParty()->selectLine(0);
    e->rightParty()->selectLine(1);
    e->EdtWtsJeXx->setText(QStringLiteral("3,250.80"));
    e->EdtWtsJjhkqz->setText(QStringLiteral("王经理"));
    typed(e->CmbWtsUsage, QStringLiteral("服务费"));
    // The template's defaults may have ticked them already.
    for (QCheckBox* box : {e->ChbWTS1, e->ChbWTSDH1}) {
        if (!box->isChecked()) {
            box->click();
        }
    }
}

void fillEndorsement(ChequePage* c) {
    // Picks the second payee entry, then calls the page's selection handler directly, because
    // setting the index from code is not a user selection.
    c->CmbChkSkr->setCurrentIndex(1);
    c->CmbChkSkrSelect();
    c->EdtChkXxJe->setText(QStringLiteral("18,000.00"));
    typed(c->CmbChkUsage, QStringLiteral("货款"));
    // Switches the endorsement tab page to its second page before CmbZzbsInfo on that page is
    // filled.
    c->PageCChkBS->setCurrentIndex(1);
    typed(c->CmbZzbsInfo, QStringLiteral("委托收款"));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The QApplication is built before the argument check. A wrong count exits with 2, and a
    // program that fails to start exits with 1.
    if (argc != 3) {
        QTextStream(stderr) << "usage: hj_bankscreens <output folder> <program folder>\n";
        return 2;
    }
    hj::tools::useShotFont(app, 10);
    const QString out = hj::tools::shotFolder(app.arguments().at(1));
    // The program folder is made absolute and ends in a slash. The same string is later handed to
    // TaskFile::filePath.
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/';

    hj::tools::PdfProgram program(folder);
    if (!program.start()) {
        return 1;
    }
    auto& window = program.window;

    // ok only collects failures. Each line puts saveShot before && ok, so every shot is still
    // taken after an earlier one failed.
    bool ok = true;
    // Each page is made current before it is filled, so the shot taken right after shows that
    // page.
    window.PcMain->setCurrentIndex(PageDepositSlip);
    fillSlip(window.depositSlip());
    ok = saveShot(&window, out + QStringLiteral("/bank-deposit-slip.png")) && ok;
    window.PcMain->setCurrentIndex(PageWireTransfer);
    fillWire(window.wireTransfer());
    ok = saveShot(&window, out + QStringLiteral("/bank-wire.png")) && ok;
    window.PcMain->setCurrentIndex(PageEntrustLetter);
    fillEntrust(window.entrustLetter());
    ok = saveShot(&window, out + QStringLiteral("/bank-entrust.png")) && ok;
    window.PcMain->setCurrentIndex(PageCheque);
    fillEndorsement(window.cheque());
    ok = saveShot(&window, out + QStringLiteral("/bank-endorsement.png")) && ok;

    // Five slips saved as task lines from the page, as the clerk saves them.
    window.PcMain->setCurrentIndex(PageDepositSlip);
    DepositSlipPage* slip = window.depositSlip();
    const QStringList amounts = {QStringLiteral("12,000.00"), QStringLiteral("8,350.00"),
                                 QStringLiteral("960.50"), QStringLiteral("45,000.00"),
                                 QStringLiteral("3,200.00")};
    for (int i = 0; i < amounts.size(); ++i) {
        slip->rightParty()->selectLine(i % 2);
        slip->EdtJzdXxJe->setText(amounts[i]);
        slip->BtnJzdTsk->click();
    }
    // The task list in the data window, from which the run starts.
    hj::records::ui::DataWindow data(program.model.programDir(), program.model.units(),
                                     program.model.usages(), program.model.moreInfo());
    hj::app::MainWindowDataHost dataHost(window);
    hj::app::wireDataWindow(window, data, dataHost);
    // The name shown in CmbJzdList picks which task file is loaded, under the deposit-slip task
    // header (page PageDepositSlip, variant 0).
    const QString name = slip->CmbJzdList->currentText();
    data.LoadGrid(hj::records::DataKind::TaskList, hj::records::TaskFile::filePath(folder, name),
                  hj::records::DataKinds::taskHeader(PageDepositSlip, 0), name);
    data.FormShow();
    // The run covers rows 1 to amounts.size(), which is 1 to 5, all the saved lines.
    data.EdtTskStartNo->setText(QStringLiteral("1"));
    data.EdtTskEndNo->setText(QString::number(amounts.size()));
    data.resize(1040, 460);
    data.show();
    settle();
    ok = saveShot(&data, out + QStringLiteral("/batch-task-view.png")) && ok;
    // Starts the run from the data window, then prints twice from the slip page, so two of the
    // five bills are printed before the last shot.
    data.BtnTskStartClick();
    slip->BtnJzdPrn->click();
    slip->BtnJzdPrn->click();
    ok = saveShot(&window, out + QStringLiteral("/batch-run.png")) && ok;
    // Exits with 0 only when all six shots were saved.
    return ok ? 0 : 1;
}
