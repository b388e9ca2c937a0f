#pragma once

#include "reports/DialogModel.h"
#include "reports/ui/TrapDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace hj::reports::ui {

// The short exception dialog: an apology, the message, the restart box, the request to
// send with its confidentiality note, the link to the report's details, what the user
// was doing, the e-mail address, and Send / Don't Send. Controls whose option is off are
// not shown; the dialog's height follows what is shown.
class ShortExceptionDialog : public TrapDialog {
    Q_OBJECT
public:
    explicit ShortExceptionDialog(ExceptionDialogModel& model, QWidget* parent = nullptr);

    QCheckBox* restartBox() const { return m_restartBox; }
    QLabel* sendRequestText() const { return m_sendRequest; }
    QLabel* detailsLink() const { return m_detailsLink; }
    QPlainTextEdit* reproduceEdit() const { return m_reproduce; }
    QLineEdit* emailEdit() const { return m_email; }
    QPushButton* sendButton() const { return m_sendButton; }
    QPushButton* dontSendButton() const { return m_dontSendButton; }
    QPushButton* helpButton() const { return m_helpButton; }

    // The link to the details: closes this dialog so that the detailed one follows.
    void openDetails();

protected:
    void reject() override;

private:
    void leave(ExceptionDialogModel::ShortAction action);

    ExceptionDialogModel& m_model;
    QCheckBox* m_restartBox = nullptr;
    QLabel* m_sendRequest = nullptr;
    QLabel* m_detailsLink = nullptr;
    QPlainTextEdit* m_reproduce = nullptr;
    QLineEdit* m_email = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_dontSendButton = nullptr;
    QPushButton* m_helpButton = nullptr;
};

} // namespace hj::reports::ui
