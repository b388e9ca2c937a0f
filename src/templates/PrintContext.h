#pragma once

#include "platform/print/Canvas.h"
#include "platform/print/PrintBackend.h"
#include "templates/PrintSettings.h"
#include "templates/SoftwareSettings.h"

#include <QColor>
#include <QString>
#include <algorithm>

namespace hj::templates {

// Everything a layout and the drawing routines need to put one bill on a target: the
// canvas, whether it is paper (printer resolution, physical offsets subtracted, black) or
// the preview (screen resolution, blue), the template's whole offsets and currency, and
// the program-wide print settings. Built by whoever starts the drawing, passed to every
// routine; nothing is global.
//
// A routine that meets a value it cannot print (an amount or a date that is no valid
// one) draws nothing for it and records a message with fail(); the print frame then
// aborts the job, so such a bill is never printed half-filled.
struct PrintContext {
    hj::platform::print::Canvas* canvas = nullptr;
    bool toPaper = false;
    int dpiX = 96;
    int dpiY = 96;
    int physOffsetX = 0; // printer pixels, subtracted on paper
    int physOffsetY = 0;
    int offsetX = 0;        // 左右整体偏移, 0.1 mm
    int offsetY = 0;        // 上下整体偏移, 0.1 mm
    QString currencySymbol; // 货币符号
    QString currencyName;   // 货币名称
    SoftwareSettings software;
    QColor color = Qt::black;

    // Paper: the job canvas's resolution, the printer's physical offsets, black.
    static PrintContext forPaper(hj::platform::print::Canvas& canvas,
                                 const hj::platform::print::DeviceInfo& device, const PrintSettings& print,
                                 const SoftwareSettings& software);
    // Preview: the canvas's (screen) resolution, no physical offsets, blue. The preview
    // passes offsets of 0 while it shows the background picture.
    static PrintContext forPreview(hj::platform::print::Canvas& canvas, const PrintSettings& print,
                                   const SoftwareSettings& software);

    // The smallest font size text shrinks to (自动缩小时最小字号, at least 1).
    // Bounded like the layout's font sizes, whatever the settings file holds.
    int minFontSize() const { return std::clamp(software.minFontSize, 1, 500); }

    void fail(const QString& message);
    bool failed() const { return !m_error.isEmpty(); }
    const QString& errorString() const { return m_error; }

private:
    QString m_error;
};

// Lengths in 0.1 mm to pixels: Round(dpi × v / 254), the product in 64 bits, halves to even.
int MmToPixel(int dpi, qint64 v);
int MmToPixelX(const PrintContext& ctx, qint64 v);
int MmToPixelY(const PrintContext& ctx, qint64 v);
// Pixels back to 0.1 mm: Round(Round(p × 100 / dpi × 254) / 100), halves to even.
int PixelToMm(int dpi, int p);
int PixelToMmX(const PrintContext& ctx, int p);
int PixelToMmY(const PrintContext& ctx, int p);

// Pixel position of an item at x, y (0.1 mm from the form's left and top edge): the
// whole offsets added, and on paper the physical offsets subtracted so that 0, 0 is the
// sheet's corner.
int ItemPixelX(const PrintContext& ctx, int x);
int ItemPixelY(const PrintContext& ctx, int y);

} // namespace hj::templates
