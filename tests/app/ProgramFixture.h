#pragma once

// The main window with the program's own print-position window and print host, over a
// fake printer in a scratch program folder: the program as main() puts it together.
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainWindow.h"
#include "support/FakePrintBackend.h"
#include "support/ScratchDir.h"

#include <QDate>
#include <memory>

namespace hj::test {

struct ProgramFixture {
    ScratchDir dir;
    QString folder = QString::fromStdString(dir.path().string()) + u'/';
    FakePrintBackend printers;
    hj::mainwindow::MainModel model{folder};
    hj::mainwindow::MainWindow window{model};
    std::unique_ptr<hj::templates::ui::PrintPositionWindow> positions;
    std::unique_ptr<hj::app::PositionWindowPrintHost> host;

    ProgramFixture() { start(); }
    // Another run of the program in the folder of an earlier one.
    explicit ProgramFixture(QString programFolder) : folder(std::move(programFolder)) { start(); }

    void start() {
        FakePrintBackend::Printer printer;
        printer.name = QStringLiteral("HJ_FAKE");
        printers.addPrinter(printer);
        printers.setDefaultPrinter(printer.name);
        positions = std::make_unique<hj::templates::ui::PrintPositionWindow>(folder, printers);
        positions->FormCreate();
        host = std::make_unique<hj::app::PositionWindowPrintHost>(*positions, printers, model, &window);
        window.setPrintHost(host.get());
        window.setPasswordPrompt([](const QString&, QString&) { return false; });
        window.FormCreate();
    }
    // This year's print log of the default cheque template.
    QString chequeLog() const {
        return folder + QStringLiteral("打印记录/支票类模版") + QString::number(QDate::currentDate().year()) +
               QStringLiteral(".txt");
    }
};

} // namespace hj::test
