/*
 * Turns a label's mouse releases into click signals and gives it a pointing-hand cursor so it
 * looks clickable.
 */
#include "platform/ui/ClickLabel.h"

#include <QMouseEvent>

namespace hj::platform::ui {

ClickLabel::ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A press that is released outside the label emits nothing, and neither does any button other
    // than left or right.
    if (rect().contains(event->position().toPoint())) {
        if (event->button() == Qt::LeftButton) {
            emit clicked();
        } else if (event->button() == Qt::RightButton) {
            emit rightClicked();
        }
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace hj::platform::ui
