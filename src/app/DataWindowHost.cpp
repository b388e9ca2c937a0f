/*
 * Adapts the main window to the data window's host interface and wires the two together. Each
 * MainWindowDataHost method forwards to the MainWindow it holds by reference, so the host must not
 * outlive the window. ProgramDataWindow defers building the DataWindow until window() is first
 * called, and routes the main window's data requests through window() so that the first request
 * builds it.
 */
#include "app/DataWindowHost.h"

#include "mainwindow/BatchRunner.h"

#include <QPushButton>
#include <QTabWidget>

namespace hj::app {

int MainWindowDataHost::currentPage() const {
    return m_window.PcMain->currentIndex();
}

QString MainWindowDataHost::currentTemplateName() const {
    return m_window.GetCurTemplateName();
}

int MainWindowDataHost::depositSlipType() const {
    return m_window.depositSlipType();
}

void MainWindowDataHost::dataSaved(hj::records::DataKind kind) {
    m_window.dataSaved(kind);
}

void MainWindowDataHost::SetMainFormFocus() {
    m_window.SetMainFormFocus();
}

bool MainWindowDataHost::startBatch(const hj::records::ui::BatchStart& start) {
    return m_window.startBatch(start.taskFile, start.rows, start.first, start.last, start.autoContinue);
}

bool MainWindowDataHost::showTemplate(int page, const QString& templateName) {
    return m_window.showTemplate(page, templateName);
}

void MainWindowDataHost::lookTasks() {
    // Acts as a click on the main window's look-up button, running whatever that button is
    // connected to.
    m_window.BtnLookTsk->click();
}

bool MainWindowDataHost::reprint(const QList<hj::records::ReprintField>& fields) {
    return m_window.reprint(fields);
}

void wireDataWindow(hj::mainwindow::MainWindow& window, hj::records::ui::DataWindow& data,
                    MainWindowDataHost& host) {
    data.setHost(&host);
    QObject::connect(&window, &hj::mainwindow::MainWindow::dataRequested, &data,
                     [&data](hj::records::DataKind kind) { data.openKind(kind); });
    QObject::connect(&window, &hj::mainwindow::MainWindow::combinedQueryRequested, &data,
                     [&data] { data.openKind(hj::records::DataKind::CombinedQuery); });
    QObject::connect(window.batch(), &hj::mainwindow::BatchRunner::activeChanged, &data,
                     [&data](bool active) { data.BtnTskStart->setEnabled(!active); });
}

ProgramDataWindow::ProgramDataWindow(hj::mainwindow::MainWindow& window, hj::mainwindow::MainModel& model)
    : m_window(window), m_model(model), m_host(window) {
    // These connections use the main window as context, so they end with it; each request goes
    // through window(), which makes the data window if needed.
    QObject::connect(&window, &hj::mainwindow::MainWindow::dataRequested, &window,
                     [this](hj::records::DataKind kind) { this->window().openKind(kind); });
    QObject::connect(&window, &hj::mainwindow::MainWindow::combinedQueryRequested, &window,
                     [this] { this->window().openKind(hj::records::DataKind::CombinedQuery); });
    QObject::connect(window.batch(), &hj::mainwindow::BatchRunner::activeChanged, &window,
                     [this](bool active) {
                         // Before the data window is made there is no button to update; window()
                         // reads the runner's state when it makes the window.
                         if (m_data) {
                             m_data->BtnTskStart->setEnabled(!active);
                         }
                     });
}

ProgramDataWindow::~ProgramDataWindow() = default;

hj::records::ui::DataWindow& ProgramDataWindow::window() {
    if (!m_data) {
        m_data = std::make_unique<hj::records::ui::DataWindow>(m_model.programDir(), m_model.units(),
                                                               m_model.usages(), m_model.moreInfo());
        m_data->setHost(&m_host);
        // Starts in step with a batch run that is already active when the window is first made.
        m_data->BtnTskStart->setEnabled(!m_window.batch()->isActive());
    }
    return *m_data;
}

} // namespace hj::app
