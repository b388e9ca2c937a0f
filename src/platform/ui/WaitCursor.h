#pragma once

#include <QGuiApplication>

namespace hj::platform::ui {

// The hourglass for the life of the object: long work started by the user shows it.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace hj::platform::ui
