#pragma once

#include "platform/print/PrintBackend.h"
#include "templates/ModelKinds.h"
#include "templates/TemplateDocument.h"
#include "templates/layouts/BillInput.h"

#include <QString>
#include <functional>
#include <memory>

namespace hj::mainwindow {

// What a bill page lends the preview: its bill (read for every paint and for the print, so
// the preview follows the page), its checks, the job title's number, the copies, and the
// after-print steps, which run only when a job from the preview succeeded. The preview
// window of the template area takes the same fields.
struct PreviewRequest {
    std::function<hj::templates::layouts::BillInput(hj::templates::ModelKind kind)> billInput;
    std::function<bool()> checkPage;
    std::function<QString()> billNumberText;
    std::function<int()> copies;
    std::function<void(const QString& templateName)> afterPrint;
    std::function<void()> returnFocus;
    // Not empty: printing from the preview is off (the page has no print flow to run),
    // and this says why on the print button.
    QString printDisabled;

    // The preview of a page without a print flow: the template's items with empty values
    // for measuring positions, and no printing, which would send a blank unchecked form.
    static PreviewRequest measuringOnly();
};

// What the print flows of the pages need from the windows of the template area: the
// template loaded for printing (the print-position window's, unsaved edits included),
// loading another one into it, the printers, and the preview. The composition root
// provides it; the pages never reach those windows directly.
class PrintHost {
public:
    virtual ~PrintHost();

    virtual hj::templates::TemplateDocument& document() = 0;
    // SelectModel: loads the template unless it is the one loaded. False with a message.
    virtual bool selectModel(const QString& name, hj::templates::ModelKind kind, QString* error) = 0;
    virtual hj::platform::print::PrintBackend& backend() = 0;
    // Opens the preview; false when there is none to open (the page then prints at once).
    virtual bool showPreview(const PreviewRequest& request) = 0;
    // The printer bills print on now (the print buttons' hint names it).
    virtual QString printerName();
};

// A host over a template document of its own: what the program uses until the
// print-position window serves, and what tests use. The preview is handed to
// `previewer`; without one there is no preview and bills print at once.
class DocumentPrintHost : public PrintHost {
public:
    DocumentPrintHost(const QString& programDir, hj::platform::print::PrintBackend& backend);

    hj::templates::TemplateDocument& document() override { return m_document; }
    bool selectModel(const QString& name, hj::templates::ModelKind kind, QString* error) override;
    hj::platform::print::PrintBackend& backend() override { return m_backend; }
    bool showPreview(const PreviewRequest& request) override;

    std::function<void(const PreviewRequest&)> previewer;

private:
    hj::templates::TemplateDocument m_document;
    hj::platform::print::PrintBackend& m_backend;
};

} // namespace hj::mainwindow
