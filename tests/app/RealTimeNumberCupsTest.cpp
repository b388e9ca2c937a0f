// The real-time transfer's bill number after a print through the real CUPS queue, the
// program put together as main() does: printed by the page's own flow (直接打印) it counts
// on only above 10, printed from the preview's 打印 once it is above 0. Both paths side by
// side, the number read from the page, from Brevanta.ini and from the print log.
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/BillNumberBox.h"
#include "mainwindow/pages/PartyLookup.h"
#include "mainwindow/pages/RealTimePage.h"
#include "platform/IniFile.h"
#include "platform/TextFile.h"
#include "platform/print/CupsPrintBackend.h"
#include "records/PrintLog.h"
#include "support/MessageAnswers.h"
#include "support/PdfCheck.h"
#include "support/ScratchDir.h"
#include "templates/ui/PreviewWindow.h"
#include "templates/ui/PrintPositionWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

using namespace hj::mainwindow::pages;

// A fresh program folder whose real-time template has a name of this run: it titles the
// jobs, so each PDF is found by it on the shared queue.
struct RealTimeOnCups {
    hj::test::ScratchDir dir;
    QString folder = QString::fromStdString(dir.path().string()) + u'/';
    QString name = QStringLiteral("hjsstno-%1-%2-n")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QDateTime::currentMSecsSinceEpoch());
    hj::platform::print::CupsPrintBackend printers;
    std::unique_ptr<hj::mainwindow::MainModel> model;
    std::unique_ptr<hj::mainwindow::MainWindow> window;
    std::unique_ptr<hj::app::ProgramPrinting> printing;

    RealTimeOnCups() {
        hj::platform::IniFile ini(folder + QStringLiteral("Brevanta.ini"));
        ini.writeString(QStringLiteral("模版列表"), QStringLiteral("实时通类总数"), QStringLiteral("1"));
        ini.writeString(QStringLiteral("模版列表"), QStringLiteral("实时通类1"), name);
        EXPECT_TRUE(ini.save());
        model = std::make_unique<hj::mainwindow::MainModel>(folder);
        window = std::make_unique<hj::mainwindow::MainWindow>(*model);
        printing = std::make_unique<hj::app::ProgramPrinting>(*window, *model, printers);
        window->setPrintHost(&printing->host());
        window->setPasswordPrompt([](const QString&, QString&) { return false; });
        window->FormCreate();
        window->show();
        QApplication::setActiveWindow(window.get());
    }
    QString storedNumber() const {
        return hj::platform::IniFile(folder + QStringLiteral("Brevanta.ini"))
            .readString(name, QStringLiteral("票据号码"));
    }
    QStringList log() const {
        QStringList lines;
        hj::platform::TextFile::readLines(
            hj::records::PrintLog::filePath(folder, name, QDate::currentDate().year()), lines, nullptr);
        return lines;
    }
};

// Clicks 打印, then 打印 in the preview the click opens.
bool printThroughPreview(QPushButton* print) {
    bool previewed = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<hj::templates::ui::PreviewWindow*>(QApplication::activeModalWidget());
        if (!preview) {
            return;
        }
        if (previewed) {
            preview->close(); // it did not print: the test says so below
            return;
        }
        previewed = true;
        QTest::mouseClick(preview->printButton(), Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(print, Qt::LeftButton);
    return previewed;
}

} // namespace

TEST(RealTimeNumberCups, FromThePreviewTheNumberCountsOnAboveZeroFromThePageAboveTen) {
    RealTimeOnCups p;
    if (!p.printers.printers().contains(hj::test::cupsQueue())) {
        if (hj::test::cupsRequired()) {
            FAIL() << "CUPS queue " << hj::test::cupsQueue().toStdString() << " is not available";
        }
        GTEST_SKIP() << "no CUPS queue";
    }
    hj::test::Messages messages{QMessageBox::Yes};
    QTabBar* tabs = p.window->PcMain->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(PageRealTime).center());
    ASSERT_EQ(p.window->PcMain->currentIndex(), int(PageRealTime));
    RealTimePage* r = p.window->realTime();
    ASSERT_EQ(r->CmbSSTFKList->currentText(), p.name);
    p.printing->host().window().model().setPrinter(hj::test::cupsQueue());
    p.printing->host().document().settings().paperSize = 1; // A3: the form fits its width
    r->payee()->selectLine(1);
    r->EdtSSTJEXx->setText(QStringLiteral("3.00"));
    ASSERT_TRUE(r->ChbSST2->isChecked());

    const struct {
        const char* number;
        const char* afterPage;
        const char* afterPreview;
    } cases[] = {{"0", "0", "0"}, {"1", "1", "2"}, {"10", "10", "11"}, {"11", "12", "12"}};
    int logged = 0;
    for (const auto& c : cases) {
        for (const bool preview : {false, true}) {
            SCOPED_TRACE(std::string(c.number) + (preview ? " from the preview" : " from the page"));
            const QString number = QString::fromLatin1(c.number);
            r->SeSSTNo->setFocus();
            r->SeSSTNo->selectAll();
            QTest::keyClicks(r->SeSSTNo, number);
            r->EdtSSTJEXx->setFocus();
            ASSERT_EQ(r->SeSSTNo->number().text(), number);
            messages.seen.clear();
            p.model->printSettings().directPrint = !preview;
            if (preview) {
                ASSERT_TRUE(printThroughPreview(r->BtnSSTPrint));
            } else {
                QTest::mouseClick(r->BtnSSTPrint, Qt::LeftButton);
            }
            ASSERT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
            // The job went to the queue under the number printed.
            const QString title = p.name + (number == QStringLiteral("0") ? QString() : number);
            const QString pdf = hj::test::waitForPdf(hj::test::cupsPdfDir(), title);
            ASSERT_FALSE(pdf.isEmpty()) << "no PDF for " << title.toStdString();
            QFile::remove(pdf);
            const QStringList lines = p.log();
            ASSERT_EQ(lines.size(), ++logged);
            EXPECT_EQ(hj::records::PrintLogRecord::fromLine(lines.last()).billNumber,
                      number == QStringLiteral("0") ? QString() : number);

            const QString after = QString::fromLatin1(preview ? c.afterPreview : c.afterPage);
            EXPECT_EQ(r->SeSSTNo->number().text(), after);
            EXPECT_EQ(p.storedNumber(), after);
        }
    }
}
