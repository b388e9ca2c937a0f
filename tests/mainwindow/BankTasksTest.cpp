// Task lines and batch runs of the bank pages: a filled page saved as a task line (golden
// GBK bytes) and loaded back into a fresh page; the end of a run with Yes and No;
// auto-continue; bad rows.
#include "BankTestSupport.h"

#include "mainwindow/pages/BillNumberBox.h"
#include "platform/CommaText.h"
#include "platform/Gbk.h"
#include "records/PrintLog.h"

#include <QTest>
#include <gtest/gtest.h>

using hj::test::BankProgram;
using hj::test::Messages;
using namespace hj::test;
using namespace hj::mainwindow::pages;

namespace {

// Reads task-<name>.tsk from the mainwindow fixtures as raw bytes. The comparison therefore covers
// the encoding and the line endings as well as the values.
QByteArray golden(const char* name) {
    return hj::test::fileBytes(QString::fromStdString(
        (hj::test::fixtureDir("mainwindow") / (std::string("task-") + name + ".tsk")).string()));
}

struct PageCase {
    const char* name;
    int page;
    void (*fill)(BankProgram&);
    void (*prepare)(BankProgram&); // what an empty page of the kind needs first
};

// The deposit slip appears twice. Only the payee kind needs payeeSlip before a saved line can be
// loaded back; nullptr means the page needs nothing first.
const PageCase kPages[] = {
    {"cheque", PageCheque, fillCheque, nullptr},
    {"deposit-payer", PageDepositSlip, fillPayerSlip, nullptr},
    {"deposit-payee", PageDepositSlip, fillPayeeSlip, payeeSlip},
    {"wire", PageWireTransfer, fillWire, nullptr},
    {"entrust", PageEntrustLetter, fillEntrust, nullptr},
};

} // namespace

TEST(BankTasks, FilledPageToGoldenTaskLineAndBackIntoAnEmptyPage) {
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.name);
        // The bound values are taken before the task button saves them, to compare with what a
        // fresh program loads from the same bytes.
        QStringList saved;
        QByteArray bytes;
        {
            BankProgram p;
            Messages messages{QMessageBox::Ok};
            p.show(c.page);
            c.fill(p);
            BillPage* page = p.page(c.page);
            saved = page->taskBinding()->values();
            QTest::mouseClick(page->taskButton(), Qt::LeftButton);
            ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
            bytes = hj::test::fileBytes(p.taskPath(page->templateCombo()->currentText()));
            EXPECT_EQ(bytes, golden(c.name));
        }
        // Another program: the line goes back into an empty page.
        BankProgram q;
        Messages messages{QMessageBox::Ok};
        // The task path of the fresh program is computed and written before its page is shown, so
        // the page finds the saved line.
        const QString copy = q.taskPath(q.page(c.page)->templateCombo()->currentText());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        q.show(c.page);
        if (c.prepare) {
            c.prepare(q);
        }
        BillPage* page = q.page(c.page);
        QList<hj::records::TaskRow> rows;
        ASSERT_TRUE(hj::records::TaskFile::read(copy, rows, nullptr, nullptr));
        // The run covers row 1 only, without auto-continue, which loads that row into the page.
        ASSERT_TRUE(
            q.window->batch()->start(page, copy, rows, QStringLiteral("1"), QStringLiteral("1"), false));
        EXPECT_EQ(page->taskBinding()->values(), saved);
        EXPECT_TRUE(page->taskSpin()->isVisible());
        // During a run the task button ends the run. Clicking it hides the spin again and gives
        // back the save caption.
        EXPECT_EQ(page->taskButton()->text(), QStringLiteral("结束批打(&E)"));
        QTest::mouseClick(page->taskButton(), Qt::LeftButton);
        EXPECT_FALSE(page->taskSpin()->isVisible());
        EXPECT_EQ(page->taskButton()->text(), QStringLiteral("批打保存(&S)"));
        EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    }
}

TEST(BankTasks, LoadedRowsFillTheirControlsOnly) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageEntrustLetter);
    fillEntrust(p);
    // The filled letter is saved as a task line first. The edits that follow change the page away
    // from what the line holds.
    QTest::mouseClick(p.entrust->BtnWtsTsk, Qt::LeftButton);
    // The page changes, then the row comes back: the password goes to the password edit
    // and nowhere else; the business kind ticks 其他 with its text.
    p.entrust->EdtWtsPassWord->setText(QStringLiteral("xx"));
    QTest::mouseClick(p.entrust->ChbWTS2, Qt::LeftButton);
    p.entrust->EdtQt->clear();
    QList<hj::records::TaskRow> rows;
    const QString path = p.taskPath(p.entrust->CmbWtsList->currentText());
    ASSERT_TRUE(hj::records::TaskFile::read(path, rows, nullptr, nullptr));
    ASSERT_TRUE(
        p.window->batch()->start(p.entrust, path, rows, QStringLiteral("1"), QStringLiteral("1"), false));
    // Loading the row puts each value into its own control only. The typed "xx" is replaced,
    // ChbWTS2 is unticked, and 其他 is ticked with its text.
    EXPECT_EQ(p.entrust->EdtWtsPassWord->text(), QStringLiteral("1"));
    EXPECT_EQ(p.entrust->EdtWtsJjhkqz->text(), QStringLiteral("王五"));
    EXPECT_TRUE(p.entrust->ChbWTS5->isChecked());
    EXPECT_FALSE(p.entrust->ChbWTS2->isChecked());
    EXPECT_EQ(p.entrust->EdtQt->text(), QStringLiteral("代发"));
    EXPECT_TRUE(p.entrust->ChbWTSDH1->isChecked());
    EXPECT_EQ(p.entrust->CmbWtsInfo->currentText(), QString());
    // The run is ended with nothing printed, so no question is asked.
    p.window->batch()->end();
}

namespace {
// Five payer's deposit slips, amounts 1 … 5.
QByteArray fiveSlips() {
    // Builds five payer slip rows encoded as GBK, the fourth field being the amount i. Each row
    // ends in CRLF, and the page shows the amount as "i.00".
    QByteArray out;
    for (int i = 1; i <= 5; ++i) {
        QByteArray line;
        hj::platform::Gbk::encode(
            hj::records::TaskTables::depositSlipPayer().line(
                {QStringLiteral("示例单位二有限公司"), QStringLiteral("6227000000000000002"),
                 QStringLiteral("中国建设银行上海分行营业部"), QString::number(i), QStringLiteral("转账支票"),
                 QStringLiteral("1"), QStringLiteral("货款"), QString(), QString()}),
            line);
        out += line + "\r\n";
    }
    return out;
}

// Serials are 1-based. Splitting at '\n' leaves each '\r' on its line, and adding '\n' back makes
// rowsOf(before, {4, 5}) byte-equal to those two rows of the file. The empty piece after the last
// '\n' is never picked.
QByteArray rowsOf(const QByteArray& file, std::initializer_list<int> serials) {
    const QList<QByteArray> lines = file.split('\n');
    QByteArray out;
    for (int s : serials) {
        out += lines.at(s - 1) + '\n';
    }
    return out;
}

struct SlipRun {
    BankProgram p;
    QString path;
    QByteArray before = fiveSlips();

    // Shows the slip page and writes the five rows to that template's task file. The QFile closes,
    // and so flushes, when f leaves the constructor.
    SlipRun() {
        p.show(PageDepositSlip);
        path = p.taskPath(p.slip->CmbJzdList->currentText());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(before);
    }
    // Reads the rows freshly from the file on each start. The default range is the whole file, 1
    // to 5.
    bool start(bool autoContinue = false, const QString& from = QStringLiteral("1"),
               const QString& to = QStringLiteral("5")) {
        QList<hj::records::TaskRow> rows;
        hj::records::TaskFile::read(path, rows, nullptr, nullptr);
        return p.window->batch()->start(p.slip, path, rows, from, to, autoContinue);
    }
    void print() { QTest::mouseClick(p.slip->BtnJzdPrn, Qt::LeftButton); }
    QStringList logLines() const {
        QStringList lines;
        hj::platform::TextFile::readLines(p.logOf(p.slip->CmbJzdList->currentText()), lines, nullptr);
        return lines;
    }
};
} // namespace

// The end of a run: Yes removes exactly the printed rows (a set of serials: a row printed
// again after stepping back counts once), No leaves the file as it was.
TEST(BankTasks, EndOfRunRemovesOnlyPrintedRowsOnYes) {
    struct Case {
        std::vector<int> printed; // positions, in the order printed
        QMessageBox::StandardButton answer;
        std::initializer_list<int> left; // empty with deleted: the file is gone
        bool deleted;
    } cases[] = {
        {{1, 2, 3}, QMessageBox::Yes, {4, 5}, false},
        {{1, 2, 3}, QMessageBox::No, {1, 2, 3, 4, 5}, false},
        {{1, 2, 2, 3}, QMessageBox::Yes, {4, 5}, false},
        {{1, 2, 3, 4, 5}, QMessageBox::Yes, {}, true},
    };
    for (const Case& c : cases) {
        SlipRun run;
        Messages messages{c.answer};
        ASSERT_TRUE(run.start());
        for (int position : c.printed) {
            // Setting the spin loads that row, and the amount check confirms that the page shows
            // row position.
            if (run.p.slip->SeJzdTsk->isVisible() && run.p.slip->SeJzdTsk->value() != position) {
                run.p.slip->SeJzdTsk->setValue(position); // the clerk steps with the spin edit
            }
            ASSERT_EQ(run.p.slip->EdtJzdXxJe->text(), QString::number(position) + QStringLiteral(".00"));
            run.print();
        }
        // In the case where all five rows were printed, the run may already have ended. Only a
        // still-active run is ended with the button.
        if (run.p.window->batch()->isActive()) {
            QTest::mouseClick(run.p.slip->BtnJzdTsk, Qt::LeftButton); // 结束批打
        }
        EXPECT_FALSE(run.p.window->batch()->isActive());
        // Exactly one box appears, the end question, and it is answered with the case's button.
        ASSERT_EQ(messages.texts(), QStringList{hj::records::BatchRun::endQuestion()});
        // The log counts every print, repeats included: four lines for {1, 2, 2, 3} while the file
        // loses three rows.
        EXPECT_EQ(int(run.logLines().size()), int(c.printed.size()));
        if (c.deleted) {
            EXPECT_FALSE(QFile::exists(run.path));
        } else {
            EXPECT_EQ(hj::test::fileBytes(run.path), rowsOf(run.before, c.left));
        }
    }
}

// Without a print there is no end question, even though Yes would be the answer, and the file is
// left untouched.
TEST(BankTasks, NothingPrintedAsksNothing) {
    SlipRun run;
    Messages messages{QMessageBox::Yes};
    ASSERT_TRUE(run.start());
    QTest::mouseClick(run.p.slip->BtnJzdTsk, Qt::LeftButton);
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_EQ(hj::test::fileBytes(run.path), run.before);
}

// Refused ranges: from above to, zero, a non-number, past the five rows, empty, and a fraction.
// Each shows the same single warning, and nothing starts: the spin stays hidden and BtnLookTsk
// stays on.
TEST(BankTasks, BadRangesAreRefusedBeforeAnythingStarts) {
    for (const auto& [from, to] : std::vector<std::pair<QString, QString>>{
             {"3", "2"}, {"0", "1"}, {"a", "2"}, {"1", "6"}, {"", ""}, {"1.5", "2"}}) {
        SlipRun run;
        Messages messages{QMessageBox::Ok};
        EXPECT_FALSE(run.start(false, from, to));
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("输入的序号有误！")});
        EXPECT_FALSE(run.p.slip->SeJzdTsk->isVisible());
        EXPECT_TRUE(run.p.window->BtnLookTsk->isEnabled());
    }
    SlipRun one;
    Messages messages{QMessageBox::Ok};
    ASSERT_TRUE(one.start(false, QStringLiteral("4"), QStringLiteral("4")));
    // A one-row range makes the spin read-only, since there is nothing to step to. Row 4 is
    // loaded, as the amount "4.00" shows.
    EXPECT_TRUE(one.p.slip->SeJzdTsk->isReadOnly());
    EXPECT_EQ(one.p.slip->EdtJzdXxJe->text(), QStringLiteral("4.00"));
}

// Auto-continue: one click prints the whole range, each bill after the one before has
// returned to the event loop; the run ends itself after the last.
TEST(BankTasks, AutoContinuePrintsTheRangeAsAQueuedLoop) {
    SlipRun run;
    Messages messages{QMessageBox::Yes};
    run.p.slip->SEJzdNo->setNumber(hj::templates::BillNumber(QStringLiteral("0021")));
    ASSERT_TRUE(run.start(true, QStringLiteral("2"), QStringLiteral("5")));
    // During the run the page stays and the look-up windows stay shut.
    EXPECT_FALSE(run.p.window->switchPage(PageCheque));
    EXPECT_EQ(run.p.window->PcMain->currentIndex(), PageDepositSlip);
    EXPECT_FALSE(run.p.window->BtnLookTsk->isEnabled());
    EXPECT_FALSE(run.p.window->PcMain->tabBar()->isEnabled());

    run.print();
    // One bill printed; the next waits for the event loop, with the print button off.
    EXPECT_EQ(run.p.backend.committedJobs().size(), 1u);
    EXPECT_FALSE(run.p.slip->BtnJzdPrn->isEnabled());
    // Up to 50 rounds of event processing, stopping as soon as the run ends by itself after row 5.
    for (int i = 0; i < 50 && run.p.window->batch()->isActive(); ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(run.p.window->batch()->isActive());
    // Rows 2 to 5 give four jobs numbered 0021 to 0024, and the box ends on 0025.
    ASSERT_EQ(run.p.backend.committedJobs().size(), 4u);
    EXPECT_EQ(run.p.backend.committedJobs()[0].request.jobName,
              run.p.slip->CmbJzdList->currentText() + "0021");
    EXPECT_EQ(run.p.backend.committedJobs()[3].request.jobName,
              run.p.slip->CmbJzdList->currentText() + "0024");
    EXPECT_EQ(run.p.slip->SEJzdNo->number().text(), QStringLiteral("0025"));
    const QStringList lines = run.logLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines[0]).amount, QStringLiteral("2.00"));
    EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines[3]).amount, QStringLiteral("5.00"));
    EXPECT_TRUE(run.p.slip->BtnJzdPrn->isEnabled());
    EXPECT_TRUE(run.p.window->BtnLookTsk->isEnabled());
    // Yes: row 1 was outside the range and stays.
    EXPECT_EQ(hj::test::fileBytes(run.path), rowsOf(run.before, {1}));
}

// The run is ended right after the first print, before any queued step has run. The rounds below
// give a queued step its chance, yet only one job exists.
TEST(BankTasks, EndingDuringAutoContinueStopsBeforeTheNextBill) {
    SlipRun run;
    Messages messages{QMessageBox::No};
    ASSERT_TRUE(run.start(true));
    run.print();
    QTest::mouseClick(run.p.slip->BtnJzdTsk, Qt::LeftButton);
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(run.p.backend.committedJobs().size(), 1u);
    // The answer No leaves the task file byte-equal to the original.
    EXPECT_EQ(hj::test::fileBytes(run.path), run.before);
}

// A row that is no task of the page stops the run there with its serial named; what was
// printed stays printed and logged, and the file changes only on Yes.
TEST(BankTasks, BadRowStopsTheRunNamingTheRow) {
    struct Case {
        QByteArray bad;
        QMessageBox::StandardButton answer;
    } cases[] = {
        {"\"a\",\"b\"", QMessageBox::No},                                                // short
        {"\"a\",\"b\",\"c\",\"12x\",\"\",\"\",\"\",\"\",\"\"", QMessageBox::Yes},        // no amount
        {"\"a\xff\",\"b\",\"c\",\"1\",\"\",\"\",\"\",\"\",\"\",\"\"", QMessageBox::Yes}, // not GBK, extra
    };
    for (const Case& c : cases) {
        SlipRun run;
        // The file holds rows 1 and 2, the bad row as row 3, and row 4. The run prints 1 and 2,
        // then stops at 3.
        QByteArray file = rowsOf(run.before, {1, 2}) + c.bad + "\r\n" + rowsOf(run.before, {4});
        QFile f(run.path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(file);
        f.close();
        Messages messages{c.answer};
        ASSERT_TRUE(run.start(true, QStringLiteral("1"), QStringLiteral("4")));
        run.print();
        for (int i = 0; i < 20 && run.p.window->batch()->isActive(); ++i) {
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(run.p.window->batch()->isActive());
        EXPECT_EQ(run.p.backend.committedJobs().size(), 2u);
        EXPECT_EQ(run.logLines().size(), 2);
        // Two boxes appear: first the error naming row 3, then the end question.
        ASSERT_EQ(messages.seen.size(), 2u);
        EXPECT_TRUE(messages.texts()[0].startsWith(QStringLiteral("第3行批打数据有误")))
            << messages.texts()[0].toStdString();
        EXPECT_EQ(messages.texts()[1], hj::records::BatchRun::endQuestion());
        // On Yes the two printed rows go and the bad row stays with its CRLF, followed by row 4.
        // On No the file is exactly as written.
        const QByteArray left =
            c.answer == QMessageBox::Yes ? c.bad + "\r\n" + rowsOf(run.before, {4}) : file;
        EXPECT_EQ(hj::test::fileBytes(run.path), left);
    }
}

// The cheque page runs its task lines too; its log takes the payee's account and bank from
// the task row, whatever the address book holds.
TEST(BankTasks, ChequeBatchLogsThePayeeOfTheTaskRow) {
    BankProgram p;
    Messages messages{QMessageBox::No};
    ChequePage* c = p.cheque;
    c->SEChkNo->setNumber(hj::templates::BillNumber(QStringLiteral("20")));
    const QString path = p.taskPath(c->CmbChkList->currentText());
    // The rows are built in memory and passed straight to start, with the template's task path
    // given alongside.
    QList<hj::records::TaskRow> rows;
    for (const QString& account : {QStringLiteral("6227-OTHER"), QStringLiteral("")}) {
        rows.append(hj::records::TaskRow::fromFields(
            {QStringLiteral("2024-03-05"), QStringLiteral("示例单位二有限公司"), account,
             QStringLiteral("另一银行"), QStringLiteral("9"), QStringLiteral("货款"), QString(), QString()}));
    }
    ASSERT_TRUE(p.window->batch()->start(c, path, rows, QStringLiteral("1"), QStringLiteral("2"), true));
    // Row 1 is loaded at the start, so the payee account shown is the row's own, not the one the
    // address book holds for that unit.
    EXPECT_EQ(c->CmbZzbsSkzh->currentText(), QStringLiteral("6227-OTHER"));
    QTest::mouseClick(c->BtnChkPrn, Qt::LeftButton);
    for (int i = 0; i < 20 && p.window->batch()->isActive(); ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(p.window->batch()->isActive());
    ASSERT_EQ(p.backend.committedJobs().size(), 2u);
    QStringList lines;
    ASSERT_TRUE(hj::platform::TextFile::readLines(p.logOf(c->CmbChkList->currentText()), lines, nullptr));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines[0]).payeeAccount, QStringLiteral("6227-OTHER"));
    EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines[0]).payeeBank, QStringLiteral("另一银行"));
    EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines[1]).payeeAccount, QString());
    // The box started at 20. The first bill printed as 20, the second as 21, and the box ends on
    // 22.
    EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines[1]).billNumber, QStringLiteral("21"));
    EXPECT_EQ(c->SEChkNo->number().text(), QStringLiteral("22"));
}
