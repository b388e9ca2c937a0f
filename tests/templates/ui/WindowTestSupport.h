/*
 * Test fixture for the print-position settings window. It registers one fake printer with a single
 * A4 paper entry and makes it the default. It writes a settings file, three template INI files and
 * one JPEG into a scratch program folder, then builds the window over that folder and backend and
 * runs FormCreate. Tests read saved values back through ini() and call showWindow() when a test
 * needs the window on screen. flushDeletes() runs pending deferred deletions so that a child
 * lookup finds only the live editor.
 */
#pragma once

#include "platform/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "support/FakePrintBackend.h"
#include "support/MessageAnswers.h"
#include "templates/TemplateTestSupport.h"
#include "templates/ui/PrintPositionWindow.h"

#include <QApplication>
#include <QImage>
#include <QTableWidget>
#include <QTest>
#include <memory>
#include <vector>

namespace hj::test {

// A program folder with two cheque templates: 支票甲 (offsets 25/-15, a 800 × 400 picture)
// and 支票乙, one deposit slip, and the settings window over them.
class WindowFixture {
public:
    // Everything the window reads is prepared first, and the window is created last with
    // FormCreate called straight away, so each test starts from a window already set up over these
    // files.
    WindowFixture() {
        backend.addPrinter({QStringLiteral("HJ_PDF"),
                            {hj::platform::print::PaperEntry{9, QStringLiteral("A4"), {2100, 2970}}},
                            std::nullopt});
        backend.setDefaultPrinter(QStringLiteral("HJ_PDF"));
        // Entries use CRLF line ends; the list names two cheque templates and one deposit
        // template, and 支票甲 also gets a section of its own in the program's settings file.
        dir.write(QStringLiteral("Brevanta.ini"),
                  QStringLiteral("[模版列表]\r\n支票类总数=2\r\n支票类1=支票甲\r\n支票类2=支票乙\r\n"
                                 "进账单类总数=1\r\n进账单类1=进账\r\n[支票甲]\r\n票据号码=12345678\r\n"));
        dir.write(QStringLiteral("票据模版/支票甲.ini"),
                  QStringLiteral(
                      "[打印设置]\r\n左右整体偏移=25\r\n上下整体偏移=-15\r\n[选项设置]\r\n模版类型=0\r\n"));
        // 支票乙 has only one of the two offset keys that 支票甲 has, and no picture is written for it.
        dir.write(QStringLiteral("票据模版/支票乙.ini"),
                  QStringLiteral("[打印设置]\r\n左右整体偏移=7\r\n[选项设置]\r\n模版类型=0\r\n"));
        // The deposit template has no print section at all, only its type value, which differs
        // from the cheques' 0.
        dir.write(QStringLiteral("票据模版/进账.ini"), QStringLiteral("[选项设置]\r\n模版类型=2\r\n"));
        writePicture(QStringLiteral("票据模版/支票甲.jpg"), QSize(800, 400));
        window = std::make_unique<hj::templates::ui::PrintPositionWindow>(dir.path(), backend);
        window->FormCreate();
    }

    // Fills the whole image with one colour and saves it as JPEG after creating the parent
    // folders; section(u'/', 0, -2) drops the last path part, e.g. "a/b/c.jpg" gives "a/b".
    void writePicture(const QString& relative, const QSize& size) const {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(250, 240, 220));
        QDir().mkpath(dir.file(relative).section(u'/', 0, -2));
        EXPECT_TRUE(image.save(dir.file(relative), "JPG"));
    }

    // Reads the key straight from the file on disk, so it sees only what the window has saved; an
    // absent key yields the text <missing>, which tells absent apart from empty.
    QString ini(const QString& file, const QString& section, const QString& key) const {
        return hj::platform::IniFile(dir.file(file)).readString(section, key, QStringLiteral("<missing>"));
    }

    // Waits until the window is reported exposed, so later simulated input reaches a window that
    // is actually on screen.
    void showWindow() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    ProgramDir dir;
    FakePrintBackend backend;
    std::unique_ptr<hj::templates::ui::PrintPositionWindow> window;
};

// Deletes the editors the grid closed, so that findChild sees only the open one.
inline void flushDeletes() {
    // Sending DeferredDelete events explicitly runs pending deleteLater deletions regardless of
    // event-loop nesting; processEvents then handles whatever those deletions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

} // namespace hj::test
