/*
 * Builds the drawing context for paper or preview, keeps the first drawing failure, and converts
 * between 0.1 mm and pixels. An item position adds the whole offset in 0.1 mm, converts with that
 * axis's dpi, and on paper subtracts the driver's physical offset. Each step widens to 64 bits and
 * clamps to int, so no sum overflows.
 */
#include "templates/PrintContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hj::templates {

namespace print = hj::platform::print;

namespace {

// What paper and preview share: the canvas's resolution and the template's offsets and
// currency.
PrintContext fromSettings(print::Canvas& canvas, const PrintSettings& ps, const SoftwareSettings& software) {
    PrintContext ctx;
    ctx.canvas = &canvas;
    ctx.dpiX = canvas.dpiX();
    ctx.dpiY = canvas.dpiY();
    ctx.offsetX = ps.offsetX;
    ctx.offsetY = ps.offsetY;
    ctx.currencySymbol = ps.currencySymbol;
    ctx.currencyName = ps.currencyName;
    ctx.software = software;
    return ctx;
}

} // namespace

PrintContext PrintContext::forPaper(print::Canvas& canvas, const print::DeviceInfo& device,
                                    const PrintSettings& ps, const SoftwareSettings& software) {
    PrintContext ctx = fromSettings(canvas, ps, software);
    ctx.toPaper = true;
    // A driver's margins are a few millimetres; bounding them keeps position sums in range.
    ctx.physOffsetX = std::clamp(device.physOffsetX, -100000, 100000);
    ctx.physOffsetY = std::clamp(device.physOffsetY, -100000, 100000);
    ctx.color = Qt::black;
    return ctx;
}

PrintContext PrintContext::forPreview(print::Canvas& canvas, const PrintSettings& ps,
                                      const SoftwareSettings& software) {
    PrintContext ctx = fromSettings(canvas, ps, software);
    ctx.toPaper = false;
    ctx.color = Qt::blue;
    return ctx;
}

void PrintContext::fail(const QString& message) {
    // Later messages are dropped, so errorString reports the bill's first problem.
    if (m_error.isEmpty()) {
        m_error = message;
    }
}

int MmToPixel(int dpi, qint64 v) {
    const qint64 product = qint64(dpi) * v;
    const bool negative = product < 0;
    const qint64 magnitude = negative ? -product : product;
    qint64 q = magnitude / 254;
    const qint64 r = magnitude % 254;
    // Rounds half to even on the magnitude and restores the sign afterwards, so -v maps to the
    // negative of v's result. For example, at dpi 1, v 127 (0.5) gives 0 and v 381 (1.5) gives 2;
    // at dpi 300, v 127 gives exactly 150.
    if (r * 2 > 254 || (r * 2 == 254 && (q & 1))) {
        ++q;
    }
    const qint64 result = negative ? -q : q;
    return int(std::clamp<qint64>(result, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int MmToPixelX(const PrintContext& ctx, qint64 v) {
    return MmToPixel(ctx.dpiX, v);
}

int MmToPixelY(const PrintContext& ctx, qint64 v) {
    return MmToPixel(ctx.dpiY, v);
}

int PixelToMm(int dpi, int p) {
    // A zero or negative resolution gives 0 instead of dividing by it.
    if (dpi <= 0) {
        return 0;
    }
    // Default rounding mode: to nearest, halves to even.
    const double hundredths = std::nearbyint(double(p) * 100.0 / dpi * 254.0);
    return int(std::nearbyint(hundredths / 100.0));
}

int PixelToMmX(const PrintContext& ctx, int p) {
    return PixelToMm(ctx.dpiX, p);
}

int PixelToMmY(const PrintContext& ctx, int p) {
    return PixelToMm(ctx.dpiY, p);
}

int ItemPixelX(const PrintContext& ctx, int x) {
    // The sum is formed in 64 bits, so an extreme x plus the offset cannot overflow. For example,
    // at dpi 300, x 254 with offset 0 gives 300 px, or 250 on paper with physOffsetX 50.
    const qint64 px = MmToPixelX(ctx, qint64(x) + ctx.offsetX);
    return int(std::clamp<qint64>(ctx.toPaper ? px - ctx.physOffsetX : px, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

int ItemPixelY(const PrintContext& ctx, int y) {
    const qint64 px = MmToPixelY(ctx, qint64(y) + ctx.offsetY);
    return int(std::clamp<qint64>(ctx.toPaper ? px - ctx.physOffsetY : px, std::numeric_limits<int>::min(),
                                  std::numeric_limits<int>::max()));
}

} // namespace hj::templates
