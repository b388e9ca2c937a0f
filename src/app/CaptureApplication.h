#pragma once

#include <QApplication>

namespace hj::app {

// The program's application object: its notify is the framework's last-chance handler.
// An exception that leaves an event handler is handed to the capture layer
// (ExceptionManager), which reports it, and the event counts as not handled; the raise
// hook already reported it at the throw when this was the only handler that catches it.
// While the capture layer handles an exception and the GUI thread waits for it, input
// events are dropped with a beep and timer events wait; painting and the layer's own
// posted work go on (pump()), and so does everything of the modal dialog open then (the
// layer's exception dialog, shown on the GUI thread while it waits).
class CaptureApplication : public QApplication {
public:
    CaptureApplication(int& argc, char** argv);
    ~CaptureApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Events held back while the layer handles an exception on the GUI thread.
    static bool isInputEvent(int type);
    static bool heldBackWhileHandling(int type);
    // `receiver` belongs to the active modal dialog: its widgets, timers and children, and
    // the windows that show it or one of its popups (where the window system's clicks
    // and keys arrive first).
    static bool insideModalDialog(const QObject* receiver);
    // The waiting GUI thread's pump (Dispatcher.h's MainThreadPump).
    static void pump();
};

} // namespace hj::app
