#include "app/PositionWindowPrintHost.h"

#include "mainwindow/pages/ChequePage.h"
#include "templates/layouts/BillInput.h"
#include "templates/ui/PreviewWindow.h"

#include <QPushButton>
#include <QTabWidget>
#include <memory>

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
    using hj::templates::ModelKind;
    const bool endorsement = kind == ModelKind::CashEndorsement || kind == ModelKind::TransferEndorsement;
    const bool loaded = endorsement ? m_window.SelectBsModel(name, kind == ModelKind::CashEndorsement ? 0 : 1)
                                    : m_window.SelectModel(name, hj::templates::ModelKinds::billPage(kind));
    if (!loaded) {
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
    r.printDisabled = request.printDisabled;
    hj::templates::ui::PreviewWindow::ShowPrintPreview(m_window, m_backend, std::move(r), m_previewParent);
    return true;
}

void wirePrintPositionWindow(hj::mainwindow::MainWindow& window,
                             hj::templates::ui::PrintPositionWindow& positions,
                             hj::mainwindow::PrintHost& host) {
    using hj::templates::ModelKind;
    QObject::connect(window.BtnPrnSet, &QPushButton::clicked, &window, [&] {
        window.SaveMainState();
        positions.show();
        positions.raise();
        positions.activateWindow();
    });
    // While the window's kind list shows a page, that page must not load its own template
    // back into the window.
    auto showingPage = std::make_shared<bool>(false);
    QObject::connect(&window, &hj::mainwindow::MainWindow::pageTemplateChanged, &positions,
                     [&positions, showingPage](int page, const QString& name) {
                         if (!*showingPage && !name.isEmpty() && name != positions.templateName()) {
                             positions.SelectModel(name, page);
                         }
                     });
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::templateListChanged, &window,
                     &hj::mainwindow::MainWindow::setTemplateList);
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::pageRequested, &window,
                     [&window, showingPage](int page, int endorsementPage) {
                         *showingPage = true;
                         window.switchPage(page);
                         if (endorsementPage >= 0) {
                             window.cheque()->PageCChkBS->setCurrentIndex(endorsementPage);
                         }
                         *showingPage = false;
                     });
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::templateLoaded, &window,
                     [&] { window.templateLoaded(positions.kind()); });
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::closed, &window,
                     [&window] { window.cheque()->ColorItemLabels(); });
    // The preview of the settings window prints through the page of its kind, with that
    // page's checks and after-print steps; a kind whose page has no print flow previews
    // for measuring only.
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::previewRequested, &window, [&] {
        const ModelKind kind = positions.kind();
        hj::mainwindow::pages::BillPage* page = window.page(hj::templates::ModelKinds::billPage(kind));
        const bool endorsement = kind == ModelKind::CashEndorsement || kind == ModelKind::TransferEndorsement;
        host.showPreview(page && !endorsement ? page->previewRequest()
                                              : hj::mainwindow::PreviewRequest::measuringOnly());
    });
}

} // namespace hj::app
