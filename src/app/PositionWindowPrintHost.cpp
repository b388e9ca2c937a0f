#include "app/PositionWindowPrintHost.h"

#include "mainwindow/pages/ChequePage.h"
#include "templates/layouts/BillInput.h"
#include "templates/ui/PreviewWindow.h"

#include <QPushButton>
#include <QScopedValueRollback>
#include <QTabWidget>
#include <memory>

namespace hj::app {

PositionWindowPrintHost::PositionWindowPrintHost(hj::templates::ui::PrintPositionWindow& window,
                                                 hj::platform::print::PrintBackend& backend,
                                                 hj::mainwindow::MainModel& model, QWidget* previewParent)
    : m_window(&window), m_backend(backend), m_model(model), m_previewParent(previewParent) {}

PositionWindowPrintHost::PositionWindowPrintHost(WindowMaker make, hj::platform::print::PrintBackend& backend,
                                                 hj::mainwindow::MainModel& model, QWidget* previewParent)
    : m_make(std::move(make)), m_backend(backend), m_model(model), m_previewParent(previewParent) {}

bool PositionWindowPrintHost::selectModel(const QString& name, hj::templates::ModelKind kind,
                                          QString* error) {
    if (error) {
        error->clear(); // the window shows its own message when the template cannot be loaded
    }
    const bool making = !hasWindow();
    hj::templates::ui::PrintPositionWindow& positions = window();
    const hj::templates::TemplateDocument& held = positions.document();
    if (held.isLoaded() && held.name() == name && held.kind() == kind) {
        return true;
    }
    if (making && positions.kind() == kind && positions.model().selectedName() == name) {
        return false; // made just now, it failed to load this very template and said so
    }
    // The page applies the template itself once it is loaded: the window's templateLoaded
    // must not set off a second application, which would load it again.
    const QScopedValueRollback<bool> loading(m_loadingForPage, true);
    using hj::templates::ModelKind;
    const bool endorsement = kind == ModelKind::CashEndorsement || kind == ModelKind::TransferEndorsement;
    return endorsement ? window().SelectBsModel(name, kind == ModelKind::CashEndorsement ? 0 : 1)
                       : window().SelectModel(name, hj::templates::ModelKinds::billPage(kind));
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
    hj::templates::ui::PreviewWindow::ShowPrintPreview(window(), m_backend, std::move(r), m_previewParent);
    return true;
}

void showPrintPositionWindow(hj::mainwindow::MainWindow& window,
                             hj::templates::ui::PrintPositionWindow& positions) {
    window.SaveMainState();
    positions.show();
    positions.raise();
    positions.activateWindow();
}

void wirePrintPositionWindow(hj::mainwindow::MainWindow& window,
                             hj::templates::ui::PrintPositionWindow& positions,
                             PositionWindowPrintHost& host) {
    using hj::templates::ModelKind;
    QObject::connect(window.BtnPrnSet, &QPushButton::clicked, &window,
                     [&] { showPrintPositionWindow(window, positions); });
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
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::templateLoaded, &window, [&] {
        if (!host.isLoadingForPage()) {
            window.templateLoaded(positions.kind());
        }
    });
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::closed, &window,
                     [&window] { window.cheque()->ColorItemLabels(); });
    // The preview of the settings window shows and prints the bill on the page of its
    // kind, with that page's checks and after-print steps; an endorsement, the values of
    // its sub-page, so that its rows are placed over the picture with real data.
    QObject::connect(&positions, &hj::templates::ui::PrintPositionWindow::previewRequested, &window, [&] {
        const ModelKind kind = positions.kind();
        const bool endorsement = kind == ModelKind::CashEndorsement || kind == ModelKind::TransferEndorsement;
        host.showPreview(endorsement
                             ? window.cheque()->endorsementPreviewRequest()
                             : window.page(hj::templates::ModelKinds::billPage(kind))->previewRequest());
    });
}

ProgramPrinting::ProgramPrinting(hj::mainwindow::MainWindow& window, hj::mainwindow::MainModel& model,
                                 hj::platform::print::PrintBackend& printers)
    : m_window(window),
      m_host(
          [this, &model, &printers]() -> hj::templates::ui::PrintPositionWindow& {
              m_positions =
                  std::make_unique<hj::templates::ui::PrintPositionWindow>(model.programDir(), printers);
              m_positions->FormCreate();
              wirePrintPositionWindow(m_window, *m_positions, m_host);
              return *m_positions;
          },
          printers, model, &window) {
    QObject::connect(window.BtnPrnSet, &QPushButton::clicked, &window, [this] {
        if (!m_positions) {
            // Made by this click: the connection made with it serves the next ones.
            showPrintPositionWindow(m_window, m_host.window());
        }
    });
}

ProgramPrinting::~ProgramPrinting() = default;

} // namespace hj::app
