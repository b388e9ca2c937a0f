/*
 * Reads the recorded items back in drawing order: describe() gives one text line for each item,
 * and replay() passes each item to PainterCanvas::paintItem on the given painter.
 */
#include "platform/print/RecordingCanvas.h"

#include "platform/print/PainterCanvas.h"

namespace hj::platform::print {

QStringList RecordingCanvas::describe() const {
    QStringList lines;
    for (const DrawnItem& item : m_items) {
        lines.append(item.describe());
    }
    return lines;
}

void RecordingCanvas::replay(QPainter& painter) const {
    for (const DrawnItem& item : m_items) {
        PainterCanvas::paintItem(painter, item);
    }
}

} // namespace hj::platform::print
