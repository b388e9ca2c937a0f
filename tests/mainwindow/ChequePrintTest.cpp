// The cheque page's print flow on a fake printer: what a printed cheque leaves behind
// (log line, bill number, new payee, lists) and what a failed one must not.
#include "ChequeTestSupport.h"

#include "mainwindow/pages/DepositSlipPage.h"
#include "platform/CommaText.h"
#include "platform/IniFile.h"
#include "platform/ui/InputDialog.h"
#include "records/AddressBook.h"
#include "records/PrintLog.h"
#include "templates/layouts/BillLayouts.h"

#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using hj::test::ChequeProgram;
using hj::test::Messages;

namespace {

// The page's clock returns this fixed moment, so the time in the log line is the same on every run
// and the file can match the golden one byte for byte.
const QDateTime kPrintedAt(QDate(2024, 3, 5), QTime(9, 8, 7));

// The cheque of the golden log line.
void fillGoldenCheque(ChequeProgram& p) {
    auto* c = p.cheque;
    c->clock = [] { return kPrintedAt; };
    // A number above ten, so a successful print advances it; 10 and 0 stay, as
    // NumbersOfTenOrLessStay shows.
    c->SEChkNo->setValue(11);
    c->EdtchkDate->setText(QStringLiteral("2024-03-05"));
    c->CmbChkSkr->setCurrentIndex(1);
    // The select handler is called directly after choosing the second address book entry, so
    // whatever it fills from that entry is present when printing.
    c->CmbChkSkrSelect();
    c->EdtChkXxJe->setText(QStringLiteral("1,234.50"));
    // The comma here and the double quotes in the next line must be quoted in the comma-text log
    // line, or the field count and the golden match fail.
    c->CmbChkUsage->setEditText(QStringLiteral("货款, 含税"));
    c->CmbChkInfo->setEditText(QStringLiteral("财务部 \"总部\""));
    c->EdtChkPassWord->setText(QStringLiteral("1234 5678"));
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // An empty array when the file cannot be opened, which is why the golden file is asserted
    // non-empty before comparing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString iniNumber(const ChequeProgram& p) {
    // The bill number kept in the program's ini, in the section named after the current template,
    // under key 票据号码.
    return hj::platform::IniFile(p.folder + QStringLiteral("Brevanta.ini"))
        .readString(p.cheque->CmbChkList->currentText(), QStringLiteral("票据号码"));
}

} // namespace

TEST(ChequePrint, PrintedChequeLogsTheGoldenLineAndAdvancesItsNumber) {
    ChequeProgram p;
    // Records each message box shown; its argument is the answer the boxes get.
    Messages messages{QMessageBox::Ok};
    // The job name, log path and ini section all follow from this template name.
    ASSERT_EQ(p.cheque->CmbChkList->currentText(), QStringLiteral("支票类模版"));
    fillGoldenCheque(p);
    p.cheque->BtnChkPrnClick();

    ASSERT_EQ(p.backend.committedJobs().size(), 1u);
    // The job name is the template name followed by the bill number: 支票类模版 then 11.
    EXPECT_EQ(p.backend.committedJobs()[0].request.jobName, QStringLiteral("支票类模版11"));
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

    const QByteArray golden = readAll(
        QString::fromStdString((hj::test::fixtureDir("mainwindow") / "printed-cheque-log.txt").string()));
    ASSERT_FALSE(golden.isEmpty());
    // The whole file must equal the golden file, so it holds exactly that one line.
    EXPECT_EQ(readAll(p.logPath(2024)), golden);
    QStringList lines;
    ASSERT_TRUE(hj::platform::TextFile::readLines(p.logPath(2024), lines, nullptr));
    // Twenty fields: the usage's comma and the quotes in the extra information stay inside their
    // fields.
    EXPECT_EQ(hj::platform::CommaText::parse(lines.value(0)).size(), 20);

    // 11 → 12, on the page and in Brevanta.ini at once.
    EXPECT_EQ(p.cheque->SEChkNo->value(), 12);
    EXPECT_EQ(iniNumber(p), QStringLiteral("12"));
    // The new usage and extra information are kept.
    EXPECT_TRUE(p.model->usages().texts().contains(QStringLiteral("货款, 含税")));
    EXPECT_TRUE(p.model->moreInfo().texts().contains(QStringLiteral("财务部 \"总部\"")));
    // The new extra information is also offered in CmbXjbsInfo.
    EXPECT_NE(p.cheque->CmbXjbsInfo->findText(QStringLiteral("财务部 \"总部\"")), -1);
}

TEST(ChequePrint, NumbersOfTenOrLessStay) {
    // Both numbers stay after printing; for 0 the log's number field is empty as well.
    for (int number : {10, 0}) {
        ChequeProgram p;
        Messages messages{QMessageBox::Ok};
        p.cheque->SEChkNo->setValue(number);
        p.cheque->EdtChkXxJe->setText(QStringLiteral("5"));
        p.cheque->BtnChkPrnClick();
        ASSERT_EQ(p.backend.committedJobs().size(), 1u);
        EXPECT_EQ(p.cheque->SEChkNo->value(), number);
        // The ini still holds the unchanged number, so page and ini agree.
        EXPECT_EQ(iniNumber(p), QString::number(number));
        QStringList lines;
        // No fixed clock here, so the log is the current year's.
        ASSERT_TRUE(
            hj::platform::TextFile::readLines(p.logPath(QDate::currentDate().year()), lines, nullptr));
        ASSERT_EQ(lines.size(), 1);
        // No number: the field stays empty.
        EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines[0]).billNumber,
                  number > 0 ? QString::number(number) : QString());
    }
}

TEST(ChequePrint, NumbersKeepTheirLeadingZerosAndWidth) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    auto* c = p.cheque;
    // Key and input-method events reach the spin box only with the window active and the box
    // focused.
    QApplication::setActiveWindow(p.window.get());
    c->SEChkNo->setFocus();
    // Selecting all makes the typed digits replace the value already there.
    c->SEChkNo->selectAll();
    // Typed as a clerk does, one digit through the input method in its full-width form.
    QTest::keyClicks(c->SEChkNo, QStringLiteral("00"));
    QInputMethodEvent typed;
    // The third digit comes as a committed full-width character and must be read as the digit 1.
    typed.setCommitString(QStringLiteral("１"));
    QApplication::sendEvent(c->SEChkNo, &typed);
    QTest::keyClicks(c->SEChkNo, QStringLiteral("2345678"));
    // Moving the focus away ends editing, so the text read next is final.
    c->EdtChkXxJe->setFocus();
    EXPECT_EQ(c->SEChkNo->text(), QStringLiteral("0012345678"));
    c->EdtChkXxJe->setText(QStringLiteral("5"));
    c->BtnChkPrnClick();
    ASSERT_EQ(p.backend.committedJobs().size(), 1u);
    EXPECT_EQ(p.backend.committedJobs()[0].request.jobName, QStringLiteral("支票类模版0012345678"));
    QStringList lines;
    ASSERT_TRUE(hj::platform::TextFile::readLines(p.logPath(QDate::currentDate().year()), lines, nullptr));
    EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines.value(0)).billNumber, QStringLiteral("0012345678"));
    // The next number is one more at the same width: 0012345678 becomes 0012345679, both leading
    // zeros kept.
    EXPECT_EQ(c->SEChkNo->text(), QStringLiteral("0012345679"));
    EXPECT_EQ(iniNumber(p), QStringLiteral("0012345679"));
}

TEST(ChequePrint, AmountPastTheCellsIsRefusedWithTheLargestItCanHold) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    p.cheque->SEChkNo->setValue(11);
    // One trillion, more than the amount cells hold.
    p.cheque->EdtChkXxJe->setText(QStringLiteral("1,000,000,000,000.00"));
    p.cheque->BtnChkPrnClick();
    EXPECT_TRUE(p.backend.committedJobs().empty());
    ASSERT_EQ(messages.seen.size(), 1u);
    // The refusal names the largest amount the cells hold, 999,999,999.99.
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("999,999,999.99")))
        << messages.seen[0].text.toStdString();
    EXPECT_EQ(p.cheque->SEChkNo->value(), 11);
    EXPECT_FALSE(QFileInfo::exists(p.logPath(QDate::currentDate().year())));
}

TEST(ChequePrint, ItemsOffThePaperAreNamedBeforePrinting) {
    ChequeProgram p;
    // Unsaved edits: A4 portrait, 210 mm, narrower than the cheque.
    p.host->document().settings().paperSize = 0;
    p.host->document().settings().feedDirection = 0;
    p.cheque->EdtChkXxJe->setText(QStringLiteral("1,234.56"));
    // The handler run on the payer combo's first entry fills the payer bank name, one of the items
    // that falls off the A4 width.
    p.cheque->CmbChkCprFkhmc->setCurrentIndex(0);
    p.cheque->CmbChkCprmcSelect(p.cheque->CmbChkCprFkhmc);
    {
        Messages messages{QMessageBox::No};
        p.cheque->BtnChkPrnClick();
        ASSERT_EQ(messages.seen.size(), 1u);
        const QString& text = messages.seen[0].text;
        // The question names each item off the paper and the paper itself, but not 收款人, which lies
        // within the 210 mm.
        EXPECT_TRUE(text.contains(QStringLiteral("小写金额（分位）"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("付款行名称"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("A4")));
        EXPECT_FALSE(text.contains(QStringLiteral("收款人"))) << text.toStdString();
        // Offering No lets the clerk decline; answering No commits no job and writes no log.
        EXPECT_TRUE(messages.seen[0].buttons.testFlag(QMessageBox::No));
        EXPECT_TRUE(p.backend.committedJobs().empty());
        EXPECT_FALSE(QFileInfo::exists(p.logPath(QDate::currentDate().year())));
    }
    {
        Messages messages{QMessageBox::Yes}; // printed all the same when the clerk says so
        p.cheque->BtnChkPrnClick();
        // The same question is asked again and this time printing goes ahead.
        EXPECT_EQ(messages.seen.size(), 1u);
        EXPECT_EQ(p.backend.committedJobs().size(), 1u);
    }
    {
        // On A4 crosswise everything fits: no question.
        p.host->document().settings().feedDirection = 1;
        Messages messages{QMessageBox::No};
        p.cheque->BtnChkPrnClick();
        EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
        // Two jobs in all: the one after Yes and this one.
        EXPECT_EQ(p.backend.committedJobs().size(), 2u);
    }
}

TEST(ChequePrint, JobThatThrowsOrFailsLogsNothingAndKeepsTheNumber) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    p.cheque->SEChkNo->setValue(11);
    // A payee not in the address book; a print that does not complete must not add it.
    p.cheque->CmbChkSkr->setEditText(QStringLiteral("新单位"));
    // A layout that throws, to check that the exception reaches the caller.
    p.cheque->layout = [](hj::templates::PrintContext&, const hj::templates::LayoutTable&,
                          const hj::templates::layouts::ChequeInput&) {
        throw std::runtime_error("layout fault");
    };
    EXPECT_THROW(p.cheque->BtnChkPrnClick(), std::runtime_error);
    // The wait cursor is removed even though the click ended with an exception.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // the wait cursor is gone

    // The real layout again, with the fake backend refusing the next commit.
    p.cheque->layout = hj::templates::layouts::PrintChkLayout;
    p.backend.failNextCommit(QStringLiteral("打印机拒绝了作业"));
    p.cheque->BtnChkPrnClick();
    ASSERT_EQ(messages.seen.size(), 1u);
    // The backend's error text is shown to the clerk.
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("打印机拒绝了作业")));

    EXPECT_TRUE(p.backend.committedJobs().empty());
    EXPECT_FALSE(QFileInfo::exists(p.logPath(QDate::currentDate().year())));
    EXPECT_EQ(p.cheque->SEChkNo->value(), 11);
    // An index of -1 means the payee was not added to the units.
    EXPECT_EQ(p.model->units().indexOfField(QStringLiteral("新单位"), hj::records::UnitField::Name), -1);
}

TEST(ChequePrint, InvalidAmountOrDatePrintsNothing) {
    // Each pair is refused: a negative amount, exponent notation, three decimal places, and a day
    // that February does not have.
    for (const auto& [amount, date] : {std::pair{"-5", "2024-03-05"}, std::pair{"1e3", "2024-03-05"},
                                       std::pair{"1.234", "2024-03-05"}, std::pair{"5", "2024-02-30"}}) {
        ChequeProgram p;
        Messages messages{QMessageBox::Ok};
        p.cheque->EdtChkXxJe->setText(QString::fromUtf8(amount));
        p.cheque->EdtchkDate->setText(QString::fromUtf8(date));
        p.cheque->BtnChkPrnClick();
        // No job is even begun, so the check comes before printing, not only before the commit.
        EXPECT_EQ(p.backend.beginCount(), 0) << amount << " " << date;
        ASSERT_EQ(messages.seen.size(), 1u);
        EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Stop);
    }
}

TEST(ChequePrint, FailedLogWriteIsReportedAndTheNumberStillAdvances) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    p.cheque->SEChkNo->setValue(21);
    p.cheque->EdtChkXxJe->setText(QStringLiteral("5"));
    // The year's log is a folder: it cannot be appended to.
    ASSERT_TRUE(QDir().mkpath(p.logPath(QDate::currentDate().year())));
    p.cheque->BtnChkPrnClick();
    // The job is committed; the log failure comes after printing.
    ASSERT_EQ(p.backend.committedJobs().size(), 1u);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("打印记录没有保存")));
    // The cheque did print, so 21 still becomes 22, on the page and in the ini.
    EXPECT_EQ(p.cheque->SEChkNo->value(), 22);
    EXPECT_EQ(iniNumber(p), QStringLiteral("22"));
}

TEST(ChequePrint, NewPayeeJoinsTheAddressBookQuoted) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    // The blank and the comma both need quoting in comma text.
    const QString payee = QStringLiteral("北京 新单位,有限公司");
    p.cheque->CmbChkSkr->setEditText(payee);
    // The stub text becomes the new entry's short name.
    p.cheque->setStubText(p.cheque->LblChkCgSkr, QStringLiteral("新单位"));
    p.cheque->EdtChkXxJe->setText(QStringLiteral("5"));
    p.cheque->BtnChkPrnClick();
    ASSERT_EQ(p.backend.committedJobs().size(), 1u);

    // On disk: every field quoted, so the blank and the comma read back.
    hj::records::AddressBook reread(p.folder + hj::records::AddressBook::fileName());
    ASSERT_TRUE(reread.load(nullptr));
    // The sample book has two entries, so the new payee is the third, at index 2.
    ASSERT_EQ(reread.count(), 3);
    EXPECT_EQ(reread.field(2, hj::records::UnitField::Name), payee);
    EXPECT_EQ(reread.field(2, hj::records::UnitField::ShortName), QStringLiteral("新单位"));
    // An address book line has 14 fields.
    EXPECT_EQ(hj::platform::CommaText::parse(reread.lines().at(2)).size(), 14);
    // Every party combo of the page offers it; the stub texts are cleared.
    for (QComboBox* c : {static_cast<QComboBox*>(p.cheque->CmbChkSkr), p.cheque->CmbChkCprmc,
                         p.cheque->CmbXjBsBbsr, p.cheque->CmbZzBsBbsr}) {
        EXPECT_EQ(c->itemText(2), payee) << c->objectName().toStdString();
    }
    // CmbZzbsSkzh grows to three entries as well.
    EXPECT_EQ(p.cheque->CmbZzbsSkzh->count(), 3);
    // After printing, the stub text is cleared and its label is no longer bold.
    EXPECT_TRUE(p.cheque->stubText(p.cheque->LblChkCgSkr).isEmpty());
    EXPECT_FALSE(p.cheque->LblChkCgSkr->font().bold());
}

TEST(ChequePrint, WithoutDirectPrintOnlyThePreviewOpens) {
    // The second argument turns direct printing off, so printing opens a preview instead.
    ChequeProgram p({}, false);
    Messages messages{QMessageBox::Ok};
    std::vector<hj::mainwindow::PreviewRequest> previews;
    // The preview request is captured instead of a preview window being shown.
    p.host->previewer = [&](const hj::mainwindow::PreviewRequest& r) { previews.push_back(r); };
    p.cheque->SEChkNo->setValue(11);
    p.cheque->EdtChkXxJe->setText(QStringLiteral("5"));
    p.cheque->BtnChkPrnClick();
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].billNumberText(), QStringLiteral("11"));
    // The bill input for the Cheque kind must hold a ChequeInput; std::get throws if it holds
    // another alternative.
    const auto in = std::get<hj::templates::layouts::ChequeInput>(
        previews[0].billInput(hj::templates::ModelKind::Cheque));
    EXPECT_EQ(in.amount, QStringLiteral("5"));
    // Opening the preview begins no job and leaves the number and the log as they were.
    EXPECT_EQ(p.backend.beginCount(), 0);
    EXPECT_EQ(p.cheque->SEChkNo->value(), 11);
    EXPECT_FALSE(QFileInfo::exists(p.logPath(QDate::currentDate().year())));

    // The preview's print button ran a job that succeeded: the same after-print steps.
    previews[0].afterPrint(QStringLiteral("支票类模版"));
    // Only now does the number go from 11 to 12 and the log file appear.
    EXPECT_EQ(p.cheque->SEChkNo->value(), 12);
    EXPECT_TRUE(QFileInfo::exists(p.logPath(QDate::currentDate().year())));
}

TEST(ChequePrint, TypeAndStubBoxesWriteTheTemplateOptionsOnlyWhenClicked) {
    ChequeProgram p;
    // The template's own ini, apart from the program's ini that holds bill numbers.
    const QString ini = p.folder + QStringLiteral("票据模版/支票类模版.ini");
    const auto option = [&](const char* key) {
        return hj::platform::IniFile(ini).readString(QStringLiteral("选项设置"), QString::fromUtf8(key));
    };
    const QString before = option("是否打印支票存根");
    p.cheque->ChbChkCgPrn->setChecked(false); // loading a template sets boxes like this
    // setChecked does not emit clicked, so the option is written only on a real click.
    EXPECT_EQ(option("是否打印支票存根"), before);
    p.cheque->ChbChkCgPrn->click();
    // The click toggles the box, and the option is written as 1 or 0 to match.
    EXPECT_EQ(option("是否打印支票存根"),
              p.cheque->ChbChkCgPrn->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

    p.cheque->RgChkType->setItemIndex(1);
    // The handler is called directly after setting type 1: the option is written, the first
    // endorsement tab shows, BtnChktoJzd is disabled and CmbChktoJzd is emptied.
    p.cheque->RgChkTypeClick();
    EXPECT_EQ(option("模版类型"), QStringLiteral("1"));
    EXPECT_EQ(p.cheque->PageCChkBS->currentIndex(), 0); // 现金支票背书
    EXPECT_FALSE(p.cheque->BtnChktoJzd->isEnabled());
    EXPECT_EQ(p.cheque->CmbChktoJzd->count(), 0);
    p.cheque->RgChkType->setItemIndex(0);
    p.cheque->RgChkTypeClick();
    EXPECT_EQ(option("模版类型"), QStringLiteral("0"));
    // Type 0 brings back the second endorsement tab and enables BtnChktoJzd.
    EXPECT_EQ(p.cheque->PageCChkBS->currentIndex(), 1);
    EXPECT_TRUE(p.cheque->BtnChktoJzd->isEnabled());
}

// An emoji in the payee was refused only after the cheque printed, so that cheque had no
// log record: the page's fields are checked for GBK before anything is printed.
TEST(ChequePrint, TextGbkCannotHoldIsRefusedBeforePrinting) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    p.cheque->EdtChkXxJe->setText(QStringLiteral("5"));
    // An emoji, which GBK cannot hold.
    p.cheque->CmbChkSkr->setEditText(QStringLiteral("收款人😀"));
    p.cheque->BtnChkPrnClick();
    EXPECT_EQ(p.backend.beginCount(), 0);
    ASSERT_EQ(messages.seen.size(), 1u);
    // The refusal quotes the character that cannot be held.
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("😀")));
    EXPECT_FALSE(QFileInfo::exists(p.logPath(QDate::currentDate().year())));
}

namespace {
// The clerk clicks a stub label and types `typed` into the input box it opens.
void typeStub(QWidget* label, const QString& typed) {
    // Queued before the click: the modal input box the click opens runs its own event loop, which
    // fires this timer to fill and accept the box; without it the click would wait for the clerk.
    QTimer::singleShot(0, [typed] {
        auto* box = qobject_cast<hj::platform::ui::InputDialog*>(QApplication::activeModalWidget());
        // Failing here fails the test but only returns from the lambda.
        ASSERT_NE(box, nullptr);
        box->edit()->setText(typed);
        box->accept();
    });
    QTest::mouseClick(label, Qt::LeftButton);
}
} // namespace

// The stub payee and stub usage belong to the template they were typed for: choosing
// another cheque template empties both, and its cheque's stub prints the payee and usage
// of the cheque. A stub as long as the input box takes is kept whole until then.
TEST(ChequePrint, ChoosingAnotherTemplateClearsTheStubTexts) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    auto* c = p.cheque;
    // Mouse clicks reach the labels and the input box becomes the active modal widget only with
    // the window active.
    QApplication::setActiveWindow(p.window.get());
    typeStub(c->LblChkCgSkr, QStringLiteral("旧简称"));
    const QString longest(300, QChar(u'长'));
    typeStub(c->LblChkUsage, longest);
    EXPECT_EQ(c->stubText(c->LblChkCgSkr), QStringLiteral("旧简称"));
    // The input box takes 255 characters, so the stub keeps the first 255 of the 300.
    EXPECT_EQ(c->stubText(c->LblChkUsage), longest.left(255));
    // A label with a stub text is shown bold.
    EXPECT_TRUE(c->LblChkUsage->font().bold());

    // Another template chosen in the page's list.
    const QString first = c->CmbChkList->currentText();
    c->CmbChkList->addItem(QStringLiteral("支票二"));
    c->CmbChkList->setCurrentIndex(c->CmbChkList->count() - 1);
    // Emitting activated chooses the template as a clerk's choice would; the next line checks the
    // document switched.
    emit c->CmbChkList->activated(c->CmbChkList->currentIndex());
    ASSERT_EQ(p.host->document().name(), QStringLiteral("支票二"));
    // A3 paper, so no off-paper question is asked.
    p.host->document().settings().paperSize = 1; // A3: the cheque fits its width
    for (hj::platform::ui::ClickLabel* label : {c->LblChkCgSkr, c->LblChkUsage}) {
        EXPECT_EQ(c->stubText(label), QString());
        EXPECT_FALSE(label->font().bold());
        EXPECT_EQ(label->toolTip(), QString());
    }
    c->CmbChkSkr->setEditText(QStringLiteral("新收款人"));
    c->EdtChkXxJe->setText(QStringLiteral("5.00"));
    c->CmbChkUsage->setEditText(QStringLiteral("货款"));
    c->BtnChkPrnClick();
    const auto jobs = p.backend.committedJobs();
    ASSERT_EQ(jobs.size(), 1u) << messages.texts().join(u'|').toStdString();
    QStringList stubPayee;
    QStringList stubUsage;
    // Every drawn item from the stub payee or stub usage is collected; joined, they must equal the
    // cheque's own payee and usage.
    for (const auto& item : jobs[0].items) {
        if (item.source == QStringLiteral("存根收款人")) {
            stubPayee.append(item.text);
        } else if (item.source == QStringLiteral("存根用途")) {
            stubUsage.append(item.text);
        }
    }
    EXPECT_EQ(stubPayee.join(QString()), QStringLiteral("新收款人"));
    EXPECT_EQ(stubUsage.join(QString()), QStringLiteral("货款"));
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

    // Back to the first template: nothing of the old texts comes back.
    typeStub(c->LblChkCgSkr, QStringLiteral("新简称"));
    c->CmbChkList->setCurrentIndex(c->CmbChkList->findText(first));
    emit c->CmbChkList->activated(c->CmbChkList->currentIndex());
    EXPECT_EQ(c->stubText(c->LblChkCgSkr), QString());
    EXPECT_EQ(c->stubText(c->LblChkUsage), QString());
}

// A stub text with characters GBK cannot hold could be neither logged nor kept in the
// address book: it is refused when typed, with the program's message, and the stub text
// before it stays; the deposit slip's stub usage alike.
TEST(ChequePrint, AStubTextGbkCannotHoldIsRefusedWhenTyped) {
    ChequeProgram p;
    Messages messages{QMessageBox::Ok};
    auto* c = p.cheque;
    QApplication::setActiveWindow(p.window.get());
    typeStub(c->LblChkCgSkr, QStringLiteral("旧简称"));
    ASSERT_TRUE(messages.seen.empty());

    // Refused with one Stop message quoting the emoji; the earlier 旧简称 stays.
    typeStub(c->LblChkCgSkr, QStringLiteral("新简称😀"));
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("😀")));
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Stop);
    EXPECT_EQ(c->stubText(c->LblChkCgSkr), QStringLiteral("旧简称"));

    typeStub(c->LblChkUsage, QStringLiteral("用途😀"));
    EXPECT_EQ(messages.seen.size(), 2u);
    // The stub usage had no earlier text, so it stays empty and its label not bold.
    EXPECT_EQ(c->stubText(c->LblChkUsage), QString());
    EXPECT_FALSE(c->LblChkUsage->font().bold());

    auto* slip = p.window->depositSlip();
    // The deposit slip page is shown so its label can be clicked.
    p.window->PcMain->setCurrentIndex(hj::mainwindow::pages::PageDepositSlip);
    typeStub(slip->LblJzdUsage, QStringLiteral("存根😀"));
    EXPECT_EQ(messages.seen.size(), 3u);
    EXPECT_EQ(slip->stubUsage(), QString());
}
