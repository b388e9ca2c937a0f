/*
 * Paints each tab by hand, filled and outlined on the top and both sides with the bottom left
 * open, and sizes each tab from its caption's font metrics; the tab widget only swaps this bar in
 * for Qt's own.
 */
#include "platform/ui/SkyTabs.h"

#include "platform/ui/Colors.h"

#include <QPainter>

namespace hj::platform::ui {

void SkyTabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor active = colorFromBgr(kActiveTabBgr);
    const QFontMetrics fm = fontMetrics();
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        painter.fillRect(r, i == currentIndex() ? active : palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.drawLine(r.topRight(), r.bottomRight());
        // Centred: left + (width − text width) / 2, top + (height − text height) / 2 + 2.
        const QString text = tabText(i);
        // A tab 100 wide with a caption 40 wide puts the text at left + 30; drawText wants a
        // baseline, so the ascent is added to the centred top.
        const int x = r.left() + (r.width() - fm.horizontalAdvance(text)) / 2;
        const int y = r.top() + (r.height() - fm.height()) / 2 + 2;
        painter.setPen(Qt::black);
        painter.drawText(x, y + fm.ascent(), text);
    }
}

QSize SkyTabBar::tabSizeHint(int index) const {
    const QFontMetrics fm = fontMetrics();
    // Adds 32 pixels of width and 10 of height around the caption, room the paint event centres
    // the text in.
    return QSize(fm.horizontalAdvance(tabText(index)) + 32, fm.height() + 10);
}

SkyTabWidget::SkyTabWidget(QWidget* parent) : QTabWidget(parent) {
    setTabBar(new SkyTabBar(this));
}

} // namespace hj::platform::ui
