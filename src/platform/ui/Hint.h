#pragma once

#include <QString>

class QWidget;

namespace hj::platform::ui {

// Gives a control its hint. A hint "short|long" shows the short part as the tooltip
// and the long part in the main window's status line; a hint without "|" shows the
// same text in both. Tooltips stay up for 10 seconds.
void setHint(QWidget* widget, const QString& hint);

} // namespace hj::platform::ui
