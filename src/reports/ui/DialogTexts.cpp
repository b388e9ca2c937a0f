/*
 * Gives the system's fixed-pitch font, fetched anew on each call.
 */
#include "reports/ui/DialogTexts.h"

#include <QFontDatabase>

namespace hj::reports::ui {

QFont fixedPitchFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

} // namespace hj::reports::ui
