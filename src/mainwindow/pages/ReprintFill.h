#pragma once

#include "records/Reprint.h"

#include <QList>
#include <QStringList>

namespace hj::mainwindow::pages {

class BillPage;

// Puts the fields of a logged bill into the page's controls (重新打印), each control found
// by its name: texts into edits, memos and combos, a drop-down's item chosen as the clerk
// would choose it (its handlers run), a party's name through the page's party, a group's
// box ticked by its caption as a click would tick it. A field whose control the page
// lacks is skipped; a drop-down whose value the log lacks keeps its choice. What the clerk
// must be told about the fill (a value the log lacks) is returned.
QStringList fillFromLog(BillPage& page, const QList<hj::records::ReprintField>& fields);

} // namespace hj::mainwindow::pages
