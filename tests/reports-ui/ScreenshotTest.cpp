/*
 * Checks that capture covers only the program's own windows: the picture spans the box around the
 * shown windows, frames the active window in red and draws a pointer at the cursor. A request
 * built from options with the foreground-only flag narrows it to the active window. TakeScreenshot
 * holds a current screenshot that SaveScreenshot writes as an 8-bit indexed PNG and FreeScreenshot
 * drops.
 */
#include "reports/ui/Screenshot.h"
#include "reports/DialogModel.h"
#include "support/ScratchDir.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace hj::reports::ui;

namespace {

// Frameless, so the geometry is exactly the painted area, and auto-filled, so the whole window is
// one solid colour the test can look for.
struct Painted : QWidget {
    explicit Painted(QColor colour, QRect place) {
        setWindowFlag(Qt::FramelessWindowHint);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setAutoFillBackground(true);
        setGeometry(place);
        show();
    }
};

} // namespace

TEST(Screenshot, TakesOnlyTheProgramsOwnWindowsWithFrameAndPointer) {
    Painted left(QColor(0, 160, 0), QRect(100, 100, 200, 150));
    Painted right(QColor(0, 0, 200), QRect(400, 180, 160, 120));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&left));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&right));

    ScreenshotRequest request;
    request.activeWindow = &right;
    request.cursor = QPoint(150, 150);
    const QImage picture = captureOwnWindows(request);
    // The windows span screen x 100 to 560 and y 100 to 300, giving 460 by 200 with its origin at
    // screen (100,100); picture point (350,10) is screen (450,110), between the windows.
    ASSERT_EQ(picture.size(), QSize(460, 200)) << "the program's windows, not the whole screen";
    const QRgb background = picture.pixel(350, 10);
    EXPECT_NE(background, qRgb(0, 160, 0));
    EXPECT_EQ(picture.pixel(350, 10), picture.pixel(5, 190)) << "space between windows is plain";
    EXPECT_EQ(picture.pixel(100, 120), qRgb(0, 160, 0));
    EXPECT_EQ(picture.pixel(400, 150), qRgb(0, 0, 200));
    // the active window's double red frame
    EXPECT_EQ(picture.pixel(300, 80), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(301, 81), qRgb(255, 0, 0));
    // Picture (300,80) is the right window's corner at screen (400,180); the frame lies inside the
    // window and is two pixels wide, so the third pixel in shows the window's own blue.
    EXPECT_EQ(picture.pixel(302, 82), qRgb(0, 0, 200));
    EXPECT_EQ(picture.pixel(459, 199), qRgb(255, 0, 0));
    // the pointer, its tip at the cursor
    EXPECT_EQ(picture.pixel(50, 50), qRgb(0, 0, 0));
    EXPECT_EQ(picture.pixel(52, 60), qRgb(255, 255, 255));

    hj::capture::TrapModuleOptions options;
    options.setSendOptions(options.SendOptions() | hj::reports::sendflag::ForegroundWindowOnly);
    EXPECT_EQ(captureOwnWindows(ScreenshotRequest::fromOptions(options, &right)).size(), QSize(160, 120))
        << "the options' foreground-only setting";

    // Saved as an 8-bit PNG it reads back the same, pixel for pixel.
    TakeScreenshot(ScreenshotRequest{&right, false, QPoint(150, 150)});
    ASSERT_TRUE(hasScreenshot());
    hj::test::ScratchDir dir;
    const std::string file = dir.file("Screenshot.png");
    std::string error;
    ASSERT_TRUE(SaveScreenshot(file, &error)) << error;
    QImage back(QString::fromStdString(file));
    ASSERT_EQ(back.format(), QImage::Format_Indexed8);
    const QImage want = currentScreenshot();
    ASSERT_EQ(back.size(), want.size());
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            // The read-back pixel always has full alpha, so the expected pixel gets it too before
            // comparing.
            ASSERT_EQ(back.pixel(x, y), want.pixel(x, y) | 0xFF000000u) << x << "," << y;
        }
    }
    FreeScreenshot();
    EXPECT_FALSE(hasScreenshot());
    // With no screenshot held, saving reports success yet creates no file.
    EXPECT_TRUE(SaveScreenshot(dir.file("none.png"))) << "nothing taken: nothing written";
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
}

TEST(Screenshot, NoWindowsGiveOnePixel) {
    EXPECT_EQ(captureOwnWindows({}).size(), QSize(1, 1));
}
