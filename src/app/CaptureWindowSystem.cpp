#include "app/CaptureWindowSystem.h"

#include "capture/GuiHandOver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextEdit>
#include <QThread>
#include <QWidget>
#include <unistd.h>

namespace hj::app {

namespace cap = hj::capture;

namespace {

cap::WindowId idOf(const QWidget* w) {
    return reinterpret_cast<cap::WindowId>(w);
}

// The texts of a window and a control are cut as the report's rows keep them.
constexpr int kTextLimit = 256;

std::string limited(const QString& text) {
    return text.left(kTextLimit).toStdString();
}

// The label that names a field: one whose buddy it is, else the one left of it in its
// grid (the bill pages place captions so).
QString captionOf(const QWidget* field) {
    const QWidget* parent = field->parentWidget();
    if (parent == nullptr) {
        return {};
    }
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == field) {
            return label->text();
        }
    }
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

CaptureWindowSystem::CaptureWindowSystem(QObject* parent) : QObject(parent) {}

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
    return QThread::currentThread() == thread();
}

bool CaptureWindowSystem::postToGuiThread(std::function<void()> work) {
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
    runOnGuiThread([&] {
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            cap::TopLevelWindow window;
            window.id = idOf(w);
            window.owner = w->parentWidget() ? idOf(w->parentWidget()->window()) : 0;
            window.processId = static_cast<int>(::getpid());
            window.className = w->metaObject()->className();
            window.visible = w->isVisible();
            const Qt::WindowType type = w->windowType();
            window.toolWindow =
                type == Qt::Tool || type == Qt::ToolTip || type == Qt::Popup || type == Qt::SplashScreen;
            const QRect r = w->frameGeometry();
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
    cap::MessageBoxResult result = cap::MessageBoxResult::NotShown;
    runOnGuiThread([&] { result = execMessageBox(request); });
    return result;
}

hj::reports::DisplayFacts CaptureWindowSystem::display() {
    hj::reports::DisplayFacts facts;
    runOnGuiThread([&] {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize size = screen->size() * screen->devicePixelRatio();
            facts.width = size.width();
            facts.height = size.height();
            facts.depth = screen->depth();
            facts.dpi = qRound(screen->logicalDotsPerInchY());
        }
        const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
        if (!printer.isNull()) {
            facts.printer = printer.printerName().toStdString();
            facts.printerDriver = printer.makeAndModel().toStdString();
        }
    });
    return facts;
}

hj::reports::ActiveControlFacts CaptureWindowSystem::activeControls() {
    hj::reports::ActiveControlFacts facts;
    runOnGuiThread([&] {
        if (const QWidget* window = QApplication::activeWindow()) {
            facts.formClass = window->metaObject()->className();
            facts.formText = limited(window->windowTitle());
        }
        const QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr) {
            return;
        }
        facts.controlClass = focus->metaObject()->className();
        facts.controlName = focus->objectName().toStdString();
        facts.caption = limited(captionOf(focus));
        if (const auto* edit = qobject_cast<const QLineEdit*>(focus)) {
            facts.passwordEcho = edit->echoMode() != QLineEdit::Normal;
        }
        facts.controlText = limited(controlText(focus));
    });
    return facts;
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
    const bool yesNo = request.buttons == cap::MessageBoxButtons::YesNo;
    QMessageBox box(icon, QString::fromStdString(request.caption), QString::fromStdString(request.text),
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (yesNo) {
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
    default:
        return yesNo ? cap::MessageBoxResult::No : cap::MessageBoxResult::Ok;
    }
}

} // namespace hj::app
