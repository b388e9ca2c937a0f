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
#include "mainwindow/pages/WireTransferPage.h"
#include "platform/IniFile.h"
#include "platform/print/CupsPrintBackend.h"
#include "support/FaultyDisk.h"
#include "support/MessageAnswers.h"
#include "support/PdfCheck.h"
#include "support/ScratchDir.h"
#include "support/ShownPreview.h"
#include "support/TypeText.h"
#include "templates/DefaultLayouts.h"
#include "templates/TemplatePrinter.h"
#include "templates/ui/PreviewWindow.h"
#include "templates/ui/PrintPositionWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace hj::mainwindow::pages;
using hj::templates::LayoutTable;

constexpr double kPointsPerTenthMm = 72.0 / 254.0;

// The program as main() puts it together, printing through CUPS, in a fresh program folder
// of its own or in the one given.
struct CupsProgram {
    hj::test::ScratchDir dir;
    QString folder;
    hj::platform::print::CupsPrintBackend printers;
    hj::mainwindow::MainModel model{folder};
    hj::mainwindow::MainWindow window{model};
    hj::app::ProgramPrinting printing{window, model, printers};

    explicit CupsProgram(const QString& programFolder = {})
        : folder(programFolder.isEmpty() ? QString::fromStdString(dir.path().string()) + u'/'
                                         : programFolder) {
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

// Skips (or fails, where CUPS is required) without the test queue.
#define REQUIRE_CUPS_QUEUE(backend)                                                                          \
    if (!(backend).printers().contains(hj::test::cupsQueue())) {                                             \
        if (hj::test::cupsRequired()) {                                                                      \
            FAIL() << "CUPS queue " << hj::test::cupsQueue().toStdString() << " is not available";           \
        }                                                                                                    \
        GTEST_SKIP() << "no CUPS queue";                                                                     \
    }

void clickTab(QTabWidget* tabs, int index) {
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(index).center());
}

void typeInto(QWidget* field, const QString& text) {
    auto* combo = qobject_cast<QComboBox*>(field);
    QLineEdit* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(field);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    hj::test::typeText(edit, text);
    ASSERT_EQ(edit->text(), text);
}

// The sheet of a PDF at 254 dpi, one pixel a tenth of a millimetre as in the templates.
QImage sheetOf(const QString& pdf) {
    const QString prefix = QFileInfo(pdf).absolutePath() + QStringLiteral("/sheet-") +
                           QString::number(QCoreApplication::applicationPid());
    QImage sheet = hj::test::rasterPdf(pdf, prefix);
    QFile::remove(prefix + QStringLiteral(".pgm"));
    return sheet;
}

// Ink begins at a place of the template (0.1 mm): the text of an item drawn from there.
::testing::AssertionResult inkBeginsAt(const QImage& sheet, int left, int top) {
    const QRect ink = hj::test::inkBox(sheet, QRect(left - 20, top - 15, 200, 60));
    if (ink.isNull()) {
        return ::testing::AssertionFailure() << "no ink near " << left << "," << top;
    }
    if (std::abs(ink.left() - left) > 10 || ink.top() < top - 15 || ink.top() > top + 40) {
        return ::testing::AssertionFailure()
               << "ink near " << left << "," << top << " begins at " << ink.left() << "," << ink.top();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(DefaultPaperCups, AFreshFoldersChequeAndRealTimeFormPrintEveryDigitOnTheSheet) {
    CupsProgram p;
    REQUIRE_CUPS_QUEUE(p.printers);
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

// The default wire of a folder where its template cannot be made (a read-only or full disk)
// is used in memory as it would be stored: it prints on its own 174 x 74 mm paper, as in a
// folder that can be written, never on A4.
TEST(DefaultPaperCups, TheDefaultWireOfAnUnwritableFolderPrintsOnItsOwnPaper) {
    using hj::test::FaultyDisk;
    const QSize own =
        hj::templates::OwnPaperSize(hj::templates::DefaultLayouts::table(hj::templates::ModelKind::Wire));
    ASSERT_EQ(own, QSize(1740, 740));
    const struct {
        std::optional<FaultyDisk::Fault> fault;
        const char* what;
    } cases[] = {{std::nullopt, "writable"},
                 {FaultyDisk::Fault::ReadOnly, "read-only"},
                 {FaultyDisk::Fault::Full, "full"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FaultyDisk disk;
        if (c.fault) {
            disk.fail(*c.fault);
        }
        hj::test::Messages messages{QMessageBox::Yes};
        CupsProgram p(QString::fromStdString(disk.path()) + u'/');
        REQUIRE_CUPS_QUEUE(p.printers);
        clickTab(p.window.PcMain, PageWireTransfer);
        WireTransferPage* w = p.window.wireTransfer();
        ASSERT_EQ(w->CmbDhList->currentText(), QStringLiteral("普通电汇类模版"));
        if (c.fault) {
            // The clerk was told the template is used unsaved.
            EXPECT_TRUE(
                messages.texts().join(u'|').contains(QStringLiteral("票据模版“普通电汇类模版”无法保存")))
                << messages.texts().join(u'|').toStdString();
        }
        p.printOnQueue();
        const QString number = uniqueNumber(3);
        typeNumber(w->SeDhNo, number);
        if (!w->ChbDH1->isChecked()) {
            w->ChbDH1->setFocus(); // 普通
            QTest::keyClick(w->ChbDH1, Qt::Key_Space);
        }
        w->EdtDhXxJe->setFocus();
        QTest::keyClicks(w->EdtDhXxJe, QStringLiteral("2468.10"));
        w->EdtDhDate->setFocus();

        messages.seen.clear();
        printThroughPreview(w->BtnPtdhPrn);
        const QString pdf = hj::test::waitForPdfTitled(hj::test::cupsPdfDir(), number);
        ASSERT_FALSE(pdf.isEmpty()) << "no PDF for bill number " << number.toStdString() << ": "
                                    << messages.texts().join(u'|').toStdString();
        const hj::test::PdfText text = hj::test::pdfWords(pdf);
        EXPECT_NEAR(text.page.width(), own.width() * kPointsPerTenthMm, 1.0);
        EXPECT_NEAR(text.page.height(), own.height() * kPointsPerTenthMm, 1.0);
        // Each digit of the amount in its cell: the last at 距左端, each earlier a pitch left.
        const QImage sheet = sheetOf(pdf);
        ASSERT_FALSE(sheet.isNull());
        const LayoutTable& table = p.layout();
        const int row = table.findRow(QStringLiteral("小写金额（分位）"));
        ASSERT_GT(row, 0);
        for (int i = 0; i < 6; ++i) {
            const int cell = table.left(row) - (5 - i) * table.pitch(row);
            EXPECT_FALSE(hj::test::inkBox(sheet, QRect(cell, table.top(row), table.pitch(row), 45)).isNull())
                << "digit " << i + 1 << " of 246810";
        }
        QFile::remove(pdf);
        p.window.close();
    }
}

// 打印预览 of 打印设置 over the cash endorsement template shows the values typed on the
// cheque page's endorsement sub-page and prints them from there: each row's text stands at
// the row's place on the sheet.
TEST(DefaultPaperCups, TheSettingsWindowsEndorsementPreviewPrintsThePagesValues) {
    // The template's name carries a number of this run, which finds its PDF.
    const QString name = QStringLiteral("背书") + uniqueNumber(4);
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    {
        hj::platform::IniFile ini(folder + QStringLiteral("Brevanta.ini"));
        ini.writeInteger(QStringLiteral("模版列表"), QStringLiteral("现金支票背书总数"), 1);
        ini.writeString(QStringLiteral("模版列表"), QStringLiteral("现金支票背书1"), name);
        ASSERT_TRUE(ini.save());
    }
    CupsProgram p(folder);
    REQUIRE_CUPS_QUEUE(p.printers);
    hj::test::Messages messages{QMessageBox::Yes};
    ChequePage* c = p.window.cheque();
    clickTab(c->PageCChkBS, 0);
    const QList<std::pair<QString, QWidget*>> values = {{QStringLiteral("王小明"), c->CmbXjBsBbsr},
                                                        {QStringLiteral("北京市公安局"), c->EdtXjbsFzjg},
                                                        {QStringLiteral("110101199001011234"), c->CmbxjBsSfz},
                                                        {QStringLiteral("代领工资"), c->CmbXjbsInfo},
                                                        {QStringLiteral("2026-03-05"), c->EdtXjbsDate}};
    for (const auto& [value, field] : values) {
        typeInto(field, value);
    }

    QTest::mouseClick(p.window.BtnPrnSet, Qt::LeftButton);
    hj::templates::ui::PrintPositionWindow& positions = p.printing.host().window();
    ASSERT_TRUE(positions.isVisible());
    positions.CmbModelType->setFocus();
    QTest::keyClick(positions.CmbModelType, Qt::Key_Down); // 现金支票背书
    ASSERT_EQ(positions.templateName(), name);
    p.printOnQueue();
    QTest::mouseClick(positions.BtnPreview, Qt::LeftButton);
    hj::templates::ui::PreviewWindow* preview = hj::test::shownPreview();
    ASSERT_NE(preview, nullptr);
    messages.seen.clear();
    QTest::mouseClick(preview->printButton(), Qt::LeftButton);
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
    const QString pdf = hj::test::waitForPdfTitled(hj::test::cupsPdfDir(), name.mid(2));
    ASSERT_FALSE(pdf.isEmpty()) << "no PDF for " << name.toStdString();

    // Each row's text stands at the row's place.
    const QImage sheet = sheetOf(pdf);
    ASSERT_FALSE(sheet.isNull());
    const hj::templates::LayoutTable& table = positions.layout();
    for (const QString& item :
         {QStringLiteral("被背书人"), QStringLiteral("证件名称"), QStringLiteral("发证机关"),
          QStringLiteral("身份证号"), QStringLiteral("附加信息"), QStringLiteral("背书日期")}) {
        SCOPED_TRACE(item.toStdString());
        const int row = table.findRow(item);
        ASSERT_GT(row, 0);
        EXPECT_TRUE(inkBeginsAt(sheet, table.left(row), table.top(row)));
    }
    // The identity number one digit a cell, as typed: its ink reaches its 18th cell.
    const int id = table.findRow(QStringLiteral("身份证号"));
    const QRect digits = hj::test::inkBox(
        sheet, QRect(table.left(id) - 20, table.top(id) - 15, 18 * table.pitch(id) + 40, 60));
    EXPECT_GT(digits.right(), table.left(id) + 17 * table.pitch(id));
    EXPECT_LT(digits.right(), table.left(id) + 18 * table.pitch(id));
    QFile::remove(pdf);
    preview->close();
    positions.close();
}
