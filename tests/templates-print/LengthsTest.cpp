/*
 * Checks the conversions between template lengths in tenths of a millimetre and device pixels.
 * Also checks how item positions combine the settings' whole offsets with the device's physical
 * offsets.
 */
#include "templates/PrintContext.h"

#include "platform/print/RecordingCanvas.h"

#include <gtest/gtest.h>

using namespace hj::templates;
using hj::platform::print::DeviceInfo;
using hj::platform::print::RecordingCanvas;

TEST(Lengths, TenthsOfMillimetreToPixels) {
    const struct {
        int dpi;
        qint64 v;
        int px;
    } cases[] = {
        {600, 100, 236},   // 236.22
        {96, 100, 38},     // 37.80
        {96, 127, 48},     // exact
        {96, 381, 144},    // exact
        {600, -100, -236}, // negative offsets round like positive ones
        {96, -127, -48},   {254, 1234, 1234},
        {127, 1, 0},                                            // 0.5 → 0 (even)
        {127, 3, 2},                                            // 1.5 → 2 (even)
        {127, -3, -2},     {127, 5, 2},                         // 2.5 → 2
        {600, 0, 0},       {1200, 4'000'000'000LL, 2147483647}, // far off the form: clamped, no overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MmToPixel(c.dpi, c.v), c.px) << c.dpi << " dpi, " << c.v;
    }
}

// A round trip may drift by one pixel's worth of tenths (254 / dpi in integer division) plus one
// for rounding. That allows up to 3 at 96 dpi and 1 at 600 dpi.
TEST(Lengths, PixelsBackToTenthsOfMillimetre) {
    for (int dpi : {96, 254, 300, 600, 1200}) {
        for (int v : {0, 1, 7, 100, 127, 945, 2100, -55}) {
            const int back = PixelToMm(dpi, MmToPixel(dpi, v));
            EXPECT_LE(std::abs(back - v), 254 / dpi + 1) << dpi << " " << v;
        }
    }
    EXPECT_EQ(PixelToMm(96, 38), 101); // 100.54 → 101
    EXPECT_EQ(PixelToMm(254, 1234), 1234);
}

// On paper, x = pixels(150 + offsetX) − physical left. 150 − 50 = 100 tenths is 236 pixels at 600
// dpi, and less 25 gives 211. For y, 70 + 30 = 100 tenths gives 236 − 40. The 96 dpi preview
// subtracts nothing: 100 gives 38, and 97 + 30 = 127 gives 48.
TEST(Lengths, ItemPositionAddsWholeOffsetsAndOnPaperTakesPhysicalOffsets) {
    RecordingCanvas canvas(600, 600);
    PrintSettings ps;
    ps.offsetX = -50;
    ps.offsetY = 30;
    const PrintContext paper = PrintContext::forPaper(canvas, DeviceInfo{600, 600, 25, 40}, ps, {});
    EXPECT_EQ(ItemPixelX(paper, 150), 236 - 25); // (150 - 50) at 600 dpi, less 25
    EXPECT_EQ(ItemPixelY(paper, 70), 236 - 40);
    EXPECT_EQ(paper.color, QColor(Qt::black));

    RecordingCanvas screen(96, 96);
    const PrintContext preview = PrintContext::forPreview(screen, ps, {});
    EXPECT_EQ(ItemPixelX(preview, 150), 38); // no physical offsets on screen
    EXPECT_EQ(ItemPixelY(preview, 97), 48);
    EXPECT_EQ(preview.color, QColor(Qt::blue));
}
