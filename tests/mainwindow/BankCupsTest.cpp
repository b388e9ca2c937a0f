// The bank pages from a filled page to paper through the real CUPS queue (cups-pdf): each
// prints its kind's default layout and logs the bill; a deposit-slip task file runs with
// auto-continue, one PDF, one log line and one number per row.
#include "CupsTestSupport.h"

#include "mainwindow/pages/BillNumberBox.h"
#include "platform/Gbk.h"
#include "platform/print/CupsPrintBackend.h"
#include "records/PrintLog.h"
#include "support/PdfCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <gtest/gtest.h>

namespace print = hj::platform::print;
using namespace hj::mainwindow::pages;
using hj::test::BankProgram;
using hj::test::expectPrinted;
using hj::test::logOf;
using hj::test::Messages;
using hj::test::useNewTemplate;

// Each page goes through the same round: a fresh template, a filled page, bill number 0031 and one
// click on print. The test then expects no message box, one PDF named after the template plus the
// number, and a single log line holding the name, the number and the page's bill type.
TEST(BankCups, EachPagePrintsItsDefaultTemplateAndLogsIt) {
    print::CupsPrintBackend cups;
    REQUIRE_CUPS(cups);
    // A row per page: the page index, a tag used for the trace and the template name, the function
    // that fills the page, and the bill type its log record must carry.
    struct Case {
        int page;
        const char* tag;
        void (*fill)(BankProgram&);
        QString billType;
    } cases[] = {
        {PageDepositSlip, "slip", hj::test::fillPayerSlip, QStringLiteral("付款进账单")},
        {PageWireTransfer, "wire", hj::test::fillWire, QStringLiteral("加急")},
        {PageEntrustLetter, "entrust", hj::test::fillEntrust, QStringLiteral("其他-代发")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Each case builds its own program, and Messages answers any box with Ok, so a print that
        // raises a message shows up in seen rather than blocking.
        BankProgram p({}, true, &cups);
        Messages messages{QMessageBox::Ok};
        const QString name = useNewTemplate(p, c.page, c.tag);
        c.fill(p);
        // qobject_cast yields null unless the page's number edit really is a BillNumberBox, so the
        // test depends on every listed page using one.
        auto* number = qobject_cast<BillNumberBox*>(p.page(c.page)->billNumberEdit());
        number->setNumber(hj::templates::BillNumber(QStringLiteral("0031")));
        QTest::mouseClick(p.page(c.page)->printButton(), Qt::LeftButton);
        ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
        // The PDF's name is the template name with the bill number appended, for example "slip…"
        // plus "0031".
        expectPrinted(name + QStringLiteral("0031"));
        const QStringList lines = logOf(p, name);
        ASSERT_EQ(lines.size(), 1);
        const auto record = hj::records::PrintLogRecord::fromLine(lines[0]);
        EXPECT_EQ(record.templateName, name);
        EXPECT_EQ(record.billNumber, QStringLiteral("0031"));
        EXPECT_EQ(record.billType, c.billType);
        // A successful print advances the number by one and keeps its width: "0031" becomes
        // "0032".
        EXPECT_EQ(number->number().text(), QStringLiteral("0032"));
    }
}

// An endorsement prints from its preview; without one (this host has none) it prints at
// once, under the template's name, and logs nothing.
TEST(BankCups, TransferEndorsementPrints) {
    print::CupsPrintBackend cups;
    REQUIRE_CUPS(cups);
    BankProgram p({}, true, &cups);
    Messages messages{QMessageBox::Ok};
    ChequePage* c = p.cheque;
    // Joining the process id and the current milliseconds gives each run a template name no
    // earlier run has used.
    const QString name = QStringLiteral("hjzzbs-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch());
    c->CmbZzBsList->addItem(name);
    c->CmbZzBsList->setCurrentIndex(c->CmbZzBsList->count() - 1);
    ASSERT_TRUE(p.host->selectModel(name, hj::templates::ModelKind::TransferEndorsement, nullptr));
    // Pointing the template's printer at the CUPS test queue sends the output to cups-pdf, where
    // expectPrinted looks for it.
    p.host->document().settings().printerName = hj::test::cupsQueue();
    c->CmbZzBsBbsr->setEditText(QStringLiteral("示例单位二有限公司"));
    c->CmbZzbsSkzh->setEditText(QStringLiteral("6227000000000000002"));
    QTest::mouseClick(c->BtnZzbsPrn, Qt::LeftButton);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    expectPrinted(name);
    // Unlike the three bank pages, an endorsement leaves no log line.
    EXPECT_TRUE(logOf(p, name).isEmpty());
}

TEST(BankCups, FiveRowTaskFileWithAutoContinue) {
    print::CupsPrintBackend cups;
    REQUIRE_CUPS(cups);
    BankProgram p({}, true, &cups);
    // Yes is the answer given to the batch's end question.
    Messages messages{QMessageBox::Yes};
    const QString name = useNewTemplate(p, PageDepositSlip, "batch");
    DepositSlipPage* d = p.slip;
    // Starting at 11, the five rows print as 11 to 15, which leaves the box at 16.
    d->SEJzdNo->setNumber(hj::templates::BillNumber(QStringLiteral("11")));
    QList<hj::records::TaskRow> rows;
    // Row i carries the amount i×100, so the rows hold "100.00" to "500.00", and log line i
    // (counted from zero) must show (i+1)×100.
    for (int i = 1; i <= 5; ++i) {
        const QString line = hj::records::TaskTables::depositSlipPayer().line(
            {QStringLiteral("示例单位二有限公司"), QStringLiteral("6227000000000000002"),
             QStringLiteral("中国建设银行上海分行营业部"), QStringLiteral("%1.00").arg(i * 100),
             QStringLiteral("转账支票"), QStringLiteral("1"), QStringLiteral("货款"), QString(), QString()});
        QString error;
        ASSERT_TRUE(hj::records::TaskFile::AppendBatchRecord(p.folder, name, line, &error))
            << error.toStdString();
    }
    const QString path = p.taskPath(name);
    ASSERT_TRUE(hj::records::TaskFile::read(path, rows, nullptr, nullptr));
    // The closing true is the auto-continue named in the header, so the one print click below
    // drives all five rows without further clicks.
    ASSERT_TRUE(p.window->batch()->start(d, path, rows, QStringLiteral("1"), QStringLiteral("5"), true));
    QTest::mouseClick(d->BtnJzdPrn, Qt::LeftButton);
    waitForBatchEnd(p);
    ASSERT_FALSE(p.window->batch()->isActive());
    // The batch's end question is the only message the whole run may raise.
    ASSERT_EQ(messages.texts(), QStringList{hj::records::BatchRun::endQuestion()});
    for (int n = 11; n <= 15; ++n) {
        expectPrinted(name + QString::number(n));
    }
    const QStringList lines = logOf(p, name);
    ASSERT_EQ(lines.size(), 5);
    for (int i = 0; i < 5; ++i) {
        const auto record = hj::records::PrintLogRecord::fromLine(lines[i]);
        EXPECT_EQ(record.billNumber, QString::number(11 + i));
        EXPECT_EQ(record.amount, QStringLiteral("%1.00").arg((i + 1) * 100));
    }
    EXPECT_EQ(d->SEJzdNo->number().text(), QStringLiteral("16"));
    // Every row printed and Yes: the task file is gone.
    EXPECT_FALSE(QFile::exists(path));
}

// The entrust letter's party labels decide what reaches the paper: a party switched off
// leaves its block of the letter blank, the other party prints where the template puts it.
TEST(BankCups, EntrustLetterPrintsOnlyThePartiesSwitchedOn) {
    print::CupsPrintBackend cups;
    REQUIRE_CUPS(cups);
    BankProgram p({}, true, &cups);
    Messages messages{QMessageBox::Ok};
    const QString name = useNewTemplate(p, PageEntrustLetter, "wtsparty");
    hj::test::fillEntrust(p);
    EntrustLetterPage* e = p.entrust;
    e->leftParty()->selectLine(0);
    const hj::templates::LayoutTable& table = p.host->document().layout();
    // A block: the full name, account and bank rows of a party (0.1 mm), with a margin.
    const auto block = [&table](const QString& party) {
        QRect r;
        for (const QString& item : {QStringLiteral("全称"), QStringLiteral("账号"), QStringLiteral("银行")}) {
            const int row = table.findRow(party + item);
            r |= QRect(table.left(row), table.top(row), table.width(row), 50);
        }
        return r.adjusted(-10, -10, 10, 10);
    };
    // Each case names the label to switch off, the party whose block must stay blank, and the
    // party that prints. It also holds the full name expected for that party, taken from the
    // page's opposite combo, and its own bill number so that the two PDFs differ.
    const struct {
        hj::platform::ui::ClickLabel* off;
        QString offParty;
        QString onParty;
        QString onName;
        const char* number;
    } cases[] = {
        {e->lbWtsLeft, QStringLiteral("委托人"), QStringLiteral("收款人"), e->CmbWtsRightQc->currentText(),
         "0041"},
        {e->lbWtsRight, QStringLiteral("收款人"), QStringLiteral("委托人"), e->CmbWtsLeftQc->currentText(),
         "0042"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offParty.toStdString());
        // The click toggles the label, and the assertion confirms it is now off before printing.
        QTest::mouseClick(c.off, Qt::LeftButton);
        ASSERT_FALSE(BankPage::IsPartyLabelOn(c.off));
        e->SeWtsNo->setNumber(hj::templates::BillNumber(QString::fromLatin1(c.number)));
        QTest::mouseClick(e->BtnWtsPrn, Qt::LeftButton);
        ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
        const QImage page = hj::test::printedPage(name + QString::fromLatin1(c.number));
        ASSERT_FALSE(page.isNull());
        // A null ink box means no ink at all within the switched-off party's block.
        EXPECT_TRUE(hj::test::inkBox(page, block(c.offParty)).isNull()) << "ink in the block switched off";
        // The printed party's full name must appear as ink where the template places that party's
        // full-name item.
        EXPECT_TRUE(hj::test::inkMatches(
            page, hj::test::inkOfItem(p, c.onParty + QStringLiteral("全称"), c.onName), 20, 5));
        QTest::mouseClick(c.off, Qt::LeftButton); // on again for the next case
    }
}
