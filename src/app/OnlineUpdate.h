#pragma once

namespace hj::mainwindow {
class MainWindow;
}

namespace hj::app {

// The version panel's double click runs the online update check; when the upgrader has
// been started, the main window closes (saving its state) and the program ends.
void wireOnlineUpdate(hj::mainwindow::MainWindow& window);

} // namespace hj::app
