// Renders the mailing and real-time pages of a fresh program folder filled in with
// made-up forms: mail-envelope.png, mail-express.png (after one waybill printed into a PDF
// file of the folder, so its number has counted on) and mail-realtime.png.
#include "PdfProgram.h"
#include "Shots.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/AddressParty.h"
#include "mainwindow/pages/EnvelopePage.h"
#include "mainwindow/pages/ExpressPage.h"
#include "mainwindow/pages/PartyLookup.h"
#include "mainwindow/pages/RealTimePage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextStream>

using hj::tools::saveShot;
using hj::tools::typed;
using namespace hj::mainwindow::pages;

namespace {

void fillEnvelope(EnvelopePage* e) {
    e->sender()->selectLine(0);
    e->receiver()->selectLine(1);
    typed(e->CmbLetterSxrXm, QStringLiteral("陈立"));
    typed(e->CmbLetterSxrBm, QStringLiteral("采购部"));
    typed(e->CmbLetterSxrCw, QStringLiteral("经理"));
    typed(e->CmbLetterSxrSy, QStringLiteral("亲启"));
    // The box is checked only when it is off, so it is never toggled back. setChecked does not
    // emit clicked, so the memo editor is shown here directly so that its text is in the picture.
    if (!e->ChbLetterUseLy->isChecked()) {
        e->ChbLetterUseLy->setChecked(true);
        e->MmLetterLy->setVisible(true);
    }
    e->MmLetterLy->setPlainText(QStringLiteral("合同两份，请签字后寄回一份。"));
}

// Fills the express page with a fixed waybill number and date, the two lookup lines, places,
// signatures, parcel sizes and fees. The fee strings agree with each other: 22.00 plus 3.00 gives
// the 25.00 total.
void fillExpress(ExpressPage* x) {
    x->EdtEmsNo->setText(QStringLiteral("EMS1062000099"));
    x->DTPickerEms->setDate(QDate(2024, 4, 15));
    x->sender()->selectLine(0);
    x->receiver()->selectLine(1);
    typed(x->CmbEmsSjrXm, QStringLiteral("陈立"));
    x->EdtEmsTo->setText(QStringLiteral("上海"));
    x->EdtEmsFrom->setText(QStringLiteral("北京"));
    x->EdtEmsJjrQm->setText(QStringLiteral("王明"));
    x->EdtEmsJbrQm->setText(QStringLiteral("李华"));
    // These run before the typing below, so the entries typed next are the last values set in
    // these two combos.
    x->CmbEmsWPEnter();
    x->CmbEmsLYEnter();
    typed(x->CmbEmsWP, QStringLiteral("文件"));
    typed(x->CmbEmsLY, QStringLiteral("请查收"));
    x->EdtEmsLength->setText(QStringLiteral("30"));
    x->EdtEmsWidth->setText(QStringLiteral("20"));
    x->EdtEmsHeight->setText(QStringLiteral("5"));
    x->EdtEmsTjGk->setText(QStringLiteral("0.5"));
    x->EdtEmsCount->setText(QStringLiteral("1"));
    x->EdtEmsWeigth->setText(QStringLiteral("0.4"));
    x->EdtEmsZf->setText(QStringLiteral("22.00"));
    x->EdtEmsBjf->setText(QStringLiteral("3.00"));
    x->EdtEmsTotalFY->setText(QStringLiteral("25.00"));
    // click emits clicked, unlike setChecked, so whatever is connected to it runs. The guard keeps
    // a box that is already ticked from being turned off.
    for (QCheckBox* mark : {x->ChbEms1, x->ChbEms4}) {
        if (!mark->isChecked()) {
            mark->click();
        }
    }
}

void fillRealTime(RealTimePage* r) {
    r->SeSSTNo->setNumber(hj::templates::BillNumber(QStringLiteral("00420011")));
    r->payer()->selectLine(0);
    r->payee()->selectLine(1);
    r->EdtSSTJEXx->setText(QStringLiteral("86,420.50"));
    typed(r->CmbSSTUsage, QStringLiteral("货款"));
    typed(r->CmbSSTMoreInfo, QStringLiteral("合同 HT-2024-058"));
    // This click has no guard and toggles the box, so the box ends up checked only if it started
    // unchecked.
    r->ChbSST3->click();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        QTextStream(stderr) << "usage: hj_mailscreens <output folder> <program folder>\n";
        return 2;
    }
    hj::tools::useShotFont(app, 10);
    const QString out = hj::tools::shotFolder(app.arguments().at(1));
    // The path is made absolute and ended with a slash because PdfProgram appends bill.pdf
    // straight onto it.
    const QString folder = QDir(QString::fromLocal8Bit(argv[2])).absolutePath() + u'/';

    hj::tools::PdfProgram program(folder);
    if (!program.start()) {
        return 1;
    }
    auto& window = program.window;

    bool ok = true;
    window.PcMain->setCurrentIndex(PageEnvelope);
    fillEnvelope(window.envelope());
    // saveShot is evaluated before && ok, so every picture is still taken after an earlier one
    // fails. ok stays false once any shot fails.
    ok = saveShot(&window, out + QStringLiteral("/mail-envelope.png")) && ok;
    window.PcMain->setCurrentIndex(PageExpress);
    fillExpress(window.express());
    // The waybill is printed after the page is filled and before its picture, so the picture shows
    // the page as it stands after one waybill went into bill.pdf.
    window.express()->BtnEmsPrint->click();
    ok = saveShot(&window, out + QStringLiteral("/mail-express.png")) && ok;
    window.PcMain->setCurrentIndex(PageRealTime);
    fillRealTime(window.realTime());
    ok = saveShot(&window, out + QStringLiteral("/mail-realtime.png")) && ok;
    return ok ? 0 : 1;
}
