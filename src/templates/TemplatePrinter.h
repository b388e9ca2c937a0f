#pragma once

#include "platform/print/PrintBackend.h"
#include "templates/LayoutTable.h"
#include "templates/PrintContext.h"
#include "templates/PrintSettings.h"
#include "templates/SoftwareSettings.h"

#include <QString>
#include <functional>

namespace hj::templates {

// The message shown when no printer is installed.
QString noPrinterDriverMessage();

// True when the backend has at least one printer; otherwise false with the message above.
bool HasPrinterDriver(const hj::platform::print::PrintBackend& backend, QString* message = nullptr);

// The printer set-up of a template: printer, paper, feed direction and copies.
struct ModelPrinter {
    QString printer;
    hj::platform::print::PaperEntry paper;
    int orientation = hj::platform::print::kPortrait; // 进纸方向 + 1
    int copies = 1;
    // Set when the template's printer is not installed and the default printer is used
    // instead: the caller shows it.
    QString notice;

    hj::platform::print::JobRequest request(const QString& jobName) const;
};

// Printer by the template's name (the default printer when the name is empty or not
// installed, the first printer when there is no default), paper by 纸张尺寸 (A4, A3, the
// driver's default paper, or the stored "number-name" paper), orientation by 进纸方向,
// copies clamped to 1 … 999. Needs at least one printer (see HasPrinterDriver).
ModelPrinter ApplyModelPrinter(const hj::platform::print::PrintBackend& backend,
                               const PrintSettings& settings, int copies);

// The stored "number-name" paper of 纸张尺寸 其他 among a printer's papers: by its number,
// then by its name, then by a size written in the name ("241x93mm", "24.1×9.3厘米": the
// printer's paper of that size, else a custom paper of it), else A4.
hj::platform::print::PaperEntry ResolveOtherPaper(const QList<hj::platform::print::PaperEntry>& papers,
                                                  const QString& stored);

// The template's own paper (0.1 mm): as large as its printed rows reach, 5 mm more, in
// whole millimetres and no smaller than 5 cm each way. Rows parked off the form
// (kParkedPosition) do not count.
QSize OwnPaperSize(const LayoutTable& table);
// Sets the paper of [打印设置] to the table's own paper: 纸张尺寸 其他 with that size as a
// custom size (kPaperUser), fed as the layout is drawn (横向进纸). What a new template
// starts with, so that everything it prints lies on the sheet.
void UseOwnPaper(PrintSettings& settings, const LayoutTable& table);

struct TemplatePrintResult {
    bool printed = false;
    bool cancelled = false; // the clerk chose not to print (nothing to report)
    QString error;          // why nothing was printed (shown to the user)
    QString notice;         // the printer fall-back notice, also when printed
};

// The layout items a layout draws past the edges of the paper the template prints on,
// each once, in drawing order. Items parked off the form (kParkedPosition) are not named.
QStringList ItemsOutsidePaper(const ModelPrinter& printer, const PrintSettings& settings,
                              const SoftwareSettings& software,
                              const std::function<void(PrintContext&)>& layout);

// Asked before printing when items fall outside the paper: the items and the paper's
// name; true prints all the same.
using OutsidePaperQuestion = std::function<bool(const QStringList& items, const QString& paper)>;
// The question's text.
QString outsidePaperText(const QStringList& items, const QString& paper);

// One print job of a template: the driver check, the printer set-up, the question when
// items fall outside the paper (no question: print), a page drawn by `layout` in a paper
// context, committed only when the layout finished without failing the context. An
// exception from the layout aborts the job and propagates.
TemplatePrintResult PrintTemplate(hj::platform::print::PrintBackend& backend, const PrintSettings& settings,
                                  const SoftwareSettings& software, int copies, const QString& jobName,
                                  const std::function<void(PrintContext&)>& layout,
                                  const OutsidePaperQuestion& askOutside = {});

} // namespace hj::templates
