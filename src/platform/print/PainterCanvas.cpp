/*
 * Replays one recorded item onto a QPainter; save and restore keep its pen, font and clip from
 * leaking into the next item.
 */
#include "platform/print/PainterCanvas.h"

#include <QPainter>

namespace hj::platform::print {

void PainterCanvas::paintItem(QPainter& painter, const DrawnItem& item) {
    painter.save();
    if (item.kind == DrawnItem::Kind::Line) {
        QPen pen(item.color);
        pen.setWidth(std::max(1, item.penWidth));
        painter.setPen(pen);
        painter.drawLine(item.x, item.y, item.x2, item.y2);
        painter.restore();
        return;
    }
    painter.setFont(billFont(item.family, item.pixelSize));
    painter.setPen(item.color);
    if (!item.clip.isNull()) {
        painter.setClipRect(item.clip, Qt::IntersectClip);
    }
    // drawText places the baseline, so the cell's top y plus the recorded ascent.
    painter.drawText(QPointF(item.x, item.y + item.ascent), item.text);
    painter.restore();
}

} // namespace hj::platform::print
