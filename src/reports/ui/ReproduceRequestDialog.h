#pragma once

#include "reports/DialogModel.h"
#include "reports/ui/TrapDialog.h"

class QPlainTextEdit;
class QPushButton;

namespace hj::reports::ui {

// Asks how to reproduce the error; OK keeps the trimmed answer as the options' reproduce
// text. Always above other windows.
class ReproduceRequestDialog : public TrapDialog {
    Q_OBJECT
public:
    explicit ReproduceRequestDialog(ExceptionDialogModel& model, QWidget* parent = nullptr);

    QPlainTextEdit* stepsEdit() const { return m_steps; }
    QPushButton* okButton() const { return m_ok; }

protected:
    void finish(int result) override;

private:
    ExceptionDialogModel& m_model;
    QPlainTextEdit* m_steps = nullptr;
    QPushButton* m_ok = nullptr;
};

} // namespace hj::reports::ui
