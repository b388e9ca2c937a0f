/*
 * Builds the whole program in a fresh scratch folder for each test: an optional address book file,
 * a fake default printer, the model, the print host and the main window, with the cheque page
 * taken from the window last. The members are declared in the order they are built, so the scratch
 * folder and backend exist before the host that uses them, and the window is destroyed first. The
 * constructor's steps must run in the order shown. logPath and status give the tests the year's
 * print log file and the status panel's text.
 */
#pragma once

#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/ChequePage.h"
#include "platform/TextFile.h"
#include "platform/ui/ClickLabel.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/RadioGroup.h"
#include "support/FakePrintBackend.h"
#include "support/ScratchDir.h"

#include "support/MessageAnswers.h"
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>

#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <vector>

namespace hj::test {

// The program in a scratch folder with the cheque page ready to print on a fake printer.
// `book` lines (comma text) replace the sample address book when given.
struct ChequeProgram {
    hj::test::ScratchDir dir;
    // Built from dir, which is declared above it; the trailing slash lets file names be appended
    // directly.
    QString folder = QString::fromStdString(dir.path().string()) + u'/';
    // Declared before host, which keeps a reference to it unless another backend is passed.
    FakePrintBackend backend;
    std::unique_ptr<hj::mainwindow::MainModel> model;
    std::unique_ptr<hj::mainwindow::DocumentPrintHost> host;
    std::unique_ptr<hj::mainwindow::MainWindow> window;
    hj::mainwindow::pages::ChequePage* cheque = nullptr;

    // `printers` replaces the fake printer (a real CUPS backend, say).
    explicit ChequeProgram(const QStringList& book = {}, bool directPrint = true,
                           hj::platform::print::PrintBackend* printers = nullptr) {
        // Written before the model is created, so the model loads these lines instead of the
        // sample book.
        if (!book.isEmpty()) {
            QString error;
            hj::platform::TextFile::saveLines(folder + QStringLiteral("往来单位数据.txt"), book, &error);
        }
        FakePrintBackend::Printer printer;
        printer.name = QStringLiteral("HJ_FAKE");
        backend.addPrinter(printer);
        backend.setDefaultPrinter(printer.name);
        model = std::make_unique<hj::mainwindow::MainModel>(folder);
        host = std::make_unique<hj::mainwindow::DocumentPrintHost>(folder, printers ? *printers : backend);
        window = std::make_unique<hj::mainwindow::MainWindow>(*model);
        window->setPrintHost(host.get());
        // Any password question is declined.
        window->setPasswordPrompt([](const QString&, QString&) { return false; });
        // FormCreate sets up the pages, so it runs before cheque() is read and before directPrint
        // is set.
        window->FormCreate();
        model->printSettings().directPrint = directPrint;
        cheque = window->cheque();
        window->show();
    }

    // For example, the template 支票类模版 and the year 2024 give 打印记录/支票类模版2024.txt.
    QString logPath(int year) const {
        return folder + QStringLiteral("打印记录/") + cheque->CmbChkList->currentText() +
               QString::number(year) + QStringLiteral(".txt");
    }
    QString status() const { return window->statusPanel(1)->text(); }
};

} // namespace hj::test
