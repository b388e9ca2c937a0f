/*
 * Builds the input box by hand: every child is placed at computed pixel positions instead of in a
 * layout, using units taken from an 11 pt font. InputQueryDlg makes one on the stack and runs it
 * modally, and it copies the edit's text back only when the user accepts. text() reads the edit.
 */
#include "platform/ui/InputDialog.h"

#include "platform/ui/ScreenFit.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace hj::platform::ui {

namespace {
// Rounds a*b/c to the nearest integer, with the product kept in 64 bits. For example, mulDiv(8, 7,
// 4) = (56+2)/4 = 14.
int mulDiv(int a, int b, int c) {
    return int((qint64(a) * b + c / 2) / c);
}
} // namespace

InputDialog::InputDialog(const QString& caption, const QString& prompt, const QString& value, bool password,
                         QWidget* parent)
    : QDialog(shownDialogParent(parent)) {
    setWindowTitle(caption);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont f = font();
    f.setPointSize(11);
    setFont(f);

    // Dialog units from the average letter of the font, so the box scales with it.
    const QFontMetrics fm(f);
    // x is the average letter width, truncated. For example, 364 pixels over the 52 letters gives
    // 7, so the left margin is mulDiv(8,7,4) = 14 and the prompt is mulDiv(164,7,4) = 287 wide.
    const int x =
        fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52;
    const int y = fm.height();

    m_prompt = new QLabel(prompt, this);
    m_prompt->setWordWrap(true);
    const int left = mulDiv(8, x, 4);
    const int maxWidth = mulDiv(164, x, 4);
    m_prompt->setFixedWidth(maxWidth);
    // The prompt wraps at a fixed width, so its height follows the text and pushes the edit and
    // the buttons down.
    const int promptHeight = m_prompt->heightForWidth(maxWidth);
    m_prompt->setGeometry(left, mulDiv(8, y, 8), maxWidth, promptHeight);

    m_edit = new QLineEdit(this);
    if (password) {
        m_edit->setEchoMode(QLineEdit::Password);
    }
    m_edit->setMaxLength(255);
    m_edit->setText(value);
    m_edit->selectAll();
    const int editTop = m_prompt->y() + promptHeight + 5;
    const int editHeight = m_edit->sizeHint().height();
    m_edit->setGeometry(left, editTop, maxWidth, editHeight);

    const int buttonTop = editTop + editHeight + 15;
    const int buttonWidth = mulDiv(50, x, 4);
    // Buttons are never shorter than a default push button's own size hint.
    const int buttonHeight = qMax(mulDiv(14, y, 8), QPushButton().sizeHint().height());

    m_cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    m_cancel->setAutoDefault(false);
    m_cancel->setGeometry(left + maxWidth - buttonWidth, buttonTop, buttonWidth, buttonHeight);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    m_ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    m_ok->setDefault(true);
    // 取消 ends at the prompt's right edge, and 确定 sits to its left with a 4-pixel gap.
    m_ok->setGeometry(left + maxWidth - 2 * buttonWidth - 4, buttonTop, buttonWidth, buttonHeight);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    // The width is 180 units: the 164-unit content plus 8 units on each side. The fixed size keeps
    // the hand-placed children from stretching.
    setFixedSize(mulDiv(180, x, 4), buttonTop + buttonHeight + 13);
    // With no window of the program on the screen yet (the login), centred on the screen.
    if (!parentWidget()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            setGeometry(centredClientRect(size(), frameMarginsOf(this), screen->availableGeometry()));
        }
    }
    m_edit->setFocus();
}

QString InputDialog::text() const {
    return m_edit->text();
}

bool InputDialog::InputQueryDlg(const QString& caption, const QString& prompt, QString& value, bool password,
                                QWidget* parent) {
    InputDialog dialog(caption, prompt, value, password, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    value = dialog.text();
    return true;
}

} // namespace hj::platform::ui
