#pragma once

#include <QColor>
#include <QWidget>

namespace hj::mainwindow {

// A straight line, optionally with solid arrow heads, drawn corner to corner inside
// the control (RzLine). Mouse events reach the control only on the line; elsewhere they
// pass to the control below.
class LineControl : public QWidget {
    Q_OBJECT
public:
    enum class Slope { Down, Up };                // top-left to bottom-right, or bottom-left to top-right
    enum class Arrows { None, Start, End, Both }; // which ends get an arrow head

    explicit LineControl(QWidget* parent = nullptr);

    int arrowLength() const { return m_arrowLength; }
    void setArrowLength(int length);
    QColor lineColor() const;
    void setLineColor(const QColor& color);
    Slope lineSlope() const { return m_slope; }
    void setLineSlope(Slope slope);
    int lineWidth() const { return m_lineWidth; }
    void setLineWidth(int width);
    Arrows showArrows() const { return m_arrows; }
    void setShowArrows(Arrows arrows);
    Qt::PenStyle penStyle() const { return m_penStyle; }
    void setPenStyle(Qt::PenStyle style);

    // The margin kept for arrow heads and the two end points of the line.
    int margin() const;
    QPoint startPoint() const;
    QPoint endPoint() const;

    // True when the point (control coordinates) lies on the line within the tolerance
    // max(line width / 2, 4) pixels.
    bool hitTest(const QPoint& point) const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void drawArrow(class QPainter& painter, const QPointF& tip, const QPointF& from) const;

    int m_arrowLength = 10;
    QColor m_color; // invalid: the window-text colour
    Slope m_slope = Slope::Down;
    int m_lineWidth = 1;
    Arrows m_arrows = Arrows::None;
    Qt::PenStyle m_penStyle = Qt::SolidLine;
};

} // namespace hj::mainwindow
