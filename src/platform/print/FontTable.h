#pragma once

#include <QString>
#include <QStringList>

namespace hj::platform::print {

// The face a template font name prints with.
struct FontFace {
    QString family; // installed family (fontconfig name)
    // Cell metrics in em of the Windows font the name stands for: templates were laid out
    // with them, so text keeps its place on the form although the face differs. Both 0
    // means the face's own metrics.
    double ascent = 0;
    double descent = 0;
};

// Fonts named by templates (黑体, 宋体, 新宋体, 华文细黑, 楷体, 仿宋 …) resolve through
// this one table to Debian's Noto CJK faces (fonts-noto-cjk). A name the table lacks
// prints with the installed family of that name when fontconfig knows one, else as 黑体.
// Thread safety: call from the GUI thread (font database); needs a QGuiApplication.
class FontTable {
public:
    static FontFace resolve(const QString& name);

    // True when the table or fontconfig knows the name: "the system has a font of that name".
    static bool isKnown(const QString& name);

    // 黑体: the name used when a template names a font that does not exist.
    static QString fallbackName();

    // True when the table itself has the name (no font database needed).
    static bool inTable(const QString& name);

    // The Chinese font names templates use, the most common first (黑体 leads): what a
    // font editor offers before the installed families.
    static const QStringList& templateNames();
};

} // namespace hj::platform::print
