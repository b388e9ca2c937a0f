#pragma once

#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "templates/ui/PrintPositionWindow.h"

#include <functional>
#include <memory>

namespace hj::app {

// The main window's printing over the print-position window: the template it holds (with
// its unsaved edits) is what prints, and the pages' previews open the preview window of
// the template area.
class PositionWindowPrintHost : public hj::mainwindow::PrintHost {
public:
    PositionWindowPrintHost(hj::templates::ui::PrintPositionWindow& window,
                            hj::platform::print::PrintBackend& backend, hj::mainwindow::MainModel& model,
                            QWidget* previewParent);
    // Over a window made when printing first needs it (`make` builds it), so the program
    // starts without it and without asking for the printers.
    using WindowMaker = std::function<hj::templates::ui::PrintPositionWindow&()>;
    PositionWindowPrintHost(WindowMaker make, hj::platform::print::PrintBackend& backend,
                            hj::mainwindow::MainModel& model, QWidget* previewParent);

    hj::templates::TemplateDocument& document() override { return window().document(); }
    bool selectModel(const QString& name, hj::templates::ModelKind kind, QString* error) override;
    hj::platform::print::PrintBackend& backend() override { return m_backend; }
    bool showPreview(const hj::mainwindow::PreviewRequest& request) override;
    QString printerName() override { return window().model().shownPrinter(); }

    hj::templates::ui::PrintPositionWindow& window() {
        return m_window ? *m_window : *(m_window = &m_make());
    }
    bool hasWindow() const { return m_window != nullptr; }
    // True while a page's template is being loaded into the window for that page.
    bool isLoadingForPage() const { return m_loadingForPage; }

private:
    hj::templates::ui::PrintPositionWindow* m_window = nullptr;
    bool m_loadingForPage = false;
    WindowMaker m_make;
    hj::platform::print::PrintBackend& m_backend;
    hj::mainwindow::MainModel& m_model;
    QWidget* m_previewParent;
};

// Connects the print-position window and the main window: the 打印设置 button shows it;
// the page's template follows into it; its list edits, loads and previews come back to
// the pages.
void wirePrintPositionWindow(hj::mainwindow::MainWindow& window,
                             hj::templates::ui::PrintPositionWindow& positions,
                             PositionWindowPrintHost& host);
// 打印设置: the state saved, the window shown and brought forward.
void showPrintPositionWindow(hj::mainwindow::MainWindow& window,
                             hj::templates::ui::PrintPositionWindow& positions);

// The program's printing as main() sets it up: a print host over the print-position
// window, which is made (and the printers asked for) when printing or 打印设置 first needs
// it, and then wired to the main window.
class ProgramPrinting {
public:
    ProgramPrinting(hj::mainwindow::MainWindow& window, hj::mainwindow::MainModel& model,
                    hj::platform::print::PrintBackend& printers);
    ~ProgramPrinting();

    PositionWindowPrintHost& host() { return m_host; }
    // The window when it has been made, else null.
    hj::templates::ui::PrintPositionWindow* madeWindow() const { return m_positions.get(); }

private:
    hj::mainwindow::MainWindow& m_window;
    std::unique_ptr<hj::templates::ui::PrintPositionWindow> m_positions;
    PositionWindowPrintHost m_host;
};

} // namespace hj::app
