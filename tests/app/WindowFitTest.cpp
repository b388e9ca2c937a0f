// The program's windows on a real X server with a window manager (Xvfb and openbox), put
// together as main() does: every window the program opens, reached as a clerk reaches
// it, lies on the screen's work area with its frame: title bar, close button and borders
// included, and a dialog opens over the window it belongs to. The screen is a small one
// (1024 × 768), like an older office monitor, unless --screen=WIDTHxHEIGHT asks for
// another.
#include "app/ApplicationSetup.h"
#include "app/DataWindowHost.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/BatchRunner.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/BillPage.h"
#include "mainwindow/pages/ChequePage.h"
#include "records/PrintLog.h"
#include "records/TaskFile.h"
#include "records/TaskTable.h"
#include "records/ui/DataWindow.h"
#include "support/FakePrintBackend.h"
#include "support/Processes.h"
#include "support/ProgramUnderX.h"
#include "support/ScratchDir.h"
#include "templates/ui/PrintPositionWindow.h"
#include "templates/ui/SoftwareSettingsDialog.h"
#include "update/ui/UpdateCheck.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace hj::mainwindow::pages;

int g_screenWidth = 1024;
int g_screenHeight = 768;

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
                   std::to_string(g_screenWidth) + "x" + std::to_string(g_screenHeight) + "x24"});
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

// The window's frame as the X server has it: the client's place and the frame the window
// manager announces. Qt's own idea of the frame can lag behind the window manager's once a
// window has been maximised.
QRect serverFrame(const QWidget* w) {
    const hj::test::ScreenRect f =
        hj::test::windowFrame(qEnvironmentVariable("DISPLAY").toStdString(), w->winId());
    return f.valid() ? QRect(f.x, f.y, f.width, f.height) : QRect();
}

::testing::AssertionResult onScreen(QWidget* w, const char* what) {
    if (!framed(w)) {
        return ::testing::AssertionFailure() << what << " was not shown with a frame";
    }
    const QRect frame = serverFrame(w);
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
        // 程序版本: the online update check, as the program wires it.
        hj::update::ui::UpdateEnvironment env;
        env.programFile = QCoreApplication::applicationFilePath();
        env.iniPath = model.iniPath();
        auto* check = new hj::update::ui::UpdateCheck(std::move(env), &window);
        QObject::connect(&window, &hj::mainwindow::MainWindow::updateCheckRequested, check,
                         &hj::update::ui::UpdateCheck::CheckForUpdate);
        QObject::connect(check, &hj::update::ui::UpdateCheck::finished, &window,
                         &hj::mainwindow::MainWindow::UpdateCheckDone);
        window.show();
    }

    // Rows of this year's print log of the cheque page's template: transfer cheques.
    void logCheques(int count) {
        const QString name = window.GetCurTemplateName();
        for (int i = 1; i <= count; ++i) {
            hj::records::PrintLogRecord r;
            r.printDate = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
            r.printTime = QStringLiteral("10:%1:00").arg(i, 2, 10, QLatin1Char('0'));
            r.billDate = r.printDate;
            r.templateName = name;
            r.billType = QStringLiteral("转账支票");
            r.billNumber = QString::number(10203040 + i);
            r.amount = QString::number(1200 * i) + QStringLiteral(".50");
            r.usage = QStringLiteral("货款");
            r.payerName = QStringLiteral("本公司");
            r.payerAccount = QStringLiteral("0200001234567");
            r.payeeName = QStringLiteral("上海乙");
            r.payeeAccount = QStringLiteral("6222020200112233445");
            r.password = QStringLiteral("987654");
            ASSERT_TRUE(hj::records::PrintLog::AppendPrintLog(folder, name, QDate::currentDate().year(),
                                                              r.toLine(), nullptr));
        }
    }
};

// Every control a clerk uses in the window (buttons, boxes, fields) lies inside it and on
// the work area.
::testing::AssertionResult controlsOnScreen(QWidget* window, const QString& what) {
    const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect area = window->screen()->availableGeometry();
    QStringList outside;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                             qobject_cast<QLineEdit*>(c) || qobject_cast<QAbstractSpinBox*>(c);
        if (!control || !c->isVisible() || c->window() != window) {
            continue;
        }
        const QRect r(c->mapToGlobal(QPoint(0, 0)), c->size());
        if (!inside.contains(r) || !area.contains(r)) {
            const auto* b = qobject_cast<QAbstractButton*>(c);
            outside << QStringLiteral("%1 \"%2\" at %3,%4 %5x%6")
                           .arg(c->objectName(), b ? b->text() : QString())
                           .arg(r.x())
                           .arg(r.y())
                           .arg(r.width())
                           .arg(r.height());
        }
    }
    if (outside.isEmpty()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << what.toStdString() << ": outside the window " << inside.width() << "x" << inside.height()
           << " or the work area: " << outside.join(QStringLiteral("; ")).toStdString();
}

// A modal window that `open` leads to: what it is, the window it must open over, and the
// key that answers it.
struct Expected {
    const char* what;
    QWidget* over;
    int key = Qt::Key_Return;
};

QString describe(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        return box->text();
    }
    return modal->windowTitle();
}

// Runs `open`, which opens the modal windows `expected` one after the other; each must
// open centred over the window it belongs to, as Qt places a dialog.
void expectCentred(const std::function<void()>& open, const std::vector<Expected>& expected) {
    std::size_t next = 0;
    bool busy = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (busy || !modal || modal->property("hjSeen").toBool()) {
            return;
        }
        busy = true;
        modal->setProperty("hjSeen", true);
        const QString text = describe(modal);
        if (next >= expected.size()) {
            ADD_FAILURE() << "an unexpected window opened: " << text.toStdString();
            modal->close();
            busy = false;
            return;
        }
        const Expected& e = expected[next++];
        if (framed(modal)) {
            QWidget* parent = modal->parentWidget() ? modal->parentWidget()->window() : nullptr;
            EXPECT_EQ(parent, e.over)
                << e.what << " (" << text.toStdString() << ") belongs to another window";
            // Qt centres the dialog over the parent's client area before the window manager
            // has framed it, so its title bar and borders may shift it by their size; a box
            // in a corner of the screen is hundreds of pixels off.
            const QPoint centre = modal->geometry().center();
            const QPoint want = e.over->geometry().center();
            const QMargins frame = modal->windowHandle()->frameMargins();
            const QString where = QStringLiteral("%1: centre %2,%3, the window's %4,%5 (frame at %6,%7)")
                                      .arg(QString::fromUtf8(e.what))
                                      .arg(centre.x())
                                      .arg(centre.y())
                                      .arg(want.x())
                                      .arg(want.y())
                                      .arg(modal->frameGeometry().x())
                                      .arg(modal->frameGeometry().y());
            EXPECT_LE(std::abs(centre.x() - want.x()), frame.left() + frame.right() + 4)
                << where.toStdString();
            EXPECT_LE(std::abs(centre.y() - want.y()), frame.top() + frame.bottom() + 4)
                << where.toStdString();
        } else {
            ADD_FAILURE() << e.what << " was not shown with a frame";
        }
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == modal ? focus : modal, Qt::Key(e.key));
        busy = false;
    });
    poll.start();
    open();
    poll.stop();
    EXPECT_EQ(next, expected.size()) << "only " << next << " of the windows opened";
}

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

// The data window of every kind, on every tab it shows: frame, title bar and every control
// of its rows on the screen (the log's row of eleven buttons and two boxes included).
TEST(WindowFit, EveryDataWindowLiesOnTheScreenWithAllItsControls) {
    Program p;
    ASSERT_TRUE(framed(&p.window));
    p.logCheques(3);
    const struct {
        const char* what;
        QPushButton* button;
    } cases[] = {
        {"往来单位", p.window.BtnLookKhdw},
        {"打印记录", p.window.BtnLookLog},
        {"批打数据", p.window.BtnLookTsk},
        {"汇总联查", p.window.BtnAllQuery},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(c.button, Qt::LeftButton);
        hj::records::ui::DataWindow& data = p.data->window();
        ASSERT_TRUE(data.isVisible()) << c.what;
        EXPECT_TRUE(onScreen(&data, c.what));
        QTabBar* tabs = data.PageCData->tabBar();
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i)) {
                continue;
            }
            QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(i).center());
            ASSERT_EQ(data.PageCData->currentIndex(), i);
            const QString what = QString::fromUtf8(c.what) + u' ' + tabs->tabText(i);
            EXPECT_TRUE(onScreen(&data, what.toUtf8().constData()));
            EXPECT_TRUE(controlsOnScreen(&data, what));
        }
        data.close();
    }
}

// 软件设置 and the program's message boxes open over the window they belong to, not in a
// corner of the screen.
TEST(WindowFit, DialogsOpenCentredOverTheirWindow) {
    Program p;
    ASSERT_TRUE(framed(&p.window));
    hj::mainwindow::MainWindow& main = p.window;

    // 系统设置 → 软件设置, left with Esc.
    expectCentred(
        [&] {
            QTest::mouseClick(main.BtnSoftSet, Qt::LeftButton);
            pickFromMenu(main.PopupSystem, 0);
        },
        {{"the software settings", &main, Qt::Key_Escape}});

    // 程序版本: the answer of the update check (no update address in a new folder).
    QWidget* version = main.StatusB->findChild<QWidget*>(QStringLiteral("StatusPanel2"));
    ASSERT_NE(version, nullptr);
    expectCentred([&] { QTest::mouseDClick(version, Qt::LeftButton); },
                  {{"the version panel's answer", &main}});

    // 金额统计 of a print log: the range asked, then the sum.
    main.PcMain->setCurrentIndex(PageDepositSlip); // the deposit slips' templates exist
    main.PcMain->setCurrentIndex(PageCheque);
    p.logCheques(3);
    QTest::mouseClick(main.BtnLookLog, Qt::LeftButton);
    hj::records::ui::DataWindow& data = p.data->window();
    ASSERT_TRUE(framed(&data));
    expectCentred([&] { QTest::mouseClick(data.BtnSum, Qt::LeftButton); },
                  {{"请输入开始序号", &data}, {"请输入结束序号", &data}, {"the sum", &data}});

    // 自动生成 → 批打生成: deposit slips from the cheques; No leaves the window as it is.
    QTabBar* tabs = data.PageCData->tabBar();
    const int makeTab = data.PageCData->indexOf(data.TabMakeTask);
    ASSERT_TRUE(tabs->isTabVisible(makeTab));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(makeTab).center());
    expectCentred([&] { QTest::mouseClick(data.BtnMakeJzdTsk, Qt::LeftButton); },
                  {{"批打生成's question", &data}});
    data.close();

    // The end of a batch run of deposit slips printed at once: whether to delete them.
    p.model.printSettings().directPrint = true;
    main.PcMain->setCurrentIndex(PageDepositSlip);
    const QString slips = main.GetCurTemplateName();
    for (const char* amount : {"1.00", "2.00"}) {
        ASSERT_TRUE(hj::records::TaskFile::AppendBatchRecord(
            p.folder, slips,
            hj::records::TaskTables::depositSlipPayer().line(
                {QStringLiteral("收款单位"), QString(), QString(), QString::fromLatin1(amount),
                 QStringLiteral("转账支票"), QStringLiteral("1"), QString(), QString(), QString()}),
            nullptr));
    }
    QTest::mouseClick(main.BtnLookTsk, Qt::LeftButton);
    ASSERT_TRUE(framed(&data));
    QTest::mouseClick(data.BtnTskStart, Qt::LeftButton);
    ASSERT_FALSE(data.isVisible());
    BillPage* page = main.page(PageDepositSlip);
    // Every task printed (those 批打生成 made above too); the last one ends the run.
    expectCentred(
        [&] {
            for (int i = 0; i < 20 && main.batch()->isActive(); ++i) {
                QTest::mouseClick(page->printButton(), Qt::LeftButton);
            }
        },
        {{"the end of the batch", &main}});
    EXPECT_FALSE(main.batch()->isActive());
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        int width = 0;
        int height = 0;
        if (std::sscanf(argv[i], "--screen=%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
            g_screenWidth = width;
            g_screenHeight = height;
        }
    }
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
