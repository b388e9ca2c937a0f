/*
 * Helpers for the print tests: one runs an external program with a time limit, and one finds the
 * box of dark pixels in a rendered page.
 */
#include "PrintTestSupport.h"

#include <QProcess>

namespace hj::test {

int runProgram(const QString& program, const QStringList& args, QString* out, int timeoutMs) {
    QProcess p;
    p.start(program, args);
    // A process that never starts or overruns is killed and briefly waited for before -1 is
    // returned, so no child outlives the call.
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (out) {
        *out = QString::fromUtf8(p.readAllStandardOutput());
    }
    // A crashed program also yields -1, not its exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QRect inkBox(const QImage& image, const QRect& region) {
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    // Clamping the region to the image keeps the scan within valid scan lines.
    const QRect r = region & grey.rect();
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            if (line[x] < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (left == INT_MAX) {
        return {};
    }
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace hj::test
