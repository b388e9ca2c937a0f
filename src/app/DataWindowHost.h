#pragma once

#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "records/ui/DataWindow.h"
#include "records/ui/DataWindowHost.h"

#include <memory>

namespace hj::app {

// The main window as the data window sees it: the current page and template, the lists
// to show anew after a save, and the focus back on the page.
class MainWindowDataHost : public hj::records::ui::DataWindowHost {
public:
    explicit MainWindowDataHost(hj::mainwindow::MainWindow& window) : m_window(window) {}

    int currentPage() const override;
    QString currentTemplateName() const override;
    int depositSlipType() const override;
    void dataSaved(hj::records::DataKind kind) override;
    void SetMainFormFocus() override;
    // The run of the current page over the task list on screen.
    bool startBatch(const hj::records::ui::BatchStart& start) override;
    bool showTemplate(int page, const QString& templateName) override;
    void lookTasks() override;
    bool reprint(const QList<hj::records::ReprintField>& fields) override;

private:
    hj::mainwindow::MainWindow& m_window;
};

// Connects the main window's look-up buttons to the data window and the data window's
// callbacks to the main window; the end of a batch run enables 开始批打 again.
void wireDataWindow(hj::mainwindow::MainWindow& window, hj::records::ui::DataWindow& data,
                    MainWindowDataHost& host);

// The program's data window as main() sets it up: made, and wired to the main window,
// when the main window first asks for it (a look-up button, the combined query), so the
// program starts without it.
class ProgramDataWindow {
public:
    ProgramDataWindow(hj::mainwindow::MainWindow& window, hj::mainwindow::MainModel& model);
    ~ProgramDataWindow();

    hj::records::ui::DataWindow& window();
    // The window when it has been made, else null.
    hj::records::ui::DataWindow* madeWindow() const { return m_data.get(); }

private:
    hj::mainwindow::MainWindow& m_window;
    hj::mainwindow::MainModel& m_model;
    MainWindowDataHost m_host;
    std::unique_ptr<hj::records::ui::DataWindow> m_data;
};

} // namespace hj::app
