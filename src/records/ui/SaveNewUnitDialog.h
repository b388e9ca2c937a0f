#pragma once

#include "records/SaveNewUnitModel.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace hj::records::ui {

// 保存新的往来单位: offers a payee typed on a bill page as a new address-book unit. The
// name is shown read-only; the short name, account, bank and bank number can be typed.
// Enter moves to the next field and, on the button, confirms; Esc cancels.
class SaveNewUnitDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveNewUnitDialog(const SaveNewUnitModel& values, QWidget* parent = nullptr);

    // The values as typed.
    SaveNewUnitModel values() const;

    // Shows the dialog modally; on OK `values` takes what was typed.
    static bool ask(SaveNewUnitModel& values, QWidget* parent);

    QLineEdit* LeDwName;
    QLineEdit* LeDwShortName;
    QLineEdit* LeZH;
    QLineEdit* LeBankName;
    QLineEdit* LeBankId;
    QPushButton* BtnOk;
    QPushButton* BtnCancle;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace hj::records::ui
