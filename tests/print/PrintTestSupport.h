#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

namespace hj::test {

// Runs a program (no shell) and returns its exit code; -1 when it did not start or
// ran longer than the timeout. Standard output goes to `out` when given.
int runProgram(const QString& program, const QStringList& args, QString* out = nullptr,
               int timeoutMs = 60000);

// The bounding box of the dark pixels (below 128 in grey) of an image inside a region;
// a null rect when there are none.
QRect inkBox(const QImage& image, const QRect& region);

} // namespace hj::test
