/*
 * Splits a control's hint into its tooltip and its status tip.
 */
#include "platform/ui/Hint.h"

#include <QWidget>

namespace hj::platform::ui {

void setHint(QWidget* widget, const QString& hint) {
    // Only the first bar splits: "a|b|c" gives the tooltip "a" and the status tip "b|c".
    const qsizetype bar = hint.indexOf(u'|');
    widget->setToolTip(bar < 0 ? hint : hint.left(bar));
    widget->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    widget->setToolTipDuration(10000);
}

} // namespace hj::platform::ui
