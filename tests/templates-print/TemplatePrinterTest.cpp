/*
 * Checks how the template printer turns print settings into a printer, paper, orientation and copy
 * count, and how a print run drives a job on a fake backend. ApplyModelPrinter resolves the
 * settings against the backend's printers. PrintTemplate first checks for a driver, then begins a
 * job and hands the layout callback a paper context. It commits the job only if the callback
 * returns without failing that context. ItemsOutsidePaper runs a layout callback in the same way
 * and names the table items that cross the chosen paper's edges.
 */
#include "templates/TemplatePrinter.h"

#include "support/FakePrintBackend.h"
#include "templates/ItemDrawing.h"
#include "templates/TextDrawing.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace hj::templates;
using hj::platform::print::PaperEntry;
using hj::test::FakePrintBackend;

namespace {

// Each paper entry carries a number, a name and a size in tenths of a millimetre, so A4 is 2100 ×
// 2970.
const PaperEntry kA4{9, QStringLiteral("A4"), QSize(2100, 2970)};
const PaperEntry kA3{8, QStringLiteral("A3"), QSize(2970, 4200)};
const PaperEntry kLetter{1, QStringLiteral("Letter"), QSize(2159, 2794)};
const PaperEntry kCheque{260, QStringLiteral("支票"), QSize(2410, 930)};
const PaperEntry kEnvelope{27, QStringLiteral("Envelope DL"), QSize(1100, 2200)};

// Office offers four papers, has Letter as its driver's own paper, and a 600 dpi device with
// physical offsets 50 and 60. Counter offers only A4 and A3, has no driver paper and is the
// default printer.
FakePrintBackend backend() {
    FakePrintBackend b;
    b.addPrinter({QStringLiteral("Office"), {kA4, kLetter, kCheque, kEnvelope}, kLetter, {600, 600, 50, 60}});
    b.addPrinter({QStringLiteral("Counter"), {kA4, kA3}, std::nullopt, {300, 300, 0, 0}});
    b.setDefaultPrinter(QStringLiteral("Counter"));
    return b;
}

PrintSettings settings(const QString& printer, int paperSize, const QString& other = {}) {
    PrintSettings ps;
    ps.printerName = printer;
    ps.paperSize = paperSize;
    ps.otherPaper = other;
    return ps;
}

} // namespace

// paperSize 0 and 1 pick A4 and A3, even for Office, whose list lacks A3. 2 picks the driver's own
// paper, or A4 when there is none. 3 reads otherPaper as number-name and tries the number first,
// then the name without regard to case. It then tries a size written in the name, in mm or 厘米. A
// size no listed paper has becomes a custom entry, numbered 256 here. Anything else, including an
// out-of-range paperSize, gives A4.
TEST(TemplatePrinter, PaperChoice) {
    const FakePrintBackend b = backend();
    const struct {
        const char* printer;
        int paperSize;
        const char* other;
        PaperEntry expected;
    } cases[] = {
        {"Office", 0, "", kA4},
        {"Office", 1, "", kA3},
        {"Office", 2, "", kLetter},         // the driver's own paper
        {"Counter", 2, "", kA4},            // a driver without one: A4
        {"Office", 3, "260-支票", kCheque}, // by number
        {"Office", 3, "999-支票", kCheque}, // unknown number, by name
        {"Office", 3, "27-Envelope DL", kEnvelope},
        {"Office", 3, "1-letter", kLetter},
        {"Office", 3, "301-票据 241x93mm", kCheque}, // by a size in the name
        {"Office", 3, "301-票据 24.1×9.3厘米", kCheque},
        {"Office", 3, "302-Custom 150 x 100 mm",
         PaperEntry{256, QStringLiteral("Custom 150 x 100 mm"), QSize(1500, 1000)}},
        {"Office", 3, "账单", kA4}, // nothing to go by
        {"Office", 3, "", kA4},
        {"Office", 7, "", kA4},
    };
    for (const auto& c : cases) {
        const ModelPrinter mp = ApplyModelPrinter(
            b, settings(QString::fromUtf8(c.printer), c.paperSize, QString::fromUtf8(c.other)), 1);
        EXPECT_EQ(mp.paper, c.expected)
            << c.printer << " " << c.paperSize << " " << c.other << " got " << mp.paper.text().toStdString();
    }
}

// feedDirection 1 gives orientation 2. The copy count is clamped to 1..999, so 0 and −5 become 1
// and 70000 becomes 999.
TEST(TemplatePrinter, OrientationCopiesAndPrinterFallback) {
    const FakePrintBackend b = backend();
    PrintSettings ps = settings(QStringLiteral("Office"), 0);
    ps.feedDirection = 1;
    ModelPrinter mp = ApplyModelPrinter(b, ps, 3);
    EXPECT_EQ(mp.printer, QStringLiteral("Office"));
    EXPECT_EQ(mp.orientation, 2);
    EXPECT_EQ(mp.copies, 3);
    EXPECT_TRUE(mp.notice.isEmpty());

    for (const auto& [asked, clamped] : {std::pair{0, 1}, {-5, 1}, {999, 999}, {1000, 999}, {70000, 999}}) {
        EXPECT_EQ(ApplyModelPrinter(b, ps, asked).copies, clamped) << asked;
    }

    // A named printer the backend lacks falls back to the default, and the notice names both
    // printers.
    mp = ApplyModelPrinter(b, settings(QStringLiteral("Gone"), 0), 1);
    EXPECT_EQ(mp.printer, QStringLiteral("Counter"));
    EXPECT_TRUE(mp.notice.contains(QStringLiteral("Gone")));
    EXPECT_TRUE(mp.notice.contains(QStringLiteral("Counter")));

    mp = ApplyModelPrinter(b, settings(QString(), 0), 1); // empty name: default, silently
    EXPECT_EQ(mp.printer, QStringLiteral("Counter"));
    EXPECT_TRUE(mp.notice.isEmpty());

    // With no default printer set, an empty name takes the backend's only printer.
    FakePrintBackend noDefault;
    noDefault.addPrinter({QStringLiteral("Only"), {kA4}, kA4, {}});
    EXPECT_EQ(ApplyModelPrinter(noDefault, settings(QString(), 0), 1).printer, QStringLiteral("Only"));
}

// Without any printer the check fails with a fixed message. PrintTemplate returns that same
// message without calling the layout or beginning a job.
TEST(TemplatePrinter, NoPrinterGivesTheMessageAndNoJob) {
    FakePrintBackend none;
    QString message;
    EXPECT_FALSE(HasPrinterDriver(none, &message));
    EXPECT_EQ(message, QStringLiteral(
                           "没有发现打印机驱动程序\r\n如果你刚刚安装了打印机驱动程序，请重新运行一下软件。"));
    bool drawn = false;
    const TemplatePrintResult r = PrintTemplate(none, PrintSettings{}, SoftwareSettings{}, 1,
                                                QStringLiteral("x"), [&](PrintContext&) { drawn = true; });
    EXPECT_FALSE(r.printed);
    EXPECT_EQ(r.error, message);
    EXPECT_FALSE(drawn);
    EXPECT_EQ(none.beginCount(), 0);
}

// offsetX 20 moves the item from 80 to 100 tenths, which is 236 pixels at 600 dpi, less the
// 50-pixel physical left. y 254 tenths is 600 pixels, less 60. The job name and copy count reach
// the backend request as given.
TEST(TemplatePrinter, PrintsOnPaperWithPrinterResolutionAndOffsets) {
    FakePrintBackend b = backend();
    PrintSettings ps = settings(QStringLiteral("Office"), 0);
    ps.offsetX = 20;
    const TemplatePrintResult r =
        PrintTemplate(b, ps, SoftwareSettings{}, 2, QStringLiteral("转账支票12"), [](PrintContext& ctx) {
            EXPECT_TRUE(ctx.toPaper);
            EXPECT_EQ(ctx.dpiX, 600);
            DrawTextAt(ctx, QStringLiteral("X"), 80, 254, QStringLiteral("黑体"), 10);
        });
    ASSERT_TRUE(r.printed) << r.error.toStdString();
    ASSERT_EQ(b.committedJobs().size(), 1u);
    const FakePrintBackend::Job job = b.committedJobs()[0];
    EXPECT_EQ(job.request.jobName, QStringLiteral("转账支票12"));
    EXPECT_EQ(job.request.copies, 2);
    ASSERT_EQ(job.items.size(), 1u);
    EXPECT_EQ(job.items[0].x, 236 - 50); // (80 + 20) 0.1 mm at 600 dpi, less the physical offset
    EXPECT_EQ(job.items[0].y, 600 - 60);
    EXPECT_EQ(job.items[0].color, QColor(Qt::black));
}

// The layout draws text, then fails the context with a three-decimal amount, so PrintTemplate
// reports the context's message and leaves the job uncommitted. A throwing layout lets the
// exception out, and its job is not committed either. Both runs therefore appear in jobs() but not
// in committedJobs().
TEST(TemplatePrinter, AFailedOrThrowingLayoutAbortsTheJob) {
    FakePrintBackend b = backend();
    const PrintSettings ps = settings(QStringLiteral("Office"), 0);
    LayoutTable t = LayoutTable::fromLines({QStringLiteral("1,大写金额,打印,810,290,800,0,13,黑体,是")});
    TemplatePrintResult r =
        PrintTemplate(b, ps, SoftwareSettings{}, 1, QStringLiteral("a"), [&](PrintContext& ctx) {
            PrintTextItem(ctx, t, QStringLiteral("收款人"), 1);
            PrintAmountItem(ctx, t, QStringLiteral("12.345"), 1, true);
        });
    EXPECT_FALSE(r.printed);
    EXPECT_EQ(r.error, QStringLiteral("金额无效！"));

    EXPECT_THROW(PrintTemplate(b, ps, SoftwareSettings{}, 1, QStringLiteral("b"),
                               [&](PrintContext& ctx) {
                                   PrintTextItem(ctx, t, QStringLiteral("收款人"), 1);
                                   throw std::runtime_error("layout fault");
                               }),
                 std::runtime_error);

    ASSERT_EQ(b.jobs().size(), 2u);
    EXPECT_FALSE(b.jobs()[0].committed);
    EXPECT_FALSE(b.jobs()[1].committed);
    EXPECT_TRUE(b.committedJobs().empty());

    // A commit that fails on the backend gives printed false with the backend's message, even for
    // an empty layout.
    b.failNextCommit(QStringLiteral("打印机没有响应"));
    r = PrintTemplate(b, ps, SoftwareSettings{}, 1, QStringLiteral("c"), [](PrintContext&) {});
    EXPECT_FALSE(r.printed);
    EXPECT_EQ(r.error, QStringLiteral("打印机没有响应"));
}

// On A4 portrait, 2100 × 2970 tenths, the items that cross an edge are named. 付款行名称 starts at 2000
// with 500 of width. The rightmost figure cell is drawn at x 2100, so its digit ends past the
// edge. 存根日期 at top 2960 has text below 2970. 小写金额（分位） draws seven items yet is named once. 票据号码
// at top 9900 is not named at all.
TEST(TemplatePrinter, ItemsOutsideThePaperAreNamedOnceAndParkedOnesNot) {
    const LayoutTable t = LayoutTable::fromLines({
        QStringLiteral("1,收款人,打印,100,100,500,0,10,黑体,是"),
        QStringLiteral("2,付款行名称,打印,2000,160,500,0,10,黑体,是"), // runs past 210 mm
        QStringLiteral("3,小写金额（分位）,打印,2100,312,0,39,10,黑体,是"),
        QStringLiteral("4,票据号码,打印,350,9900,530,0,10,黑体,是"), // parked off the form
        QStringLiteral("5,存根日期,打印,100,2960,500,0,10,黑体,是"), // past the bottom
    });
    const auto layout = [&t](PrintContext& ctx) {
        PrintTextItem(ctx, t, QStringLiteral("甲公司"), 1);
        PrintTextItem(ctx, t, QStringLiteral("中国工商银行北京分行营业部"), 2);
        PrintAmountItem(ctx, t, QStringLiteral("1,234.56"), 3, false);
        PrintTextItem(ctx, t, QStringLiteral("12345678"), 4);
        PrintTextItem(ctx, t, QStringLiteral("2024-03-05"), 5);
    };
    ModelPrinter portrait;
    portrait.paper = *hj::platform::print::standardPaper(hj::platform::print::kPaperA4);
    EXPECT_EQ(ItemsOutsidePaper(portrait, PrintSettings{}, SoftwareSettings{}, layout),
              (QStringList{"付款行名称", "小写金额（分位）", "存根日期"}));
    // Crosswise the width fits, the bottom does not.
    ModelPrinter landscape = portrait;
    // Landscape makes the paper 2970 × 2100. 2000 + 500 and the cells at 2100 now fit across,
    // while top 2960 lies far below 2100.
    landscape.orientation = hj::platform::print::kLandscape;
    EXPECT_EQ(ItemsOutsidePaper(landscape, PrintSettings{}, SoftwareSettings{}, layout),
              QStringList{"存根日期"});
    // The whole offsets move the items with them.
    PrintSettings left;
    // offsetX −1000 puts 收款人 at −900, past the left edge. It brings 付款行名称 to 1000 and the cells to
    // 1100, inside the paper. 存根日期 is still too low.
    left.offsetX = -1000;
    EXPECT_EQ(ItemsOutsidePaper(portrait, left, SoftwareSettings{}, layout),
              (QStringList{"收款人", "存根日期"}));
}
