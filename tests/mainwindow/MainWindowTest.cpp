/*
 * Drives the main window and its model in a scratch program folder. The tests cover the first
 * start, settings and list files that cannot be read (FIFOs, folders, oversized files), login and
 * password setting, state saving, the update-check and combined-query requests, the deferred start
 * and the background list reading, plus the line control's geometry. Each test builds a Program,
 * whose password prompt takes answers from a queue and records every prompt, and a Messages object
 * that captures message boxes and answers them. FormCreate comes before nearly every check, and
 * its result says whether the window opens. With a deferred start, list-dependent work waits until
 * the window is shown, so those tests poll until the cheque payee combo fills.
 */
#include "mainwindow/MainWindow.h"
#include "mainwindow/FindList.h"
#include "mainwindow/LineControl.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "mainwindow/pages/ExpressPage.h"
#include "platform/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/RadioGroup.h"
#include "records/AddressBook.h"
#include "support/FakePrintBackend.h"
#include "support/FifoInPlace.h"
#include "support/HeldBook.h"
#include "support/ScratchDir.h"

#include "support/MessageAnswers.h"
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>

#include <QTest>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>

using hj::mainwindow::MainModel;
using hj::mainwindow::MainWindow;
using hj::platform::IniFile;
using namespace hj::platform::ui;

namespace {
using hj::test::Messages;

// A program folder with the main window over it.
struct Program {
    // Members are initialised in declaration order, so dir has to come before folder, folder
    // before model, and model before window.
    hj::test::ScratchDir dir;
    // The trailing slash lets file names be appended directly, as in folder + "Brevanta.ini".
    QString folder = QString::fromStdString(dir.path().string()) + u'/';
    MainModel model{folder};
    MainWindow window{model};
    QStringList answers; // login prompt answers; none left: cancel
    QStringList asked;

    Program() {
        // Each prompt is recorded before it is answered. The answers are used up in order, so
        // {"abc","abc"} serves a password entry and its repeat, and a third prompt would be
        // cancelled.
        window.setPasswordPrompt([this](const QString& prompt, QString& typed) {
            asked.append(prompt);
            if (answers.isEmpty()) {
                return false;
            }
            typed = answers.takeFirst();
            return true;
        });
    }
    QString ini() const { return folder + QStringLiteral("Brevanta.ini"); }
    // Hidden names are included and . and .. left out. Sorting by name keeps comparisons with
    // fixed lists stable, and an empty sub lists the program folder itself.
    QStringList entries(const QString& sub = {}) const {
        return QDir(folder + sub)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
};

// An ASSERT inside a void helper returns only from the helper, so a failed save here does not stop
// the calling test.
void storeDigest(const QString& ini, const QString& digest) {
    IniFile f(ini);
    f.writeString(QStringLiteral("Main"), QStringLiteral("登录密码"), digest);
    ASSERT_TRUE(f.save());
}
} // namespace

TEST(MainWindow, FirstStartInAnEmptyFolder) {
    Program p;
    Messages messages{QMessageBox::Ok};
    ASSERT_TRUE(p.window.FormCreate());
    EXPECT_TRUE(messages.seen.empty());
    EXPECT_TRUE(p.asked.isEmpty());

    // The three data folders and the template list; no list file is written.
    EXPECT_EQ(p.entries(), QStringList({QStringLiteral("Brevanta.ini"), QStringLiteral("打印记录"),
                                        QStringLiteral("批打数据"), QStringLiteral("票据模版")}));
    EXPECT_TRUE(p.entries(QStringLiteral("批打数据")).isEmpty());
    EXPECT_TRUE(p.entries(QStringLiteral("打印记录")).isEmpty());
    // The cheque page's three kinds get their first templates.
    EXPECT_EQ(p.entries(QStringLiteral("票据模版")),
              QStringList({QStringLiteral("支票类模版.ini"), QStringLiteral("现金支票背书模版.ini"),
                           QStringLiteral("转账支票背书模版.ini")}));
    // After the first start, the settings file holds only the template-list section.
    EXPECT_EQ(IniFile(p.ini()).sections(), QStringList({QStringLiteral("模版列表")}));
    // The default of 99 tells a missing key apart from a stored -1.
    EXPECT_EQ(IniFile(p.folder + QStringLiteral("票据模版/现金支票背书模版.ini"))
                  .readInteger(QStringLiteral("选项设置"), QStringLiteral("模版类型"), 99),
              -1);
    EXPECT_EQ(p.window.cheque()->CmbChkList->currentText(), QStringLiteral("支票类模版"));

    // Defaults in memory.
    EXPECT_EQ(p.model.usages().texts(), QStringList({QStringLiteral("货款"), QStringLiteral("备用金")}));
    EXPECT_EQ(p.model.moreInfo().texts(), QStringList({QStringLiteral("财务部"), QStringLiteral("采购部")}));
    EXPECT_EQ(p.model.units().lines().size(), 2);
    EXPECT_EQ(p.window.cheque()->CmbXjBsZjmc->currentText(), QStringLiteral("居民身份证"));
    EXPECT_EQ(p.window.cheque()->EdtXjbsFzjg->text(), QStringLiteral("公安局"));
    EXPECT_EQ(p.window.cheque()->CmbxjBsSfz->currentText().size(), 18);
    EXPECT_EQ(p.model.printSettings(), hj::templates::SoftwareSettings());

    // Today on the pages; the build date and the caption in the status bar.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(p.window.cheque()->EdtchkDate->text(), today);
    EXPECT_EQ(p.window.cheque()->EdtZzbsDate->text(), today);
    EXPECT_EQ(p.window.PcMain->currentIndex(), 0);
    // Only the date's format is checked, since the build date has no fixed value.
    EXPECT_TRUE(QDate::fromString(p.window.statusPanel(3)->text(), QStringLiteral("yyyy-MM-dd")).isValid());
    EXPECT_EQ(p.window.statusPanel(7)->text(), msgCaption());
    EXPECT_EQ(p.window.windowTitle(), QStringLiteral("衡笺通用票据打印软件"));
}

// A FIFO left where the settings file should be: the start reads past it at once instead
// of waiting for a writer that never comes.
TEST(MainWindow, AFifoInPlaceOfTheSettingsDoesNotHoldUpTheStart) {
    Program p;
    Messages messages{QMessageBox::Ok};
    hj::test::FifoInPlace fifo(p.ini().toStdString());
    // The FIFO has to exist first, or the test would only exercise a missing file.
    ASSERT_TRUE(fifo.made());
    EXPECT_TRUE(p.window.FormCreate());
    EXPECT_FALSE(fifo.waitedOn()) << "the start waited on the pipe";
}

// Settings that cannot be read (a FIFO, a folder, a huge sparse file in the place of
// Brevanta.ini): the clerk is told which file at the start, in the program's words, and
// nothing is saved over it, at the close either.
TEST(MainWindow, SettingsThatCannotBeReadAreNamedAtTheStartAndNeverSavedOver) {
    // Each unreadable shape comes with a fragment its warning must contain: the FIFO and the
    // folder share one reason, and the sparse file gets the size reason.
    const struct {
        const char* name;
        const char* why;
    } cases[] = {{"a FIFO", "不是普通文件"}, {"a folder", "不是普通文件"}, {"a huge sparse file", "8 MB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Program p;
        std::unique_ptr<hj::test::FifoInPlace> fifo;
        if (std::string(c.name) == "a FIFO") {
            fifo = std::make_unique<hj::test::FifoInPlace>(p.ini().toStdString());
            ASSERT_TRUE(fifo->made());
        } else if (std::string(c.name) == "a folder") {
            ASSERT_TRUE(QDir().mkdir(p.ini()));
        } else {
            QFile f(p.ini());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Main]\r\n");
            f.close();
            // 300 << 20 is 314572800 bytes, well past the 8 MB the warning names. The file is
            // sparse, so it uses little disk and holds only the "[Main]" line followed by zeros.
            std::filesystem::resize_file(p.ini().toStdString(), std::uintmax_t(300) << 20);
        }
        Messages messages{QMessageBox::Ok};
        ASSERT_TRUE(p.window.FormCreate());
        ASSERT_FALSE(messages.seen.empty());
        EXPECT_EQ(messages.seen[0].icon, MsgIcon::Warning);
        EXPECT_TRUE(messages.seen[0].text.contains(p.ini())) << messages.seen[0].text.toStdString();
        EXPECT_TRUE(messages.seen[0].text.contains(QString::fromUtf8(c.why)))
            << messages.seen[0].text.toStdString();
        // Exactly one message is allowed, so reading the rest of the start must not add warnings
        // about the same file.
        EXPECT_EQ(messages.seen.size(), 1u) << messages.texts().join(u'\n').toStdString();

        // A changed cheque number gives SaveMainState something to write, so a save attempt would
        // happen.
        p.window.cheque()->SEChkNo->setValue(77);
        p.window.SaveMainState();
        if (fifo) {
            EXPECT_FALSE(fifo->waitedOn()) << "the program waited on the pipe";
            struct stat st {};
            EXPECT_EQ(::lstat(QFile::encodeName(p.ini()).constData(), &st), 0);
            // The path must still be a FIFO, which shows that no regular file was written in its
            // place.
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else if (std::string(c.name) == "a folder") {
            EXPECT_TRUE(QFileInfo(p.ini()).isDir());
        } else {
            // An unchanged size shows the save left the sparse file as it was.
            EXPECT_EQ(QFileInfo(p.ini()).size(), qint64(300) << 20);
        }
    }
}

// Each list file as a FIFO: refused at once, named, and the other lists read as ever.
TEST(MainWindow, EachListFileAsAFifoIsNamedAndNotWaitedOn) {
    // Each case builds a fresh Program, so only one list is a FIFO and the other two are simply
    // missing.
    for (const char* file : {"往来单位数据.txt", "用途数据.txt", "附加信息数据.txt"}) {
        SCOPED_TRACE(file);
        Program p;
        const QString path = p.folder + QString::fromUtf8(file);
        hj::test::FifoInPlace fifo(path.toStdString());
        ASSERT_TRUE(fifo.made());
        Messages messages{QMessageBox::Ok};
        ASSERT_TRUE(p.window.FormCreate());
        EXPECT_EQ(messages.seen.size(), 1u) << messages.texts().join(u'\n').toStdString();
        EXPECT_TRUE(messages.texts().join(u'\n').contains(path))
            << messages.texts().join(u'\n').toStdString();
        EXPECT_FALSE(fifo.waitedOn()) << "the reading waited on the pipe";
        // The three flags add up as 0 or 1 each, so exactly one list may report failure, for
        // example 1 + 0 + 0.
        const int failed =
            p.model.units().readFailed() + p.model.usages().readFailed() + p.model.moreInfo().readFailed();
        EXPECT_EQ(failed, 1);
    }
}

// A reading of the lists that never ends (a disk that no longer answers) does not hold
// up the end: the model is left behind by it, and the reading, when it ends at last, tells
// nobody.
TEST(MainModel, AListReadingThatNeverEndsDoesNotHoldUpTheEnd) {
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    // The reader lambda holds its own shared_ptr to this state, so the state outlives the model
    // and stays valid for the reader thread for as long as it runs.
    struct Held {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool released = false;
        bool returned = false;
    };
    const auto held = std::make_shared<Held>();
    {
        MainModel model(folder);
        // Stuck, and deaf to the model's stop.
        model.setListReader([held](const QString& path, const std::atomic<bool>*) {
            std::unique_lock lock(held->mutex);
            held->entered = true;
            held->changed.notify_all();
            held->changed.wait(lock, [&] { return held->released; });
            lock.unlock();
            // Once released it does a real read, so it returns a normal result.
            hj::records::ListFile::ReadResult r = hj::records::ListFile::read(path);
            const std::lock_guard again(held->mutex);
            held->returned = true;
            held->changed.notify_all();
            return r;
        });
        model.beginLoadingLists();
        model.startReadingLists();
        std::unique_lock lock(held->mutex);
        // The model is destroyed only after the reader has reported that it is inside. The
        // 60-second limit bounds the test if reading never starts.
        ASSERT_TRUE(held->changed.wait_for(lock, std::chrono::seconds(60), [&] { return held->entered; }));
    } // the model goes while the reading is stuck
    std::unique_lock lock(held->mutex);
    // The reader is released only after the scope has ended. Reaching this line at all shows the
    // model's destruction did not wait for the stuck reader.
    held->released = true;
    held->changed.notify_all();
    EXPECT_TRUE(held->changed.wait_for(lock, std::chrono::seconds(60), [&] { return held->returned; }));
}

TEST(MainWindow, DateStyleOneWritesDatesWithoutLeadingZeros) {
    Program p;
    IniFile f(p.ini());
    // Style 1 drops leading zeros, so 5 March 2024 shows as 2024-3-5 instead of 2024-03-05.
    f.writeInteger(QStringLiteral("Main"), QStringLiteral("日期小写格式"), 1);
    ASSERT_TRUE(f.save());
    ASSERT_TRUE(p.window.FormCreate());
    EXPECT_EQ(p.window.cheque()->EdtchkDate->text(),
              QDate::currentDate().toString(QStringLiteral("yyyy-M-d")));
}

TEST(MainWindow, LoginRightWrongAndCancelled) {
    const QString digest = QStringLiteral("7825e1f0d9894a3e5598b28c59941151"); // 中文
    // Each case asks exactly once. The right password opens the window, a wrong one shows a single
    // Stop message and fails, and no answer cancels silently.
    const struct {
        QStringList answers;
        bool opens;
        QStringList messages;
    } cases[] = {
        {{QStringLiteral("中文")}, true, {}},
        {{QStringLiteral("中")}, false, {QStringLiteral("密码错误！")}},
        {{}, false, {}}, // cancelled: ends silently
    };
    for (const auto& c : cases) {
        Program p;
        storeDigest(p.ini(), digest);
        p.answers = c.answers;
        Messages messages{QMessageBox::Ok};
        EXPECT_EQ(p.window.FormCreate(), c.opens);
        EXPECT_EQ(p.asked, QStringList({QStringLiteral("请输入登录密码")}));
        EXPECT_EQ(messages.texts(), c.messages);
        if (!messages.seen.empty()) {
            EXPECT_EQ(messages.seen[0].icon, MsgIcon::Stop);
        }
    }
}

TEST(MainWindow, UnreadableListAtStartUpIsReportedAndLeftAlone) {
    Program p;
    const QString units = p.folder + QStringLiteral("往来单位数据.txt");
    ASSERT_TRUE(QDir().mkdir(units));
    Messages messages{QMessageBox::Ok};
    ASSERT_TRUE(p.window.FormCreate());
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].icon, MsgIcon::Warning);
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("往来单位数据.txt")));
    EXPECT_TRUE(p.model.units().readFailed());
    EXPECT_TRUE(QFileInfo(units).isDir());
    // The other lists are unaffected.
    EXPECT_EQ(p.model.usages().lines().size(), 2);
}

TEST(MainWindow, StateSaveWritesOwnUnitAndChangedNumberOfTheShownTemplate) {
    Program p;
    ASSERT_TRUE(p.window.FormCreate());
    auto* slip = p.window.depositSlip();
    // Index 1 is the deposit-slip page, whose template name becomes the settings section.
    p.window.PcMain->setCurrentIndex(1);
    ASSERT_EQ(p.window.GetCurTemplateName(), QStringLiteral("进账单类模版"));
    slip->CmbJzdChprQC->addItems({QStringLiteral("甲"), QStringLiteral("乙")});
    slip->CmbJzdChprQC->setCurrentIndex(1);
    slip->SEJzdNo->setValue(25);
    p.window.SaveMainState();

    const QString section = QStringLiteral("进账单类模版");
    IniFile ini(p.ini());
    // 乙 is the second item, so the stored index is 1.
    EXPECT_EQ(ini.readInteger(section, QStringLiteral("默认本单位索引"), -9), 1);
    EXPECT_EQ(ini.readInteger(section, QStringLiteral("票据号码"), -9), 25);
    EXPECT_EQ(ini.readString(QStringLiteral("Main"), QStringLiteral("发证机关")), QStringLiteral("公安局"));
    // The first item of the endorsement combos is not stored.
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Main"), QStringLiteral("证件名称")));
    EXPECT_FALSE(ini.hasKey(QStringLiteral("Main"), QStringLiteral("身份证号")));

    // Without a change of number since the last save, the number is left as stored.
    ini.writeInteger(section, QStringLiteral("票据号码"), 7);
    ASSERT_TRUE(ini.save());
    p.window.cheque()->CmbXjBsZjmc->setCurrentText(QStringLiteral("护照"));
    p.window.SaveMainState();
    const IniFile after(p.ini());
    EXPECT_EQ(after.readInteger(section, QStringLiteral("票据号码"), -9), 7);
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("证件名称")), QStringLiteral("护照"));

    // A payee's slip keeps the payee side's position.
    slip->RgJzdType->setItemIndex(1);
    slip->CmbJzdCprQC->addItems({QStringLiteral("丙")});
    slip->CmbJzdCprQC->setCurrentIndex(0);
    p.window.SaveMainState();
    EXPECT_EQ(IniFile(p.ini()).readInteger(section, QStringLiteral("默认本单位索引"), -9), 0);
}

TEST(MainWindow, ExpressNumberIsSavedAsText) {
    Program p;
    ASSERT_TRUE(p.window.FormCreate());
    // Index 5 is the express page. Its number holds letters, so it is stored as a string rather
    // than an integer.
    p.window.PcMain->setCurrentIndex(5);
    QTest::keyClicks(p.window.express()->EdtEmsNo, QStringLiteral("SF0099"));
    p.window.SaveMainState();
    EXPECT_EQ(IniFile(p.ini()).readString(QStringLiteral("快递单类模版"), QStringLiteral("票据号码")),
              QStringLiteral("SF0099"));
}

TEST(MainWindow, PasswordSettingReportsOnlyWhatHappened) {
    // Four cases. Matching entries set the password, differing entries refuse, a single answer
    // followed by a cancelled repeat says nothing, and an unwritable settings path reports that
    // nothing was saved. startsWith lets extra detail follow the fixed text.
    const struct {
        QStringList answers;
        bool unwritable;
        QString message;
    } cases[] = {
        {{QStringLiteral("abc"), QStringLiteral("abc")}, false, QStringLiteral("密码设置完成！")},
        {{QStringLiteral("abc"), QStringLiteral("abd")},
         false,
         QStringLiteral("两次输入的密码不同，无法设置密码！")},
        {{QStringLiteral("abc")}, false, QString()},
        {{QStringLiteral("abc"), QStringLiteral("abc")}, true, QStringLiteral("密码没有保存")},
    };
    for (const auto& c : cases) {
        Program p;
        ASSERT_TRUE(p.window.FormCreate());
        if (c.unwritable) {
            // Replacing the settings file with a folder makes the password save fail.
            QFile::remove(p.ini());
            ASSERT_TRUE(QDir().mkdir(p.ini()));
        }
        p.answers = c.answers;
        Messages messages{QMessageBox::Ok};
        p.window.CheckPws();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.seen.empty());
        } else {
            ASSERT_EQ(messages.seen.size(), 1u);
            EXPECT_TRUE(messages.seen[0].text.startsWith(c.message)) << messages.seen[0].text.toStdString();
        }
    }
}

TEST(MainWindow, UpdateCheckStartsOnceFromTheVersionPanel) {
    Program p;
    ASSERT_TRUE(p.window.FormCreate());
    p.window.show();
    QSignalSpy spy(&p.window, &MainWindow::updateCheckRequested);
    QTest::mouseDClick(p.window.statusPanel(2), Qt::LeftButton);
    // A second double-click while the first check is still open must not start another one, so the
    // count stays 1.
    QTest::mouseDClick(p.window.statusPanel(2), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    // Once that check has ended, whatever its outcome, it can be tried again.
    p.window.UpdateCheckDone();
    QTest::mouseDClick(p.window.statusPanel(2), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 2);
}

TEST(MainWindow, CombinedQueryOnlyForBankBills) {
    Program p;
    ASSERT_TRUE(p.window.FormCreate());
    QSignalSpy spy(&p.window, &MainWindow::combinedQueryRequested);
    Messages messages{QMessageBox::Ok};
    // Index 4 is not a bank bill, so the query is refused with a message and no signal. Index 2 is
    // a bank bill and emits one request.
    p.window.PcMain->setCurrentIndex(4);
    p.window.BtnAllQueryClick();
    EXPECT_EQ(messages.texts(), QStringList({QStringLiteral("汇总联查只适合银行票据")}));
    EXPECT_EQ(spy.count(), 0);
    p.window.PcMain->setCurrentIndex(2);
    p.window.BtnAllQueryClick();
    EXPECT_EQ(spy.count(), 1);
}

TEST(MainWindow, SecondCopysRequestRestoresAMinimisedWindow) {
    Program p;
    ASSERT_TRUE(p.window.FormCreate());
    // bringToFront must both restore the minimised window and leave it visible.
    p.window.showMinimized();
    p.window.bringToFront();
    EXPECT_FALSE(p.window.isMinimized());
    EXPECT_TRUE(p.window.isVisible());
}

TEST(LineControl, EndPointsAndHitTest) {
    hj::mainwindow::LineControl line;
    line.resize(100, 40);
    EXPECT_EQ(line.startPoint(), QPoint(0, 0));
    EXPECT_EQ(line.endPoint(), QPoint(100, 40));
    // The default line runs from (0,0) to (100,40), along y = 0.4x. (50,20) lies on it, (50,24) is
    // about 3.7 px away and still counts as a hit, and (50,30) is about 9.3 px away and misses.
    EXPECT_TRUE(line.hitTest(QPoint(50, 20)));
    EXPECT_TRUE(line.hitTest(QPoint(50, 24)));
    EXPECT_FALSE(line.hitTest(QPoint(50, 30)));
    line.setLineSlope(hj::mainwindow::LineControl::Slope::Up);
    line.setShowArrows(hj::mainwindow::LineControl::Arrows::Both);
    // Sloping up with arrows at both ends, the line runs from bottom left to top right, inset 10
    // px from each side of the 100×40 box.
    EXPECT_EQ(line.startPoint(), QPoint(10, 30));
    EXPECT_EQ(line.endPoint(), QPoint(90, 10));
    EXPECT_TRUE(line.hitTest(QPoint(50, 20)));
    EXPECT_FALSE(line.hitTest(QPoint(10, 10)));
    EXPECT_EQ(line.minimumSizeHint(), QSize(20, 20));
}

TEST(MainWindow, DeferredStartShowsTheWindowFirstAndFillsThePageRightAfter) {
    Program p;
    {
        IniFile ini(p.ini());
        // A stored cheque number shows that the deferred fill reads the settings file.
        ini.writeInteger(QStringLiteral("支票类模版"), QStringLiteral("票据号码"), 321);
        ASSERT_TRUE(ini.save());
    }
    // A folder at the usages list path makes that list unreadable, which gives the deferred start
    // exactly one warning to show.
    ASSERT_TRUE(QDir().mkdir(p.folder + QStringLiteral("用途数据.txt"))); // unreadable
    hj::test::FakePrintBackend printers;
    hj::test::FakePrintBackend::Printer printer;
    printer.name = QStringLiteral("HJ_FAKE");
    printers.addPrinter(printer);
    hj::mainwindow::DocumentPrintHost host(p.folder, printers);
    p.window.setPrintHost(&host);
    Messages messages{QMessageBox::Ok};
    p.window.setDeferredStart(true);
    ASSERT_TRUE(p.window.FormCreate());
    auto* cheque = p.window.cheque();
    // Nothing that needs the lists or the printers has run yet.
    EXPECT_EQ(cheque->CmbChkSkr->count(), 0);
    EXPECT_TRUE(messages.seen.empty());

    p.window.show();
    // QTRY keeps running the event loop for up to 5000 ms until the deferred fill has added the
    // two units.
    QTRY_COMPARE_WITH_TIMEOUT(cheque->CmbChkSkr->count(), 2, 5000); // the two sample units
    EXPECT_EQ(cheque->SEChkNo->value(), 321);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.contains(QStringLiteral("用途数据")));
}

TEST(MainWindow, TheDrawnWindowStaysUsableWhileTheAddressBookIsStillBeingRead) {
    Program p;
    // HeldBook keeps the address book read from finishing until release() is called.
    hj::test::HeldBook book(p.model);
    p.window.setDeferredStart(true);
    ASSERT_TRUE(p.window.FormCreate());
    p.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p.window));
    // Drawn, and the book not there yet: events are still handled.
    bool handledWhileReading = false;
    // The timer fires 100 ms into the 300 ms wait. It can only run if the event loop keeps turning
    // while the book is still being read.
    QTimer::singleShot(100, &p.window, [&] { handledWhileReading = !p.model.listsReady(); });
    QTest::qWait(300);
    EXPECT_TRUE(handledWhileReading);
    EXPECT_EQ(p.window.cheque()->CmbChkSkr->count(), 0);

    book.release();
    QTRY_COMPARE_WITH_TIMEOUT(p.window.cheque()->CmbChkSkr->count(), 2, 5000);
}

TEST(MainModel, TheBackgroundReadingWaitsUntilTheWindowHasBeenDrawn) {
    hj::test::ScratchDir dir;
    const QString folder = QString::fromStdString(dir.path().string()) + u'/';
    MainModel model(folder);
    hj::test::HeldBook book(model);
    book.release(); // read as soon as it is asked for
    model.beginLoadingLists();
    // 300 ms gives a reader time to start if beginLoadingLists alone set one off; the book not
    // being asked shows that reading waits for startReadingLists.
    QThread::msleep(300);
    EXPECT_FALSE(book.asked());
    model.startReadingLists();
    EXPECT_TRUE(book.waitAsked(std::chrono::seconds(60)));
    EXPECT_TRUE(model.finishLoadingLists().isEmpty());
    // Both sample units are loaded.
    EXPECT_EQ(model.units().count(), 2);
}

TEST(MainWindow, ALookUpBeforeTheDeferredStartFinishedSeesTheWholeBook) {
    Program p;
    p.window.setDeferredStart(true);
    ASSERT_TRUE(p.window.FormCreate());
    // Typed before the first paint: the look-up waits for the book rather than find nothing.
    auto* cheque = p.window.cheque();
    cheque->CmbChkSkr->lineEdit()->setText(QStringLiteral("示例单位二"));
    // The change handler is called directly before any paint, so the look-up has to wait for the
    // book and then finds the one matching unit.
    cheque->CmbChkSkrChange();
    EXPECT_EQ(p.window.LbFindData->model().rowCount(), 1);
}

namespace {
// Stored values for the cash endorsement's fields.
void storeEndorsementSettings(const QString& ini) {
    // Non-default values in all three keys make any loss or overwrite visible.
    IniFile f(ini);
    f.writeString(QStringLiteral("Main"), QStringLiteral("证件名称"), QStringLiteral("护照"));
    f.writeString(QStringLiteral("Main"), QStringLiteral("发证机关"), QStringLiteral("北京市公安局"));
    f.writeString(QStringLiteral("Main"), QStringLiteral("身份证号"), QStringLiteral("G12345678"));
    ASSERT_TRUE(f.save());
}

// What the cash endorsement shows and how its fields behave, as text.
QStringList cashEndorsement(MainWindow& window) {
    auto* c = window.cheque();
    QStringList state;
    for (QComboBox* combo : {c->CmbXjBsList, c->CmbXjBsBbsr, c->CmbXjBsZjmc, c->CmbxjBsSfz, c->CmbXjbsInfo}) {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items.append(combo->itemText(i));
        }
        state.append(combo->objectName() + u'=' + items.join(u'|') + QStringLiteral(" shows ") +
                     combo->currentText());
    }
    state.append(QStringLiteral("issuer ") + c->EdtXjbsFzjg->text());
    state.append(QStringLiteral("date ") + c->EdtXjbsDate->text());
    // The date edit's own handling: a double click puts today in, its hint goes to the status bar.
    c->EdtXjbsDate->clear();
    QTest::mouseDClick(c->EdtXjbsDate, Qt::LeftButton);
    state.append(QStringLiteral("double-clicked date ") + c->EdtXjbsDate->text());
    state.append(QStringLiteral("date menu %1").arg(int(c->EdtXjbsDate->contextMenuPolicy())));
    for (QWidget* w : {static_cast<QWidget*>(c->EdtXjbsDate), static_cast<QWidget*>(c->BtnXjbsPrn)}) {
        // An enter event sent directly triggers the hint without a real mouse; the position only
        // needs to fall inside the widget.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(w, &enter);
        state.append(w->objectName() + QStringLiteral(" hint ") + window.statusPanel(1)->text());
    }
    return state;
}
} // namespace

TEST(MainWindow, TheCashEndorsementBuiltWhenFirstShownHoldsWhatTheStartWouldHavePutInIt) {
    Program eager;
    storeEndorsementSettings(eager.ini());
    ASSERT_TRUE(eager.window.FormCreate());

    Program late;
    storeEndorsementSettings(late.ini());
    late.window.setDeferredStart(true);
    ASSERT_TRUE(late.window.FormCreate());
    late.window.show();
    auto* cheque = late.window.cheque();
    QTRY_COMPARE_WITH_TIMEOUT(cheque->CmbChkSkr->count(), 2, 5000);
    // Drawn and filled without it.
    EXPECT_FALSE(cheque->cashEndorsementBuilt());
    // A null result from findChild shows the widgets have not been created, not merely that they
    // are hidden.
    EXPECT_EQ(late.window.findChild<QComboBox*>(QStringLiteral("CmbXjBsZjmc")), nullptr);

    // The clerk opens its tab.
    QTabBar* tabs = cheque->PageCChkBS->tabBar();
    // Clicking the tab bar at tab 0's centre goes through the page's own tab-change handling,
    // which builds the endorsement.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    ASSERT_EQ(cheque->PageCChkBS->currentIndex(), 0);
    ASSERT_TRUE(cheque->cashEndorsementBuilt());
    EXPECT_TRUE(cheque->CmbXjBsZjmc->isVisible());

    const QStringList expected = cashEndorsement(eager.window);
    // The stored kind of identity card is added to the list and shown.
    EXPECT_TRUE(expected.value(2).endsWith(QStringLiteral(" shows 护照"))) << expected.value(2).toStdString();
    EXPECT_EQ(cashEndorsement(late.window), expected);
}

TEST(MainWindow, ClosingBeforeTheCashEndorsementWasShownKeepsItsStoredValues) {
    Program p;
    storeEndorsementSettings(p.ini());
    p.window.setDeferredStart(true);
    ASSERT_TRUE(p.window.FormCreate());
    p.window.show();
    QTRY_COMPARE_WITH_TIMEOUT(p.window.cheque()->CmbChkSkr->count(), 2, 5000);
    ASSERT_FALSE(p.window.cheque()->cashEndorsementBuilt());
    // Closing writes the settings file. The endorsement was never built, so its stored values must
    // come through untouched.
    p.window.close();
    const IniFile after(p.ini());
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("证件名称")), QStringLiteral("护照"));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("发证机关")),
              QStringLiteral("北京市公安局"));
    EXPECT_EQ(after.readString(QStringLiteral("Main"), QStringLiteral("身份证号")),
              QStringLiteral("G12345678"));
}
