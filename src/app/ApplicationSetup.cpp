#include "app/ApplicationSetup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace hj::app {

namespace {

void useChineseFont(QApplication& app) {
    const QStringList families = QFontDatabase::families();
    for (const char16_t* name : {u"Noto Sans CJK SC", u"Noto Sans SC", u"WenQuanYi Micro Hei"}) {
        const QString family = QString::fromUtf16(name);
        if (families.contains(family)) {
            QFont font(family);
            font.setPointSize(10);
            app.setFont(font);
            return;
        }
    }
}

// Debian's qt6-translations-l10n; without it Qt's texts stay English.
void useChineseQtTexts(QApplication& app) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}

} // namespace

void setUpApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Brevanta"));
    useChineseFont(app);
    useChineseQtTexts(app);
}

} // namespace hj::app
