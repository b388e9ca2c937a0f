#pragma once

class QApplication;
class QWidget;

namespace hj::app {

// The application object as the program runs it: its name, the Chinese interface font,
// and Qt's own texts (file dialogs, edit menus, standard buttons) in Chinese. No display
// name is set: the platform would append it to every window title, and a message box
// would then show " — 衡笺通用票据打印软件" after its own caption, cut short.
void setUpApplication(QApplication& app);

// For the start-up benchmark: when HJ_REPORT_FIRST_PAINT is set, the moment the window has
// been drawn for the first time is written to standard output ("first-paint <ns>", the
// steady clock's nanoseconds) and the program ends. Nothing happens otherwise.
void reportFirstPaintIfAsked(QWidget& window);

} // namespace hj::app
