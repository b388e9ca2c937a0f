#pragma once

#include <QColor>

namespace hj::platform::ui {

// Colours are stored as blue-green-red integers (0x00BBGGRR); this is the one place
// that turns them into QColor and back.
inline QColor colorFromBgr(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
inline quint32 colorToBgr(const QColor& c) {
    return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
}

// The sky blue of the active tab.
constexpr quint32 kActiveTabBgr = 0xF0CAA6;

} // namespace hj::platform::ui
