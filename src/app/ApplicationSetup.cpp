#include "app/ApplicationSetup.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <chrono>
#include <cstdio>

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

namespace {
class FirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // After the whole window's paint and flush.
            QTimer::singleShot(0, qApp, [] {
                const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count();
                std::printf("first-paint %lld\n", static_cast<long long>(ns));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};
} // namespace

void reportFirstPaintIfAsked(QWidget& window) {
    if (qEnvironmentVariableIsSet("HJ_REPORT_FIRST_PAINT")) {
        window.installEventFilter(new FirstPaint(&window));
    }
}

void setUpApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Brevanta"));
    useChineseFont(app);
    useChineseQtTexts(app);
}

} // namespace hj::app
