/*
 * Maps the Chinese Windows font names templates use onto two Noto CJK families, carrying the
 * Windows cell metrics along so text keeps the vertical placement templates were laid out for.
 * resolve tries the fixed table first, then the font database (own metrics), and finally falls
 * back to the sans face with table metrics. inTable and isKnown query the same table, and
 * templateNames is a separate ordered list for editors.
 */
#include "platform/print/FontTable.h"

#include <QFontDatabase>
#include <QHash>

namespace hj::platform::print {

namespace {

const QString kSans = QStringLiteral("Noto Sans CJK SC");
const QString kSerif = QStringLiteral("Noto Serif CJK SC");

// The Chinese Windows faces (SimHei, SimSun, NSimSun, KaiTi, FangSong …) share one cell:
// ascent 220/256 em, descent 36/256 em, so a line is exactly one em high.
constexpr double kCellAscent = 220.0 / 256.0;
// Example at a 32 px em: ascent 27.5 px plus descent 4.5 px gives a 32 px cell.
constexpr double kCellDescent = 36.0 / 256.0;

const QHash<QString, QString>& table() {
    // Built once on first call. Heiti-like faces map to kSans; Song, Kai and Fang faces map to
    // kSerif. Lookup is an exact, case-sensitive match, so "simhei" misses.
    static const QHash<QString, QString> t = {
        {QStringLiteral("黑体"), kSans},
        {QStringLiteral("SimHei"), kSans},
        {QStringLiteral("华文细黑"), kSans},
        {QStringLiteral("STXihei"), kSans},
        {QStringLiteral("华文黑体"), kSans},
        {QStringLiteral("微软雅黑"), kSans},
        {QStringLiteral("Microsoft YaHei"), kSans},
        {QStringLiteral("幼圆"), kSans},
        {QStringLiteral("宋体"), kSerif},
        {QStringLiteral("SimSun"), kSerif},
        {QStringLiteral("新宋体"), kSerif},
        {QStringLiteral("NSimSun"), kSerif},
        {QStringLiteral("华文宋体"), kSerif},
        {QStringLiteral("华文中宋"), kSerif},
        {QStringLiteral("楷体"), kSerif},
        {QStringLiteral("楷体_GB2312"), kSerif},
        {QStringLiteral("KaiTi"), kSerif},
        {QStringLiteral("华文楷体"), kSerif},
        {QStringLiteral("仿宋"), kSerif},
        {QStringLiteral("仿宋_GB2312"), kSerif},
        {QStringLiteral("FangSong"), kSerif},
        {QStringLiteral("华文仿宋"), kSerif},
    };
    return t;
}

} // namespace

const QStringList& FontTable::templateNames() {
    // The order is the one editors show; it holds only the Chinese names, while the table also has
    // Latin aliases.
    static const QStringList names = {
        QStringLiteral("黑体"),     QStringLiteral("宋体"),        QStringLiteral("新宋体"),
        QStringLiteral("楷体"),     QStringLiteral("仿宋"),        QStringLiteral("华文细黑"),
        QStringLiteral("微软雅黑"), QStringLiteral("幼圆"),        QStringLiteral("华文黑体"),
        QStringLiteral("华文宋体"), QStringLiteral("华文中宋"),    QStringLiteral("华文楷体"),
        QStringLiteral("华文仿宋"), QStringLiteral("楷体_GB2312"), QStringLiteral("仿宋_GB2312"),
    };
    return names;
}

bool FontTable::inTable(const QString& name) {
    return table().contains(name);
}

bool FontTable::isKnown(const QString& name) {
    // An empty name is never known, although resolve still gives it the fallback face.
    if (name.isEmpty()) {
        return false;
    }
    return inTable(name) || QFontDatabase::hasFamily(name);
}

QString FontTable::fallbackName() {
    return QStringLiteral("黑体");
}

FontFace FontTable::resolve(const QString& name) {
    const auto it = table().constFind(name);
    if (it != table().constEnd()) {
        return FontFace{*it, kCellAscent, kCellDescent};
    }
    // Zero metrics tell the canvas to use the installed family's own ascent and descent.
    if (!name.isEmpty() && QFontDatabase::hasFamily(name)) {
        return FontFace{name, 0, 0};
    }
    // Any other name, including an empty one, prints like 黑体: sans with the table's cell metrics.
    return FontFace{kSans, kCellAscent, kCellDescent};
}

} // namespace hj::platform::print
