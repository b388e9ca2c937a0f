/*
 * Drives InputDialog with key events. Return or Enter accepts with the typed text, and Escape
 * cancels. A password flag switches the echo mode, the start value comes selected, and input stops
 * at 255 characters. A long prompt wraps and makes the dialog taller but not wider. The file also
 * checks that a message hook answers showMessage and sees its text and icon.
 */
#include "platform/ui/InputDialog.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using hj::platform::ui::InputDialog;

namespace {
// Shows the dialog, types `text` into the edit and presses `key`; returns whether the
// dialog ended accepted and the text it returns.
struct Outcome {
    bool accepted = false;
    bool finished = false;
    QString text;
};

// Types text the way a keyboard (or an input method) delivers it, one character each.
void typeText(QWidget* w, const QString& text) {
    for (QChar c : text) {
        // Key code 0 with only text, so the edit takes each character as typed text and not as a
        // key press.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
    }
}

Outcome typeAndPress(InputDialog& dialog, const QString& text, Qt::Key key) {
    dialog.show();
    // Clearing first keeps the start value out of the typed text.
    dialog.edit()->clear();
    typeText(dialog.edit(), text);
    QTest::keyClick(dialog.edit(), key);
    // Finished means the key closed the dialog, which is read from its visibility.
    return {dialog.result() == QDialog::Accepted, !dialog.isVisible(), dialog.text()};
}
} // namespace

TEST(InputDialog, EnterAcceptsWithTheTypedText) {
    // The last argument asks for password mode.
    InputDialog dialog(QStringLiteral("衡笺提示"), QStringLiteral("请输入密码"), QString(), true);
    const Outcome o = typeAndPress(dialog, QStringLiteral("abc"), Qt::Key_Return);
    EXPECT_TRUE(o.finished);
    EXPECT_TRUE(o.accepted);
    EXPECT_EQ(o.text, QStringLiteral("abc"));
    // Password mode shows asterisks but returns the text in full.
    EXPECT_EQ(dialog.edit()->echoMode(), QLineEdit::Password);
}

TEST(InputDialog, EscapeCancels) {
    InputDialog dialog(QStringLiteral("衡笺提示"), QStringLiteral("请输入标记组的名称"),
                       QStringLiteral("旧名"), false);
    const Outcome o = typeAndPress(dialog, QStringLiteral("新名"), Qt::Key_Escape);
    EXPECT_TRUE(o.finished);
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(dialog.edit()->echoMode(), QLineEdit::Normal);
}

TEST(InputDialog, StartsWithTheValueSelectedAndTakesAtMost255Characters) {
    InputDialog dialog(QStringLiteral("衡笺提示"), QStringLiteral("提示"), QStringLiteral("旧名"), false);
    EXPECT_EQ(dialog.edit()->selectedText(), QStringLiteral("旧名"));
    // 300 characters are typed and 255 kept; the keypad Enter accepts like Return.
    const Outcome o = typeAndPress(dialog, QString(300, u'字'), Qt::Key_Enter);
    EXPECT_TRUE(o.accepted);
    EXPECT_EQ(o.text.size(), 255);
}

TEST(InputDialog, LongPromptWrapsAndPushesTheEditDown) {
    InputDialog shortOne(QStringLiteral("衡笺提示"), QStringLiteral("短"), QString(), false);
    InputDialog longOne(QStringLiteral("衡笺提示"), QString(200, u'长'), QString(), false);
    EXPECT_GT(longOne.edit()->y(), shortOne.edit()->y());
    EXPECT_GT(longOne.height(), shortOne.height());
    EXPECT_EQ(longOne.width(), shortOne.width());
}

TEST(MessageBox, HookAnswersAndSeesTextAndIcon) {
    using namespace hj::platform::ui;
    MessageRequest seen{};
    // The old hook is returned here and put back at the end, so this hook does not outlive the
    // test.
    auto old = setMessageHook([&](const MessageRequest& r) {
        seen = r;
        return QMessageBox::No;
    });
    EXPECT_EQ(
        showMessage(QStringLiteral("确定删除吗？"), MsgIcon::Question, QMessageBox::Yes | QMessageBox::No),
        QMessageBox::No);
    EXPECT_EQ(seen.text, QStringLiteral("确定删除吗？"));
    EXPECT_EQ(seen.icon, MsgIcon::Question);
    setMessageHook(std::move(old));
}
