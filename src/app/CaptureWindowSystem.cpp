#include "app/CaptureWindowSystem.h"

#include "capture/GuiHandOver.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QThread>
#include <QWidget>
#include <unistd.h>

namespace hj::app {

namespace cap = hj::capture;

namespace {

cap::WindowId idOf(const QWidget* w) {
    return reinterpret_cast<cap::WindowId>(w);
}

} // namespace

CaptureWindowSystem::CaptureWindowSystem(QObject* parent) : QObject(parent) {}

CaptureWindowSystem::~CaptureWindowSystem() {
    // A forgotten uninstall must not leave the layer with a dangling window system.
    if (cap::installedWindowSystem() == this) {
        cap::installWindowSystem(nullptr);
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
