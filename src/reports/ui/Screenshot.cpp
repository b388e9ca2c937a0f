/*
 * Builds a picture of the program's own top-level windows from their grabbed contents and keeps it
 * as the one screenshot of the process. A mutex guards that picture so other threads can test,
 * copy, save or free it. The picture is made outside the lock and only swapped in under it. Saving
 * converts to 32-bit pixels, reduces the picture to an indexed image and writes it as PNG.
 */
#include "reports/ui/Screenshot.h"

#include "reports/ColorQuantizer.h"
#include "reports/DialogModel.h"
#include "reports/PngWriter.h"
#include "reports/ui/TrapDialog.h"

#include <QApplication>
#include <QCursor>
#include <QPainter>
#include <QPainterPath>
#include <mutex>

namespace hj::reports::ui {

namespace {
const QColor kBackground(212, 208, 200);
const QColor kActiveFrame(255, 0, 0);

std::mutex s_lock;
QImage s_picture;

bool captured(const QWidget* w) {
    // qobject_cast matches every TrapDialog subclass, so the exception dialogs and the send window
    // never appear in their own report.
    if (!w->isVisible() || w->isMinimized() || qobject_cast<const TrapDialog*>(w)) {
        return false;
    }
    const Qt::WindowType type = w->windowType();
    return type != Qt::ToolTip && type != Qt::Desktop && type != Qt::SplashScreen;
}

// The pointer as an arrow with its tip at the origin, inside a 32 x 32 box.
void drawPointer(QPainter& p, QPoint tip) {
    QPainterPath arrow;
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 17);
    arrow.lineTo(4, 13);
    arrow.lineTo(7, 20);
    arrow.lineTo(10, 19);
    arrow.lineTo(7, 12);
    arrow.lineTo(12, 12);
    arrow.closeSubpath();
    p.save();
    p.translate(tip);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(arrow);
    p.restore();
}
} // namespace

ScreenshotRequest ScreenshotRequest::fromOptions(const capture::TrapModuleOptions& options, QWidget* active,
                                                 std::optional<QPoint> cursor) {
    return ScreenshotRequest{active, (options.SendOptions() & sendflag::ForegroundWindowOnly) != 0, cursor};
}

QImage captureOwnWindows(const ScreenshotRequest& request) {
    QList<QWidget*> windows;
    QWidget* active = request.activeWindow.data();
    if (request.foregroundOnly) {
        if (active && captured(active)) {
            windows.append(active);
        }
    } else {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The active window is skipped here and added after the loop, so it paints over any
            // window it overlaps.
            if (captured(w) && w != active) {
                windows.append(w);
            }
        }
        if (active && captured(active)) {
            windows.append(active); // drawn last: it was in front
        }
    }
    QRect area;
    for (const QWidget* w : windows) {
        // Example: windows at (100,100) of 200 x 100 and at (250,150) of 200 x 100 give an area
        // from (100,100) of 350 x 150, and the second window is drawn at (150,50).
        area |= w->geometry();
    }
    if (area.isEmpty()) {
        QImage none(1, 1, QImage::Format_RGB32);
        none.fill(kBackground);
        return none;
    }
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(kBackground);
    QPainter p(&picture);
    for (QWidget* w : windows) {
        p.drawPixmap(QRect(w->geometry().topLeft() - area.topLeft(), w->size()), w->grab());
    }
    if (active && windows.contains(active)) {
        const QRect r(active->geometry().topLeft() - area.topLeft(), active->size());
        p.setPen(kActiveFrame);
        p.setBrush(Qt::NoBrush);
        // With a one-pixel pen a QRect outline covers one pixel more to the right and below. So
        // the first outline is shrunk by one and the second sits just inside it, giving a
        // two-pixel frame within the window's own bounds.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawRect(r.adjusted(1, 1, -2, -2));
    }
    // The pointer is moved into picture coordinates; a pointer outside the area is clipped by the
    // painter.
    drawPointer(p, request.cursor.value_or(QCursor::pos()) - area.topLeft());
    p.end();
    return picture;
}

void TakeScreenshot(const ScreenshotRequest& request) {
    QImage picture = captureOwnWindows(request);
    std::lock_guard lock(s_lock);
    s_picture = std::move(picture);
}

bool hasScreenshot() {
    std::lock_guard lock(s_lock);
    return !s_picture.isNull();
}

QImage currentScreenshot() {
    std::lock_guard lock(s_lock);
    return s_picture;
}

bool savePictureAsIndexedPng(const QImage& picture, const std::string& fileName, std::string* error) {
    if (fileName.empty()) {
        return true;
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    const IndexedImage indexed =
        quantizeImage(rgb.width(), rgb.height(), reinterpret_cast<const std::uint32_t*>(rgb.constBits()),
                      std::size_t(rgb.bytesPerLine()) / sizeof(std::uint32_t));
    return saveIndexedPng(indexed, fileName, error);
}

bool SaveScreenshot(const std::string& fileName, std::string* error) {
    const QImage picture = currentScreenshot();
    if (picture.isNull()) {
        return true;
    }
    return savePictureAsIndexedPng(picture, fileName, error);
}

void FreeScreenshot() {
    std::lock_guard lock(s_lock);
    s_picture = QImage();
}

} // namespace hj::reports::ui
