// Prints through the real CUPS queue (cups-pdf) with the QPrinter backend and checks in
// the resulting PDF, rasterised by poppler at 254 dpi (one pixel = 0.1 mm), that every
// item's ink lies where the template puts it, to within 0.5 mm.
#include "platform/print/CupsPrintBackend.h"
#include "support/PdfCheck.h"
#include "support/ScratchDir.h"
#include "templates/ItemDrawing.h"
#include "templates/TemplatePrinter.h"
#include "templates/TextDrawing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace hj::templates;
namespace print = hj::platform::print;

namespace {

// Used as the position tolerance for every group's ink comparison.
constexpr int kTolerance = 5; // 0.5 mm at 254 dpi

// A half-open range [first, end) of recorded items drawn by one layout call; the group's expected
// ink is the union of those items.
struct Group {
    QString name;
    std::size_t first = 0;
    std::size_t end = 0;
    QPoint anchor; // template position the first item must start at, 0.1 mm
};

class CupsEndToEnd : public ::testing::Test {
protected:
    // The queue and PDF folder come from test support. Without the queue the fixture skips, unless
    // cupsRequired says the queue must be there, in which case it fails.
    void SetUp() override {
        m_queue = hj::test::cupsQueue();
        m_outDir = hj::test::cupsPdfDir();
        if (!m_backend.printers().contains(m_queue)) {
            if (hj::test::cupsRequired()) {
                FAIL() << "CUPS queue " << m_queue.toStdString()
                       << " is not available (scripts/cups.sh start)";
            }
            GTEST_SKIP() << "no CUPS queue " << m_queue.toStdString();
        }
        // Process id plus milliseconds makes each job title unique, so waitForPdf matches only
        // this run's output and not a leftover PDF.
        m_stamp = QStringLiteral("%1-%2")
                      .arg(QCoreApplication::applicationPid())
                      .arg(QDateTime::currentMSecsSinceEpoch());
    }

    // Prints, waits for the PDF and returns it rasterised at 254 dpi (grey).
    QImage printAndRaster(const QString& title, const PrintSettings& ps,
                          const std::function<void(PrintContext&)>& layout) {
        // A failed print is reported but the wait still runs. A missing PDF returns a null image,
        // which callers assert on.
        const TemplatePrintResult r = PrintTemplate(m_backend, ps, SoftwareSettings{}, 1, title, layout);
        EXPECT_TRUE(r.printed) << r.error.toStdString();
        const QString pdf = hj::test::waitForPdf(m_outDir, title);
        EXPECT_FALSE(pdf.isEmpty()) << "no PDF for " << title.toStdString() << " in "
                                    << m_outDir.toStdString();
        if (pdf.isEmpty()) {
            return {};
        }
        const QImage page = hj::test::rasterPdf(pdf, QString::fromStdString(m_scratch.file("page")));
        EXPECT_FALSE(page.isNull()) << "pdftoppm failed on " << pdf.toStdString();
        // Removing the PDF after rasterising keeps the output folder from filling up across runs.
        QFile::remove(pdf);
        return page;
    }

    void checkGroups(const QImage& page, const std::vector<print::DrawnItem>& items,
                     const std::vector<Group>& groups, int dpi, const PrintSettings& ps) {
        for (const Group& g : groups) {
            // An empty range means the layout call drew nothing, and items[g.first] would then
            // belong to another group or lie past the end.
            ASSERT_LT(g.first, g.end) << g.name.toStdString() << " drew nothing";
            // The drawing starts at the template position plus the whole offsets.
            EXPECT_EQ(items[g.first].x, MmToPixel(dpi, g.anchor.x() + ps.offsetX)) << g.name.toStdString();
            EXPECT_EQ(items[g.first].y, MmToPixel(dpi, g.anchor.y() + ps.offsetY)) << g.name.toStdString();
            QRectF want;
            for (std::size_t i = g.first; i < g.end; ++i) {
                want |= hj::test::expectedInk(items[i], dpi);
            }
            // The union of the group's expected ink boxes must match the page's ink within
            // kTolerance.
            EXPECT_TRUE(hj::test::inkMatches(page, want, 40, kTolerance)) << g.name.toStdString();
        }
    }

    print::CupsPrintBackend m_backend;
    QString m_queue;
    QString m_outDir;
    QString m_stamp;
    hj::test::ScratchDir m_scratch;
};

} // namespace

TEST_F(CupsEndToEnd, SampleItemsLandAtTheirTemplatePositions) {
    // The 缩小 and 换行 rows get the same long bank name as narrower boxes. The checks after the
    // recording pass show that one shrinks and the other wraps.
    const LayoutTable table = LayoutTable::fromLines({
        QStringLiteral("1,收款人,打印,200,200,1200,0,12,黑体,是"),
        QStringLiteral("2,缩小,打印,200,450,500,0,12,黑体,是"),
        QStringLiteral("3,换行,打印,200,700,500,0,12,宋体,否"),
        QStringLiteral("4,密码,打印,200,1100,0,50,12,黑体,是"),
        QStringLiteral("5,小写金额（分位）,打印,1500,1100,0,39,10,黑体,是"),
        QStringLiteral("6,大写金额,打印,200,1400,1500,0,13,黑体,是"),
        QStringLiteral("7,双斜线标记,打印,1500,1900,200,20,10,黑体,是"),
    });
    PrintSettings ps;
    ps.printerName = m_queue;
    ps.paperSize = 0; // A4
    ps.offsetX = 15;
    ps.offsetY = -10;
    ps.currencySymbol = QStringLiteral("￥");
    ps.currencyName = QStringLiteral("人民币");
    const QString longName = QStringLiteral("中国工商银行股份有限公司北京市分行海淀支行营业部");

    std::vector<Group> groups;
    print::RecordingCanvas* recording = nullptr;
    // Each mark closes a group from the previous group's end to the current item count, so it must
    // directly follow the layout call it names. While recording is null, as during the real print,
    // it adds nothing.
    auto mark = [&](const char* name, QPoint anchor) {
        if (recording) {
            const std::size_t first = groups.empty() ? 0 : groups.back().end;
            groups.push_back(Group{QString::fromUtf8(name), first, recording->items().size(), anchor});
        }
    };
    // The same lambda drives both the recording pass and the real print, so both draw the same
    // items in the same order.
    auto layout = [&](PrintContext& ctx) {
        PrintTextItem(ctx, table, QStringLiteral("北京测试科技有限公司"),
                      table.findRow(QStringLiteral("收款人")));
        mark("text", {200, 200});
        PrintTextItem(ctx, table, longName, table.findRow(QStringLiteral("缩小")));
        mark("shrunk", {200, 450});
        PrintTextItem(ctx, table, longName, table.findRow(QStringLiteral("换行")));
        mark("wrapped", {200, 700});
        PrintSpacedItem(ctx, table, QStringLiteral("20191020"), table.findRow(QStringLiteral("密码")));
        mark("spaced", {200, 1100});
        PrintAmountItem(ctx, table, QStringLiteral("1234.5"),
                        table.findRow(QStringLiteral("小写金额（分位）")), false);
        mark("amount cells", {1500, 1100});
        PrintAmountItem(ctx, table, QStringLiteral("1234.5"), table.findRow(QStringLiteral("大写金额")),
                        true);
        mark("capitals", {200, 1400});
        DrawLine(ctx, 200, 1700, 1800, 1700);
        mark("line", {200, 1700});
        PrintDoubleSlashItem(ctx, table, table.findRow(QStringLiteral("双斜线标记")));
        mark("double slash", {1500, 2100});
    };

    // The same page recorded at the printer's resolution: what the job draws.
    const int dpi = m_backend.deviceInfo(m_queue).dpiX;
    print::RecordingCanvas rec(dpi, dpi);
    recording = &rec;
    PrintContext ctx = PrintContext::forPaper(rec, print::DeviceInfo{dpi, dpi, 0, 0}, ps, SoftwareSettings{});
    layout(ctx);
    // Cleared before the real print so the layout's marks do not append duplicate groups.
    recording = nullptr;
    ASSERT_FALSE(ctx.failed());
    // Row 缩小 is set at 12 pt, so a smaller recorded size shows the text was reduced to fit its
    // width.
    EXPECT_LT(rec.items()[groups[1].first].pointSize, 12); // really shrunk
    EXPECT_GE(groups[2].end - groups[2].first, 2u);        // really wrapped

    // A layout that throws half-way must not reach the printer.
    const QString thrown = QStringLiteral("hjthrow-") + m_stamp;
    // The layout writes one item and then throws. PrintTemplate must pass the exception on, and no
    // PDF may appear under this title.
    EXPECT_THROW(PrintTemplate(m_backend, ps, SoftwareSettings{}, 1, thrown,
                               [&](PrintContext& c) {
                                   PrintTextItem(c, table, QStringLiteral("半张"), 1);
                                   throw std::runtime_error("layout fault");
                               }),
                 std::runtime_error);

    const QImage page = printAndRaster(QStringLiteral("hjtest-") + m_stamp, ps, layout);
    ASSERT_FALSE(page.isNull());
    // A4's 210 × 297 mm is 2100 × 2970 pixels at 254 dpi; two pixels of slack allow for rasteriser
    // rounding.
    EXPECT_NEAR(page.width(), 2100, 2);
    EXPECT_NEAR(page.height(), 2970, 2);
    checkGroups(page, rec.items(), groups, dpi, ps);

    // The queue prints in order, so the thrown job would be there by now.
    EXPECT_TRUE(QDir(m_outDir).entryList({thrown + QStringLiteral("*")}).isEmpty());
}

TEST_F(CupsEndToEnd, CustomPaperFromTheTemplatePrintsFullPage) {
    PrintSettings ps;
    ps.printerName = m_queue;
    // With paperSize 3 the sheet comes from otherPaper, and the checks after printing expect it to
    // measure 2410 × 930 pixels, which is 241 × 93 mm.
    ps.paperSize = 3;
    ps.otherPaper = QStringLiteral("300-支票 241x93mm");
    const int dpi = m_backend.deviceInfo(m_queue).dpiX;
    auto layout = [&](PrintContext& ctx) {
        DrawLine(ctx, 50, 50, 2360, 50);
        DrawLine(ctx, 100, 880, 2300, 880);
        DrawTextAt(ctx, QStringLiteral("贰零壹玖年零壹拾月零贰拾日"), 945, 155, QStringLiteral("黑体"), 10);
    };
    print::RecordingCanvas rec(dpi, dpi);
    PrintContext ctx = PrintContext::forPaper(rec, print::DeviceInfo{dpi, dpi, 0, 0}, ps, SoftwareSettings{});
    layout(ctx);

    const QImage page = printAndRaster(QStringLiteral("hjcustom-") + m_stamp, ps, layout);
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), 2410, 3);
    EXPECT_NEAR(page.height(), 930, 3);
    // Each of the three layout calls records one item, so the groups are the single indices 0, 1
    // and 2 in drawing order.
    checkGroups(page, rec.items(),
                {Group{QStringLiteral("top line"), 0, 1, {50, 50}},
                 Group{QStringLiteral("bottom line"), 1, 2, {100, 880}},
                 Group{QStringLiteral("date"), 2, 3, {945, 155}}},
                dpi, ps);
}

TEST_F(CupsEndToEnd, TheTemplatesOwnPaperReachesThePrinterAsACustomSize) {
    PrintSettings ps;
    ps.printerName = m_queue;
    ps.paperSize = 3;
    // Here the paper text is built by userPaper from a size in 0.1 mm, not from a template's paper
    // name.
    ps.otherPaper = print::userPaper(QSize(2410, 930)).text();
    const QString title = QStringLiteral("hjownpaper-") + m_stamp;
    const QImage page = printAndRaster(title, ps, [](PrintContext& ctx) {
        ctx.canvas->setFont(QStringLiteral("黑体"), 10);
        // MmToPixelX/Y convert template units through the context, and only the page size is
        // checked, so nothing here depends on the queue's dpi.
        ctx.canvas->textOut(MmToPixelX(ctx, 100), MmToPixelY(ctx, 100), QStringLiteral("衡笺"));
    });
    ASSERT_FALSE(page.isNull());
    // At 254 dpi one pixel is 0.1 mm: the sheet is the template's 241 × 93 mm.
    EXPECT_NEAR(page.width(), 2410, 3);
    EXPECT_NEAR(page.height(), 930, 3);
}
