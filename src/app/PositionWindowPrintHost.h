#pragma once

#include "mainwindow/MainModel.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrintHost.h"
#include "templates/ui/PrintPositionWindow.h"

namespace hj::app {

// The main window's printing over the print-position window: the template it holds (with
// its unsaved edits) is what prints, and the pages' previews open the preview window of
// the template area.
class PositionWindowPrintHost : public hj::mainwindow::PrintHost {
public:
    PositionWindowPrintHost(hj::templates::ui::PrintPositionWindow& window,
                            hj::platform::print::PrintBackend& backend, hj::mainwindow::MainModel& model,
                            QWidget* previewParent);

    hj::templates::TemplateDocument& document() override { return m_window.document(); }
    bool selectModel(const QString& name, hj::templates::ModelKind kind, QString* error) override;
    hj::platform::print::PrintBackend& backend() override { return m_backend; }
    bool showPreview(const hj::mainwindow::PreviewRequest& request) override;
    QString printerName() override { return m_window.model().shownPrinter(); }

private:
    hj::templates::ui::PrintPositionWindow& m_window;
    hj::platform::print::PrintBackend& m_backend;
    hj::mainwindow::MainModel& m_model;
    QWidget* m_previewParent;
};

// Connects the print-position window and the main window: the 打印设置 button shows it;
// the page's template follows into it; its list edits, loads and previews come back to
// the pages.
void wirePrintPositionWindow(hj::mainwindow::MainWindow& window,
                             hj::templates::ui::PrintPositionWindow& positions,
                             hj::mainwindow::PrintHost& host);

} // namespace hj::app
