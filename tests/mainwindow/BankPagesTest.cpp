// The deposit-slip, wire and entrust pages print, log and look up as the cheque page does;
// their checks, options, party markers and the 联动 copies between cheque and slip.
#include "BankTestSupport.h"

#include "mainwindow/pages/BillNumberBox.h"
#include "platform/CommaText.h"
#include "records/PrintLog.h"

#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using hj::records::PrintLogRecord;
using hj::test::BankProgram;
using hj::test::Messages;
using namespace hj::mainwindow::pages;

namespace {

void clickRadio(hj::platform::ui::RadioGroup* group, int index) {
    QTest::mouseClick(group->findChildren<QRadioButton*>().at(index), Qt::LeftButton);
}

// A click on the box itself (a long caption's middle is no part of the button).
void tick(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

void choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

QStringList logLines(const BankProgram& p, const QString& templateName) {
    QStringList lines;
    hj::platform::TextFile::readLines(p.logOf(templateName), lines, nullptr);
    return lines;
}

} // namespace

// The fixture's second unit has its account and bank fields empty and an address in its tenth
// field. The test can then see that printing this unit as payee fills in the account and bank and
// leaves the address as it was.
TEST(BankPages, DepositSlipPrintsLogsCountsOnAndCompletesAUnit) {
    // 丙公司 has no account yet: printing it with one completes its line in place.
    BankProgram p({QStringLiteral("\"甲公司\",\"甲\",\"111\",\"甲行\""),
                   QStringLiteral("\"丙公司\",\"丙\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"丙地址\"")});
    // Messages answers any box with Ok and records it in seen. Each assertion on seen.empty()
    // after a click means the click raised no message at all; on failure the joined texts are
    // shown.
    Messages messages{QMessageBox::Ok};
    p.show(PageDepositSlip);
    DepositSlipPage* d = p.slip;
    // The template name is read before printing. The job name and the print log file are both
    // keyed on it.
    const QString name = d->CmbJzdList->currentText();
    // The leading zero is part of the number's text. The job name ends in "011", and after the
    // print the box shows "012" at the same width.
    d->SEJzdNo->setNumber(hj::templates::BillNumber(QStringLiteral("011")));
    d->leftParty()->selectLine(0);
    d->rightParty()->setName(QStringLiteral("丙公司"));
    d->CmbJzdCprZh->setEditText(QStringLiteral("333"));
    d->CmbJzdCprYh->setEditText(QStringLiteral("丙行"));
    d->EdtJzdXxJe->setText(QStringLiteral("1,000.00"));
    d->CmbJzdUsage->setEditText(QStringLiteral("新用途"));
    // The real print button is clicked, so the page's whole print path runs. The single committed
    // job shows that it printed straight away rather than through a preview.
    QTest::mouseClick(d->BtnJzdPrn, Qt::LeftButton);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

    ASSERT_EQ(p.backend.committedJobs().size(), 1u);
    EXPECT_EQ(p.backend.committedJobs()[0].request.jobName, name + QStringLiteral("011"));
    const QStringList lines = logLines(p, name);
    ASSERT_EQ(lines.size(), 1);
    // The raw line must split into exactly FieldCount comma-separated fields. A missing or extra
    // field fails here, before fromLine could pad or drop it.
    EXPECT_EQ(hj::platform::CommaText::parse(lines[0]).size(), PrintLogRecord::FieldCount);
    const PrintLogRecord r = PrintLogRecord::fromLine(lines[0]);
    EXPECT_EQ(r.printDate, QStringLiteral("2024-03-05"));
    EXPECT_EQ(r.billType, QStringLiteral("付款进账单"));
    EXPECT_EQ(r.modelType, QStringLiteral("进账单类"));
    EXPECT_EQ(r.billNumber, QStringLiteral("011"));
    EXPECT_EQ(r.payerName, QStringLiteral("甲公司"));
    EXPECT_EQ(r.payerAccount, QStringLiteral("111"));
    EXPECT_EQ(r.payeeName, QStringLiteral("丙公司"));
    EXPECT_EQ(r.payeeAccount, QStringLiteral("333"));
    EXPECT_EQ(r.currency, QStringLiteral("人民币"));
    // The number box steps up after the print and keeps its width: 011 becomes 012.
    EXPECT_EQ(d->SEJzdNo->number().text(), QStringLiteral("012"));

    // The unit was completed, not added; its address stays.
    const hj::records::AddressBook& book = p.model->units();
    ASSERT_EQ(book.count(), 2);
    EXPECT_EQ(book.field(1, hj::records::UnitField::Account), QStringLiteral("333"));
    EXPECT_EQ(book.field(1, hj::records::UnitField::Bank), QStringLiteral("丙行"));
    EXPECT_EQ(book.field(1, hj::records::UnitField::Address), QStringLiteral("丙地址"));
    // A usage typed into the combo and printed joins the model's usage list.
    EXPECT_TRUE(p.model->usages().texts().contains(QStringLiteral("新用途")));
    // The payee side gets the focus for the next slip.
    EXPECT_EQ(QApplication::focusWidget(), d->EdtJzdRightPysx);
}

TEST(BankPages, WireAndEntrustLogTheirKindsAndBankAddresses) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageWireTransfer);
    WireTransferPage* w = p.wire;
    // The number is "10" with no leading zero. After the print it is still "10", while the slip's
    // "011" stepped to "012".
    w->SeDhNo->setNumber(hj::templates::BillNumber(QStringLiteral("10")));
    // The remitter name is in no unit line. With a province, a city, no district and a bank, the
    // bank address logs as four parts joined by '|', and the empty district keeps its place:
    // "江苏省|南京市||工行".
    w->remitter()->setName(QStringLiteral("新汇款人"));
    w->EdtPtDhHkrSs->setText(QStringLiteral("江苏省"));
    w->EdtPtDhHkrDs->setText(QStringLiteral("南京市"));
    w->CmbDhHkrYh->setEditText(QStringLiteral("工行"));
    w->payee()->selectLine(1);
    // Ticking ChbDH2 chooses the remittance way. For this box the log's bill type reads 加急.
    tick(w->ChbDH2);
    QTest::mouseClick(w->BtnPtdhPrn, Qt::LeftButton);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    PrintLogRecord r = PrintLogRecord::fromLine(logLines(p, w->CmbDhList->currentText()).value(0));
    EXPECT_EQ(r.billType, QStringLiteral("加急"));
    EXPECT_EQ(r.modelType, QStringLiteral("普通电汇类"));
    // Province, city, no district, bank.
    EXPECT_EQ(r.payerBank, QStringLiteral("江苏省|南京市||工行"));
    EXPECT_EQ(r.payeeBank, QStringLiteral("上海市|上海市|黄浦区|中国建设银行上海分行营业部"));
    // This is the trailing comment's rule at its boundary. Ten does not step, unlike the eleven of
    // the slip test.
    EXPECT_EQ(w->SeDhNo->number().text(), QStringLiteral("10")); // 10 or less stays
    EXPECT_EQ(QApplication::focusWidget(), w->EdtDhDate);
    // The new remitter joined the address book with its bank address.
    const hj::records::AddressBook& book = p.model->units();
    // The count is the fixture's two units plus the new remitter, appended at index 2 with the
    // province it was printed with.
    ASSERT_EQ(book.count(), 3);
    EXPECT_EQ(book.field(2, hj::records::UnitField::Province), QStringLiteral("江苏省"));

    p.show(PageEntrustLetter);
    EntrustLetterPage* e = p.entrust;
    e->leftParty()->selectLine(0);
    e->rightParty()->selectLine(1);
    // ChbWTS5 with text in EdtQt logs as "其他-" followed by the text, with the inner space kept as
    // typed.
    tick(e->ChbWTS5);
    e->EdtQt->setText(QStringLiteral("代发 工资"));
    QTest::mouseClick(e->BtnWtsPrn, Qt::LeftButton);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    r = PrintLogRecord::fromLine(logLines(p, e->CmbWtsList->currentText()).value(0));
    EXPECT_EQ(r.billType, QStringLiteral("其他-代发 工资"));
    EXPECT_EQ(r.modelType, QStringLiteral("业务委托书类"));
    EXPECT_EQ(r.payerBank, QStringLiteral("北京市|北京市|东城区|中国工商银行北京分行营业部"));
}

// The wire needs its remittance way and the entrust letter its business kind: without
// one nothing prints and nothing is logged.
TEST(BankPages, MissingWayOrKindPrintsAndLogsNothing) {
    // Each case pairs a page with the exact single warning it must show. The texts are compared
    // whole, including their closing marks.
    struct Case {
        int page;
        QString warning;
    } cases[] = {{PageWireTransfer, QStringLiteral("没有选择汇款方式！")},
                 {PageEntrustLetter, QStringLiteral("没有选择业务类型")}};
    for (const Case& c : cases) {
        BankProgram p;
        Messages messages{QMessageBox::Ok};
        p.show(c.page);
        // Only boxes named ChbDH or ChbWTS followed by exactly one digit match. Names such as
        // ChbWTSDH1 are left alone, so only the numbered way and kind boxes are cleared.
        for (QCheckBox* box :
             p.page(c.page)->findChildren<QCheckBox*>(QRegularExpression("^ChbDH\\d$|^ChbWTS\\d$"))) {
            box->setChecked(false);
        }
        BillPage* page = p.page(c.page);
        // With directPrint on, the check must stop the print before the backend is begun
        // (beginCount stays 0) and before the template's log file is created.
        p.model->printSettings().directPrint = true;
        QTest::mouseClick(page->printButton(), Qt::LeftButton);
        EXPECT_EQ(messages.texts(), QStringList{c.warning});
        EXPECT_EQ(p.backend.beginCount(), 0);
        EXPECT_FALSE(QFile::exists(p.logOf(page->templateCombo()->currentText())));
        // The same check guards the preview's print.
        p.model->printSettings().directPrint = false;
        std::vector<hj::mainwindow::PreviewRequest> previews;
        p.host->previewer = [&](const hj::mainwindow::PreviewRequest& r) { previews.push_back(r); };
        QTest::mouseClick(page->printButton(), Qt::LeftButton);
        ASSERT_EQ(previews.size(), 1u);
        EXPECT_FALSE(previews[0].checkPage());
    }
}

// Every kind is shown once before any snapshot, so the first showing's own writes fall outside
// what is measured.
TEST(BankPages, LoadingATemplateWritesNothingAndAUserChangeWritesOneKey) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    // The first showing of a kind may make its first template and write its missing
    // 模版类型; later loads write nothing.
    for (int page : {PageDepositSlip, PageWireTransfer, PageEntrustLetter, PageExpress, PageCheque}) {
        p.show(page);
    }
    // The party markers are kept in this file under a section named after the template. The
    // options go to the template's own ini, given by iniOf.
    const QString programIni = p.folder + QStringLiteral("Brevanta.ini");
    // Each case gives a page, one user action on it, and the single key under 选项设置 in that
    // template's ini that the action must change.
    struct Case {
        int page;
        std::function<void(BankProgram&)> act;
        QString key;
    } cases[] = {
        {PageDepositSlip, [](BankProgram& q) { tick(q.slip->ChbJzdPrnCg); },
         QStringLiteral("打印进账单存根")},
        {PageDepositSlip, [](BankProgram& q) { tick(q.slip->ChbJzdCgDateDx); },
         QStringLiteral("存根联日期大写打印")},
        {PageDepositSlip,
         [](BankProgram& q) {
             q.slip->SeJzdCopies->setFocus();
             q.slip->SeJzdCopies->stepUp();
         },
         QStringLiteral("打印份数")},
        {PageDepositSlip,
         [](BankProgram& q) {
             // Focus enters the type combo, the choice is made as a user's via choose, and focus
             // then leaves for EdtJzdNum. Only 进账单类票据种类 may change across the whole sequence.
             q.slip->CmbJzdType->setFocus();
             choose(q.slip->CmbJzdType, 2);
             q.slip->EdtJzdNum->setFocus();
         },
         QStringLiteral("进账单类票据种类")},
        {PageDepositSlip, [](BankProgram& q) { clickRadio(q.slip->RgJzdType, 1); },
         QStringLiteral("模版类型")},
        {PageWireTransfer, [](BankProgram& q) { tick(q.wire->ChbPtdhHhtoFjxx); },
         QStringLiteral("行号填写到附加信息")},
        {PageWireTransfer, [](BankProgram& q) { choose(q.wire->CmbPtdhDefHkfs, 1); },
         QStringLiteral("电汇默认汇款方式")},
        {PageEntrustLetter, [](BankProgram& q) { tick(q.entrust->ChbWtsHzl); },
         QStringLiteral("附加打印回执联")},
        {PageEntrustLetter, [](BankProgram& q) { choose(q.entrust->CmbWTSYwlx, 3); },
         QStringLiteral("默认业务类型")},
        {PageCheque, [](BankProgram& q) { tick(q.cheque->ChbChkCgPrn); }, QStringLiteral("是否打印支票存根")},
        {PageCheque, [](BankProgram& q) { clickRadio(q.cheque->RgChkType, 1); }, QStringLiteral("模版类型")},
    };
    // For each case: snapshot both files, reload the page's template and require unchanged bytes,
    // then take the key map, act, and require exactly one changed key.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        p.show(c.page);
        const QString ini = p.iniOf(p.page(c.page)->templateCombo()->currentText());
        const QByteArray before = hj::test::fileBytes(ini);
        const QByteArray programBefore = hj::test::fileBytes(programIni);
        // Showing the page again and choosing its template again: nothing written.
        p.show(PageExpress);
        p.show(c.page);
        p.window->templateChosen(c.page);
        EXPECT_EQ(hj::test::fileBytes(ini), before);
        EXPECT_EQ(hj::test::fileBytes(programIni), programBefore);
        const auto keys = hj::test::iniKeys(ini);
        c.act(p);
        // changedKeys compares the maps from before and after the action. Any second key touched
        // by the action makes the list longer and fails here.
        EXPECT_EQ(hj::test::changedKeys(keys, hj::test::iniKeys(ini)),
                  QStringList{QStringLiteral("选项设置/") + c.key});
    }
    // The stored default way is the index chosen in its case, "1", and it ticks ChbDH2. Index 3 of
    // the business kind ticks ChbWTS4, so each box number is one above its combo index.
    EXPECT_EQ(hj::test::iniKeys(p.iniOf(p.wire->CmbDhList->currentText()))
                  .value(QStringLiteral("选项设置/电汇默认汇款方式")),
              QStringLiteral("1"));
    EXPECT_TRUE(p.wire->ChbDH2->isChecked());
    EXPECT_TRUE(p.entrust->ChbWTS4->isChecked());
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
}

// Both template lists are emptied, so no template name is current. Options, the radio and a party
// label are then worked on, and none may write.
TEST(BankPages, AnOptionWithoutATemplateWritesNothing) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageDepositSlip);
    p.slip->CmbJzdList->clear();
    p.cheque->CmbChkList->clear();
    tick(p.slip->ChbJzdPrnCg);
    clickRadio(p.slip->RgJzdType, 1);
    QTest::mouseClick(p.slip->lbJZDLeft, Qt::LeftButton);
    p.show(PageCheque);
    tick(p.cheque->ChbChkCgPrn);
    // An ini path with nothing before ".ini", or a marker key whose section is empty, is what a
    // write under the missing name would produce.
    EXPECT_FALSE(QFile::exists(p.folder + QStringLiteral("票据模版/.ini")));
    EXPECT_FALSE(hj::test::iniKeys(p.folder + QStringLiteral("Brevanta.ini"))
                     .contains(QStringLiteral("/是否打印进账出票人")));
}

TEST(BankPages, PartyLabelsSwitchTheirPartyAndAreStoredPerTemplate) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageDepositSlip);
    DepositSlipPage* d = p.slip;
    // The marker key sits under the template's name as its section, in the program folder's
    // Brevanta.ini.
    const QString section = d->CmbJzdList->currentText() + QStringLiteral("/是否打印进账出票人");
    // The label's normal colour is captured before any click. The second click must bring back
    // exactly this colour.
    const QColor normal = d->lbJZDLeft->palette().color(QPalette::WindowText);
    // One click switches the left party off. The page's fields then report the drawer off and the
    // holder still on, and "0" is stored.
    QTest::mouseClick(d->lbJZDLeft, Qt::LeftButton);
    EXPECT_FALSE(BankPage::IsPartyLabelOn(d->lbJZDLeft));
    EXPECT_FALSE(d->fields().drawerOn);
    EXPECT_TRUE(d->fields().holderOn);
    EXPECT_EQ(hj::test::iniKeys(p.folder + QStringLiteral("Brevanta.ini")).value(section),
              QStringLiteral("0"));
    // A template load shows the stored marker.
    p.show(PageCheque);
    p.show(PageDepositSlip);
    EXPECT_FALSE(BankPage::IsPartyLabelOn(d->lbJZDLeft));
    // Clicking again turns the marker back on: the normal colour returns and "1" is stored.
    QTest::mouseClick(d->lbJZDLeft, Qt::LeftButton);
    EXPECT_EQ(d->lbJZDLeft->palette().color(QPalette::WindowText), normal);
    EXPECT_EQ(hj::test::iniKeys(p.folder + QStringLiteral("Brevanta.ini")).value(section),
              QStringLiteral("1"));
}

// The entrust letter's party labels: a click switches the party off (red) or on again, the
// state is kept per template in Brevanta.ini, and the letter prints a party's block only
// while its label is on; its receipt part keeps both parties.
TEST(BankPages, EntrustPartyLabelsSwitchTheirBlocksAndAreStoredPerTemplate) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageEntrustLetter);
    EntrustLetterPage* e = p.entrust;
    e->leftParty()->selectLine(0);
    e->rightParty()->selectLine(1);
    e->EdtWtsJeXx->setText(QStringLiteral("1.00"));
    tick(e->ChbWtsHzl); // the receipt part too, kept by the template
    const QString name = e->CmbWtsList->currentText();
    const QString settings = p.folder + QStringLiteral("Brevanta.ini");
    const QColor normal = e->lbWtsLeft->palette().color(QPalette::WindowText);
    // The items drawn of each block in the last job.
    const auto drawn = [&p] {
        QStringList items;
        const auto jobs = p.backend.committedJobs();
        for (const auto& item : jobs.back().items) {
            if (!items.contains(item.source)) {
                items.append(item.source);
            }
        }
        return items;
    };
    const struct {
        hj::platform::ui::ClickLabel* label;
        const char* key;
        QStringList block; // printed only while the label is on
        QStringList kept;  // printed whatever the label says
    } cases[] = {
        {e->lbWtsLeft,
         "是否打印委托书委托人",
         {QStringLiteral("委托人全称"), QStringLiteral("委托人账号"), QStringLiteral("委托人银行")},
         {QStringLiteral("收款人全称"), QStringLiteral("回执委托人全称"), QStringLiteral("回执委托人账号")}},
        {e->lbWtsRight,
         "是否打印委托书收款人",
         {QStringLiteral("收款人全称"), QStringLiteral("收款人账号"), QStringLiteral("收款人银行")},
         {QStringLiteral("委托人全称"), QStringLiteral("回执收款人全称"), QStringLiteral("回执收款人账号")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // The key's section is the template name, so the marker belongs to this template only.
        const QString key = name + u'/' + QString::fromUtf8(c.key);
        QTest::mouseClick(c.label, Qt::LeftButton);
        // A label switched off shows red WindowText.
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(hj::test::iniKeys(settings).value(key), QStringLiteral("0"));
        // Another page and back: the template's stored marker shows again.
        p.show(PageCheque);
        p.show(PageEntrustLetter);
        EXPECT_FALSE(BankPage::IsPartyLabelOn(c.label));
        // The letter is printed after the reload. The block's absence therefore shows that the
        // stored marker drives what prints.
        QTest::mouseClick(e->BtnWtsPrn, Qt::LeftButton);
        ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
        QStringList items = drawn();
        for (const QString& item : c.block) {
            EXPECT_FALSE(items.contains(item)) << item.toStdString();
        }
        for (const QString& item : c.kept) {
            EXPECT_TRUE(items.contains(item)) << item.toStdString();
        }

        // The second click restores the colour and the stored value; the block prints.
        QTest::mouseClick(c.label, Qt::LeftButton);
        EXPECT_EQ(c.label->palette().color(QPalette::WindowText), normal);
        EXPECT_EQ(hj::test::iniKeys(settings).value(key), QStringLiteral("1"));
        QTest::mouseClick(e->BtnWtsPrn, Qt::LeftButton);
        items = drawn();
        // After switching back on, every item of both the block and the kept list must be drawn.
        for (const QString& item : c.block + c.kept) {
            EXPECT_TRUE(items.contains(item)) << item.toStdString();
        }
    }
    // Each label wrote its own key under the template's section only.
    const QMap<QString, QString> keys = hj::test::iniKeys(settings);
    // Both keys end at "1" because each case switched its label off and then on again.
    EXPECT_EQ(keys.value(name + QStringLiteral("/是否打印委托书委托人")), QStringLiteral("1"));
    EXPECT_EQ(keys.value(name + QStringLiteral("/是否打印委托书收款人")), QStringLiteral("1"));
}

TEST(BankPages, PinyinAndUsageFindLists) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageDepositSlip);
    DepositSlipPage* d = p.slip;
    // The window is made active so that setFocus and the typed keys reach the edits.
    QApplication::setActiveWindow(p.window.get());
    // 示例单位二有限公司: SLDWEYXGS.
    d->EdtJzdRightPysx->setFocus();
    // Typing the first letters of a unit's initials narrows the book to one unit. Its index, 1, is
    // selected, and the account is filled from that unit.
    QTest::keyClicks(d->EdtJzdRightPysx, QStringLiteral("sldwe"));
    EXPECT_EQ(d->CmbJzdCprQC->currentIndex(), 1);
    EXPECT_EQ(d->CmbJzdCprZh->currentText(), QStringLiteral("6227000000000000002"));
    EXPECT_EQ(p.status(), QStringLiteral("正好有1个单位符合条件"));

    // Usages holding "款" are listed as "n,usage"; a click takes one.
    ASSERT_TRUE(p.model->usages().addText(QStringLiteral("预付款"), nullptr, nullptr));
    d->FillUsageCombo();
    d->CmbJzdUsage->setFocus();
    // The find list numbers each usage by its place in the whole list. 货款 is 1 and the new 预付款 is
    // 3, so the usage without "款" sits at 2 and is skipped.
    d->CmbJzdUsage->lineEdit()->insert(QStringLiteral("款"));
    auto* list = p.window->LbFindData;
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->model().rowCount(), 2);
    EXPECT_EQ(list->model().rowText(0), QStringLiteral("1,货款"));
    EXPECT_EQ(list->model().rowText(1), QStringLiteral("3,预付款"));
    // The click lands on the center of row 1's rect, so the second match, 预付款, is taken and the
    // list hides.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model().index(1)).center());
    EXPECT_EQ(d->CmbJzdUsage->currentText(), QStringLiteral("预付款"));
    EXPECT_FALSE(list->isVisible());
    // A typed item number picks that item on leaving.
    d->CmbJzdUsage->setEditText(QStringLiteral("2"));
    // Moving focus away makes the page read the typed "2" as an item number: 备用金, the usage at
    // place 2.
    d->EdtJzdPwd->setFocus();
    EXPECT_EQ(d->CmbJzdUsage->currentText(), QStringLiteral("备用金"));
}

TEST(BankPages, EndorsementsPrintFromTheirPreviewOnly) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    std::vector<hj::mainwindow::PreviewRequest> previews;
    p.host->previewer = [&](const hj::mainwindow::PreviewRequest& r) { previews.push_back(r); };
    p.model->printSettings().directPrint = true; // endorsements preview all the same
    ChequePage* c = p.cheque;
    c->CmbZzBsBbsr->setEditText(QStringLiteral("被背书人甲"));
    // The transfer endorsement goes to a preview even with directPrint on. The request carries the
    // typed endorsee, with afterPrint false.
    QTest::mouseClick(c->BtnZzbsPrn, Qt::LeftButton);
    ASSERT_EQ(previews.size(), 1u);
    // Opening the preview switches the host's document to the endorsement's kind; the cash
    // endorsement below switches it again.
    EXPECT_EQ(p.host->document().kind(), hj::templates::ModelKind::TransferEndorsement);
    const auto input = previews[0].billInput(hj::templates::ModelKind::TransferEndorsement);
    ASSERT_TRUE(std::holds_alternative<hj::templates::layouts::TransferEndorsementInput>(input));
    EXPECT_EQ(std::get<hj::templates::layouts::TransferEndorsementInput>(input).endorsee,
              QStringLiteral("被背书人甲"));
    EXPECT_FALSE(previews[0].afterPrint);
    QTest::mouseClick(c->BtnXjbsPrn, Qt::LeftButton);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(p.host->document().kind(), hj::templates::ModelKind::CashEndorsement);
    // Neither endorsement began a print job. The log folder is either missing or empty, so nothing
    // was logged.
    EXPECT_EQ(p.backend.beginCount(), 0);
    EXPECT_FALSE(QFile::exists(p.folder + QStringLiteral("打印记录")) &&
                 !QDir(p.folder + QStringLiteral("打印记录")).isEmpty());
}

// 联动: a transfer cheque into the payer's deposit slip and back, the number of the bill
// just printed following (number − 1 when above 10).
TEST(BankPages, LinkCopiesChequeAndDepositSlipBothWays) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    ChequePage* c = p.cheque;
    DepositSlipPage* d = p.slip;
    // At the start exactly one slip template can be linked to, and the link button is on.
    ASSERT_EQ(c->CmbChktoJzd->count(), 1);
    ASSERT_TRUE(c->BtnChktoJzd->isEnabled());

    // The cheque is numbered 0026. Since 26 is above 10, the slip receives 26 − 1 = 25 at the same
    // width, "0025", and its own 7 is replaced.
    c->SEChkNo->setNumber(hj::templates::BillNumber(QStringLiteral("0026")));
    c->EdtchkDate->setText(QStringLiteral("2024-05-06"));
    c->showDrawer(0);
    c->CmbChkSkr->setCurrentIndex(1);
    c->CmbChkSkrSelect();
    c->EdtChkXxJe->setText(QStringLiteral("66.00"));
    c->CmbChkUsage->setEditText(QStringLiteral("货款"));
    // The cheque's password does not travel to the slip. The slip's old password is cleared, not
    // kept.
    c->EdtChkPassWord->setText(QStringLiteral("secret"));
    d->SEJzdNo->setNumber(hj::templates::BillNumber(QStringLiteral("7")));
    d->EdtJzdPwd->setText(QStringLiteral("old"));
    QTest::mouseClick(c->BtnChktoJzd, Qt::LeftButton);
    EXPECT_EQ(p.window->PcMain->currentIndex(), PageDepositSlip);
    EXPECT_EQ(d->CmbJzdList->currentText(), c->CmbChktoJzd->currentText());
    EXPECT_EQ(d->EdtJzdDate->text(), QStringLiteral("2024-05-06"));
    EXPECT_EQ(d->CmbJzdChprQC->currentIndex(), 0);
    EXPECT_EQ(d->CmbJzdChprZh->currentText(), QStringLiteral("6222000000000000001"));
    EXPECT_EQ(d->CmbJzdCprQC->currentIndex(), 1);
    EXPECT_EQ(d->CmbJzdCprYh->currentText(), QStringLiteral("中国建设银行上海分行营业部"));
    EXPECT_EQ(d->EdtJzdXxJe->text(), QStringLiteral("66.00"));
    EXPECT_EQ(d->CmbJzdType->currentIndex(), 0);
    EXPECT_EQ(d->EdtJzdNum->text(), QStringLiteral("1"));
    EXPECT_EQ(d->SEJzdNo->number().text(), QStringLiteral("0025"));
    EXPECT_EQ(d->CmbJzdUsage->currentText(), QStringLiteral("货款"));
    EXPECT_EQ(d->EdtJzdPwd->text(), QString());
    EXPECT_EQ(QApplication::focusWidget(), d->EdtJzdDate);

    // Back: the slip's number − 1 when above 10, else the cheque keeps its own.
    d->SEJzdNo->setNumber(hj::templates::BillNumber(QStringLiteral("8")));
    // A payee name that is no unit reaches the cheque as text with index -1. The typed account
    // lands in CmbZzbsSkzh, and the password p2 does travel in this direction.
    d->rightParty()->setName(QStringLiteral("手写单位"));
    d->CmbJzdCprZh->setEditText(QStringLiteral("999"));
    d->EdtJzdPwd->setText(QStringLiteral("p2"));
    ASSERT_GT(d->CmbJzdToChk->count(), 0);
    QTest::mouseClick(d->BtnJzdToChk, Qt::LeftButton);
    EXPECT_EQ(p.window->PcMain->currentIndex(), PageCheque);
    EXPECT_EQ(c->SEChkNo->number().text(), QStringLiteral("0026"));
    EXPECT_EQ(c->CmbChkSkr->currentText(), QStringLiteral("手写单位"));
    EXPECT_EQ(c->CmbChkSkr->currentIndex(), -1);
    EXPECT_EQ(c->CmbZzbsSkzh->currentText(), QStringLiteral("999"));
    EXPECT_EQ(c->EdtChkPassWord->text(), QStringLiteral("p2"));
    EXPECT_EQ(QApplication::focusWidget(), c->SEChkNo);

    // A payee typed on the cheque that is no unit reaches the slip as text only.
    c->SEChkNo->setNumber(hj::templates::BillNumber(QStringLiteral("8")));
    c->CmbChkSkr->setCurrentIndex(-1);
    c->CmbChkSkr->setEditText(QStringLiteral("手写收款人"));
    QTest::mouseClick(c->BtnChktoJzd, Qt::LeftButton);
    EXPECT_EQ(d->CmbJzdCprQC->currentText(), QStringLiteral("手写收款人"));
    EXPECT_EQ(d->CmbJzdCprZh->currentText(), QString());
    EXPECT_EQ(d->CmbJzdCprYh->currentText(), QString());
    EXPECT_EQ(d->SEJzdNo->number().text(), QStringLiteral("8"));
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
}

TEST(BankPages, LinkButtonsAreOffWithoutATemplateToLinkTo) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageDepositSlip);
    ASSERT_TRUE(p.slip->BtnJzdToChk->isEnabled());
    // A payee's slip links to nothing, and a cheque finds no payer's slip to link to.
    clickRadio(p.slip->RgJzdType, 1);
    EXPECT_EQ(p.slip->CmbJzdToChk->count(), 0);
    EXPECT_FALSE(p.slip->BtnJzdToChk->isEnabled());
    p.show(PageCheque);
    // templateChosen rebuilds the cheque's link list from the slip templates as they now are. With
    // the slip on the payee kind there is nothing to link to.
    p.window->templateChosen(PageCheque);
    EXPECT_EQ(p.cheque->CmbChktoJzd->count(), 0);
    EXPECT_FALSE(p.cheque->BtnChktoJzd->isEnabled());
    p.show(PageDepositSlip);
    clickRadio(p.slip->RgJzdType, 0);
    EXPECT_TRUE(p.slip->BtnJzdToChk->isEnabled());
    p.show(PageCheque);
    p.window->templateChosen(PageCheque);
    EXPECT_TRUE(p.cheque->BtnChktoJzd->isEnabled());
    // A cash cheque neither.
    p.show(PageCheque);
    // A cash cheque turns the link button off and shows PageCChkBS page 0. A transfer cheque turns
    // it on and shows page 1.
    clickRadio(p.cheque->RgChkType, 1);
    EXPECT_FALSE(p.cheque->BtnChktoJzd->isEnabled());
    EXPECT_EQ(p.cheque->PageCChkBS->currentIndex(), 0);
    clickRadio(p.cheque->RgChkType, 0);
    EXPECT_TRUE(p.cheque->BtnChktoJzd->isEnabled());
    EXPECT_EQ(p.cheque->PageCChkBS->currentIndex(), 1);
    // The chosen link is stored.
    choose(p.cheque->CmbChktoJzd, 0);
    EXPECT_EQ(hj::test::iniKeys(p.iniOf(p.cheque->CmbChkList->currentText()))
                  .value(QStringLiteral("选项设置/联动进账单索引")),
              QStringLiteral("0"));
}
