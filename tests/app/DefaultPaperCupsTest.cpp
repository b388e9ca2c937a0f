// A fresh program folder, put together as main() does, prints its default cheque and its
// default real-time transfer form through the real CUPS queue (cups-pdf) as a clerk does:
// the amount typed, 打印 clicked, 打印 clicked again in the preview, any question
// answered 是. Read back from the PDF with pdftotext -bbox, every digit of the amount stands
// in its cell and every word lies on the sheet; nothing was asked.
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/RealTimePage.h"
#include "platform/print/CupsPrintBackend.h"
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
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace hj::mainwindow::pages;
using hj::templates::LayoutTable;

constexpr double kPointsPerTenthMm = 72.0 / 254.0;

// The program as main() puts it together, printing through CUPS.
struct CupsProgram {
    hj::test::ScratchDir dir;
    QString folder = QString::fromStdString(dir.path().string()) + u'/';
    hj::platform::print::CupsPrintBackend printers;
    hj::mainwindow::MainModel model{folder};
    hj::mainwindow::MainWindow window{model};
    hj::app::ProgramPrinting printing{window, model, printers};

    CupsProgram() {
        window.setPrintHost(&printing.host());
        window.setPasswordPrompt([](const QString&, QString&) { return false; });
        window.FormCreate();
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // The queue chosen in the settings window for the template the page loaded.
    void printOnQueue() { printing.host().window().model().setPrinter(hj::test::cupsQueue()); }
    const LayoutTable& layout() { return printing.host().document().layout(); }
};

// Bill numbers no other run on this queue prints at the same time: the job's title, the
// template name and the number, finds its PDF.
QString uniqueNumber(int bill) {
    const qint64 stamp = qint64(QCoreApplication::applicationPid()) * 100000 +
                         QDateTime::currentMSecsSinceEpoch() % 100000 * 10 + bill;
    return QString::number(1000000000 + stamp % 1000000000);
}

void typeNumber(BillNumberBox* box, const QString& number) {
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, number);
}

// Clicks 打印, then 打印 in the preview the click opens.
void printThroughPreview(QPushButton* print) {
    bool previewed = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* preview = qobject_cast<hj::templates::ui::PreviewWindow*>(QApplication::activeModalWidget());
        if (!preview) {
            return;
        }
        if (previewed) {
            preview->close(); // it did not print: the test goes on to say so
            return;
        }
        previewed = true;
        QTest::mouseClick(preview->printButton(), Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(previewed);
}

// One glyph of the page: pdftotext -bbox gives words, whose glyphs share the word's box
// evenly (the amount's digits stand in cells apart, each a word of its own).
struct Glyph {
    QChar code;
    QPointF centre;
};

QList<Glyph> glyphsOf(const hj::test::PdfText& text) {
    QList<Glyph> glyphs;
    for (const hj::test::PdfWord& w : text.words) {
        const qsizetype n = w.text.size();
        for (qsizetype i = 0; i < n; ++i) {
            glyphs.append(
                Glyph{w.text[i], QPointF(w.box.left() + (i + 0.5) * w.box.width() / n, w.box.center().y())});
        }
    }
    return glyphs;
}

// Every word of the page lies on it, and each cell of the template's 小写金额（分位） row
// that `digits` fill holds one glyph: equal digits with equal glyphs, different digits
// with different ones. (Through cups-pdf the glyphs have lost their Unicode values.)
void expectOnTheSheet(const QString& pdf, const LayoutTable& table, const QString& digits) {
    const hj::test::PdfText text = hj::test::pdfWords(pdf);
    ASSERT_FALSE(text.page.isEmpty()) << "pdftotext failed on " << pdf.toStdString();
    const QString page =
        QStringLiteral("a page of %1 x %2 pt").arg(text.page.width()).arg(text.page.height());
    const QRectF sheet(QPointF(0, 0), text.page);
    for (const hj::test::PdfWord& w : text.words) {
        EXPECT_TRUE(sheet.contains(w.box))
            << "a word at " << w.box.left() << "," << w.box.top() << " - " << w.box.right() << ","
            << w.box.bottom() << " off " << page.toStdString();
    }

    const int row = table.findRow(QStringLiteral("小写金额（分位）"));
    ASSERT_GT(row, 0);
    // The cells: the last digit's at 距左端, each earlier one a pitch further left.
    const double pitch = table.pitch(row) * kPointsPerTenthMm;
    const double last = table.left(row) * kPointsPerTenthMm;
    const double top = table.top(row) * kPointsPerTenthMm;
    const double bottom = top + table.fontSize(row) * 1.5;
    QList<Glyph> cells;
    for (const Glyph& g : glyphsOf(text)) {
        if (g.centre.x() > last - (digits.size() - 0.5) * pitch && g.centre.x() < last + pitch &&
            g.centre.y() > top && g.centre.y() < bottom) {
            cells.append(g);
        }
    }
    std::sort(cells.begin(), cells.end(),
              [](const Glyph& a, const Glyph& b) { return a.centre.x() < b.centre.x(); });
    ASSERT_EQ(cells.size(), digits.size()) << "glyphs in the amount's cells on " << page.toStdString();
    for (qsizetype i = 0; i < digits.size(); ++i) {
        const double cell = last - double(digits.size() - 1 - i) * pitch;
        EXPECT_GE(cells[i].centre.x(), cell) << "digit " << i + 1;
        EXPECT_LT(cells[i].centre.x(), cell + pitch) << "digit " << i + 1;
        for (qsizetype j = 0; j < i; ++j) {
            EXPECT_EQ(cells[i].code == cells[j].code, digits[i] == digits[j])
                << "digits " << j + 1 << " and " << i + 1;
        }
    }
}

// Prints through the preview without a question, then reads the job's PDF back.
void printAndRead(QPushButton* print, hj::test::Messages& messages, const QString& number,
                  const LayoutTable& table, const QString& digits) {
    messages.seen.clear();
    printThroughPreview(print);
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    const QString pdf = hj::test::waitForPdfTitled(hj::test::cupsPdfDir(), number);
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF for bill number " << number.toStdString();
    expectOnTheSheet(pdf, table, digits);
    QFile::remove(pdf);
}

} // namespace

TEST(DefaultPaperCups, AFreshFoldersChequeAndRealTimeFormPrintEveryDigitOnTheSheet) {
    CupsProgram p;
    if (!p.printers.printers().contains(hj::test::cupsQueue())) {
        if (hj::test::cupsRequired()) {
            FAIL() << "CUPS queue " << hj::test::cupsQueue().toStdString() << " is not available";
        }
        GTEST_SKIP() << "no CUPS queue";
    }
    hj::test::Messages messages{QMessageBox::Yes};

    // The default cheque, with the amount of the software settings' example.
    ChequePage* c = p.window.cheque();
    ASSERT_EQ(c->CmbChkList->currentText(), QStringLiteral("支票类模版"));
    p.printOnQueue();
    const QString chequeNumber = uniqueNumber(1);
    typeNumber(c->SEChkNo, chequeNumber);
    // The drawer is the address book's first unit: its bank's name reaches 216 mm.
    ASSERT_EQ(c->CmbChkCprFkhmc->currentText(), QStringLiteral("中国工商银行北京分行营业部"));
    c->EdtChkXxJe->setFocus();
    QTest::keyClicks(c->EdtChkXxJe, QStringLiteral("103040.56"));
    c->EdtchkDate->setFocus();
    ASSERT_EQ(c->EdtChkXxJe->text(), QStringLiteral("103,040.56"));
    printAndRead(c->BtnChkPrn, messages, chequeNumber, p.layout(), QStringLiteral("10304056"));

    // The default real-time transfer form.
    QTest::mouseClick(p.window.PcMain->tabBar(), Qt::LeftButton, {},
                      p.window.PcMain->tabBar()->tabRect(PageRealTime).center());
    ASSERT_EQ(p.window.PcMain->currentIndex(), int(PageRealTime));
    RealTimePage* r = p.window.realTime();
    ASSERT_EQ(r->CmbSSTFKList->currentText(), QStringLiteral("实时通类模版"));
    p.printOnQueue();
    const QString realTimeNumber = uniqueNumber(2);
    typeNumber(r->SeSSTNo, realTimeNumber);
    if (!r->ChbSST2->isChecked()) {
        r->ChbSST2->setFocus(); // 转账支票
        QTest::keyClick(r->ChbSST2, Qt::Key_Space);
    }
    ASSERT_TRUE(r->ChbSST2->isChecked());
    r->EdtSSTJEXx->setFocus();
    QTest::keyClicks(r->EdtSSTJEXx, QStringLiteral("3333.33"));
    r->EdtSSTDate->setFocus();
    ASSERT_EQ(r->EdtSSTJEXx->text().remove(u','), QStringLiteral("3333.33"));
    printAndRead(r->BtnSSTPrint, messages, realTimeNumber, p.layout(), QStringLiteral("333333"));
}
