#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hj::platform::ui {

// The program's one-line input box: a prompt over an edit field with 确定 and 取消.
// Enter accepts, Escape and closing cancel; at most 255 characters can be typed.
class InputDialog : public QDialog {
    Q_OBJECT
public:
    InputDialog(const QString& caption, const QString& prompt, const QString& value, bool password,
                QWidget* parent = nullptr);

    QString text() const;
    QLineEdit* edit() const { return m_edit; }
    QLabel* promptLabel() const { return m_prompt; }

    // Shows the box modally. True when the user accepted, with `value` replaced by the
    // typed text; false on cancel, with `value` unchanged. `password` shows "*" for
    // every character but returns the text in full.
    static bool InputQueryDlg(const QString& caption, const QString& prompt, QString& value, bool password,
                              QWidget* parent = nullptr);

private:
    QLabel* m_prompt = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace hj::platform::ui
