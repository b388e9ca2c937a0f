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

// Tests answer message boxes through this hook instead of a real window. An empty
// function restores the real boxes. Returns the previous hook.
struct MessageRequest {
    QString text;
    MsgIcon icon;
    QMessageBox::StandardButtons buttons;
};
using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;
MessageHook setMessageHook(MessageHook hook);

} // namespace hj::platform::ui
