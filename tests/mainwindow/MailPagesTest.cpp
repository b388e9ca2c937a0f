// The envelope, express-waybill and real-time pages: printed pages against golden GBK log
// lines, task lines saved and loaded back, the waybill number, the twin function boxes,
// the checks that stop a print, the stub, the adding machine, the handler name, the word
// lists and the modes of the files that hold passwords.
#include "MailTestSupport.h"

#include "mainwindow/CalcDialog.h"
#include "mainwindow/pages/BillNumberBox.h"
#include "platform/IniFile.h"
#include "records/DataKinds.h"
#include "records/PrintLog.h"
#include "templates/Capitals.h"

#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace hj::test;
using namespace hj::mainwindow::pages;
using hj::records::ExpressLogRecord;

namespace {

QByteArray golden(const std::string& name) {
    return fileBytes(QString::fromStdString((fixtureDir("mainwindow") / name).string()));
}

struct PageCase {
    const char* name;
    int page;
    void (*fill)(MailProgram&);
};

const PageCase kPages[] = {
    {"envelope", PageEnvelope, fillEnvelope},
    {"express", PageExpress, fillExpress},
    {"realtime", PageRealTime, fillRealTime},
};

int fileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QString programKey(const MailProgram& p, const QString& section, const QString& key) {
    return hj::platform::IniFile(p.folder + QStringLiteral("Brevanta.ini")).readString(section, key);
}

} // namespace

// Each page prints its filled form and leaves the golden log line: the envelope's empty
// district as "省|市||地址", the express waybill's empty volume as "XX=" and marks 2 and 4
// as two captions and an empty third, the real-time transfer as a bank bill of 实时通类.
TEST(MailPages, PrintedPagesLeaveTheirGoldenLogLines) {
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.name);
        MailProgram p;
        Messages messages{QMessageBox::Ok};
        p.show(c.page);
        c.fill(p);
        if (c.page == PageRealTime) {
            p.realTime->SeSSTNo->setNumber(hj::templates::BillNumber(QStringLiteral("11")));
            p.host->document().settings().currencyName.clear(); // logged as 人民币
        }
        BillPage* page = p.page(c.page);
        const QString name = page->templateCombo()->currentText();
        QTest::mouseClick(page->printButton(), Qt::LeftButton);
        ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
        ASSERT_EQ(p.backend.committedJobs().size(), 1u);
        EXPECT_EQ(fileBytes(p.logOf(name)), golden(std::string("printed-") + c.name + "-log.txt"));
    }
}

TEST(MailPages, NumbersCountOnAsEachPageKeepsThem) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageExpress);
    fillExpress(p);
    const QString ems = p.express->CmbEmsList->currentText();
    QTest::mouseClick(p.express->BtnEmsPrint, Qt::LeftButton);
    EXPECT_EQ(p.backend.committedJobs().at(0).request.jobName, ems + QStringLiteral("EMS0099"));
    EXPECT_EQ(p.express->EdtEmsNo->text(), QStringLiteral("EMS0100"));
    EXPECT_EQ(programKey(p, ems, QStringLiteral("票据号码")), QStringLiteral("EMS0100"));

    p.show(PageRealTime);
    fillRealTime(p);
    for (const auto& [before, after] : {std::pair{"10", "10"}, std::pair{"11", "12"}}) {
        p.realTime->SeSSTNo->setNumber(hj::templates::BillNumber(QString::fromLatin1(before)));
        QTest::mouseClick(p.realTime->BtnSSTPrint, Qt::LeftButton);
        EXPECT_EQ(p.realTime->SeSSTNo->number().text(), QString::fromLatin1(after));
    }
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
}

// The waybill number counts on in its trailing digits with its width kept; one that ends
// in no digit stays and the status bar says so.
TEST(MailPages, WaybillNumberTable) {
    const struct {
        const char* before;
        const char* after;
        bool told;
    } cases[] = {{"0099", "0100", false},  {"9", "10", false},       {"AB0099", "AB0100", false},
                 {"X999", "X1000", false}, {"EMS-A", "EMS-A", true}, {"", "", false}};
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageExpress);
    fillExpress(p);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        p.window->statusPanel(1)->clear();
        p.express->EdtEmsNo->setText(QString::fromLatin1(c.before));
        QTest::mouseClick(p.express->BtnEmsPrint, Qt::LeftButton);
        EXPECT_EQ(p.express->EdtEmsNo->text(), QString::fromLatin1(c.after));
        EXPECT_EQ(p.status().contains(QStringLiteral("不能自动加一")), c.told) << p.status().toStdString();
    }
    EXPECT_TRUE(messages.seen.empty());
}

TEST(MailPages, FilledPageToGoldenTaskLineAndBack) {
    for (const PageCase& c : kPages) {
        SCOPED_TRACE(c.name);
        QStringList saved;
        QByteArray bytes;
        {
            MailProgram p;
            Messages messages{QMessageBox::Ok};
            p.show(c.page);
            c.fill(p);
            BillPage* page = p.page(c.page);
            saved = page->taskBinding()->values();
            QTest::mouseClick(page->taskButton(), Qt::LeftButton);
            ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
            bytes = fileBytes(p.taskPath(page->templateCombo()->currentText()));
            EXPECT_EQ(bytes, golden(std::string("task-") + c.name + ".tsk"));
        }
        MailProgram q;
        Messages messages{QMessageBox::Ok};
        q.show(c.page);
        BillPage* page = q.page(c.page);
        if (c.page == PageExpress) {
            q.express->ChbEms2->setText(QStringLiteral("到付, 月结")); // the clerk's name
            q.express->ChbEms1->setChecked(true);                      // cleared by the row
        }
        const QString path = q.taskPath(page->templateCombo()->currentText());
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QList<hj::records::TaskRow> rows;
        ASSERT_TRUE(hj::records::TaskFile::read(path, rows, nullptr, nullptr));
        ASSERT_TRUE(
            q.window->batch()->start(page, path, rows, QStringLiteral("1"), QStringLiteral("1"), false));
        EXPECT_EQ(page->taskBinding()->values(), saved);
        if (c.page == PageEnvelope) {
            // The batch box shows during the run; the sender is not the row's.
            EXPECT_TRUE(q.envelope->GroupBoxLetterTsk->isVisible());
            EXPECT_EQ(q.envelope->CmbLetterJxrDw->currentText(), QStringLiteral("示例单位一有限公司"));
        }
        if (c.page == PageExpress) {
            EXPECT_FALSE(q.express->ChbEms1->isChecked());
            EXPECT_TRUE(q.express->ChbEms2->isChecked());
            EXPECT_TRUE(q.express->ChbEms4->isChecked());
        }
        if (c.page == PageRealTime) {
            EXPECT_TRUE(q.realTime->ChbSST3->isChecked());
            EXPECT_TRUE(q.realTime->ChbSST8->isChecked());
        }
        QTest::mouseClick(page->taskButton(), Qt::LeftButton);
        EXPECT_FALSE(page->taskSpin()->isVisible());
        EXPECT_EQ(page->taskButton()->text(), QStringLiteral("批打保存(&S)"));
        if (c.page == PageEnvelope) {
            EXPECT_FALSE(q.envelope->GroupBoxLetterTsk->isVisible());
        }
        EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    }
}

// Old express lines wrote the volume and the marks bare: they read the same. A volume with
// missing parts keeps its separators, so the columns stay where they are.
TEST(MailPages, ExpressLogLinesOldAndNew) {
    const QString old =
        QStringLiteral("\"2024-03-05\",\"09:08:07\",\"2024-03-04\",\"快递单类模版\",\"EMS0099\",,"
                       "\"李四\",\"收件公司\",\"北京市|海淀区||中关村\",\"010\",\"138\",\"100080\","
                       "\"赵六\",\"文件\",\"请查收\",30X20X10=1.2,\"1\",\"0.5\",\"20.00\",\"\",\"\","
                       "\"\",\"20.00\",到付,标记4,,\"示例单位一有限公司\",");
    const ExpressLogRecord r = ExpressLogRecord::fromLine(old);
    EXPECT_EQ(r.volume, QStringLiteral("30X20X10=1.2"));
    EXPECT_EQ(r.mark1, QStringLiteral("到付"));
    EXPECT_EQ(r.mark2, QStringLiteral("标记4"));
    EXPECT_EQ(r.mark3, QString());
    EXPECT_EQ(r.senderUnit, QStringLiteral("示例单位一有限公司"));
    EXPECT_EQ(ExpressLogRecord::fromLine(r.toLine()), r);

    ExpressLogRecord partial;
    partial.volume = ExpressLogRecord::volumeText(QStringLiteral("30"), QString(), QStringLiteral("10"),
                                                  QStringLiteral("1.2"));
    partial.mark1 = QStringLiteral("到付, 月结");
    partial.senderUnit = QStringLiteral("寄件单位");
    EXPECT_EQ(partial.volume, QStringLiteral("30XX10=1.2"));
    const QStringList fields = hj::platform::CommaText::parse(partial.toLine());
    ASSERT_EQ(fields.size(), ExpressLogRecord::FieldCount);
    EXPECT_EQ(fields.at(23), QStringLiteral("到付, 月结"));
    EXPECT_EQ(fields.at(26), QStringLiteral("寄件单位"));
}

TEST(MailPages, TwinFunctionBoxesMoveTogether) {
    MailProgram p;
    p.show(PageRealTime);
    RealTimePage* r = p.realTime;
    r->ChbSST1->click();
    r->ChbSST3->click();
    for (QCheckBox* box : r->allFunctionBoxes()) {
        EXPECT_EQ(box->isChecked(), box == r->ChbSST3 || box == r->ChbSST8)
            << box->objectName().toStdString();
    }
    r->ChbSST8->click(); // cleared: its twin goes too
    for (QCheckBox* box : r->allFunctionBoxes()) {
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
    }
    EXPECT_EQ(FlowPage::GetCheckedCaption(r, QStringLiteral("ChbSST"), 1, 5), QString());
}

// What must stop a real-time print stops it before anything reaches the printer or the
// log: no business function, a date that is no date (before its capitals are built), an
// amount that is no amount.
TEST(MailPages, RealTimeChecksStopThePrint) {
    const struct {
        const char* what;
        void (*spoil)(RealTimePage*);
        QString message;
    } cases[] = {
        {"no function", [](RealTimePage* r) { r->ChbSST8->click(); }, QStringLiteral("没有选择业务功能！")},
        {"bad date", [](RealTimePage* r) { r->EdtSSTDate->setText(QStringLiteral("2024-02-30")); },
         hj::templates::invalidDateMessage()},
        {"bad stub date", [](RealTimePage* r) { r->EdtSSTCgDate->setText(QStringLiteral("2024/13/01")); },
         hj::templates::invalidDateMessage()},
        {"bad amount", [](RealTimePage* r) { r->EdtSSTJEXx->setText(QStringLiteral("12a")); },
         hj::templates::invalidAmountMessage()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MailProgram p;
        Messages messages{QMessageBox::Ok};
        p.show(PageRealTime);
        fillRealTime(p);
        c.spoil(p.realTime);
        QTest::mouseClick(p.realTime->BtnSSTPrint, Qt::LeftButton);
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(p.backend.beginCount(), 0);
        EXPECT_FALSE(QFile::exists(p.logOf(p.realTime->CmbSSTFKList->currentText())));
    }
}

// A fresh program folder's real-time form is ready to print: its template loads with the
// transfer-cheque function (and the stub's twin) ticked, and loads so again after the clerk
// chose another function.
TEST(MailPages, ARealTimeTemplateLoadsWithTheTransferChequeFunction) {
    MailProgram p;
    p.show(PageRealTime);
    RealTimePage* r = p.realTime;
    const auto ticked = [r] {
        QStringList names;
        for (QCheckBox* box : {r->ChbSST1, r->ChbSST2, r->ChbSST3, r->ChbSST4, r->ChbSST5, r->ChbSST6,
                               r->ChbSST7, r->ChbSST8, r->ChbSST9, r->ChbSST10}) {
            if (box->isChecked()) {
                names << box->objectName();
            }
        }
        return names;
    };
    EXPECT_EQ(ticked(), (QStringList{QStringLiteral("ChbSST2"), QStringLiteral("ChbSST7")}));
    r->ChbSST4->setFocus();
    QTest::keyClick(r->ChbSST4, Qt::Key_Space);
    EXPECT_EQ(ticked(), (QStringList{QStringLiteral("ChbSST4"), QStringLiteral("ChbSST9")}));
    r->CmbListChange();
    EXPECT_EQ(ticked(), (QStringList{QStringLiteral("ChbSST2"), QStringLiteral("ChbSST7")}));
}

TEST(MailPages, RealTimeStubAndCapitalsFollowTheBill) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageRealTime);
    RealTimePage* r = p.realTime;
    r->EdtSSTJEXx->setText(QStringLiteral("1234.5"));
    EXPECT_EQ(r->EdtSSTJEDx->text(), QStringLiteral("壹仟贰佰叁拾肆元伍角整"));
    EXPECT_EQ(r->LeSSTCgJE->text(), QStringLiteral("1,234.50"));
    r->EdtSSTJEXx->clear();
    EXPECT_EQ(r->EdtSSTJEDx->text(), QString());
    EXPECT_EQ(r->LeSSTCgJE->text(), QString());
    putText(r->CmbSSTUsage, QStringLiteral("差旅费"));
    EXPECT_EQ(r->LeSSTCgUsage->text(), QStringLiteral("差旅费"));
    r->payee()->selectLine(1);
    EXPECT_EQ(r->LeSSTCgSKR->text(), r->CmbSSTRightQC->currentText());

    // A row with empty stub columns: the stub takes the row's payee and usage.
    r->taskBinding()->load({QStringLiteral("新收款人"), QStringLiteral("1"), QStringLiteral("某银行"),
                            QStringLiteral("5"), QStringLiteral("工资"), QString(), QString(),
                            QStringLiteral("转账支票"), QStringLiteral(" "), QString()});
    EXPECT_EQ(r->LeSSTCgSKR->text(), QStringLiteral("新收款人"));
    EXPECT_EQ(r->LeSSTCgUsage->text(), QStringLiteral("工资"));
    EXPECT_EQ(r->LeSSTCgJE->text(), QStringLiteral("5.00"));
    EXPECT_TRUE(r->ChbSST2->isChecked());
    EXPECT_TRUE(r->ChbSST7->isChecked());
    EXPECT_TRUE(messages.seen.empty());
}

TEST(MailPages, AddingMachineWritesIntoTheRealTimeAmount) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageRealTime);
    RealTimePage* r = p.realTime;
    r->EdtSSTJEXx->setFocus();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* calc = qobject_cast<hj::mainwindow::CalcDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(calc, nullptr);
        seen = true;
        if (!calc->sgCalc->item(0, 1)) {
            calc->sgCalc->setItem(0, 1, new QTableWidgetItem);
        }
        calc->sgCalc->item(0, 1)->setText(QStringLiteral("1234.5"));
        calc->sgCalcClick(0, 1);
        calc->BtnSumClick();
        if (calc->isVisible()) {
            calc->reject();
        }
    });
    QTest::keyClick(r->EdtSSTJEXx, u'+');
    EXPECT_TRUE(seen);
    EXPECT_EQ(r->EdtSSTJEXx->text(), QStringLiteral("1,234.50"));
    EXPECT_EQ(r->EdtSSTJEDx->text(), QStringLiteral("壹仟贰佰叁拾肆元伍角整"));
    EXPECT_EQ(r->LeSSTCgJE->text(), QStringLiteral("1,234.50"));
}

// Express charges are amounts: one that is not is refused with the amount message, and
// neither prints nor becomes a task line.
TEST(MailPages, ChargesThatAreNoAmountsAreRefused) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageExpress);
    fillExpress(p);
    p.express->EdtEmsYf->setText(QStringLiteral("十元"));
    QTest::mouseClick(p.express->BtnEmsPrint, Qt::LeftButton);
    QTest::mouseClick(p.express->BtnEmsTskSave, Qt::LeftButton);
    EXPECT_EQ(messages.texts(),
              (QStringList{hj::templates::invalidAmountMessage(), hj::templates::invalidAmountMessage()}));
    EXPECT_EQ(p.backend.beginCount(), 0);
    const QString name = p.express->CmbEmsList->currentText();
    EXPECT_FALSE(QFile::exists(p.logOf(name)));
    EXPECT_FALSE(QFile::exists(p.taskPath(name)));
    // A task row with such a charge is refused before it is loaded.
    QStringList row = p.express->taskBinding()->values();
    row[21] = QStringLiteral("abc");
    EXPECT_EQ(hj::records::TaskTables::express().rowProblem(row), QStringLiteral("运费“abc”无效"));
}

// Logs and task files are data files like the others: a new one follows the umask (0644
// under the usual 022; a clerk who wants them private sets 077), a file that exists keeps
// its mode.
TEST(MailPages, LogAndTaskFilesFollowTheUmaskLikeEveryDataFile) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageRealTime);
    fillRealTime(p);
    const QString name = p.realTime->CmbSSTFKList->currentText();
    const mode_t mask = ::umask(022);
    QTest::mouseClick(p.realTime->BtnSSTPrint, Qt::LeftButton);
    QTest::mouseClick(p.realTime->BtnSSTTskSave, Qt::LeftButton);
    ::umask(mask);
    ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(fileMode(p.logOf(name)), 0644);
    EXPECT_EQ(fileMode(p.taskPath(name)), 0644);
    ASSERT_EQ(::chmod(QFile::encodeName(p.logOf(name)).constData(), 0640), 0);
    QTest::mouseClick(p.realTime->BtnSSTPrint, Qt::LeftButton);
    EXPECT_EQ(fileMode(p.logOf(name)), 0640);
}

// The handler name is stored per template when it changed, and only then.
TEST(MailPages, HandlerNameIsKeptPerTemplate) {
    MailProgram p;
    p.show(PageExpress);
    ExpressPage* x = p.express;
    const QString name = x->CmbEmsList->currentText();
    x->EdtEmsJbrQm->setText(QStringLiteral(" 赵六 "));
    x->EdtEmsJbrQmExit();
    EXPECT_EQ(programKey(p, name, QStringLiteral("快递单经办人")), QStringLiteral("赵六"));
    // Unchanged: nothing is written (the key removed behind its back stays removed).
    hj::platform::IniFile ini(p.folder + QStringLiteral("Brevanta.ini"));
    ini.deleteKey(name, QStringLiteral("快递单经办人"));
    ASSERT_TRUE(ini.save());
    x->EdtEmsJbrQm->setText(QStringLiteral("赵六"));
    x->EdtEmsJbrQmExit();
    x->EdtEmsJbrQm->clear();
    x->EdtEmsJbrQmExit();
    EXPECT_EQ(programKey(p, name, QStringLiteral("快递单经办人")), QString());
    // The template loads it back.
    x->EdtEmsJbrQm->setText(QStringLiteral("钱七"));
    x->EdtEmsJbrQmExit();
    x->EdtEmsJbrQm->clear();
    x->CmbListChange();
    EXPECT_EQ(x->EdtEmsJbrQm->text(), QStringLiteral("钱七"));
}

TEST(MailPages, WordListsComeFromTheirFilesOrTheirDefaults) {
    MailProgram p;
    p.show(PageExpress);
    ExpressPage* x = p.express;
    x->CmbEmsWPEnter();
    x->CmbEmsLYEnter();
    EXPECT_EQ(x->CmbEmsWP->count(), 2);
    EXPECT_EQ(x->CmbEmsWP->itemText(0), QStringLiteral("书籍"));
    EXPECT_EQ(x->CmbEmsLY->itemText(1), QStringLiteral("收件后请回复"));
    const QString path = hj::records::DataKinds::wordListPath(p.folder, hj::records::DataKind::Goods);
    ASSERT_TRUE(hj::platform::TextFile::saveLines(
        path, {QStringLiteral("\"样品, 小件\""), QStringLiteral("合同")}, nullptr));
    x->CmbEmsWPEnter();
    EXPECT_EQ(x->CmbEmsWP->itemText(0), QStringLiteral("书籍")); // loaded already
    x->reloadLists();                                            // the data window saved a list
    x->CmbEmsWPEnter();
    ASSERT_EQ(x->CmbEmsWP->count(), 2);
    EXPECT_EQ(x->CmbEmsWP->itemText(0), QStringLiteral("样品, 小件"));
    EXPECT_EQ(x->CmbEmsWP->itemText(1), QStringLiteral("合同"));
}

// The template lists of the three pages fill when shown, the first template selected.
TEST(MailPages, TemplateListsFillWhenShown) {
    MailProgram p;
    for (int page : {PageEnvelope, PageExpress, PageRealTime}) {
        p.show(page);
        QComboBox* list = p.page(page)->templateCombo();
        EXPECT_GT(list->count(), 0);
        EXPECT_EQ(list->currentIndex(), 0);
        EXPECT_EQ(list->currentText(), p.page(page)->kindName() + QStringLiteral("模版"));
    }
}

// Auto-continue on the express page is the bank pages' queued loop: one click prints one
// waybill, the next starts from the event loop, and the run ends itself after the last.
TEST(MailPages, ExpressAutoContinueIsTheQueuedLoop) {
    MailProgram p;
    Messages messages{QMessageBox::No};
    p.show(PageExpress);
    fillExpress(p);
    ExpressPage* x = p.express;
    const QString name = x->CmbEmsList->currentText();
    QStringList values = x->taskBinding()->values();
    QList<hj::records::TaskRow> rows;
    for (int i = 1; i <= 3; ++i) {
        values[0] = QStringLiteral("收件人%1").arg(i);
        rows.append(hj::records::TaskRow::fromFields(values));
    }
    ASSERT_TRUE(
        p.window->batch()->start(x, p.taskPath(name), rows, QStringLiteral("1"), QStringLiteral("3"), true));
    QTest::mouseClick(x->BtnEmsPrint, Qt::LeftButton);
    EXPECT_EQ(p.backend.committedJobs().size(), 1u);
    EXPECT_FALSE(x->BtnEmsPrint->isEnabled());
    for (int i = 0; i < 50 && p.window->batch()->isActive(); ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(p.window->batch()->isActive());
    ASSERT_EQ(p.backend.committedJobs().size(), 3u);
    EXPECT_EQ(p.backend.committedJobs()[2].request.jobName, name + QStringLiteral("EMS0101"));
    EXPECT_EQ(x->EdtEmsNo->text(), QStringLiteral("EMS0102"));
    EXPECT_EQ(x->CmbEmsSjrXm->currentText(), QStringLiteral("收件人3"));
}
