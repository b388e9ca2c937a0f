/*
 * Serves the capture layer's window-system and program-facts calls from Qt. Calls that touch
 * widgets, the clipboard or a message box are handed to the GUI thread through runOnGuiThread, and
 * their results come back through references the lambda captures, so a call that is not picked up
 * returns its starting value. The screen, printer and focus facts are instead copied into
 * m_display and m_controls on the GUI thread whenever Qt signals a change, under m_factsLock, and
 * display() and activeControls() only copy them out. Signal connections are rebuilt as the focused
 * control, active window and primary screen change.
 */
#include "app/CaptureWindowSystem.h"

#include "capture/GuiHandOver.h"
#include "capture/TrapSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <unistd.h>

namespace hj::app {

namespace cap = hj::capture;

namespace {

cap::WindowId idOf(const QWidget* w) {
    return reinterpret_cast<cap::WindowId>(w);
}

// The texts of a window and a control are cut as the report's rows keep them.
constexpr int kTextLimit = 256;

// Cuts to 256 UTF-16 units before converting to UTF-8, so a text of non-Latin characters can
// exceed 256 bytes.
std::string limited(const QString& text) {
    return text.left(kTextLimit).toStdString();
}

// The label that names a field: one whose buddy it is, else the one left of it in its
// grid (the bill pages place captions so).
QString captionOf(const QWidget* field) {
    // Only the direct children of the field's parent are searched for a buddy label; a label set
    // as buddy elsewhere is not found.
    const QWidget* parent = field->parentWidget();
    if (parent == nullptr) {
        return {};
    }
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == field) {
            return label->text();
        }
    }
    // A point 8 pixels left of the field's left edge, in the parent's coordinates: a field at x
    // 100, 80 wide, has its centre at x 139 and the point at x 91.
    const QPoint left = field->geometry().center() - QPoint(field->width() / 2 + 8, 0);
    if (const auto* label = qobject_cast<const QLabel*>(parent->childAt(left))) {
        return label->text();
    }
    return {};
}

QString controlText(const QWidget* w) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return edit->text();
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
        return combo->currentText();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(w)) {
        return text->toPlainText().left(kTextLimit);
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(w)) {
        return text->toPlainText().left(kTextLimit);
    }
    return {};
}

} // namespace

// m_guiThread records the constructing thread, so the object must be built on the GUI thread; the
// first facts are read at once, while the printer is left unread (m_printerReadAt stays -1).
CaptureWindowSystem::CaptureWindowSystem(QObject* parent)
    : QObject(parent), m_guiThread(cap::currentThreadId()) {
    refreshDisplay();
    refreshControls();
    // The change signals exist only with a QGuiApplication; without one the facts stay as read
    // above.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        watchScreen(QGuiApplication::primaryScreen());
        connect(app, &QGuiApplication::primaryScreenChanged, this, [this](QScreen* screen) {
            watchScreen(screen);
            refreshDisplay();
        });
        connect(app, &QGuiApplication::focusWindowChanged, this, [this] { refreshControls(); });
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Becoming active rereads the printer only once it has been read before and over 60000
            // ms have passed: read at 10000 ms, it is read again on an activation at 70001 ms or
            // later.
            if (state == Qt::ApplicationActive && m_printerReadAt >= 0 &&
                QDeadlineTimer::current().deadline() - m_printerReadAt > 60000) {
                refreshPrinter();
            }
        });
    }
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        connect(app, &QApplication::focusChanged, this, [this] { refreshControls(); });
    }
}

void CaptureWindowSystem::watchScreen(QScreen* screen) {
    // Drops the old screen's connections first, so only the current primary screen triggers
    // refreshes; a null screen leaves none.
    for (const QMetaObject::Connection& c : m_screenWatch) {
        disconnect(c);
    }
    m_screenWatch.clear();
    if (screen == nullptr) {
        return;
    }
    const auto refresh = [this] { refreshDisplay(); };
    m_screenWatch = {connect(screen, &QScreen::geometryChanged, this, refresh),
                     connect(screen, &QScreen::logicalDotsPerInchChanged, this, refresh)};
}

void CaptureWindowSystem::refreshDisplay() {
    hj::reports::DisplayFacts facts;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Physical pixels: a 1280x720 screen at ratio 2 gives 2560x1440.
        const QSize size = screen->size() * screen->devicePixelRatio();
        facts.width = size.width();
        facts.height = size.height();
        facts.depth = screen->depth();
        facts.dpi = qRound(screen->logicalDotsPerInchY());
    }
    const std::lock_guard lock(m_factsLock);
    // Only refreshPrinter sets the printer fields, so they are carried over from the old copy
    // rather than cleared.
    facts.printer = std::move(m_display.printer);
    facts.printerDriver = std::move(m_display.printerDriver);
    m_display = std::move(facts);
}

void CaptureWindowSystem::refreshPrinter() {
    m_printerReadAt = QDeadlineTimer::current().deadline();
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    std::string name;
    std::string driver;
    if (!printer.isNull()) {
        name = printer.printerName().toStdString();
        driver = printer.makeAndModel().toStdString();
    }
    const std::lock_guard lock(m_factsLock);
    m_display.printer = std::move(name);
    m_display.printerDriver = std::move(driver);
}

void CaptureWindowSystem::refreshControls() {
    hj::reports::ActiveControlFacts facts;
    QWidget* window = QApplication::activeWindow();
    if (window != nullptr) {
        facts.formClass = window->metaObject()->className();
        facts.formText = limited(window->windowTitle());
    }
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr) {
        facts.controlClass = focus->metaObject()->className();
        facts.controlName = focus->objectName().toStdString();
        facts.caption = limited(captionOf(focus));
        if (const auto* edit = qobject_cast<const QLineEdit*>(focus)) {
            // Any echo mode but Normal (Password, NoEcho, PasswordEchoOnEdit) counts as password
            // echo.
            facts.passwordEcho = edit->echoMode() != QLineEdit::Normal;
        }
        facts.controlText = limited(controlText(focus));
    }
    {
        const std::lock_guard lock(m_factsLock);
        m_controls = std::move(facts);
    }
    // The focused control's text and the window's title are followed as they change.
    disconnect(m_textWatch);
    disconnect(m_titleWatch);
    m_textWatch = {};
    m_titleWatch = {};
    // Reads the same widget whose signal fires it; Qt drops the connection when that widget is
    // destroyed, so `focus` is not read after that.
    const auto text = [this, focus] {
        std::string now = limited(controlText(focus));
        const std::lock_guard lock(m_factsLock);
        m_controls.controlText = std::move(now);
    };
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        m_textWatch = connect(edit, &QLineEdit::textChanged, this, text);
    } else if (auto* combo = qobject_cast<QComboBox*>(focus)) {
        m_textWatch = connect(combo, &QComboBox::currentTextChanged, this, text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        m_textWatch = connect(plain, &QPlainTextEdit::textChanged, this, text);
    } else if (auto* rich = qobject_cast<QTextEdit*>(focus)) {
        m_textWatch = connect(rich, &QTextEdit::textChanged, this, text);
    }
    if (window != nullptr) {
        m_titleWatch = connect(window, &QWidget::windowTitleChanged, this, [this](const QString& title) {
            std::string now = limited(title);
            const std::lock_guard lock(m_factsLock);
            m_controls.formText = std::move(now);
        });
    }
}

CaptureWindowSystem::~CaptureWindowSystem() {
    // A forgotten uninstall must not leave the layer with a dangling window system.
    if (cap::installedWindowSystem() == this) {
        cap::installWindowSystem(nullptr);
    }
    if (hj::reports::installedProgramFacts() == this) {
        hj::reports::installProgramFacts(nullptr);
    }
}

bool CaptureWindowSystem::isGuiThread() const {
    // Compares with the thread this object lives on, the one that constructed it unless it was
    // moved.
    return QThread::currentThread() == thread();
}

bool CaptureWindowSystem::postToGuiThread(std::function<void()> work) {
    // False only when the call cannot be queued; true says nothing about whether the work has run.
    return QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

bool CaptureWindowSystem::runOnGuiThread(const std::function<void()>& work) {
    // The wait for the end has no limit: a message box waits for the user, so `work` may
    // refer to the caller's frame.
    return cap::HandOver(this, work, {m_pickupTimeout, std::chrono::milliseconds::max()}) ==
           cap::HandOverResult::Done;
}

std::vector<cap::TopLevelWindow> CaptureWindowSystem::topLevelWindows() {
    std::vector<cap::TopLevelWindow> windows;
    // The lambda fills the caller's vector by reference; if the GUI thread does not take the work
    // up, the vector comes back empty.
    runOnGuiThread([&] {
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            cap::TopLevelWindow window;
            window.id = idOf(w);
            // The owner is the top-level window of the parent, 0 for a window without a parent.
            window.owner = w->parentWidget() ? idOf(w->parentWidget()->window()) : 0;
            window.processId = static_cast<int>(::getpid());
            window.className = w->metaObject()->className();
            window.visible = w->isVisible();
            const Qt::WindowType type = w->windowType();
            window.toolWindow =
                type == Qt::Tool || type == Qt::ToolTip || type == Qt::Popup || type == Qt::SplashScreen;
            const QRect r = w->frameGeometry();
            // Right and bottom are one past the last pixel: a frame at x 10, 300 wide, gives right
            // 310, where QRect::right() would give 309.
            window.rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
            windows.push_back(std::move(window));
        }
    });
    return windows;
}

bool CaptureWindowSystem::setClipboardText(const std::string& text) {
    bool done = false;
    runOnGuiThread([&] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(QString::fromStdString(text));
            done = true;
        }
    });
    return done;
}

cap::MessageBoxResult CaptureWindowSystem::showMessageBox(const cap::MessageBoxRequest& request) {
    // NotShown is what the caller gets when the GUI thread never takes the box up.
    cap::MessageBoxResult result = cap::MessageBoxResult::NotShown;
    runOnGuiThread([&] { result = execMessageBox(request); });
    return result;
}

hj::reports::DisplayFacts CaptureWindowSystem::display() {
    // Waits at most 200 ms for the GUI thread to finish its update, then gives empty facts rather
    // than blocking the report.
    std::unique_lock lock(m_factsLock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(200))) {
        return {}; // the GUI thread stopped while it held them
    }
    return m_display;
}

hj::reports::ActiveControlFacts CaptureWindowSystem::activeControls() {
    std::unique_lock lock(m_factsLock, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::milliseconds(200))) {
        return {};
    }
    return m_controls;
}

cap::MessageBoxResult CaptureWindowSystem::execMessageBox(const cap::MessageBoxRequest& request) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case cap::MessageBoxIcon::None:
        break;
    case cap::MessageBoxIcon::Information:
        icon = QMessageBox::Information;
        break;
    case cap::MessageBoxIcon::Question:
        icon = QMessageBox::Question;
        break;
    case cap::MessageBoxIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case cap::MessageBoxIcon::Stop:
        icon = QMessageBox::Critical;
        break;
    }
    // Any button set but YesNo becomes a single Ok button.
    const bool yesNo = request.buttons == cap::MessageBoxButtons::YesNo;
    QMessageBox box(icon, QString::fromStdString(request.caption), QString::fromStdString(request.text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (yesNo) {
        // No is the default, so Enter on a Yes/No box answers No.
        box.setDefaultButton(QMessageBox::No);
    }
    box.setWindowFlag(Qt::WindowStaysOnTopHint, request.topMost);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return cap::MessageBoxResult::Yes;
    case QMessageBox::No:
        return cap::MessageBoxResult::No;
    case QMessageBox::Ok:
        return cap::MessageBoxResult::Ok;
    // Any other return from exec maps to No for a Yes/No box and to Ok otherwise.
    default:
        return yesNo ? cap::MessageBoxResult::No : cap::MessageBoxResult::Ok;
    }
}

} // namespace hj::app
