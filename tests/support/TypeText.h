#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace hj::test {

// Key strokes of any text, one character a key, as an input method delivers Chinese
// (QTest's own clicks know only Latin-1 keys).
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace hj::test
