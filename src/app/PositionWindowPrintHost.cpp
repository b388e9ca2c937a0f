#include "app/PositionWindowPrintHost.h"

#include "templates/ui/PreviewWindow.h"

namespace hj::app {

PositionWindowPrintHost::PositionWindowPrintHost(hj::templates::ui::PrintPositionWindow& window,
                                                 hj::platform::print::PrintBackend& backend,
                                                 hj::mainwindow::MainModel& model, QWidget* previewParent)
    : m_window(window), m_backend(backend), m_model(model), m_previewParent(previewParent) {}

bool PositionWindowPrintHost::selectModel(const QString& name, hj::templates::ModelKind kind,
                                          QString* error) {
    if (m_window.templateName() == name && m_window.kind() == kind) {
        return true;
    }
    // The window shows its own message when the template cannot be loaded.
    if (!m_window.SelectModel(name, hj::templates::ModelKinds::billPage(kind))) {
        if (error) {
            error->clear();
        }
        return false;
    }
    return true;
}

bool PositionWindowPrintHost::showPreview(const hj::mainwindow::PreviewRequest& request) {
    hj::templates::ui::PreviewRequest r;
    r.billInput = request.billInput;
    r.software = m_model.printSettings();
    r.checkPage = request.checkPage;
    r.billNumberText = request.billNumberText;
    r.copies = request.copies;
    r.afterPrint = request.afterPrint;
    r.returnFocus = request.returnFocus;
    hj::templates::ui::PreviewWindow::ShowPrintPreview(m_window, m_backend, std::move(r), m_previewParent);
    return true;
}

} // namespace hj::app
