/*
 * When HJ_REPORT_LOOKUP is set, writes timing lines to standard output for a look-up benchmark:
 * the look-up edit's centre once the main window is shown, a time stamp each time the lists are
 * filled, and, after each paint of the find list, a time stamp with its row count and the edit's
 * text. The reporter is a child of the main window, looks up the edit and list by object name, and
 * flushes each line as it writes it.
 */
#include "app/LookupReport.h"

#include "mainwindow/FindList.h"
#include "mainwindow/MainWindow.h"

#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace hj::app {

namespace {

long long steadyNanoseconds() {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      std::chrono::steady_clock::now().time_since_epoch())
                                      .count());
}

void say(const QByteArray& line) {
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class LookupReporter : public QObject {
public:
    LookupReporter(hj::mainwindow::MainWindow& window) : QObject(&window), m_window(window) {
        // Either widget may be missing; the show report then needs the edit and the paint report
        // needs the list.
        m_edit = window.findChild<QLineEdit*>(QStringLiteral("EdtChkPysx"));
        m_list = window.findChild<hj::mainwindow::FindList*>(QStringLiteral("LbFindData"));
        window.installEventFilter(this);
        if (m_list) {
            m_list->viewport()->installEventFilter(this);
        }
        connect(&window, &hj::mainwindow::MainWindow::listsFilled, this,
                [] { say("lists-filled " + QByteArray::number(steadyNanoseconds())); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show && m_edit) {
            // Removed on the first Show, so the edit's position is reported once.
            m_window.removeEventFilter(this);
            // Centre in main-window coordinates: an edit at (40, 60) in the window and 200x24 in
            // size has its centre at (139, 71).
            const QPoint centre = m_edit->mapTo(&m_window, m_edit->rect().center());
            say("lookup-edit " + QByteArray::number(centre.x()) + ' ' + QByteArray::number(centre.y()));
        } else if (m_list && watched == m_list->viewport() && event->type() == QEvent::Paint) {
            // Reported once the paint is done, as the first-paint report does.
            QTimer::singleShot(0, this, [this] {
                // Checked when the timer fires, so a paint of a list that is hidden by then is not
                // reported.
                if (m_list->isVisible()) {
                    say("lookup-shown " + QByteArray::number(steadyNanoseconds()) + ' ' +
                        QByteArray::number(m_list->model().rowCount()) + ' ' +
                        (m_edit ? m_edit->text().toUtf8() : QByteArray()));
                }
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    hj::mainwindow::MainWindow& m_window;
    QLineEdit* m_edit = nullptr;
    hj::mainwindow::FindList* m_list = nullptr;
};

} // namespace

void reportLookupIfAsked(hj::mainwindow::MainWindow& window) {
    if (qEnvironmentVariableIsSet("HJ_REPORT_LOOKUP")) {
        new LookupReporter(window);
    }
}

} // namespace hj::app
