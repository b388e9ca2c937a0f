// The program's windows on a real X server with a window manager (Xvfb and openbox), put
// together as main() does: every window the program opens, reached as a clerk reaches
// it, lies on the screen's work area with its frame: title bar, close button and borders
// included. The screen is a small one (1024 × 768), like an older office monitor.
#include "app/ApplicationSetup.h"
#include "app/DataWindowHost.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/BillPage.h"
#include "mainwindow/pages/ChequePage.h"
#include "records/ui/DataWindow.h"
#include "support/FakePrintBackend.h"
#include "support/Processes.h"
#include "support/ScratchDir.h"
#include "templates/ui/PrintPositionWindow.h"
#include "templates/ui/SoftwareSettingsDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace hj::mainwindow::pages;

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

void stop(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// An X server of the test's own on a free display, with openbox managing its windows.
class Desktop {
public:
    bool start() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return false;
        }
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_server =
            spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                   std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"});
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        ::close(fds[0]);
        if (m_server <= 0 || number.empty()) {
            return false;
        }
        m_display = ":" + number;
        ::setenv("DISPLAY", m_display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        m_wm = spawn({"/usr/bin/openbox", "--sm-disable"});
        // openbox announces itself on the root window once it manages windows.
        for (int i = 0; i < 100; ++i) {
            if (hj::test::runCommand("/usr/bin/xprop -root _NET_SUPPORTING_WM_CHECK")
                    .output.find("window id") != std::string::npos) {
                return true;
            }
            ::usleep(100 * 1000);
        }
        return false;
    }
    ~Desktop() {
        stop(m_wm);
        stop(m_server);
    }

private:
    pid_t m_server = -1;
    pid_t m_wm = -1;
    std::string m_display;
};

// Lets the window manager frame a shown window and the program settle it: true once the
// window is on the screen with a frame and its frame has stayed put for a moment.
bool framed(QWidget* w, int timeoutMs = 15000) {
    QElapsedTimer timer;
    timer.start();
    QRect last;
    int steady = 0;
    while (timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
        const QWindow* handle = w->windowHandle();
        if (!w->isVisible() || !handle || !handle->isExposed() || handle->frameMargins().isNull()) {
            steady = 0;
            continue;
        }
        steady = w->frameGeometry() == last ? steady + 1 : 0;
        last = w->frameGeometry();
        if (steady >= 10) {
            return true;
        }
    }
    return false;
}

::testing::AssertionResult onScreen(QWidget* w, const char* what) {
    if (!framed(w)) {
        return ::testing::AssertionFailure() << what << " was not shown with a frame";
    }
    const QRect frame = w->frameGeometry();
    const QRect area = w->screen()->availableGeometry();
    if (area.contains(frame)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << what << " with its frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
           << frame.height() << " (window " << w->geometry().x() << "," << w->geometry().y() << " "
           << w->geometry().width() << "x" << w->geometry().height() << ") leaves the work area " << area.x()
           << "," << area.y() << " " << area.width() << "x" << area.height();
}

// Opens a modal window with `open` and checks it once it is framed; then closes it.
void checkModal(const std::function<void()>& open, const char* what) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen) {
            return;
        }
        seen = true;
        poll.stop();
        EXPECT_TRUE(onScreen(modal, what));
        modal->close();
    });
    poll.start();
    open();
    poll.stop();
    EXPECT_TRUE(seen) << what << " did not open";
}

// Picks the menu's entry `index` (from 0) by the keyboard, as a clerk does.
void pickFromMenu(QMenu* menu, int index) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    for (int i = 0; i <= index; ++i) {
        QTest::keyClick(menu, Qt::Key_Down);
    }
    QTest::keyClick(menu, Qt::Key_Return);
}

// The program as main() puts it together, in a fresh program folder, on a fake printer.
struct Program {
    hj::test::ScratchDir dir;
    QString folder = QString::fromStdString(dir.path().string()) + u'/';
    hj::test::FakePrintBackend printers;
    hj::mainwindow::MainModel model{folder};
    hj::mainwindow::MainWindow window{model};
    hj::app::ProgramPrinting printing{window, model, printers};
    std::unique_ptr<hj::app::ProgramDataWindow> data;

    Program() {
        hj::test::FakePrintBackend::Printer printer;
        printer.name = QStringLiteral("HJ_FAKE");
        printers.addPrinter(printer);
        printers.setDefaultPrinter(printer.name);
        window.setPrintHost(&printing.host());
        window.FormCreate();
        QObject::connect(&window, &hj::mainwindow::MainWindow::softwareSettingsRequested, &window, [this] {
            hj::templates::ui::SoftwareSettingsDialog::ShowSoftSet(model.iniPath(), model.printSettings(),
                                                                   &window);
        });
        data = std::make_unique<hj::app::ProgramDataWindow>(window, model);
        window.show();
    }
};

} // namespace

TEST(WindowFit, EveryWindowOfTheProgramLiesOnTheScreenWithItsFrame) {
    Program p;
    EXPECT_TRUE(onScreen(&p.window, "the main window"));

    // 往来单位: the data window over the whole work area.
    QTest::mouseClick(p.window.BtnLookKhdw, Qt::LeftButton);
    EXPECT_TRUE(onScreen(&p.data->window(), "the data window"));
    p.data->window().close();

    // 打印设置: the print-position window.
    QTest::mouseClick(p.window.BtnPrnSet, Qt::LeftButton);
    ASSERT_NE(p.printing.madeWindow(), nullptr);
    EXPECT_TRUE(onScreen(p.printing.madeWindow(), "the print-position window"));
    p.printing.madeWindow()->close();

    // 系统设置 → 软件设置 and 登录密码 (the program's input box).
    checkModal(
        [&] {
            QTest::mouseClick(p.window.BtnSoftSet, Qt::LeftButton);
            pickFromMenu(p.window.PopupSystem, 0);
        },
        "the software settings");
    checkModal(
        [&] {
            QTest::mouseClick(p.window.BtnSoftSet, Qt::LeftButton);
            pickFromMenu(p.window.PopupSystem, 3);
        },
        "the password input box");

    // The cheque page: + in the amount opens the adding machine; 打印 opens the preview
    // (a fresh folder prints through the preview).
    ChequePage* c = p.window.cheque();
    checkModal(
        [&] {
            c->EdtChkXxJe->setFocus();
            QTest::keyClick(c->EdtChkXxJe, '+');
        },
        "the adding machine");
    c->EdtChkXxJe->setFocus();
    QTest::keyClicks(c->EdtChkXxJe, QStringLiteral("88"));
    checkModal([&] { QTest::mouseClick(c->BtnChkPrn, Qt::LeftButton); }, "the print preview");

    // A message box: the combined query is for bank bills only.
    QTest::mouseClick(p.window.PcMain->tabBar(), Qt::LeftButton, {},
                      p.window.PcMain->tabBar()->tabRect(PageEnvelope).center());
    ASSERT_EQ(p.window.PcMain->currentIndex(), int(PageEnvelope));
    checkModal([&] { QTest::mouseClick(p.window.BtnAllQuery, Qt::LeftButton); }, "a message box");
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    Desktop desktop;
    if (!desktop.start()) {
        std::fprintf(stderr, "Xvfb with openbox did not start\n");
        return 1;
    }
    // The windows go to that X server, whatever the test run asks of other tests.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: Qt's accessibility bridge would have D-Bus start one for the display
    // (and libdbus keeps a buffer of that connection past the end).
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    int result = 1;
    {
        QApplication app(argc, argv);
        hj::app::setUpApplication(app);
        result = RUN_ALL_TESTS();
    }
    return result;
}
