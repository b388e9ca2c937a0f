/*
 * Paints the dialogs' pictures with QPainter onto transparent pixmaps, anew on every call; nothing
 * is cached. A caller such as drawPlainRow therefore gets a freshly painted pixmap for each row it
 * draws.
 */
#include "reports/ui/DialogPictures.h"

#include "reports/ListViewItems.h"

#include <QPainter>
#include <QPainterPath>

namespace hj::reports::ui {

namespace {
// The fill is needed because a new QPixmap's contents are undefined.
QPixmap blank(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    return pixmap;
}
} // namespace

// An antialiased filled circle with a white cross made of two round-capped diagonals.
QPixmap errorPicture() {
    QPixmap pixmap = blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient fill(QPointF(12, 10), 20);
    fill.setColorAt(0, QColor(255, 110, 100));
    fill.setColorAt(1, QColor(190, 20, 20));
    p.setPen(QPen(QColor(120, 0, 0), 1.2));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
    p.setPen(QPen(Qt::white, 3.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    p.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
    return pixmap;
}

QPixmap sendPicture() {
    QPixmap pixmap = blank(32);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A rectangle for the letter; the two lines from its top corners to (16, 18) form the flap.
    const QRectF letter(2.5, 7.5, 27, 18);
    p.setPen(QPen(QColor(60, 80, 120), 1.2));
    p.setBrush(QColor(250, 248, 235));
    p.drawRect(letter);
    p.drawLine(letter.topLeft(), QPointF(16, 18));
    p.drawLine(letter.topRight(), QPointF(16, 18));
    // the arrow of a message going out
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 140, 60));
    // A seven-point arrow at the bottom right that runs to the pixmap's right and bottom edges.
    QPainterPath arrow;
    arrow.moveTo(20, 24);
    arrow.lineTo(26, 24);
    arrow.lineTo(26, 21);
    arrow.lineTo(31, 26.5);
    arrow.lineTo(26, 32);
    arrow.lineTo(26, 29);
    arrow.lineTo(20, 29);
    arrow.closeSubpath();
    p.drawPath(arrow);
    return pixmap;
}

QPixmap listPicture(int image) {
    // Values below kImageLibrary or above kImageUnit give a null pixmap. A value inside that range
    // that matches no case gives a blank transparent one.
    if (image < kImageLibrary || image > kImageUnit) {
        return {};
    }
    QPixmap pixmap = blank(16);
    QPainter p(&pixmap);
    switch (image) {
    case kImageLibrary: // a gear-like block: a library
        p.setPen(QColor(70, 70, 70));
        p.setBrush(QColor(200, 200, 210));
        p.drawRect(2, 3, 11, 10);
        p.setBrush(QColor(90, 110, 160));
        p.drawRect(5, 6, 5, 4);
        break;
    case kImagePackage: // a parcel: a shared object of this program
        p.setPen(QColor(110, 70, 20));
        p.setBrush(QColor(225, 180, 110));
        p.drawRect(2, 4, 11, 9);
        p.drawLine(2, 7, 13, 7);
        p.drawLine(7, 4, 7, 13);
        break;
    case kImageProgram: // a window: the program itself
        p.setPen(QColor(30, 50, 110));
        p.setBrush(Qt::white);
        p.drawRect(1, 2, 13, 11);
        p.fillRect(2, 3, 12, 3, QColor(50, 90, 190));
        break;
    case kImageUnit: // a page of source text
        p.setPen(QColor(80, 80, 80));
        p.setBrush(Qt::white);
        p.drawRect(3, 1, 9, 13);
        p.setPen(QColor(40, 110, 60));
        // Lines at y 4, 6, 8 and 10; those at 4 and 8 reach x 10 and the others x 9, for a ragged
        // edge.
        for (int y = 4; y <= 11; y += 2) {
            p.drawLine(5, y, y % 4 == 0 ? 10 : 9, y);
        }
        break;
    default:
        break;
    }
    return pixmap;
}

QPixmap foldBox(bool expanded) {
    QPixmap pixmap = blank(13);
    QPainter p(&pixmap);
    p.setPen(QColor(120, 120, 120));
    p.setBrush(Qt::white);
    // The frame spans pixels 0 to 12 of the 13-pixel square. The horizontal stroke is always
    // drawn; the vertical one is added only when folded.
    p.drawRect(0, 0, 12, 12);
    p.setPen(Qt::black);
    p.drawLine(3, 6, 9, 6);
    if (!expanded) {
        p.drawLine(6, 3, 6, 9);
    }
    return pixmap;
}

} // namespace hj::reports::ui
