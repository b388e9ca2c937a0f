// A cheque from key strokes to paper: the payee picked by pinyin initials, amount and date
// typed, printed without preview through the real CUPS queue (cups-pdf); the PDF shows
// the amount in capitals where the template puts it, and the print log gains the line.
#include "CupsTestSupport.h"

#include "platform/print/CupsPrintBackend.h"
#include "platform/ui/InputDialog.h"
#include "records/AddressBook.h"
#include "records/PrintLog.h"
#include "support/PdfCheck.h"
#include "templates/ItemDrawing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace print = hj::platform::print;
using namespace hj::templates;
using hj::mainwindow::pages::PageCheque;

TEST(ChequeCups, PayeeByPinyinAmountAndDatePrintedAndLogged) {
    print::CupsPrintBackend cups;
    const QString queue = hj::test::cupsQueue();
    if (!cups.printers().contains(queue)) {
        if (hj::test::cupsRequired()) {
            FAIL() << "CUPS queue " << queue.toStdString() << " is not available (scripts/cups.sh start)";
        }
        GTEST_SKIP() << "no CUPS queue " << queue.toStdString();
    }
    hj::test::ChequeProgram p({}, true, &cups);
    hj::test::Messages messages{QMessageBox::Ok};
    auto* c = p.cheque;
    QApplication::setActiveWindow(p.window.get());

    // A template of this run: its name titles the job, so the PDF is found by it.
    const QString name = QStringLiteral("hjcheque-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch());
    c->CmbChkList->addItem(name);
    c->CmbChkList->setCurrentIndex(c->CmbChkList->count() - 1);
    c->CmbChkListChange();
    p.host->document().settings().printerName = queue; // unsaved edits of the settings window
    p.host->document().settings().paperSize = 1;       // A3: the cheque fits its width
    c->SEChkNo->setValue(12);

    // 示例单位二有限公司: its initials are SLDWEYXGS.
    c->EdtChkPysx->setFocus();
    QTest::keyClicks(c->EdtChkPysx, QStringLiteral("sldwe"));
    ASSERT_EQ(c->CmbChkSkr->currentIndex(), 1);
    c->EdtChkXxJe->setFocus();
    QTest::keyClicks(c->EdtChkXxJe, QStringLiteral("1234.5"));
    c->EdtchkDate->setFocus();
    EXPECT_EQ(c->EdtChkXxJe->text(), QStringLiteral("1,234.50"));
    c->EdtchkDate->clear();
    QTest::keyClicks(c->EdtchkDate, QStringLiteral("2024-3-5"));
    c->EdtChkPassWord->setFocus();
    EXPECT_EQ(c->EdtchkDate->text(), QStringLiteral("2024-03-05"));
    QTest::mouseClick(c->BtnChkPrn, Qt::LeftButton);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

    const QString title = name + QStringLiteral("12");
    const QString pdf = hj::test::waitForPdf(hj::test::cupsPdfDir(), title);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF for " << title.toStdString();
    hj::test::ScratchDir scratch;
    const QImage page = hj::test::rasterPdf(pdf, QString::fromStdString(scratch.file("page")));
    QFile::remove(pdf);
    ASSERT_FALSE(page.isNull());

    // Where the capitals belong: the template's 大写金额 row drawn alone at the printer's
    // resolution (the whole offsets are 0).
    const LayoutTable& table = p.host->document().layout();
    const int row = table.findRow(QStringLiteral("大写金额"));
    ASSERT_GT(row, 0);
    const int dpi = cups.deviceInfo(queue).dpiX;
    print::RecordingCanvas rec(dpi, dpi);
    PrintContext ctx = PrintContext::forPaper(rec, print::DeviceInfo{dpi, dpi, 0, 0},
                                              p.host->document().settings(), p.model->printSettings());
    PrintAmountItem(ctx, table, QStringLiteral("1,234.50"), row, true);
    ASSERT_FALSE(rec.items().empty());
    EXPECT_EQ(rec.items().front().x, MmToPixel(dpi, table.left(row)));
    EXPECT_TRUE(rec.items().front().text.contains(QStringLiteral("壹仟贰佰叁拾肆元伍角")));
    QRectF want;
    for (const print::DrawnItem& item : rec.items()) {
        want |= hj::test::expectedInk(item, dpi);
    }
    EXPECT_TRUE(hj::test::inkMatches(page, want, 20, 5));

    // The log of the template and this year holds the cheque.
    QStringList lines;
    ASSERT_TRUE(hj::platform::TextFile::readLines(
        hj::records::PrintLog::filePath(p.folder, name, QDate::currentDate().year()), lines, nullptr));
    ASSERT_EQ(lines.size(), 1);
    const auto record = hj::records::PrintLogRecord::fromLine(lines[0]);
    EXPECT_EQ(record.templateName, name);
    EXPECT_EQ(record.billNumber, QStringLiteral("12"));
    EXPECT_EQ(record.amount, QStringLiteral("1,234.50"));
    EXPECT_EQ(record.billDate, QStringLiteral("2024-03-05"));
    EXPECT_EQ(record.payeeName, QStringLiteral("示例单位二有限公司"));
    EXPECT_EQ(record.payeeAccount, QStringLiteral("6227000000000000002"));
    EXPECT_EQ(c->SEChkNo->value(), 13);
}

// Stub texts typed for one cheque template do not print on the next one the clerk loads:
// its stub shows the payee and usage of the cheque, and the new payee joins the address
// book without the old stub payee as its short name.
TEST(ChequeCups, StubTextsOfThePreviousTemplateDoNotPrintOnTheNext) {
    print::CupsPrintBackend cups;
    REQUIRE_CUPS(cups);
    hj::test::BankProgram p({}, true, &cups);
    hj::test::Messages messages{QMessageBox::Ok};
    auto* c = p.cheque;
    // The clerk sets both stub texts on the template shown at start.
    const auto answer = [](const QString& typed) {
        QTimer::singleShot(0, [typed] {
            auto* box = qobject_cast<hj::platform::ui::InputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->edit()->setText(typed);
            box->accept();
        });
    };
    answer(QStringLiteral("旧存根收款单位简称"));
    QTest::mouseClick(c->LblChkCgSkr, Qt::LeftButton);
    answer(QStringLiteral("旧存根用途甲乙丙"));
    QTest::mouseClick(c->LblChkUsage, Qt::LeftButton);
    ASSERT_TRUE(c->LblChkCgSkr->font().bold());

    // Then chooses another cheque template and fills the cheque.
    const QString name = hj::test::useNewTemplate(p, PageCheque, "stub");
    p.host->document().settings().paperSize = 1; // A3: the cheque fits its width
    EXPECT_FALSE(c->LblChkCgSkr->font().bold());
    EXPECT_FALSE(c->LblChkUsage->font().bold());
    c->SEChkNo->setValue(21);
    c->CmbChkSkr->setEditText(QStringLiteral("新收款人"));
    c->EdtChkXxJe->setText(QStringLiteral("5.00"));
    c->CmbChkUsage->setEditText(QStringLiteral("货款"));
    QTest::mouseClick(c->BtnChkPrn, Qt::LeftButton);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

    const QImage page = hj::test::printedPage(name + QStringLiteral("21"));
    ASSERT_FALSE(page.isNull());
    EXPECT_TRUE(
        hj::test::inkMatches(page,
                             hj::test::inkOfItem(p, QStringLiteral("存根收款人"), QStringLiteral("新收款人"),
                                                 QStringLiteral("存根收款人换行")),
                             20, 5))
        << "the stub payee is not the cheque's payee";
    EXPECT_TRUE(hj::test::inkMatches(
        page, hj::test::inkOfItem(p, QStringLiteral("存根用途"), QStringLiteral("货款")), 10, 5))
        << "the stub usage is not the cheque's usage";
    const hj::records::AddressBook& book = p.model->units();
    const int line = int(book.indexOfField(QStringLiteral("新收款人"), hj::records::UnitField::Name));
    ASSERT_GE(line, 0);
    EXPECT_EQ(book.field(line, hj::records::UnitField::ShortName), QString());
}
