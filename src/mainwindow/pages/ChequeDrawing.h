#pragma once

#include "mainwindow/pages/ChequeModel.h"
#include "templates/LayoutTable.h"
#include "templates/PrintContext.h"

namespace hj::mainwindow::pages {

// PrintChkLayout: the cheque of the page's values on the context's target, each item at
// the position the layout table gives it, the stub only when the page asks for it.
void PrintChkLayout(hj::templates::PrintContext& ctx, const hj::templates::LayoutTable& table,
                    const ChequeFields& f);

} // namespace hj::mainwindow::pages
