#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QApplication;
class QWidget;

namespace hj::platform::ui {

// Keeping the program's windows on the screen, frame included: the title bar with its
// close button and the borders the window manager draws around a window lie outside the
// window's own geometry, and a window as large as the screen's work area would put them
// off the screen.

// The frame the window manager draws around `window`: its own once it has been framed,
// before that the frame of another framed window of the program (the window manager
// frames them alike), and none while no window has been framed.
QMargins frameMarginsOf(const QWidget* window);

// The client rectangle for `client` whose frame lies inside `area`: as large as the area
// lets it (never below `minimum`), moved back inside from any edge it crosses.
QRect fitClientRect(const QRect& client, const QMargins& frame, const QRect& area, const QSize& minimum = {});

// The client rectangle of `size` (at most what fits) whose frame is centred in `area`.
QRect centredClientRect(const QSize& size, const QMargins& frame, const QRect& area);

// The window a dialog meant for `parent` opens over. Qt centres a dialog over its parent
// even while that window is not on the screen (a window that only loads in the
// background), which would put it where that window would be. So: `parent` while its
// window is shown; otherwise the window the clerk is working in (the active one, else
// the program's main window); null, for a dialog centred on the screen, when the program
// shows no window yet.
QWidget* shownDialogParent(QWidget* parent);

// Watches every window the program shows: once Qt has placed it (a dialog centred over
// its parent), just before it reaches the screen, and again once the window manager has
// framed it, a window whose frame would cross the edge of its screen's work area is made
// smaller (never below its minimum size) and moved back onto the screen. Any other
// window is left where it is. A window the window manager is to place is only made
// smaller until it has been framed. Maximised and full-screen windows are the window
// manager's to place.
class ScreenFit : public QObject {
public:
    static void install(QApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ScreenFit(QObject* parent) : QObject(parent) {}
};

} // namespace hj::platform::ui
