/*
 * Shows a payee's name read-only and lets the clerk edit its short name, account, bank and bank
 * number before it is offered as a new unit. The static ask() builds the dialog from a
 * SaveNewUnitModel and runs it modally. Only on OK does it copy values() back into the caller's
 * model. Every line edit sends its key presses through the dialog's eventFilter, so Enter walks
 * the fields. Once focus reaches BtnOk, QDialog's own handling takes Enter and confirms. showEvent
 * starts the clerk on the short name.
 */
#include "records/ui/SaveNewUnitDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hj::records::ui {

SaveNewUnitDialog::SaveNewUnitDialog(const SaveNewUnitModel& values, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FormSaveNewDW"));
    setWindowTitle(SaveNewUnitModel::caption());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    // Each edit is parented to the dialog, which owns and deletes it, and has the dialog installed
    // as its event filter so Enter can be caught in eventFilter.
    const auto edit = [this](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QLatin1String(name));
        e->setMinimumWidth(280);
        e->installEventFilter(this);
        return e;
    };
    LeDwName = edit("LeDwName", values.name);
    // Read-only still lets the field take focus, so the Enter walk passes through it as well.
    LeDwName->setReadOnly(true);
    LeDwShortName = edit("LeDwShortName", values.shortName);
    LeZH = edit("LeZH", values.account);
    LeBankName = edit("LeBankName", values.bank);
    LeBankId = edit("LeBankId", values.bankNo);

    BtnOk = new QPushButton(SaveNewUnitModel::okText(), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setToolTip(SaveNewUnitModel::okHint());
    // As the default button, BtnOk is what QDialog clicks when an Enter reaches the dialog itself,
    // which happens only once focus is off the line edits.
    BtnOk->setDefault(true);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    // No visible cancel button: Esc cancels (QDialog's own key handling).
    BtnCancle = new QPushButton(this);
    BtnCancle->setObjectName(QStringLiteral("BtnCancle"));
    // Zero size and NoFocus keep the button out of sight and out of the focus walk, so
    // focusNextChild from LeBankId moves on to BtnOk.
    BtnCancle->setFixedSize(0, 0);
    BtnCancle->setFocusPolicy(Qt::NoFocus);
    connect(BtnCancle, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow(SaveNewUnitModel::nameLabel(), LeDwName);
    form->addRow(SaveNewUnitModel::shortNameLabel(), LeDwShortName);
    form->addRow(SaveNewUnitModel::accountLabel(), LeZH);
    form->addRow(SaveNewUnitModel::bankLabel(), LeBankName);
    form->addRow(SaveNewUnitModel::bankNoLabel(), LeBankId);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancle);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // SetFixedSize pins the dialog to its layout's size hint, matching the fixed-size window hint
    // set above.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

SaveNewUnitModel SaveNewUnitDialog::values() const {
    // The model is built from name and short name; the other three fields are assigned afterwards.
    SaveNewUnitModel v(LeDwName->text(), LeDwShortName->text());
    v.account = LeZH->text();
    v.bank = LeBankName->text();
    v.bankNo = LeBankId->text();
    return v;
}

bool SaveNewUnitDialog::ask(SaveNewUnitModel& values, QWidget* parent) {
    SaveNewUnitDialog dialog(values, parent);
    // Esc, the title-bar close button or BtnCancle all end here, leaving `values` exactly as
    // passed in.
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    values = dialog.values();
    return true;
}

void SaveNewUnitDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The short name is the first editable field, so it takes focus each time the dialog appears;
    // the base handler runs first.
    LeDwShortName->setFocus();
}

bool SaveNewUnitDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // LeDwNameKeyDown: Enter moves on; on the button it confirms.
            focusNextChild();
            // Returning true consumes the key, so neither the line edit nor QDialog sees it and
            // the default button is not clicked while a field has focus.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace hj::records::ui
