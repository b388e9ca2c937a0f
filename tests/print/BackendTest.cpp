/*
 * Tests the print layer. Copy counts are clamped, and papers are keyed by Windows paper number,
 * with 256 kept for the template's own paper. A PdfPrintBackend job writes its PDF only on one
 * successful commit. runPrintJob writes nothing and leaves an earlier file as it was when the
 * drawing fails or throws. Page sizes are read back with the pdfinfo tool.
 */
#include "platform/print/PdfPrintBackend.h"
#include "support/PdfCheck.h"
#include "support/ScratchDir.h"

#include <QFile>
#include <QPageSize>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace hj::platform::print;

namespace {

// A job for the PDF backend's printer with the given paper and orientation; everything else keeps
// its default.
JobRequest request(const PaperEntry& paper, int orientation = kPortrait) {
    JobRequest r;
    r.printer = PdfPrintBackend::printerName();
    r.paper = paper;
    r.orientation = orientation;
    r.jobName = QStringLiteral("test");
    return r;
}

// "Page size: 595.276 x 841.89 pts" → the size in 0.1 mm.
QSize pdfPageSize(const QString& path) {
    QString info;
    // If pdfinfo fails or prints no size line, an empty size comes back and sameSize fails.
    if (hj::test::runProgram(QStringLiteral("pdfinfo"), {path}, &info) != 0) {
        return {};
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)")).match(info);
    if (!m.hasMatch()) {
        return {};
    }
    // An inch is 72 points and 254 tenths of a millimetre: 595.276 × 254 / 72 = 2100.0 and 841.89
    // × 254 / 72 = 2970.0, which is A4 in 0.1 mm.
    return QSize(qRound(m.captured(1).toDouble() * 254 / 72), qRound(m.captured(2).toDouble() * 254 / 72));
}

// pdfinfo prints points with a few decimals: sizes agree to within 0.2 mm.
::testing::AssertionResult sameSize(const QSize& got, const QSize& want) {
    // Two units are 0.2 mm.
    if (std::abs(got.width() - want.width()) <= 2 && std::abs(got.height() - want.height()) <= 2) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << got.width() << "x" << got.height() << " is not " << want.width() << "x" << want.height();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a later startsWith check fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PrintBackend, CopiesAndStandardPapers) {
    for (const auto& [asked, clamped] :
         {std::pair{0, 1}, {-3, 1}, {1, 1}, {999, 999}, {1000, 999}, {65536, 999}}) {
        EXPECT_EQ(clampCopies(asked), clamped) << asked;
    }
    // A4 is paper number 9, sized in 0.1 mm.
    EXPECT_EQ(standardPaper(kPaperA4), (PaperEntry{9, QStringLiteral("A4"), QSize(2100, 2970)}));
    EXPECT_EQ(standardPaper(kPaperA3)->size, QSize(2970, 4200));
    EXPECT_FALSE(standardPaper(0).has_value());
    EXPECT_FALSE(standardPaper(256).has_value());
    // text() joins the number and the name with a hyphen.
    EXPECT_EQ(standardPaper(kPaperA4)->text(), QStringLiteral("9-A4"));
}

TEST(PrintBackend, PapersOfOneWindowsNumberAppearOnce) {
    const QList<PaperEntry> papers = numberedPapers({
        QPageSize(QPageSize::A4),
        QPageSize(QPageSize::Letter),
        QPageSize(QPageSize::AnsiA), // Letter under its ANSI name
        QPageSize(QSizeF(241, 93), QPageSize::Millimeter, QStringLiteral("支票")),
        QPageSize(QSizeF(210, 297), QPageSize::Millimeter, QStringLiteral("A4 无边距"),
                  QPageSize::ExactMatch),
        QPageSize(QSizeF(100, 50), QPageSize::Millimeter, QStringLiteral("标签")),
    });
    QList<int> numbers;
    for (const PaperEntry& p : papers) {
        EXPECT_FALSE(numbers.contains(p.number)) << p.text().toStdString();
        EXPECT_NE(p.number, kPaperUser) << "256 is the template's own paper";
        numbers.append(p.number);
    }
    EXPECT_EQ(papers.value(0).number, kPaperA4);
    EXPECT_EQ(papers.value(1).number, 1);
    // Six page sizes give four entries.
    EXPECT_EQ(papers.size(), 4);
    // A user paper is number 256, named with its size in millimetres to one decimal: 2410 × 930
    // becomes 241.0x93.0mm.
    EXPECT_EQ(userPaper(QSize(2410, 930)),
              (PaperEntry{256, QStringLiteral("模版纸张 241.0x93.0mm"), {2410, 930}}));
}

TEST(PdfPrintBackend, WritesThePageOnCommitOnly) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("bill.pdf"));
    // The second argument sets the canvas resolution to 300 dpi.
    PdfPrintBackend backend(path, 300);
    QString error;
    std::unique_ptr<PrintJob> job = backend.beginJob(request(*standardPaper(kPaperA4)), &error);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->canvas().dpiX(), 300);
    job->canvas().textOut(300, 300, QStringLiteral("测试"));
    // Drawing alone writes nothing.
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_TRUE(job->commit(&error)) << error.toStdString();
    EXPECT_TRUE(readAll(path).startsWith("%PDF"));
    EXPECT_TRUE(sameSize(pdfPageSize(path), QSize(2100, 2970)));
    // A committed job cannot commit again.
    EXPECT_FALSE(job->commit(&error)); // once only

    // A printer name other than the backend's is refused, and the error names it.
    EXPECT_FALSE(backend.beginJob(
        [] {
            JobRequest r;
            r.printer = QStringLiteral("nope");
            return r;
        }(),
        &error));
    EXPECT_TRUE(error.contains(QStringLiteral("nope")));
}

TEST(PdfPrintBackend, CustomPaperAndLandscape) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("cheque.pdf"));
    PdfPrintBackend backend(path);
    QString error;
    // A page drawing that draws nothing and succeeds.
    const DrawPage nothing = [](Canvas&, const DeviceInfo&, QString*) { return true; };
    ASSERT_TRUE(runPrintJob(backend, request(PaperEntry{256, QStringLiteral("支票"), QSize(2410, 930)}),
                            nothing, &error));
    EXPECT_TRUE(sameSize(pdfPageSize(path), QSize(2410, 930)));
    ASSERT_TRUE(runPrintJob(backend, request(*standardPaper(kPaperA4), kLandscape), nothing, &error));
    // Landscape swaps the sheet's sides.
    EXPECT_TRUE(sameSize(pdfPageSize(path), QSize(2970, 2100)));
}

TEST(PdfPrintBackend, FailedOrThrowingDrawingLeavesNothing) {
    hj::test::ScratchDir dir;
    const QString path = QString::fromStdString(dir.file("bill.pdf"));
    PdfPrintBackend backend(path);
    QString error;
    const JobRequest r = request(*standardPaper(kPaperA4));
    EXPECT_FALSE(runPrintJob(
        backend, r,
        [](Canvas& c, const DeviceInfo&, QString* e) {
            // Half a page is drawn before the failure; it must not reach the file.
            c.textOut(10, 10, QStringLiteral("半张"));
            *e = QStringLiteral("金额无效！");
            return false;
        },
        &error));
    // The drawing's own error text is passed out.
    EXPECT_EQ(error, QStringLiteral("金额无效！"));
    EXPECT_FALSE(QFile::exists(path));

    // The exception passes through runPrintJob.
    EXPECT_THROW(runPrintJob(
                     backend, r,
                     [](Canvas& c, const DeviceInfo&, QString*) -> bool {
                         c.textOut(10, 10, QStringLiteral("半张"));
                         throw std::logic_error("layout fault");
                     },
                     &error),
                 std::logic_error);
    EXPECT_FALSE(QFile::exists(path));

    // An earlier bill stays as it was.
    ASSERT_TRUE(runPrintJob(
        backend, r, [](Canvas&, const DeviceInfo&, QString*) { return true; }, &error));
    // The bytes of a good bill, kept to compare after a job that throws.
    const QByteArray before = readAll(path);
    EXPECT_THROW(runPrintJob(
                     backend, r,
                     [](Canvas&, const DeviceInfo&, QString*) -> bool { throw std::runtime_error("x"); },
                     &error),
                 std::runtime_error);
    // The earlier file is unchanged, byte for byte.
    EXPECT_EQ(readAll(path), before);
}
