// The parties of the bank pages as a clerk enters them by hand: what was typed for a party
// stays however the focus leaves its name (a click on 打印 takes it from there too), and
// reaches the printed bill, the print log and the address book; a unit chosen and then
// renamed takes only its own values away.
#include "MailTestSupport.h"

#include "platform/ui/InputDialog.h"
#include "records/PrintLog.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using hj::records::PrintLogRecord;
using hj::records::UnitField;
using hj::test::clickAndType;
using hj::test::clickTarget;
using hj::test::MailProgram;
using hj::test::Messages;
using namespace hj::mainwindow::pages;

namespace {

// 甲公司 is complete; 丙公司 has no account and no bank yet.
QStringList book() {
    return {hj::platform::CommaText::joinQuoted({QStringLiteral("甲公司"), QStringLiteral("甲"),
                                                 QStringLiteral("111"), QStringLiteral("甲行"), QString(),
                                                 QString(), QStringLiteral("北京市"),
                                                 QStringLiteral("北京市"), QStringLiteral("东城区")}),
            hj::platform::CommaText::joinQuoted({QStringLiteral("丙公司"), QStringLiteral("丙")})};
}

// Everything a job drew, blanks left out (accounts print digit by digit in their cells).
QString drawnText(const hj::test::FakePrintBackend::Job& job) {
    QString all;
    for (const hj::platform::print::DrawnItem& item : job.items) {
        all += item.text;
    }
    return all.remove(u' ');
}

BankPage* bankPage(const MailProgram& p, int page) {
    return dynamic_cast<BankPage*>(p.page(page));
}

// A bill a page will print: the kind boxes the wire, entrust and real-time forms need.
void readyToPrint(MailProgram& p, int page) {
    const char* box = page == PageWireTransfer    ? "ChbDH1"
                      : page == PageEntrustLetter ? "ChbWTS1"
                      : page == PageRealTime      ? "ChbSST1"
                                                  : nullptr;
    if (auto* b = box ? p.page(page)->findChild<QCheckBox*>(QString::fromLatin1(box)) : nullptr;
        b && !b->isChecked()) {
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }
}

struct PartyCase {
    const char* what;
    int page;
    int party;      // in the page's parties
    bool payee;     // the log's 收款人 fields, else its 付款人 fields
    bool collected; // the print adds it to the address book
};

const PartyCase kParties[] = {
    {"deposit slip drawer side", PageDepositSlip, 0, false, true},
    {"deposit slip payee side", PageDepositSlip, 1, true, true},
    {"wire remitter", PageWireTransfer, 0, false, true},
    {"wire payee", PageWireTransfer, 1, true, true},
    {"entrust principal", PageEntrustLetter, 0, false, true},
    {"entrust payee", PageEntrustLetter, 1, true, true},
    {"real-time payer", PageRealTime, 0, false, false},
    {"real-time payee", PageRealTime, 1, true, true},
};

// Lines of the book with that name, with or without an account.
int unitsNamed(const hj::records::AddressBook& units, const QString& name, bool withAccount) {
    int n = 0;
    for (int i = 0; i < units.count(); ++i) {
        if (units.field(i, UnitField::Name) == name &&
            units.field(i, UnitField::Account).isEmpty() != withAccount) {
            ++n;
        }
    }
    return n;
}

bool hasUnit(const hj::records::AddressBook& units, const QString& name, const QString& account,
             const QString& bank) {
    for (int i = 0; i < units.count(); ++i) {
        if (units.field(i, UnitField::Name) == name && units.field(i, UnitField::Account) == account &&
            units.field(i, UnitField::Bank) == bank) {
            return true;
        }
    }
    return false;
}

} // namespace

// The clerk fills the party field by field with the mouse, goes back to its name (to
// finish a new unit's name, or only to look at the name of a unit of the book that has no
// account yet) and clicks 打印 while the name still has the focus.
TEST(PartyEntry, APartyTypedByHandKeepsItsAccountAndBankWhenPrintTakesTheFocus) {
    const struct {
        QString first; // typed first
        QString last;  // typed on going back to the name
    } names[] = {{QStringLiteral("对方单位"), QStringLiteral("1")}, {QStringLiteral("丙公司"), QString()}};
    for (const PartyCase& c : kParties) {
        for (const auto& [first, last] : names) {
            const QString name = first + last;
            SCOPED_TRACE(std::string(c.what) + " / " + name.toStdString());
            MailProgram p(book());
            Messages messages{QMessageBox::Ok};
            p.show(c.page);
            BankPage* page = bankPage(p, c.page);
            ASSERT_NE(page, nullptr);
            readyToPrint(p, c.page);
            const PartyLookup::Controls& party = page->parties().at(c.party)->controls();
            const bool bankAddress = party.province != nullptr;

            clickAndType(party.name, first);
            clickAndType(party.account, QStringLiteral("62228899"));
            clickAndType(party.bank, QStringLiteral("对方测试银行"));
            if (bankAddress) {
                clickAndType(party.province, QStringLiteral("江苏省"));
                clickAndType(party.city, QStringLiteral("南京市"));
                clickAndType(party.district, QStringLiteral("鼓楼区"));
            }
            if (party.bankNumber) {
                clickAndType(party.bankNumber, QStringLiteral("请速办"));
            }
            clickAndType(party.name, last, false);
            ASSERT_EQ(QApplication::focusWidget(), party.name);
            const int nameOnlyBefore = unitsNamed(p.model->units(), name, false);
            QTest::mouseClick(page->printButton(), Qt::LeftButton);
            ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

            ASSERT_EQ(p.backend.committedJobs().size(), 1u);
            const QString drawn = drawnText(p.backend.committedJobs()[0]);
            EXPECT_TRUE(drawn.contains(name)) << drawn.toStdString();
            EXPECT_TRUE(drawn.contains(QStringLiteral("62228899"))) << drawn.toStdString();
            EXPECT_TRUE(drawn.contains(QStringLiteral("对方测试银行"))) << drawn.toStdString();

            QStringList lines;
            hj::platform::TextFile::readLines(p.logOf(page->templateCombo()->currentText()), lines, nullptr);
            ASSERT_EQ(lines.size(), 1);
            const PrintLogRecord r = PrintLogRecord::fromLine(lines[0]);
            EXPECT_EQ(c.payee ? r.payeeName : r.payerName, name);
            EXPECT_EQ(c.payee ? r.payeeAccount : r.payerAccount, QStringLiteral("62228899"));
            EXPECT_EQ(c.payee ? r.payeeBank : r.payerBank,
                      bankAddress ? QStringLiteral("江苏省|南京市|鼓楼区|对方测试银行")
                                  : QStringLiteral("对方测试银行"));
            if (party.bankNumber) {
                EXPECT_EQ(r.moreInfo, QStringLiteral("请速办"));
            }

            // The address book gains the unit with its account and bank (or completes the
            // line of its name), never a name alone.
            EXPECT_LE(unitsNamed(p.model->units(), name, false), nameOnlyBefore);
            EXPECT_EQ(
                hasUnit(p.model->units(), name, QStringLiteral("62228899"), QStringLiteral("对方测试银行")),
                c.collected);
        }
    }
}

// A batch run of slips to a payee the book does not hold, with auto-continue: the clerk
// looks at the payee's name and clicks 打印; the first row prints its account and bank as
// the rows after it do.
TEST(PartyEntry, EveryRowOfAnAutoContinuedRunKeepsItsPayee) {
    MailProgram p(book());
    Messages messages{QMessageBox::No};
    p.show(PageDepositSlip);
    DepositSlipPage* d = p.slip;
    const QString name = QStringLiteral("对方单位1");
    QList<hj::records::TaskRow> rows;
    for (int i = 1; i <= 3; ++i) {
        rows.append(hj::records::TaskRow::fromFields(
            {name, QStringLiteral("62228899"), QStringLiteral("对方测试银行"), QString::number(i),
             QStringLiteral("转账支票"), QStringLiteral("1"), QStringLiteral("货款"), QString(), QString()}));
    }
    ASSERT_TRUE(p.window->batch()->start(d, p.taskPath(d->CmbJzdList->currentText()), rows,
                                         QStringLiteral("1"), QStringLiteral("3"), true));
    QTest::mouseClick(clickTarget(d->CmbJzdCprQC), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), d->CmbJzdCprQC);
    QTest::mouseClick(d->BtnJzdPrn, Qt::LeftButton);
    for (int i = 0; i < 50 && p.window->batch()->isActive(); ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(p.window->batch()->isActive());

    const std::vector<hj::test::FakePrintBackend::Job> jobs = p.backend.committedJobs();
    ASSERT_EQ(jobs.size(), 3u);
    QStringList lines;
    hj::platform::TextFile::readLines(p.logOf(d->CmbJzdList->currentText()), lines, nullptr);
    ASSERT_EQ(lines.size(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row + 1);
        const QString drawn = drawnText(jobs[std::size_t(row)]);
        EXPECT_TRUE(drawn.contains(QStringLiteral("62228899"))) << drawn.toStdString();
        EXPECT_TRUE(drawn.contains(QStringLiteral("对方测试银行"))) << drawn.toStdString();
        const PrintLogRecord r = PrintLogRecord::fromLine(lines[row]);
        EXPECT_EQ(r.payeeName, name);
        EXPECT_EQ(r.payeeAccount, QStringLiteral("62228899"));
        EXPECT_EQ(r.payeeBank, QStringLiteral("对方测试银行"));
    }
    EXPECT_TRUE(hasUnit(p.model->units(), name, QStringLiteral("62228899"), QStringLiteral("对方测试银行")));
    EXPECT_EQ(unitsNamed(p.model->units(), name, false), 0);
}

// A unit chosen, then typed over with a new name, takes its own values along; what the
// clerk changed or typed stays. A printed party goes the same way before the next bill.
TEST(PartyEntry, ANewNameTakesAwayOnlyTheValuesOfTheUnitBefore) {
    MailProgram p(book());
    Messages messages{QMessageBox::Ok};
    p.show(PageWireTransfer);
    readyToPrint(p, PageWireTransfer);
    WireTransferPage* w = p.wire;
    clickAndType(w->CmbDhSkrQc, QStringLiteral("甲公司"));
    EXPECT_EQ(w->CmbDhSkrZh->currentText(), QStringLiteral("111"));
    EXPECT_EQ(w->EdtPtDhSkrDs->text(), QStringLiteral("北京市"));
    clickAndType(w->CmbDhSkrYh, QStringLiteral("甲行二部"));
    clickAndType(w->EdtPtDhSkrDs, QStringLiteral("北京市")); // typed again: the clerk's now
    clickAndType(w->CmbDhSkrQc, QStringLiteral("新单位"));
    clickAndType(w->EdtDhXxJe, QStringLiteral("5"));
    EXPECT_EQ(w->CmbDhSkrQc->currentText(), QStringLiteral("新单位"));
    EXPECT_EQ(w->CmbDhSkrZh->currentText(), QString());
    EXPECT_EQ(w->CmbDhSkrYh->currentText(), QStringLiteral("甲行二部"));
    EXPECT_EQ(w->EdtPtDhSkrSs->text(), QString());
    EXPECT_EQ(w->EdtPtDhSkrDs->text(), QStringLiteral("北京市"));
    EXPECT_EQ(w->EdtPtDhSkrQx->text(), QString());

    clickAndType(w->CmbDhSkrZh, QStringLiteral("555"));
    QTest::mouseClick(w->BtnPtdhPrn, Qt::LeftButton);
    ASSERT_EQ(p.backend.committedJobs().size(), 1u);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    // The next bill's payee: the printed one's account and bank go with its name.
    clickAndType(w->CmbDhSkrQc, QStringLiteral("另一单位"));
    clickAndType(w->CmbDhSkrZh, QString(), false);
    EXPECT_EQ(w->CmbDhSkrZh->currentText(), QString());
    EXPECT_EQ(w->CmbDhSkrYh->currentText(), QString());
    EXPECT_EQ(w->EdtPtDhSkrDs->text(), QString());
}

// The cheque payee's stub short name the clerk set (by the stub label's input box) stays
// when 打印 takes the focus from the payee: for a new payee, and for a unit of the book
// whose short name the clerk changed for this cheque.
TEST(PartyEntry, AChequeStubPayeeSetByTheClerkStaysWhenPrintTakesTheFocus) {
    const struct {
        QString payee;
        QString stub;
        bool added; // a new unit with that short name joins the book
    } cases[] = {{QStringLiteral("新客户"), QStringLiteral("新客"), true},
                 {QStringLiteral("甲公司"), QStringLiteral("甲方"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payee.toStdString());
        MailProgram p(book());
        Messages messages{QMessageBox::Ok};
        ChequePage* cheque = p.cheque;
        clickAndType(cheque->CmbChkSkr, c.payee);
        clickAndType(cheque->EdtChkXxJe, QStringLiteral("5"));
        clickAndType(cheque->CmbChkSkr, QString(), false);
        // The stub label's input box, then back to the payee.
        QTimer::singleShot(0, [stub = c.stub] {
            auto* box = qobject_cast<hj::platform::ui::InputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->edit()->setText(stub);
            box->accept();
        });
        QTest::mouseClick(cheque->LblChkCgSkr, Qt::LeftButton);
        QApplication::setActiveWindow(p.window.get());
        clickAndType(cheque->CmbChkSkr, QString(), false);
        ASSERT_EQ(QApplication::focusWidget(), cheque->CmbChkSkr);
        QTest::mouseClick(cheque->BtnChkPrn, Qt::LeftButton);
        ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

        const std::vector<hj::test::FakePrintBackend::Job> jobs = p.backend.committedJobs();
        ASSERT_EQ(jobs.size(), 1u);
        QString stub;
        for (const hj::platform::print::DrawnItem& item : jobs[0].items) {
            if (item.source.startsWith(QStringLiteral("存根收款人"))) {
                stub += item.text;
            }
        }
        EXPECT_EQ(stub, c.stub);
        const hj::records::AddressBook& units = p.model->units();
        const qsizetype line = units.indexOfField(c.payee, UnitField::Name);
        ASSERT_GE(line, 0);
        EXPECT_EQ(units.field(line, UnitField::ShortName) == c.stub, c.added);
    }
}
