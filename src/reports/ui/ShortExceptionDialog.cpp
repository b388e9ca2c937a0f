/*
 * Builds the short exception dialog from the model, showing or hiding each part by the model's
 * flags. It then fixes the width and derives the height from the parts shown. Every exit button
 * passes through leave, which hands the e-mail, reproduce text and restart choice to the model's
 * finishShortDialog and ends the dialog only when that call succeeds. Cancelling tells the model
 * before the base class ends the dialog.
 */
#include "reports/ui/ShortExceptionDialog.h"

#include "platform/ui/MessageBox.h"
#include "reports/ui/DialogPictures.h"
#include "reports/ui/DialogTexts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hj::reports::ui {

namespace {
constexpr int kDialogWidth = 480;

QLabel* wrappedLabel(const QString& text, bool bold = false) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Plain text keeps markup characters in the model's texts from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
    }
    return label;
}

// A read-only or editable text box of `lines` lines of the widget's font.
void fitLines(QPlainTextEdit* edit, int lines) {
    const int frame = 2 * edit->frameWidth() + int(edit->document()->documentMargin() * 2);
    // Example: a line spacing of 16, four lines, a one-pixel frame and a document margin of 4 give
    // 64 + 2 + 8 = 74 pixels.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * lines + frame);
}
} // namespace

ShortExceptionDialog::ShortExceptionDialog(ExceptionDialogModel& model, QWidget* parent)
    : TrapDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("ShortExceptionDialog"));
    setWindowTitle(qText(model, 3));
    setTopMost(model.dialogFlag(dialogflag::TopMost));
    // This only stores the time; the count starts when the dialog is shown.
    setAutoCloseSeconds(model.options().DialogTimeout());
    const bool sending = model.sendOffered();

    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* picture = new QLabel;
    picture->setPixmap(errorPicture());
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addWidget(wrappedLabel(qText(model, 26), true), 1);
    root->addLayout(top);

    auto* message = new QPlainTextEdit(QString::fromStdString(model.details().exceptionMessage));
    message->setObjectName(QStringLiteral("message"));
    message->setReadOnly(true);
    fitLines(message, 4);
    root->addWidget(message);

    m_restartBox = new QCheckBox(QString::fromStdString(model.restartBoxText()));
    m_restartBox->setVisible(model.terminateOffered());
    root->addWidget(m_restartBox);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    root->addWidget(line);

    m_sendRequest = wrappedLabel(qText(model, 29), true);
    m_sendRequest->setVisible(sending);
    root->addWidget(m_sendRequest);
    auto* confidential = wrappedLabel(qText(model, 30));
    confidential->setVisible(sending);
    root->addWidget(confidential);

    // Both texts are escaped because the label is rich text. The link target is only a
    // placeholder, since clicks go to openDetails.
    m_detailsLink = new QLabel(QStringLiteral("%1 <a href=\"#\" style=\"color:#0000ff;\">%2</a>")
                                   .arg(qText(model, 31).toHtmlEscaped(), qText(model, 32).toHtmlEscaped()));
    m_detailsLink->setTextFormat(Qt::RichText);
    m_detailsLink->setWordWrap(true);
    m_detailsLink->setVisible(model.dialogFlag(dialogflag::ShowDetailsLink));
    connect(m_detailsLink, &QLabel::linkActivated, this, [this] { openDetails(); });
    root->addWidget(m_detailsLink);

    const bool reproduce = model.reproduceAsked();
    auto* question = wrappedLabel(qText(model, 33));
    question->setVisible(reproduce);
    root->addWidget(question);
    m_reproduce = new QPlainTextEdit(QString::fromStdString(model.options().ReproduceText()));
    m_reproduce->setTabChangesFocus(true);
    m_reproduce->setVisible(reproduce);
    fitLines(m_reproduce, 3);
    root->addWidget(m_reproduce);

    auto* emailLabel = wrappedLabel(qText(model, 34));
    emailLabel->setVisible(sending);
    root->addWidget(emailLabel);
    m_email = new QLineEdit(QString::fromStdString(model.savedEmail()));
    m_email->setVisible(sending);
    root->addWidget(m_email);

    auto* buttons = new QHBoxLayout;
    m_helpButton = new QPushButton(qText(model, 21));
    m_helpButton->setVisible(model.dialogFlag(dialogflag::ShowHelp));
    m_helpButton->setAutoDefault(false);
    buttons->addWidget(m_helpButton);
    buttons->addStretch(1);
    // Without a way to send, a send button would promise what cannot happen: only OK shows.
    m_sendButton = new QPushButton(qText(model, 35));
    m_sendButton->setVisible(sending);
    // The default button is Send when sending is offered, else this second button, so Enter always
    // triggers a visible button.
    m_dontSendButton = new QPushButton(QString::fromStdString(model.shortSecondButtonText()));
    (sending ? m_sendButton : m_dontSendButton)->setDefault(true);
    for (QPushButton* b : {m_sendButton, m_dontSendButton}) {
        b->setMinimumWidth(std::max(90, b->sizeHint().width()));
        buttons->addWidget(b);
    }
    root->addLayout(buttons);

    connect(m_sendButton, &QPushButton::clicked, this,
            [this] { leave(ExceptionDialogModel::ShortAction::Send); });
    connect(m_dontSendButton, &QPushButton::clicked, this,
            [this] { leave(ExceptionDialogModel::ShortAction::DontSend); });
    connect(m_helpButton, &QPushButton::clicked, this, [this] {
        // The help button ends the dialog only when an events handler exists and its
        // customButtonClick returns true; otherwise the dialog stays open.
        if (m_model.events() && m_model.events()->customButtonClick()) {
            leave(ExceptionDialogModel::ShortAction::DontSend);
        }
    });

    setFixedWidth(kDialogWidth);
    // The layout is activated so its hints reflect the fixed width. Word-wrapped labels need
    // height-for-width, and hidden parts take no space.
    layout()->activate();
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(kDialogWidth)
                                                 : layout()->totalSizeHint().height());
}

void ShortExceptionDialog::openDetails() {
    leave(ExceptionDialogModel::ShortAction::ShowDetails);
}

void ShortExceptionDialog::leave(ExceptionDialogModel::ShortAction action) {
    std::string message;
    // Hidden fields contribute empty strings, so text in an unshown e-mail or reproduce box is
    // never passed on.
    if (!m_model.finishShortDialog(
            action, m_model.sendOffered() ? m_email->text().toStdString() : std::string(),
            m_model.reproduceAsked() ? m_reproduce->toPlainText().toStdString() : std::string(),
            m_restartBox->isChecked(), &message)) {
        // On refusal the model's message is shown with the dialog's top-most setting. Its parent
        // is this dialog, so the foreground keeper lets it hold the focus; the dialog stays open
        // with the e-mail field focused.
        platform::ui::showCaptionedMessage(qText(m_model, 2), QString::fromStdString(message),
                                           platform::ui::MsgIcon::Stop, topMost(), this);
        m_email->setFocus();
        return;
    }
    // A distinct result code lets the caller tell the details link apart from Send and Don't Send,
    // which both end as Accepted.
    done(action == ExceptionDialogModel::ShortAction::ShowDetails ? int(kDialogDetailed)
                                                                  : int(QDialog::Accepted));
}

void ShortExceptionDialog::reject() {
    // Runs for Escape, the close button and the auto-close timer, whose close() reaches reject().
    // The model is told before the base class ends the dialog and calls finish.
    m_model.cancel();
    TrapDialog::reject();
}

} // namespace hj::reports::ui
