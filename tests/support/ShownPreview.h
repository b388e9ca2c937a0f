#pragma once

#include "templates/ui/PreviewWindow.h"

#include <QApplication>

namespace hj::test {

// The print preview on the screen (a modeless one, opened from the print-position window);
// null when none shows.
inline hj::templates::ui::PreviewWindow* shownPreview() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* preview = qobject_cast<hj::templates::ui::PreviewWindow*>(w);
            preview && preview->isVisible()) {
            return preview;
        }
    }
    return nullptr;
}

} // namespace hj::test
