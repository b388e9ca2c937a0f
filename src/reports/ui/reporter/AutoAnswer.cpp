/*
 * Lets tests answer the reporter's dialogs without a person. When HJ_REPORTER_ANSWER is non-empty,
 * installAutoAnswer replaces the dialog runner with one that shows each dialog, waits for it to
 * paint, records what it shows through append, and then clicks the requested answer. recordOutcome
 * and showFailure write to the same record file. The runner holds the model by reference, so the
 * model must outlive every dialog shown through it.
 */
#include "AutoAnswer.h"

#include "reports/ui/ExceptionDialog.h"
#include "reports/ui/ExceptionDialogs.h"
#include "reports/ui/ShortExceptionDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdlib>
#include <fstream>

namespace hj::reports::reporter {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable and one set to "" both give an empty string, and callers treat both as
    // off.
    return value ? value : "";
}

void append(const std::string& text) {
    const std::string file = variable("HJ_REPORTER_RECORD");
    if (!file.empty()) {
        // The temporary stream is closed at the end of the statement, so each record is written
        // out before the dialog is answered.
        std::ofstream(file, std::ios::app) << text;
    }
}

std::string shown(const ExceptionDialogModel& model, const ui::TrapDialog& dialog) {
    std::string text = "dialog=" + dialog.objectName().toStdString() + "\n";
    text += "title=" + dialog.windowTitle().toStdString() + "\n";
    text += "message=" + model.details().exceptionMessage + "\n";
    text += "offers=" + (model.terminateOffered() ? model.terminateButtonText() : std::string()) + "\n";
    for (const CallStackGroup& group : model.details().callStack) {
        text += "group=" + model.groupHeaderText(group) + "\n";
        for (const CallStackRow& row : group.rows) {
            std::string line = "row=";
            for (std::size_t i = 0; i < row.cells.size(); ++i) {
                // Cells are joined with "|": cells a, b, c give "row=a|b|c".
                line += (i ? "|" : "") + row.cells[i];
            }
            text += line + "\n";
        }
    }
    return text;
}

} // namespace

void installAutoAnswer(ExceptionDialogModel& model) {
    const std::string answer = variable("HJ_REPORTER_ANSWER");
    if (answer.empty()) {
        return;
    }
    ui::setDialogRunner([&model, answer](ui::TrapDialog& dialog) {
        dialog.show();
        QElapsedTimer waited;
        waited.start();
        // Waits at most five seconds, in 10 ms steps, and processes events so the dialog can
        // paint. After that it records and answers anyway.
        while (!dialog.painted() && waited.elapsed() < 5000) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        append(shown(model, dialog));
        // Any answer other than "terminate" is treated as OK.
        const bool terminate = answer == "terminate";
        if (auto* detailed = qobject_cast<ui::ExceptionDialog*>(&dialog)) {
            (terminate && detailed->terminateButton()->isVisibleTo(detailed) ? detailed->terminateButton()
                                                                             : detailed->okButton())
                ->click();
        } else if (auto* brief = qobject_cast<ui::ShortExceptionDialog*>(&dialog)) {
            brief->restartBox()->setChecked(terminate && brief->restartBox()->isVisibleTo(brief));
            brief->dontSendButton()->click();
        }
        // A dialog that neither branch closed is rejected, so the runner never returns while it is
        // still shown.
        if (dialog.isVisible()) {
            dialog.reject();
        }
        return dialog.result();
    });
}

void recordOutcome(const std::string& what) {
    append("done=" + what + "\n");
}

void showFailure(const std::string& caption, const std::string& text) {
    // A warning box here would block the automated run, so the failure is only recorded.
    if (!variable("HJ_REPORTER_ANSWER").empty()) {
        append("failure=" + text + "\n");
        return;
    }
    QMessageBox::warning(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}

} // namespace hj::reports::reporter
