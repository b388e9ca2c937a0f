/*
 * Picks the printer bills print on, builds the preview request for pages without a print flow, and
 * implements the host that owns its own template document. That host borrows the print backend,
 * skips reloading a template that is already loaded, and passes previews to an optional callback.
 */
#include "mainwindow/PrintHost.h"

namespace hj::mainwindow {

QString PrintHost::printerName() {
    const QString named = document().settings().printerName;
    // A saved printer name is used only while the backend still lists it; any other name falls
    // back to the backend's default printer.
    return backend().printers().contains(named) ? named : backend().defaultPrinter();
}

PreviewRequest PreviewRequest::measuringOnly() {
    PreviewRequest r;
    r.billInput = [](hj::templates::ModelKind kind) { return hj::templates::layouts::emptyInput(kind); };
    r.printDisabled = QStringLiteral("这种票据还不能从预览打印：请在主窗口的票据页上填写后打印。");
    return r;
}

PrintHost::~PrintHost() = default;

DocumentPrintHost::DocumentPrintHost(const QString& programDir, hj::platform::print::PrintBackend& backend)
    : m_document(programDir), m_backend(backend) {}

bool DocumentPrintHost::selectModel(const QString& name, hj::templates::ModelKind kind, QString* error) {
    // A match on both name and kind returns at once without calling LoadModelLayout, so the loaded
    // document is left as it is.
    if (m_document.isLoaded() && m_document.name() == name && m_document.kind() == kind) {
        return true;
    }
    if (!m_document.LoadModelLayout(name, kind)) {
        if (error) {
            *error = m_document.errorString();
        }
        return false;
    }
    return true;
}

bool DocumentPrintHost::showPreview(const PreviewRequest& request) {
    // Without a previewer the caller gets false and prints at once.
    if (!previewer) {
        return false;
    }
    previewer(request);
    return true;
}

} // namespace hj::mainwindow
