/*
 * Draws one straight line between two corner points, each pulled in by the arrow margin, plus a
 * filled triangle at each chosen end. Each setter acts only on a real change and repaints. The
 * arrow setters also call updateGeometry, because they change margin() and so minimumSizeHint.
 * Mouse handlers accept an event only when hitTest puts it on the line; Qt passes an ignored event
 * on to the parent widget.
 */
#include "mainwindow/LineControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace hj::mainwindow {

LineControl::LineControl(QWidget* parent) : QWidget(parent) {
    // With a translucent background, only the line and its arrow heads cover what lies under the
    // control.
    setAttribute(Qt::WA_TranslucentBackground);
}

void LineControl::setArrowLength(int length) {
    if (length != m_arrowLength) {
        m_arrowLength = length;
        updateGeometry();
        update();
    }
}

QColor LineControl::lineColor() const {
    // An invalid colour makes the line follow the palette's window-text colour.
    return m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
}

void LineControl::setLineColor(const QColor& color) {
    if (color != m_color) {
        m_color = color;
        update();
    }
}

void LineControl::setLineSlope(Slope slope) {
    if (slope != m_slope) {
        m_slope = slope;
        update();
    }
}

void LineControl::setLineWidth(int width) {
    if (width != m_lineWidth) {
        m_lineWidth = width;
        update();
    }
}

void LineControl::setShowArrows(Arrows arrows) {
    if (arrows != m_arrows) {
        m_arrows = arrows;
        updateGeometry();
        update();
    }
}

void LineControl::setPenStyle(Qt::PenStyle style) {
    if (style != m_penStyle) {
        m_penStyle = style;
        update();
    }
}

int LineControl::margin() const {
    return m_arrows == Arrows::None ? 0 : m_arrowLength;
}

// The end points follow the size, the slope and the arrow margin.
QPoint LineControl::startPoint() const {
    const int m = margin();
    // In a 100×40 control with 10-pixel arrows, Down runs from (10,10) to (90,30) and Up from
    // (10,30) to (90,10).
    return m_slope == Slope::Down ? QPoint(m, m) : QPoint(m, height() - m);
}

QPoint LineControl::endPoint() const {
    const int m = margin();
    return m_slope == Slope::Down ? QPoint(width() - m, height() - m) : QPoint(width() - m, m);
}

QSize LineControl::minimumSizeHint() const {
    return QSize(2 * margin(), 2 * margin());
}

bool LineControl::hitTest(const QPoint& p) const {
    // For a 1-pixel line the tolerance is 4. grow is then 4 minus the margin: with 10-pixel arrows
    // the box shrinks by 6 on each side, which still reaches 4 pixels beyond each end point.
    const int t = qMax(m_lineWidth / 2, 4);
    const int grow = t - margin();
    if (!rect().adjusted(-grow, -grow, grow, grow).contains(p)) {
        return false;
    }
    const QPoint start = startPoint();
    const QPoint end = endPoint();
    // A control exactly twice the margin wide puts both end points in one column; this branch
    // avoids dividing by zero.
    if (start.x() == end.x()) {
        return qAbs(p.x() - start.x()) <= t;
    }
    const double slope = double(end.y() - start.y()) / double(end.x() - start.x());
    // The distance is measured straight up or down at p's x, not at right angles to the line, so
    // steep lines catch a narrower band.
    const int lineY = qRound(start.y() + slope * (p.x() - start.x()));
    return qAbs(p.y() - lineY) <= t;
}

void LineControl::drawArrow(QPainter& painter, const QPointF& tip, const QPointF& from) const {
    const QLineF axis(tip, from);
    // Coincident end points give no direction, so no head is drawn.
    if (axis.length() <= 0) {
        return;
    }
    const QPointF unit = (from - tip) / axis.length();
    const QPointF normal(-unit.y(), unit.x());
    const QPointF base = tip + unit * m_arrowLength;
    // An arrow length of 10 gives a head 10 pixels long and 7 pixels wide at its base.
    const double half = m_arrowLength * 0.35;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(base + normal * half);
    path.lineTo(base - normal * half);
    path.closeSubpath();
    // fillPath ignores the pen, so dashed lines still get solid heads.
    painter.fillPath(path, lineColor());
}

void LineControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(lineColor(), m_lineWidth, m_penStyle));
    painter.drawLine(startPoint(), endPoint());
    painter.setPen(QPen(lineColor(), 1));
    if (m_arrows == Arrows::Start || m_arrows == Arrows::Both) {
        drawArrow(painter, startPoint(), endPoint());
    }
    if (m_arrows == Arrows::End || m_arrows == Arrows::Both) {
        drawArrow(painter, endPoint(), startPoint());
    }
}

void LineControl::mousePressEvent(QMouseEvent* event) {
    // A rejected event goes on to the parent, so a click beside the line reaches whatever lies
    // there.
    event->setAccepted(hitTest(event->position().toPoint()));
}

void LineControl::mouseReleaseEvent(QMouseEvent* event) {
    event->setAccepted(hitTest(event->position().toPoint()));
}

void LineControl::mouseDoubleClickEvent(QMouseEvent* event) {
    event->setAccepted(hitTest(event->position().toPoint()));
}

} // namespace hj::mainwindow
