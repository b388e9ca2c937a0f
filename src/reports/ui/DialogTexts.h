#pragma once

#include "reports/DialogModel.h"

#include <QFont>
#include <QString>

namespace hj::reports::ui {

// Customisable text `number` of the model's options as a QString.
inline QString qText(const ExceptionDialogModel& model, int number) {
    return QString::fromStdString(model.text(number));
}

// The fixed-pitch font of the report texts.
QFont fixedPitchFont();

} // namespace hj::reports::ui
