#pragma once

#include <future>

class QApplication;
class QWidget;

namespace hj::app {

// The application object as the program runs it: its name, the Chinese interface font,
// Qt's own texts (file dialogs, edit menus, standard buttons) in Chinese, and every window
// kept on the screen with its frame (ScreenFit). No display name is set: the platform
// would append it to every window title, and a message box would then show
// " — 衡笺通用票据打印软件" after its own caption, cut short.
void setUpApplication(QApplication& app);

// Reads fontconfig's configuration and font caches on a thread of its own from the
// program's first moments, while the loader and the application object are still busy
// with the platform plugin. Waits for the thread when destroyed.
class FontConfigPreload {
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    void wait() const;

private:
    std::shared_future<void> m_done;
};

// Fills the font database (every face fontconfig knows) on a thread of its own while the
// window is being built, so the first text laid out finds it ready; it starts once the
// preload has read fontconfig. Waits for the thread when destroyed: make it after the
// application object, so it goes first.
class FontDatabaseWarmUp {
public:
    explicit FontDatabaseWarmUp(const FontConfigPreload& preload);
    ~FontDatabaseWarmUp();
    FontDatabaseWarmUp(const FontDatabaseWarmUp&) = delete;
    FontDatabaseWarmUp& operator=(const FontDatabaseWarmUp&) = delete;

private:
    std::future<void> m_done;
};

// For the start-up benchmark: when HJ_REPORT_FIRST_PAINT is set, the moment the window has
// been drawn for the first time is written to standard output with the CPU time used by
// then (see reportFirstPaint) and the program ends. Nothing happens otherwise.
void reportFirstPaintIfAsked(QWidget& window);

// For the tests that run the real program: when HJ_REPORT_MESSAGES is set, the text of
// every message box is written to standard error as the box shows ("message: <text>",
// line breaks in the text as "\n"). Nothing happens otherwise.
void reportMessagesIfAsked(QApplication& app);

} // namespace hj::app
