/*
 * Paints an empty transfer cheque into an image with QPainter. Every position is given in tenths
 * of a millimetre and turned into pixels at 96 dpi by px and box, so the drawing lines up with
 * template coordinates. The background and security lines come first, then the stub on the left, a
 * dashed perforation, and the main part with its amount grid.
 */
#include "ChequeForm.h"

#include <QFont>
#include <QPainter>
#include <cmath>

namespace {

constexpr double kDpi = 96.0;

// 0.1 mm to pixels at 96 dpi, as the template numbers are given.
int px(double tenths) {
    // Converts tenths of a millimetre to pixels, rounded to nearest: 2500 gives 2500 × 96 / 254 ≈
    // 944.9, so 945.
    return int(std::lround(tenths * kDpi / 254.0));
}

// All four values are converted separately, so a box's right edge can differ by one pixel from
// px(x + w).
QRect box(double x, double y, double w, double h) {
    return QRect(px(x), px(y), px(w), px(h));
}

} // namespace

QImage drawChequeForm() {
    // 250 mm × 80 mm: the stub (70 mm) and the cheque proper.
    QImage image(px(2500), px(800), QImage::Format_RGB32);
    // The image is filled before the painter is opened. At px(2500) × px(800) it is 945 × 302
    // pixels.
    image.fill(QColor(236, 246, 238));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QColor ink(30, 110, 70);
    const QColor faint(200, 226, 208);

    // Security pattern: fine diagonal waves over the cheque proper.
    p.setPen(QPen(faint, 1));
    // Lines start at px(700) - px(800) = 265 - 302 = -37 and step 9 pixels. Each runs from its top
    // x to x + 302 at the bottom, so the first line meets the bottom edge at the main part's left
    // border.
    for (int x = px(700) - px(800); x < image.width(); x += 9) {
        p.drawLine(x, 0, x + px(800), image.height());
    }

    // Only family names are given here. If a family is not installed, Qt's font matching picks
    // another font.
    QFont title(QStringLiteral("Noto Serif CJK SC"));
    title.setPixelSize(22);
    title.setBold(true);
    QFont label(QStringLiteral("Noto Sans CJK SC"));
    label.setPixelSize(11);
    QFont small(label);
    small.setPixelSize(9);

    p.setPen(QPen(ink, 1.2));
    // Labels sit left of where the default cheque layout puts each item (baselines about
    // 30 below an item's top), as on the printed forms the layout was made for.
    auto text = [&](double x, double y, const QString& s, const QFont& f) {
        p.setFont(f);
        p.drawText(QPoint(px(x), px(y)), s);
    };

    // The stub.
    p.drawRect(box(20, 20, 650, 760));
    p.setFont(label);
    // Centred headings are drawn into rectangles; the other labels use baseline points through the
    // text helper.
    p.drawText(box(20, 40, 650, 90), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("中国工商银行"));
    p.drawText(box(20, 110, 650, 90), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("转账支票存根"));
    text(40, 255, QStringLiteral("支票号码"), label);
    p.drawLine(px(220), px(265), px(650), px(265));
    text(40, 310, QStringLiteral("附加信息"), label);
    p.drawLine(px(40), px(385), px(650), px(385));
    text(40, 470, QStringLiteral("出票日期"), label);
    text(333, 470, QStringLiteral("年"), label);
    text(416, 470, QStringLiteral("月"), label);
    text(498, 470, QStringLiteral("日"), label);
    p.drawLine(px(20), px(485), px(670), px(485));
    text(40, 535, QStringLiteral("收款人："), label);
    p.drawLine(px(20), px(598), px(670), px(598));
    text(40, 635, QStringLiteral("金  额："), label);
    p.drawLine(px(20), px(648), px(670), px(648));
    text(40, 685, QStringLiteral("用  途："), label);
    p.drawLine(px(20), px(700), px(670), px(700));
    text(40, 755, QStringLiteral("单位主管          会计"), small);

    // The perforation.
    p.setPen(QPen(ink, 1, Qt::DashLine));
    // The dashed perforation at 68.8 mm sits in the gap between the stub's right edge at 67 mm and
    // the main part's left edge at 70.5 mm.
    p.drawLine(px(688), 0, px(688), image.height());
    p.setPen(QPen(ink, 1.2));

    // The cheque proper.
    p.drawRect(box(705, 20, 1775, 760));
    p.setFont(title);
    p.drawText(box(705, 30, 1775, 110), Qt::AlignHCenter | Qt::AlignVCenter,
               QStringLiteral("中国工商银行  转账支票"));
    text(1980, 125, QStringLiteral("No 10203040"), small);
    text(712, 183, QStringLiteral("出票日期(大写)"), small);
    text(1093, 185, QStringLiteral("年"), label);
    text(1200, 185, QStringLiteral("月"), label);
    text(1410, 185, QStringLiteral("日"), label);
    text(1500, 185, QStringLiteral("付款行名称："), small);
    text(712, 238, QStringLiteral("收款人"), small);
    text(1500, 240, QStringLiteral("出票人账号："), small);
    p.drawLine(px(705), px(255), px(2480), px(255));

    // Amount: capitals on the left, digit cells on the right (分 at 2100).
    text(712, 300, QStringLiteral("人民币"), small);
    text(712, 335, QStringLiteral("(大写)"), small);
    const QStringList units = {QStringLiteral("亿"), QStringLiteral("千"), QStringLiteral("百"),
                               QStringLiteral("十"), QStringLiteral("万"), QStringLiteral("千"),
                               QStringLiteral("百"), QStringLiteral("十"), QStringLiteral("元"),
                               QStringLiteral("角"), QStringLiteral("分")};
    const double cell = 39;
    // With 39-tenth cells, cellsLeft is 2100 - 390 - 8 = 1702, so the last of the eleven cells, 分,
    // spans 2092 to 2131.
    const double cellsLeft = 2100 - 10 * cell - 8;
    p.drawLine(px(cellsLeft), px(255), px(cellsLeft), px(355));
    for (int i = 0; i < units.size(); ++i) {
        const double x = cellsLeft + i * cell;
        p.setFont(small);
        // Unit names sit in the upper band, from 26.2 to 30.2 mm. The separators at each cell's
        // right edge run only through the lower digit band, from 300 to 355.
        p.drawText(box(x, 262, cell, 40), Qt::AlignCenter, units.at(i));
        p.drawLine(px(x + cell), px(300), px(x + cell), px(355));
    }
    p.drawLine(px(cellsLeft), px(300), px(2480), px(300));
    p.drawLine(px(705), px(355), px(2480), px(355));

    QFont tiny(small);
    tiny.setPixelSize(8);
    text(706, 403, QStringLiteral("用途"), tiny);
    text(1500, 405, QStringLiteral("密码"), small);
    text(1500, 462, QStringLiteral("行号"), small);
    text(712, 480, QStringLiteral("上列款项请从"), label);
    text(712, 520, QStringLiteral("我账户内支付"), label);
    text(712, 640, QStringLiteral("出票人签章"), label);
    text(1700, 700, QStringLiteral("复核          记账"), label);
    // The painter is ended before the image is returned.
    p.end();
    return image;
}
