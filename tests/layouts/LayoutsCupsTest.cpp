// Every kind's default template, filled with its sample, printed through the real CUPS
// queue (cups-pdf) with the QPrinter backend. The drawing is recorded at the printer's
// resolution; each layout row's items are those that vanish when the row is switched
// off. Every drawn text item belongs to a row and its row's items start at the row's
// template position; in the PDF, rasterised at 254 dpi (one pixel = 0.1 mm), the ink of
// each row lies where the recording puts it, to within 0.5 mm.
#include "LayoutTestSupport.h"
#include "platform/print/CupsPrintBackend.h"
#include "support/PdfCheck.h"

#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <gtest/gtest.h>
#include <set>

using namespace hj::templates;
using namespace hj::templates::layouts;
namespace print = hj::platform::print;

namespace {

constexpr int kTolerance = 5; // 0.5 mm at 254 dpi
constexpr int kMargin = 8;    // search this far around where ink belongs

QStringList record(const LayoutTable& table, const BillInput& input, const PrintSettings& ps, int dpi,
                   std::vector<print::DrawnItem>* items = nullptr) {
    print::RecordingCanvas canvas(dpi, dpi);
    PrintContext ctx =
        PrintContext::forPaper(canvas, print::DeviceInfo{dpi, dpi, 0, 0}, ps, SoftwareSettings{});
    drawBill(ctx, table, input);
    EXPECT_FALSE(ctx.failed()) << ctx.errorString().toStdString();
    if (items) {
        *items = canvas.items();
    }
    return canvas.describe();
}

// The drawn items a row accounts for: those of the whole bill that are not drawn when the
// row is switched off. Layouts draw in a fixed order, so they lie between the parts both
// drawings share at the start and at the end. Where two rows drew the same items one
// after the other (rows parked at 9900, 9900), either may own them: both get them.
std::set<std::size_t> rowItems(const QStringList& full, const QStringList& withoutRow) {
    const qsizetype n = full.size();
    const qsizetype m = withoutRow.size();
    auto headMatch = [&](qsizetype limit) {
        qsizetype head = 0;
        while (head < limit && full[head] == withoutRow[head]) {
            ++head;
        }
        return head;
    };
    auto tailMatch = [&](qsizetype limit) {
        qsizetype tail = 0;
        while (tail < limit && full[n - 1 - tail] == withoutRow[m - 1 - tail]) {
            ++tail;
        }
        return tail;
    };
    std::set<std::size_t> mine;
    const qsizetype head1 = headMatch(std::min(n, m));
    const qsizetype tail1 = tailMatch(std::min(n, m) - head1);
    const qsizetype tail2 = tailMatch(std::min(n, m));
    const qsizetype head2 = headMatch(std::min(n, m) - tail2);
    for (qsizetype i = head1; i < n - tail1; ++i) {
        mine.insert(std::size_t(i));
    }
    for (qsizetype i = head2; i < n - tail2; ++i) {
        mine.insert(std::size_t(i));
    }
    return mine;
}

struct RowInk {
    QString names;
    QRectF want; // page pixels at 254 dpi
};

class LayoutsCups : public ::testing::Test {
protected:
    void SetUp() override {
        m_queue = hj::test::cupsQueue();
        if (!m_backend.printers().contains(m_queue)) {
            if (hj::test::cupsRequired()) {
                FAIL() << "CUPS queue " << m_queue.toStdString()
                       << " is not available (scripts/cups.sh start)";
            }
            GTEST_SKIP() << "no CUPS queue " << m_queue.toStdString();
        }
    }

    print::CupsPrintBackend m_backend;
    QString m_queue;
    hj::test::ScratchDir m_scratch;
};

} // namespace

TEST_F(LayoutsCups, EveryKindsDefaultTemplatePrintsItsItemsWhereTheTemplatePutsThem) {
    PrintSettings ps = hj::test::rmbSettings();
    ps.printerName = m_queue;
    ps.paperSize = 1; // A3: every row of the default tables lies on the sheet
    ps.offsetX = 15;
    ps.offsetY = -10;
    const int dpi = m_backend.deviceInfo(m_queue).dpiX;
    const QString stamp = QStringLiteral("%1-%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(QDateTime::currentMSecsSinceEpoch());

    for (int k = 0; k < kModelKindCount; ++k) {
        const ModelKind kind = ModelKind(k);
        const std::string kindName = ModelKinds::name(kind).toStdString();
        SCOPED_TRACE(kindName);
        const LayoutTable table = DefaultLayouts::table(kind);
        const BillInput input = hj::test::sampleInput(kind);

        std::vector<print::DrawnItem> items;
        const QStringList full = record(table, input, ps, dpi, &items);
        ASSERT_FALSE(full.isEmpty());

        // Each printed row: its items, which include one at the row's position.
        std::vector<bool> owned(items.size(), false);
        std::vector<RowInk> inks;
        int drawnRows = 0;
        for (int r = 1; r < table.rowCount(); ++r) {
            if (!table.isPrinted(r)) {
                continue;
            }
            LayoutTable off = table;
            off.setCell(r, LayoutColumn::Print, QStringLiteral("不打印"));
            const std::set<std::size_t> mine = rowItems(full, record(off, input, ps, dpi));
            if (mine.empty()) {
                continue; // nothing to print there for this sample
            }
            ++drawnRows;
            const QString name = table.cell(r, LayoutColumn::Name);
            const int x = MmToPixel(dpi, table.left(r) + ps.offsetX);
            const int y = MmToPixel(dpi, table.top(r) + ps.offsetY);
            const bool anchored = std::any_of(mine.begin(), mine.end(), [&](std::size_t i) {
                return items[i].kind != print::DrawnItem::Kind::Line && items[i].x == x && items[i].y == y;
            });
            EXPECT_TRUE(anchored) << name.toStdString() << ": nothing drawn at " << x << "," << y;
            RowInk ink{name, {}};
            for (std::size_t i : mine) {
                owned[i] = true;
                ink.want |= hj::test::expectedInk(items[i], dpi);
            }
            inks.push_back(ink);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_TRUE(owned[i]) << "drawn by no row: " << items[i].describe().toStdString();
        }
        EXPECT_GE(drawnRows, 5);

        // Rows whose ink lies close together are looked at as one.
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t a = 0; a < inks.size() && !merged; ++a) {
                for (std::size_t b = a + 1; b < inks.size() && !merged; ++b) {
                    const QRectF ga = inks[a].want.adjusted(-kMargin, -kMargin, kMargin, kMargin);
                    const QRectF gb = inks[b].want.adjusted(-kMargin, -kMargin, kMargin, kMargin);
                    if (ga.intersects(gb)) {
                        inks[a].want |= inks[b].want;
                        inks[a].names += QStringLiteral(", ") + inks[b].names;
                        inks.erase(inks.begin() + std::ptrdiff_t(b));
                        merged = true;
                    }
                }
            }
        }

        const QString title = QStringLiteral("hjlayout-%1-%2").arg(k).arg(stamp);
        const TemplatePrintResult r = PrintBill(m_backend, table, ps, SoftwareSettings{}, input, 1, title);
        ASSERT_TRUE(r.printed) << r.error.toStdString();
        const QString pdf = hj::test::waitForPdf(hj::test::cupsPdfDir(), title);
        ASSERT_FALSE(pdf.isEmpty()) << "no PDF for " << title.toStdString();
        const QImage page = hj::test::rasterPdf(pdf, QString::fromStdString(m_scratch.file("page")));
        QFile::remove(pdf);
        ASSERT_FALSE(page.isNull());
        EXPECT_NEAR(page.width(), 2970, 2);
        EXPECT_NEAR(page.height(), 4200, 2);

        int checked = 0;
        for (const RowInk& ink : inks) {
            if (!QRectF(page.rect()).contains(ink.want)) {
                continue; // rows the default table parks off the form (9900, 9900)
            }
            EXPECT_TRUE(hj::test::inkMatches(page, ink.want, kMargin, kTolerance)) << ink.names.toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 3);
    }
}
