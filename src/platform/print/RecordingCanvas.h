#pragma once

#include "platform/print/Canvas.h"

#include <vector>

class QPainter;

namespace hj::platform::print {

// A canvas that draws nothing and logs every item (text, position in pixels, font, size,
// colour, clip box), measured with the real font metrics so that shrink and wrap
// decisions are the ones paper would get. Print jobs draw on one and replay it onto the
// printer only when the layout finished. At 254 dpi one pixel is 0.1 mm.
class RecordingCanvas : public Canvas {
public:
    explicit RecordingCanvas(int dpiX = 254, int dpiY = 254) : Canvas(dpiX, dpiY) {}

    const std::vector<DrawnItem>& items() const { return m_items; }
    void clear() { m_items.clear(); }

    // The items, one describe() line each.
    QStringList describe() const;

    // Paints every item onto a painter whose device has this canvas's resolution.
    void replay(QPainter& painter) const;

protected:
    void paint(const DrawnItem& item) override { m_items.push_back(item); }

private:
    std::vector<DrawnItem> m_items;
};

} // namespace hj::platform::print
