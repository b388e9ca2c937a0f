/*
 * Checks the capture layer's window helpers through a fake window system that is installed as the
 * current one. The fake returns a copy of a preset window list, records clipboard writes and
 * message boxes, and answers every box with Yes. The Installed guard installs the fake for one
 * test and installs nullptr when it is destroyed, so the next test starts with no window system.
 * The tests cover the results with none installed, how the main window is chosen, the union
 * rectangle, the saved window list, the clipboard and message boxes.
 */
#include "capture/WindowSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace hj::capture;

namespace {

class FakeWindowSystem : public WindowSystem {
public:
    // Returns a fresh copy on each call, so a test can edit `windows` between queries and each
    // query sees the current list.
    std::vector<TopLevelWindow> topLevelWindows() override { return windows; }
    bool setClipboardText(const std::string& text) override {
        clipboard = text;
        ++clipboardWrites;
        return true;
    }
    // Records each request and always answers Yes, so a test can check both what reached the
    // window system and that its answer came back.
    MessageBoxResult showMessageBox(const MessageBoxRequest& request) override {
        boxes.push_back(request);
        return MessageBoxResult::Yes;
    }

    std::vector<TopLevelWindow> windows;
    // Starts as a non-empty value, so a test can tell that a skipped write left the clipboard
    // untouched.
    std::string clipboard = "before";
    int clipboardWrites = 0;
    std::vector<MessageBoxRequest> boxes;
};

// Installs a fake for one test.
class Installed {
public:
    Installed() { installWindowSystem(&fake); }
    // Installing nullptr uninstalls the fake before it is destroyed, so no later call reaches a
    // dead object.
    ~Installed() { installWindowSystem(nullptr); }
    FakeWindowSystem fake;
};

// Builds a visible window of the current process. An owner of 0 means the window has no owner. The
// tool and app flags default to off.
TopLevelWindow window(WindowId id, WindowRect rect, WindowId owner = 0, bool tool = false, bool app = false) {
    TopLevelWindow w;
    w.id = id;
    w.owner = owner;
    w.processId = static_cast<int>(::getpid());
    w.className = "hj::mainwindow::MainWindow";
    w.visible = true;
    w.toolWindow = tool;
    w.appWindow = app;
    w.rect = rect;
    return w;
}

} // namespace

// With nothing installed, every query gives an empty answer: no main window, a default rectangle
// and NotShown for a box. The clipboard copy must simply return.
TEST(WindowSystem, NothingWithoutAWindowSystem) {
    installWindowSystem(nullptr);
    EXPECT_EQ(FindProcessMainWindow(::getpid()), 0u);
    EXPECT_EQ(GetApplicationWindowsRect(), WindowRect{});
    CopyTextToClipboard("report");
    MessageBoxRequest box;
    EXPECT_EQ(showMessageBox(box), MessageBoxResult::NotShown);
}

TEST(WindowSystem, FindsTheMainWindow) {
    Installed ws;
    auto& windows = ws.fake.windows;
    TopLevelWindow hidden = window(1, {0, 0, 800, 600});
    hidden.visible = false;
    // Window 2 is owned by window 3, so it is not an application window itself.
    TopLevelWindow dialog = window(2, {10, 10, 200, 100}, 3);
    TopLevelWindow main = window(3, {0, 0, 1024, 700});
    windows = {hidden, dialog, main};
    EXPECT_FALSE(IsApplicationWindow(hidden, windows));
    EXPECT_FALSE(IsApplicationWindow(dialog, windows)) << "owned by a window that is no application window";
    EXPECT_TRUE(IsApplicationWindow(main, windows));
    // Window 1 is hidden and window 2 is owned, which leaves window 3 as the main window. A
    // process with no windows gets 0.
    EXPECT_EQ(FindProcessMainWindow(::getpid()), 3u);
    EXPECT_EQ(FindProcessMainWindow(::getpid() + 1), 0u);

    // A tool window owned by the application window counts only when marked for the task bar.
    TopLevelWindow application = window(10, {0, 0, 0, 0});
    application.className = kApplicationWindowClass;
    TopLevelWindow tool = window(11, {5, 5, 300, 200}, 10, true, false);
    windows = {application, tool};
    // A tool window owned by the application-class window is skipped until its appWindow flag is
    // set.
    EXPECT_EQ(FindProcessMainWindow(::getpid()), 0u);
    windows[1].appWindow = true;
    EXPECT_EQ(FindProcessMainWindow(::getpid()), 11u);

    // Owned through a tool window by the application window.
    TopLevelWindow palette = window(12, {0, 0, 50, 50}, 10, true, false);
    TopLevelWindow child = window(13, {0, 0, 60, 60}, 12);
    windows = {application, palette, child};
    // Window 13 is owned by palette 12, and palette 12 is owned by application 10, so window 13 is
    // chosen.
    EXPECT_EQ(FindProcessMainWindow(::getpid()), 13u);

    // The rect is left, top, right, bottom. Left and right are both 5, so the width is zero and
    // the window has no visible area.
    TopLevelWindow empty = window(14, {5, 5, 5, 300});
    windows = {empty};
    EXPECT_FALSE(HasVisibleArea(empty));
    EXPECT_EQ(FindProcessMainWindow(::getpid()), 0u);
}

TEST(WindowSystem, RectangleOfTheProgramsWindows) {
    Installed ws;
    // With the fake installed but no windows, the result is all -1. This differs from the default
    // rectangle returned when no window system is installed.
    EXPECT_EQ(GetApplicationWindowsRect(), (WindowRect{-1, -1, -1, -1}));
    TopLevelWindow hidden = window(1, {-500, -500, 0, 0});
    hidden.visible = false;
    TopLevelWindow other = window(2, {-900, 0, 10, 10});
    other.processId = ::getpid() + 1;
    ws.fake.windows = {window(3, {100, 50, 400, 300}), window(4, {350, 20, 600, 200}), hidden, other,
                       window(5, {0, 0, 0, 900})};
    // The hidden window, the other process's window and zero-width window 5 are left out. The
    // union of windows 3 and 4 takes the smallest left and top and the largest right and bottom:
    // {100,20,600,300}.
    EXPECT_EQ(GetApplicationWindowsRect(), (WindowRect{100, 20, 600, 300}));
    EXPECT_TRUE(IsCurrentProcessWindow(3));
    EXPECT_FALSE(IsCurrentProcessWindow(2));
    EXPECT_FALSE(IsCurrentProcessWindow(99));
}

TEST(WindowSystem, SavedWindowsClipboardAndBoxes) {
    Installed ws;
    ws.fake.windows = {window(1, {0, 0, 10, 10}), window(2, {0, 0, 10, 10})};
    // Takes a snapshot of the current list. Window 3 is added after the snapshot and so is not in
    // it.
    SaveTopLevelWindows();
    ws.fake.windows.push_back(window(3, {0, 0, 10, 10}));
    EXPECT_TRUE(IsWindowInSavedList(1));
    EXPECT_TRUE(IsWindowInSavedList(2));
    EXPECT_FALSE(IsWindowInSavedList(3));

    // An empty text is never passed to the window system.
    CopyTextToClipboard("");
    EXPECT_EQ(ws.fake.clipboardWrites, 0) << "an empty text leaves the clipboard alone";
    EXPECT_EQ(ws.fake.clipboard, "before");
    CopyTextToClipboard("报告全文");
    EXPECT_EQ(ws.fake.clipboard, "报告全文");

    MessageBoxRequest box;
    box.caption = "Error.";
    box.buttons = MessageBoxButtons::YesNo;
    EXPECT_EQ(showMessageBox(box), MessageBoxResult::Yes);
    ASSERT_EQ(ws.fake.boxes.size(), 1u);
    EXPECT_EQ(ws.fake.boxes[0].caption, "Error.");

    TopLevelWindow ide = window(7, {0, 0, 10, 10});
    ide.className = kIdeWindowClass;
    ws.fake.windows.push_back(ide);
    // A process counts as the IDE once one of its windows has the IDE class. Pid 0 owns no window.
    EXPECT_TRUE(IsIDEProcess(::getpid()));
    EXPECT_FALSE(IsIDEProcess(0));
}
