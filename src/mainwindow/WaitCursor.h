#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace hj::mainwindow {

// The hourglass for as long as the object lives, however the work ends.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace hj::mainwindow
