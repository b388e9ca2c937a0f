// The envelope, express-waybill and real-time pages through the real CUPS queue
// (cups-pdf): each prints its kind's default layout filled from the page and logs it; a
// three-row express task file with auto-continue gives three PDFs and a waybill number
// three further on.
#include "CupsTestSupport.h"
#include "MailTestSupport.h"

#include "platform/print/CupsPrintBackend.h"

namespace print = hj::platform::print;
using namespace hj::mainwindow::pages;
using namespace hj::test;

// Each case runs in its own program over the real CUPS queue and uses a template just made for it,
// so the log holds only this print's line.
TEST(MailCups, EachPagePrintsItsDefaultTemplateAndLogsIt) {
    print::CupsPrintBackend cups;
    REQUIRE_CUPS(cups);
    // jobNumber is what the job name carries after the template name; the envelope has none, so
    // its job is named by the template alone.
    const struct {
        int page;
        const char* tag;
        void (*fill)(MailProgram&);
        QString jobNumber;
        int logFields;
    } cases[] = {
        {PageEnvelope, "letter", fillEnvelope, QString(), hj::records::EnvelopeLogRecord::FieldCount},
        {PageExpress, "ems", fillExpress, QStringLiteral("EMS0099"),
         hj::records::ExpressLogRecord::FieldCount},
        {PageRealTime, "sst", fillRealTime, QStringLiteral("0031"), hj::records::PrintLogRecord::FieldCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        MailProgram p({}, true, &cups);
        // Any message box is answered Ok and recorded; an empty record after the click means
        // nothing stopped the print.
        Messages messages{QMessageBox::Ok};
        const QString name = useNewTemplate(p, c.page, c.tag);
        c.fill(p);
        if (c.page == PageRealTime) {
            // Unsaved edits: A4 in landscape (a template without files starts on its own
            // paper, which turned would not hold the form).
            p.host->document().settings().paperSize = 0;
            p.host->document().settings().feedDirection = 1;
            // The bill number 0031 is set so the job name ends in the case's jobNumber.
            p.realTime->SeSSTNo->setNumber(hj::templates::BillNumber(QStringLiteral("0031")));
        }
        QTest::mouseClick(p.page(c.page)->printButton(), Qt::LeftButton);
        ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
        expectPrinted(name + c.jobNumber);
        const QStringList lines = logOf(p, name);
        // The template is new, so one print leaves exactly one log line.
        ASSERT_EQ(lines.size(), 1);
        const QStringList fields = hj::platform::CommaText::parse(lines[0]);
        EXPECT_EQ(fields.size(), c.logFields);
        EXPECT_TRUE(fields.contains(name));
    }
}

TEST(MailCups, ThreeRowExpressTaskFileWithAutoContinue) {
    print::CupsPrintBackend cups;
    REQUIRE_CUPS(cups);
    MailProgram p({}, true, &cups);
    // Yes answers the question asked when the batch ends.
    Messages messages{QMessageBox::Yes};
    const QString name = useNewTemplate(p, PageExpress, "emsbatch");
    ExpressPage* x = p.express;
    fillExpress(p);
    QStringList values = x->taskBinding()->values();
    // The three rows differ only in their first field, the receiver 收件人1 to 收件人3, so the log shows
    // which row went out in which order.
    for (int i = 1; i <= 3; ++i) {
        values[0] = QStringLiteral("收件人%1").arg(i);
        QString error;
        ASSERT_TRUE(hj::records::TaskFile::AppendBatchRecord(
            p.folder, name, hj::records::TaskTables::express().line(values), &error))
            << error.toStdString();
    }
    // The waybill number counts on in its trailing digits with their width kept: SF0098, SF0099
    // and SF0100 are printed, and SF0101 is left in the field.
    x->EdtEmsNo->setText(QStringLiteral("SF0098"));
    const QString path = p.taskPath(name);
    QList<hj::records::TaskRow> rows;
    ASSERT_TRUE(hj::records::TaskFile::read(path, rows, nullptr, nullptr));
    // Rows 1 to 3 with auto-continue on: one click prints the first row, and the others follow
    // without further clicks.
    ASSERT_TRUE(p.window->batch()->start(x, path, rows, QStringLiteral("1"), QStringLiteral("3"), true));
    QTest::mouseClick(x->BtnEmsPrint, Qt::LeftButton);
    waitForBatchEnd(p);
    ASSERT_FALSE(p.window->batch()->isActive());
    // The end question is the only message, so no row was stopped by a check.
    ASSERT_EQ(messages.texts(), QStringList{hj::records::BatchRun::endQuestion()});
    for (const char* number : {"SF0098", "SF0099", "SF0100"}) {
        expectPrinted(name + QString::fromLatin1(number));
    }
    EXPECT_EQ(x->EdtEmsNo->text(), QStringLiteral("SF0101"));
    const QStringList lines = logOf(p, name);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto record = hj::records::ExpressLogRecord::fromLine(lines[i]);
        EXPECT_EQ(record.receiver, QStringLiteral("收件人%1").arg(i + 1));
        // The number is padded to four digits, so i = 2 gives 98 + 2 = 100 and SF0100.
        EXPECT_EQ(record.waybillNumber, QStringLiteral("SF%1").arg(98 + i, 4, 10, QLatin1Char('0')));
    }
    // After the run ends and the question is answered Yes, the task file no longer exists.
    EXPECT_FALSE(QFile::exists(path));
}
