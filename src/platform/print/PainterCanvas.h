#pragma once

#include "platform/print/Canvas.h"

class QPainter;

namespace hj::platform::print {

// A canvas painting with QPainter on any device (QImage for the preview, QPdfWriter,
// QPrinter). The painter's coordinates must be the device's pixels at the given dpi.
class PainterCanvas : public Canvas {
public:
    PainterCanvas(QPainter& painter, int dpiX, int dpiY) : Canvas(dpiX, dpiY), m_painter(painter) {}

    // Paints one item as a canvas of its resolution would.
    static void paintItem(QPainter& painter, const DrawnItem& item);

protected:
    void paint(const DrawnItem& item) override { paintItem(m_painter, item); }

private:
    QPainter& m_painter;
};

} // namespace hj::platform::print
