#include "templates/ui/PreviewWindow.h"
#include "WindowTestSupport.h"
#include "templates/TemplatePrinter.h"
#include "templates/ui/TemplateListBox.h"

#include <QCheckBox>

#include <QPushButton>
#include <QSpinBox>

using namespace hj::templates;
using hj::templates::ui::PreviewRequest;
using hj::templates::ui::PreviewWindow;

namespace {

const QRect kWork(0, 0, 1280, 800);

// A cheque with only its payee: 收款人 sits at 790, 210 in the default cheque table.
PreviewRequest sampleRequest() {
    PreviewRequest r;
    r.billInput = [](ModelKind kind) -> layouts::BillInput {
        if (kind != ModelKind::Cheque) {
            return layouts::emptyInput(kind);
        }
        layouts::ChequeInput in;
        in.payee = QStringLiteral("收款人全称");
        in.printStub = false;
        return in;
    };
    return r;
}

// The leftmost column holding a blue pixel (the bill's text) in the rows, -1 for none.
int firstBlueColumn(const QImage& image, int top, int bottom) {
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y <= bottom && y < image.height(); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 120 && c.green() < 120) {
                return x;
            }
        }
    }
    return -1;
}

} // namespace

TEST(PreviewWindow, SizedAgainstTheWorkArea) {
    hj::test::WindowFixture f;
    {
        // From a page (settings window hidden): a small picture, centred, fixed.
        PreviewWindow preview(*f.window, f.backend, sampleRequest());
        preview.PreviewFormShow(kWork);
        ASSERT_TRUE(preview.hasPicture());
        EXPECT_EQ(preview.geometry(), QRect(240, 200, 800, 400));
        EXPECT_EQ(preview.minimumSize(), preview.maximumSize());
        EXPECT_FALSE(preview.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(preview.isMeasuring());
        EXPECT_EQ(preview.pageBox()->size(), QSize(800, 400));
        EXPECT_EQ(preview.printButton()->text(), QStringLiteral("打印(&P)"));
        EXPECT_EQ(preview.printButton()->toolTip(), QStringLiteral("当前打印机：HJ_PDF"));
        EXPECT_EQ(preview.printButton()->x(), preview.width() - preview.printButton()->width() - 30);
    }
    {
        // From the settings window: top left, resizable, on top, measuring.
        f.showWindow();
        PreviewWindow preview(*f.window, f.backend, sampleRequest());
        preview.PreviewFormShow(kWork);
        EXPECT_EQ(preview.geometry(), QRect(0, 0, 800, 400));
        EXPECT_NE(preview.minimumSize(), preview.maximumSize());
        EXPECT_TRUE(preview.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_TRUE(preview.isMeasuring());
    }
    {
        // No picture: the work area, maximised so that the frame stays on the screen.
        f.window->ChbBackPic->click();
        PreviewWindow preview(*f.window, f.backend, sampleRequest());
        preview.PreviewFormShow(kWork, QMargins(4, 24, 4, 4));
        EXPECT_FALSE(preview.hasPicture());
        EXPECT_EQ(preview.geometry(), QRect(4, 24, 1272, 772));
        EXPECT_TRUE(preview.windowState().testFlag(Qt::WindowMaximized));
        EXPECT_FALSE(preview.isMeasuring());
    }
}

TEST(PreviewWindow, ClicksMeasureIntoTheCurrentRow) {
    hj::test::WindowFixture f;
    f.showWindow();
    QTableWidget* grid = f.window->SGset;
    grid->setCurrentCell(4, int(LayoutColumn::Left));
    PreviewWindow preview(*f.window, f.backend, sampleRequest());
    preview.PreviewFormShow(kWork);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    ASSERT_EQ(preview.pageBox()->logicalDpiX(), 96);
    const QString leftBefore = grid->item(4, int(LayoutColumn::Left))->text();

    // A right release without a left click before it writes nothing.
    QTest::mouseRelease(preview.pageBox(), Qt::RightButton, {}, QPoint(76, 38));
    EXPECT_EQ(grid->item(4, int(LayoutColumn::Left))->text(), leftBefore);
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("打印预览"));

    QTest::mousePress(preview.pageBox(), Qt::LeftButton, {}, QPoint(38, 38));
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("(单位:0.1毫米)当前位置 距左端:101   距上端:101"));
    QTest::mouseRelease(preview.pageBox(), Qt::RightButton, {}, QPoint(76, 60));
    EXPECT_EQ(preview.windowTitle(),
              QStringLiteral("(单位:0.1毫米)当前位置 距左端:101   距上端:101  宽度:100"));
    EXPECT_EQ(f.window->layout().left(5), 101);
    EXPECT_EQ(f.window->layout().top(5), 101);
    EXPECT_EQ(f.window->layout().width(5), 100);
    EXPECT_EQ(grid->item(4, int(LayoutColumn::Top))->text(), QStringLiteral("101"));
    // The open editor of the current cell shows the new value.
    hj::test::flushDeletes();
    auto* spin = grid->findChild<QSpinBox*>(QStringLiteral("SeSet"));
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->value(), 101);
}

TEST(PreviewWindow, NeverTouchesTheOffsetsOfTheSettingsWindow) {
    hj::test::WindowFixture f;
    hj::test::Messages messages;
    f.showWindow();
    auto* preview = PreviewWindow::ShowPrintPreview(*f.window, f.backend, sampleRequest());
    ASSERT_NE(preview, nullptr); // modeless from the settings window
    ASSERT_TRUE(preview->hasPicture());
    QPointer<PreviewWindow> alive(preview);
    EXPECT_EQ(f.window->SeX->value(), 25);
    EXPECT_EQ(f.window->printSettings().offsetY, -15);
    // The bill is drawn over the picture without the offsets: 收款人 at 790 → 299 pixels.
    const QImage page = preview->pageBox()->grab().toImage();
    EXPECT_NEAR(firstBlueColumn(page, 75, 95), 300, 2);

    // Saving while the preview is open keeps the offsets.
    f.window->BtnSaveModelClick();
    EXPECT_EQ(f.ini(QStringLiteral("票据模版/支票甲.ini"), QStringLiteral("打印设置"),
                    QStringLiteral("左右整体偏移")),
              QStringLiteral("25"));
    // Another template, loaded while it is open, keeps its own and shows in the preview.
    f.window->Lbmodel->setCurrentRow(1);
    EXPECT_EQ(f.window->templateName(), QStringLiteral("支票乙"));
    EXPECT_EQ(f.window->SeX->value(), 7);
    EXPECT_FALSE(preview->hasPicture());
    f.window->Lbmodel->setCurrentRow(0);
    EXPECT_TRUE(preview->hasPicture());

    preview->close();
    hj::test::flushDeletes();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(f.window->SeX->value(), 25);
    EXPECT_EQ(f.window->SeY->value(), -15);
    EXPECT_EQ(f.window->printSettings().offsetX, 25);
}

TEST(PreviewWindow, CorruptPictureShowsTheRulerOnWhite) {
    hj::test::WindowFixture f;
    f.dir.writeBytes(QStringLiteral("票据模版/支票甲.jpg"), QByteArray("\xFF\xD8\xFF\xE0 not really a jpeg"));
    f.showWindow();
    PreviewWindow preview(*f.window, f.backend, sampleRequest());
    preview.PreviewFormShow(kWork);
    EXPECT_FALSE(preview.hasPicture());
    EXPECT_FALSE(preview.isMeasuring());
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    const QImage page = preview.pageBox()->grab().toImage();
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(page.pixelColor(page.width() - 3, page.height() - 3).rgb() | 0xFF000000,
              QColor(Qt::white).rgb());
    // Dotted centimetre lines: dark pixels on the column of the first mark.
    int onMark = 0;
    for (int y = 40; y < 200; ++y) {
        onMark += qGray(page.pixel(38, y)) < 128;
    }
    EXPECT_GT(onMark, 20);
    // With no picture the offsets apply: 收款人 at 790 + 25 → 308 pixels.
    EXPECT_NEAR(firstBlueColumn(page, 70, 95), 309, 2);
    // A click measures nothing.
    QTest::mousePress(preview.pageBox(), Qt::LeftButton, {}, QPoint(38, 38));
    EXPECT_EQ(preview.windowTitle(), QStringLiteral("打印预览"));
}

TEST(PreviewWindow, PrintsTheLoadedTemplateThenRunsThePageSteps) {
    hj::test::WindowFixture f;
    hj::test::Messages messages;
    f.showWindow();
    QStringList steps;
    PreviewRequest r = sampleRequest();
    bool pageOk = false;
    r.checkPage = [&] {
        steps.append(QStringLiteral("check"));
        return pageOk;
    };
    r.billNumberText = [] { return QStringLiteral("12345678"); };
    r.afterPrint = [&](const QString& name) { steps.append(QStringLiteral("after ") + name); };
    r.returnFocus = [&] { steps.append(QStringLiteral("focus")); };

    // The page's check fails: nothing printed, no steps.
    auto* preview = PreviewWindow::ShowPrintPreview(*f.window, f.backend, r);
    preview->PrintFromPreview();
    EXPECT_EQ(steps, QStringList{"check"});
    EXPECT_TRUE(f.backend.jobs().empty());
    EXPECT_TRUE(preview->isVisible());

    // Printed: the loaded template names the job and the log, offsets included.
    steps.clear();
    pageOk = true;
    preview->PrintFromPreview();
    EXPECT_EQ(steps, (QStringList{"check", "after 支票甲", "focus"}));
    const auto jobs = f.backend.committedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    const auto& job = jobs.front();
    EXPECT_EQ(job.request.jobName, QStringLiteral("支票甲12345678"));
    const auto payee = std::find_if(job.items.begin(), job.items.end(), [](const auto& item) {
        return item.text == QStringLiteral("收款人全称");
    });
    ASSERT_NE(payee, job.items.end());
    EXPECT_EQ(payee->x, 815); // 254 dpi: 0.1 mm a pixel, the offsets kept
    EXPECT_EQ(payee->y, 195);
    EXPECT_EQ(payee->color, QColor(Qt::black));
    EXPECT_TRUE(messages.seen.empty());
    hj::test::flushDeletes();

    // A failed print shows why and skips the after-print steps.
    steps.clear();
    f.backend.failNextCommit(QStringLiteral("打印机拒绝了任务"));
    preview = PreviewWindow::ShowPrintPreview(*f.window, f.backend, r);
    preview->PrintFromPreview();
    EXPECT_EQ(steps, (QStringList{"check", "focus"}));
    EXPECT_EQ(messages.texts(), QStringList{"打印机拒绝了任务"});
    hj::test::flushDeletes();
}

TEST(PreviewWindow, NoPrinterStopsBeforeThePageChecks) {
    hj::test::ProgramDir dir;
    hj::test::FakePrintBackend none;
    hj::templates::ui::PrintPositionWindow settings(dir.path(), none);
    settings.FormCreate();
    hj::test::Messages messages;
    bool checked = false;
    PreviewRequest r = sampleRequest();
    r.checkPage = [&] { return checked = true; };
    PreviewWindow preview(settings, none, r);
    preview.PreviewFormShow(kWork);
    preview.PrintFromPreview();
    EXPECT_FALSE(checked);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, noPrinterDriverMessage());
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Warning);
}
