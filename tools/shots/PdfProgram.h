#pragma once

#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "platform/print/PdfPrintBackend.h"

#include <QString>

class QComboBox;

namespace hj::tools {

// The main window of a program folder, printing into bill.pdf of that folder, with every
// question answered Yes and said on the output, so the pictures never wait.
struct PdfProgram {
    explicit PdfProgram(const QString& folder);
    // Creates the pages and shows the window; false when the folder cannot be used.
    bool start();

    QString folder;
    hj::mainwindow::MainModel model;
    hj::mainwindow::MainWindow window;
    hj::platform::print::PdfPrintBackend printer;
    hj::mainwindow::DocumentPrintHost host;
};

// Picks the combo's entry with that text, or types it when there is none.
void typed(QComboBox* combo, const QString& text);

} // namespace hj::tools
