/*
 * A dialog that asks the user for steps to reproduce the error, prefilled with the options'
 * current reproduce text. It hands the edited text to the model only when it ends through OK; any
 * other ending stores nothing.
 */
#include "reports/ui/ReproduceRequestDialog.h"

#include "reports/ui/DialogTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hj::reports::ui {

ReproduceRequestDialog::ReproduceRequestDialog(ExceptionDialogModel& model, QWidget* parent)
    : TrapDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("ReproduceRequestDialog"));
    setWindowTitle(qText(model, 123));
    setTopMost(true);
    auto* root = new QVBoxLayout(this);
    auto* prompt = new QLabel(qText(model, 124));
    prompt->setWordWrap(true);
    prompt->setTextFormat(Qt::PlainText);
    root->addWidget(prompt);
    m_steps = new QPlainTextEdit(QString::fromStdString(model.options().ReproduceText()));
    m_steps->setFont(fixedPitchFont());
    // Tab moves the focus on to OK instead of typing a tab into the steps.
    m_steps->setTabChangesFocus(true);
    root->addWidget(m_steps, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(qText(model, 125));
    m_ok->setDefault(true);
    m_ok->setMinimumWidth(std::max(75, m_ok->sizeHint().width()));
    buttons->addWidget(m_ok);
    root->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(420, 260);
}

void ReproduceRequestDialog::finish(int result) {
    if (result == QDialog::Accepted) {
        // Runs once, from TrapDialog::done; Escape and the close button arrive here as Rejected,
        // so nothing is stored for them.
        m_model.storeReproduceText(m_steps->toPlainText().toStdString());
    }
}

} // namespace hj::reports::ui
