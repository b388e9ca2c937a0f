#pragma once

#include "platform/print/PrintBackend.h"
#include "templates/LayoutTable.h"
#include "templates/PrintContext.h"
#include "templates/TemplatePrinter.h"
#include "templates/layouts/BillInput.h"

namespace hj::templates::layouts {

// The nine bill layouts. Each walks its kind's items in a fixed order, finds each item's
// row in the template's layout table by its fixed name and, when the row says "打印",
// draws the input's value there with the item drawing routines. Missing and unprinted
// rows, and empty values, draw nothing; a skipped item never moves another. The target
// (paper or preview), the template's whole offsets and currency and the program's print
// settings all come with the context.
//
// Values the pages cannot vouch for are skipped rather than failing the print: a date
// that is no date (typed, from a task row or a reprint) draws no date item; everything
// else of the bill still prints. An amount that is no amount still fails the context, as
// the item drawing routines do, so such a bill is never printed.

// Sets the context's text colour: black on paper, blue in the preview. Every layout
// calls it first.
void SetTargetFontColor(PrintContext& ctx);

void PrintChkLayout(PrintContext& ctx, const LayoutTable& table, const ChequeInput& in);
void PrintXjbsLayout(PrintContext& ctx, const LayoutTable& table, const CashEndorsementInput& in);
void PrintZzbsLayout(PrintContext& ctx, const LayoutTable& table, const TransferEndorsementInput& in);
// The deposit slip, with its stub when in.printStub.
void PrintJzdLayout(PrintContext& ctx, const LayoutTable& table, const DepositSlipInput& in);
// The stub items only (called by PrintJzdLayout).
void PrintJzdStubLayout(PrintContext& ctx, const LayoutTable& table, const DepositSlipInput& in);
void PrintPtdhLayout(PrintContext& ctx, const LayoutTable& table, const WireInput& in);
void PrintWtsLayout(PrintContext& ctx, const LayoutTable& table, const EntrustInput& in);
void PrintLetterLayout(PrintContext& ctx, const LayoutTable& table, const EnvelopeInput& in);
void PrintEmsLayout(PrintContext& ctx, const LayoutTable& table, const ExpressInput& in);
void PrintSstLayout(PrintContext& ctx, const LayoutTable& table, const RealTimeInput& in);

// The one entry point of the preview and the print flows: the layout of the input's kind.
void drawBill(PrintContext& ctx, const LayoutTable& table, const BillInput& input);

// The preview's context: blue, at the canvas's (screen) resolution. While the preview
// shows the template's background picture the whole offsets are left out, as they only
// correct the printer; without the picture they apply as on paper.
PrintContext PreviewContext(hj::platform::print::Canvas& canvas, const PrintSettings& settings,
                            const SoftwareSettings& software, bool showsBackground);

// One print job of a bill (the print frame of TemplatePrinter with this bill's layout):
// nothing reaches the printer unless the whole bill was drawn.
TemplatePrintResult PrintBill(hj::platform::print::PrintBackend& backend, const LayoutTable& table,
                              const PrintSettings& settings, const SoftwareSettings& software,
                              const BillInput& input, int copies, const QString& jobName,
                              const OutsidePaperQuestion& askOutside = {});

} // namespace hj::templates::layouts
