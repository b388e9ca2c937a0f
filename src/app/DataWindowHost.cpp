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

} // namespace hj::app
