/*
 * Puts a model, main window, PDF printer and print host together for one program folder and starts
 * the window with every question answered automatically. Also provides typed() for filling combos.
 */
#include "PdfProgram.h"

#include "Shots.h"
#include "platform/ui/MessageBox.h"

#include <QComboBox>
#include <QTextStream>

namespace hj::tools {

// Members are built in declaration order, so the model exists before the window and the host. The
// PDF path is programFolder followed directly by bill.pdf, which is why the folder needs its
// trailing slash.
PdfProgram::PdfProgram(const QString& programFolder)
    : folder(programFolder), model(programFolder), window(model),
      printer(programFolder + QStringLiteral("bill.pdf"), 300), host(model.programDir(), printer) {}

// The print host is set before FormCreate. Messages are printed and answered Yes when Yes is
// offered, otherwise Ok.
bool PdfProgram::start() {
    window.setPrintHost(&host);
    window.setPasswordPrompt([](const QString&, QString&) { return false; });
    if (!window.FormCreate()) {
        return false;
    }
    model.printSettings().directPrint = true;
    hj::platform::ui::setMessageHook([](const hj::platform::ui::MessageRequest& r) {
        QTextStream(stdout) << "message: " << r.text << "\n";
        return r.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
    });
    window.show();
    window.activateWindow();
    settle();
    return true;
}

// findText gives -1 for missing text, which clears the selection. setEditText then types the text
// in, which Qt does only for editable combos.
void typed(QComboBox* combo, const QString& text) {
    combo->setCurrentIndex(combo->findText(text));
    if (combo->currentIndex() < 0) {
        combo->setEditText(text);
    }
}

} // namespace hj::tools
