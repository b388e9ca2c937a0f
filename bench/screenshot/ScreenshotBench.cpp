// Saving the screenshot of an exception: a picture of the program's windows reduced to 256
// colours and written as an 8-bit PNG (what the handling does before the report is sent).
#include "reports/ColorQuantizer.h"
#include "reports/PngWriter.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// A window-like picture: title bar gradient, grid lines, text in several colours.
QImage windowPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    QPainter p(&image);
    QLinearGradient bar(0, 0, width, 0);
    bar.setColorAt(0, QColor(10, 36, 106));
    bar.setColorAt(1, QColor(166, 202, 240));
    p.fillRect(0, 0, width, 24, bar);
    p.setPen(QColor(200, 200, 200));
    for (int y = 60; y < height; y += 22) {
        p.drawLine(0, y, width, y);
    }
    for (int y = 76; y < height; y += 22) {
        for (int x = 8; x < width; x += 160) {
            p.setPen(QColor((x * 7) % 256, (y * 3) % 128, 90));
            p.drawText(x, y, QStringLiteral("工行转账支票 12,345.60"));
        }
    }
    p.end();
    return image;
}

void saveScreenshot(benchmark::State& state) {
    const QImage picture = windowPicture(int(state.range(0)), int(state.range(1)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const hj::reports::IndexedImage indexed = hj::reports::quantizeImage(
            picture.width(), picture.height(), reinterpret_cast<const std::uint32_t*>(picture.constBits()),
            std::size_t(picture.bytesPerLine()) / 4);
        std::string png;
        hj::reports::encodeIndexedPng(indexed, png);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(saveScreenshot)->Args({1280, 800})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
