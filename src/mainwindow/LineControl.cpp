#include "mainwindow/LineControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace hj::mainwindow {

LineControl::LineControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    updatePoints();
}

void LineControl::setArrowLength(int length) {
    if (length != m_arrowLength) {
        m_arrowLength = length;
        updatePoints();
        updateGeometry();
        update();
    }
}

QColor LineControl::lineColor() const {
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
        updatePoints();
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
        updatePoints();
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

void LineControl::updatePoints() {
    const int m = margin();
    const int w = width();
    const int h = height();
    if (m_slope == Slope::Down) {
        m_start = QPoint(m, m);
        m_end = QPoint(w - m, h - m);
    } else {
        m_start = QPoint(m, h - m);
        m_end = QPoint(w - m, m);
    }
}

QSize LineControl::minimumSizeHint() const {
    return QSize(2 * margin(), 2 * margin());
}

bool LineControl::hitTest(const QPoint& p) const {
    const int t = qMax(m_lineWidth / 2, 4);
    const int grow = t - margin();
    if (!rect().adjusted(-grow, -grow, grow, grow).contains(p)) {
        return false;
    }
    if (m_start.x() == m_end.x()) {
        return qAbs(p.x() - m_start.x()) <= t;
    }
    const double slope = double(m_end.y() - m_start.y()) / double(m_end.x() - m_start.x());
    const int lineY = qRound(m_start.y() + slope * (p.x() - m_start.x()));
    return qAbs(p.y() - lineY) <= t;
}

void LineControl::drawArrow(QPainter& painter, const QPointF& tip, const QPointF& from) const {
    const QLineF axis(tip, from);
    if (axis.length() <= 0) {
        return;
    }
    const QPointF unit = (from - tip) / axis.length();
    const QPointF normal(-unit.y(), unit.x());
    const QPointF base = tip + unit * m_arrowLength;
    const double half = m_arrowLength * 0.35;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(base + normal * half);
    path.lineTo(base - normal * half);
    path.closeSubpath();
    painter.fillPath(path, lineColor());
}

void LineControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(lineColor(), m_lineWidth, m_penStyle));
    painter.drawLine(m_start, m_end);
    painter.setPen(QPen(lineColor(), 1));
    if (m_arrows == Arrows::Start || m_arrows == Arrows::Both) {
        drawArrow(painter, m_start, m_end);
    }
    if (m_arrows == Arrows::End || m_arrows == Arrows::Both) {
        drawArrow(painter, m_end, m_start);
    }
}

void LineControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updatePoints();
}

void LineControl::mousePressEvent(QMouseEvent* event) {
    event->setAccepted(hitTest(event->position().toPoint()));
}

void LineControl::mouseReleaseEvent(QMouseEvent* event) {
    event->setAccepted(hitTest(event->position().toPoint()));
}

void LineControl::mouseDoubleClickEvent(QMouseEvent* event) {
    event->setAccepted(hitTest(event->position().toPoint()));
}

} // namespace hj::mainwindow
