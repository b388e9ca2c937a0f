#include "app/ApplicationSetup.h"

#include "app/FirstPaintReport.h"
#include "platform/ui/ScreenFit.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>
#include <QWidget>
#include <cstdio>
#include <fontconfig/fontconfig.h>

namespace hj::app {

namespace {

// The first of these the system has; the font is matched when text is first drawn, not
// here, so looking for it costs the start nothing.
void useChineseFont(QApplication& app) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
                      QStringLiteral("WenQuanYi Micro Hei")});
    font.setPointSize(10);
    // Chinese and Latin text needs no shaping; measured and drawn without it, the labels
    // of a page cost a fraction. The bill fonts say their own strategy.
    font.setStyleStrategy(QFont::PreferNoShaping);
    app.setFont(font);
}

// Qt's Windows style: the classic look the bill forms were made for, and drawn at a
// fraction of the cost of the default style. A style the user chose (QT_STYLE_OVERRIDE)
// is kept.
void useWindowsStyle() {
    if (qEnvironmentVariableIsEmpty("QT_STYLE_OVERRIDE")) {
        if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) {
            QApplication::setStyle(style);
        }
    }
}

// Debian's qt6-translations-l10n; without it Qt's texts stay English. The Chinese locale
// gives Qt's dialogs and the calendar Chinese month and day names; the program's own
// dates and numbers have fixed formats and do not follow it.
void useChineseQtTexts(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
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
class MessageReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (const auto* box = qobject_cast<QMessageBox*>(watched)) {
                QString text = box->text();
                text.replace(u'\n', QStringLiteral("\\n"));
                std::fprintf(stderr, "message: %s\n", text.toUtf8().constData());
                std::fflush(stderr);
            }
        }
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

void reportMessagesIfAsked(QApplication& app) {
    if (qEnvironmentVariableIsSet("HJ_REPORT_MESSAGES")) {
        app.installEventFilter(new MessageReporter(&app));
    }
}

void reportFirstPaintIfAsked(QWidget& window) {
    if (qEnvironmentVariableIsSet("HJ_REPORT_FIRST_PAINT")) {
        reportFirstPaint(window);
    }
}

FontConfigPreload::FontConfigPreload()
    : m_done(std::async(std::launch::async, [] {
                 // Thread-safe, and what the font database calls first; a second call
                 // finds the configuration loaded.
                 FcInit();
             }).share()) {}

FontConfigPreload::~FontConfigPreload() {
    wait();
}

void FontConfigPreload::wait() const {
    m_done.wait();
}

FontDatabaseWarmUp::FontDatabaseWarmUp(const FontConfigPreload& preload)
    : m_done(std::async(std::launch::async, [&preload] {
          preload.wait();
          // The font database is thread-safe; what it reads here is shared with the GUI thread.
          QFontDatabase::families();
          QFontDatabase::families(QFontDatabase::SimplifiedChinese);
      })) {}

FontDatabaseWarmUp::~FontDatabaseWarmUp() {
    m_done.wait();
}

void setUpApplication(QApplication& app) {
    QApplication::setApplicationName(QStringLiteral("Brevanta"));
    useWindowsStyle();
    useChineseFont(app);
    useChineseQtTexts(app);
    // Every window with its title bar and borders on the screen.
    hj::platform::ui::ScreenFit::install(app);
}

} // namespace hj::app
