#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace hj::platform::ui {

// The one caption of the program's message boxes and of its prompts.
QString msgCaption();

// Icons as the program uses them: invalid input stops, refusals and missing choices
// warn, completed actions inform, confirmations ask.
enum class MsgIcon { Information, Warning, Stop, Question };

// Shows the fixed text with the program's caption, the icon and the buttons, and
// returns the button pressed. With several buttons and no default given, a Yes/No box
// defaults to No (confirmations must be deliberate).
QMessageBox::StandardButton showMessage(const QString& text, MsgIcon icon,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
                                        QWidget* parent = nullptr);

// The same with a caption of its own instead of the program's, optionally kept above
// every other window: the exception reports' boxes, whose texts come with the capture
// options.
QMessageBox::StandardButton showCaptionedMessage(const QString& caption, const QString& text, MsgIcon icon,
                                                 bool topMost = false, QWidget* parent = nullptr);

// Tests answer message boxes through this hook instead of a real window. An empty
// function restores the real boxes. Returns the previous hook.
struct MessageRequest {
    QString text;
    MsgIcon icon;
    QMessageBox::StandardButtons buttons;
    QString caption; // empty: the program's caption
};
using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
MessageHook setMessageHook(MessageHook hook);

} // namespace hj::platform::ui
