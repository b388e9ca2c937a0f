/*
 * Checks the login password code. digest turns a password into the stored text and is empty when
 * the text cannot be encoded. check asks for the password through a Prompt callback at start-up.
 * change asks twice and writes to the settings file only when both answers agree. A Prompt
 * receives the prompt text, fills in the typed text and returns false for a cancel. ScriptedPrompt
 * plays a user's answers in order, so each case can count the prompts it caused.
 */
#include "mainwindow/LoginPassword.h"
#include "platform/IniFile.h"
#include "support/ScratchDir.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>

namespace LoginPassword = hj::mainwindow::LoginPassword;
using LoginResult = LoginPassword::LoginResult;
using ChangeResult = LoginPassword::ChangeResult;

namespace {
// A prompt that answers from a list (a missing answer is a cancel) and records the
// prompts it was shown.
struct ScriptedPrompt {
    QStringList answers;
    QStringList asked;
    // The callable captures this, so the ScriptedPrompt must outlive every call to it; each test
    // uses it within the same statement.
    LoginPassword::Prompt fn() {
        // Each prompt is recorded before the answer is taken, so a cancel is counted as a prompt
        // too.
        return [this](const QString& prompt, QString& typed) {
            asked.append(prompt);
            if (answers.isEmpty()) {
                return false;
            }
            typed = answers.takeFirst();
            return true;
        };
    }
};
} // namespace

TEST(LoginPassword, DigestIsMd5OfLengthAndGbkBytes) {
    EXPECT_EQ(LoginPassword::digest(QStringLiteral("abc")),
              QStringLiteral("2f4fe09bb4f6bb9ad8ee6e7579e8f5e1"));
    EXPECT_EQ(LoginPassword::digest(QStringLiteral("abcd")),
              QStringLiteral("91dfbda20bf4a9e0147cfbe215a47643"));
    // Two characters count as 2, hashed over their four GBK bytes.
    EXPECT_EQ(LoginPassword::digest(QStringLiteral("中文")),
              QStringLiteral("7825e1f0d9894a3e5598b28c59941151"));
    // Text GBK cannot hold has no stored form.
    EXPECT_TRUE(LoginPassword::digest(QStringLiteral("a😀")).isEmpty());
}

// An empty stored digest means no password, and no prompt is shown. Otherwise there is exactly one
// prompt: an empty or different answer is Wrong, and no answer at all is Cancelled.
TEST(LoginPassword, StartUpCheck) {
    const QString stored = LoginPassword::digest(QStringLiteral("中文"));
    const struct {
        QString stored;
        QStringList answers;
        LoginResult result;
        int prompts;
    } cases[] = {
        {QString(), {}, LoginResult::NoPassword, 0},
        {stored, {QStringLiteral("中文")}, LoginResult::Accepted, 1},
        {stored, {QStringLiteral("中")}, LoginResult::Wrong, 1},
        {stored, {QString()}, LoginResult::Wrong, 1},
        {stored, {}, LoginResult::Cancelled, 1},
        // The comparison is exact: an upper-case stored digest does not match.
        {stored.toUpper(), {QStringLiteral("中文")}, LoginResult::Wrong, 1},
    };
    for (const auto& c : cases) {
        // Each case gets its own prompt, so the prompts already asked never carry over between
        // cases.
        ScriptedPrompt prompt{c.answers, {}};
        EXPECT_EQ(LoginPassword::check(c.stored, prompt.fn()), c.result)
            << c.answers.join(u',').toStdString();
        EXPECT_EQ(prompt.asked.size(), c.prompts);
        if (c.prompts) {
            EXPECT_EQ(prompt.asked.first(), QStringLiteral("请输入登录密码"));
        }
    }
}

TEST(LoginPassword, ChangeStoresOnlyWhenBothEntriesAgree) {
    hj::test::ScratchDir dir;
    const QString ini = QString::fromStdString(dir.file("Brevanta.ini"));
    const auto stored = [&] { return LoginPassword::readStored(ini); };

    // The two different answers are refused before anything is written: the settings file is not
    // even created.
    ScriptedPrompt mismatch{{QStringLiteral("abc"), QStringLiteral("abd")}, {}};
    EXPECT_EQ(LoginPassword::change(ini, mismatch.fn(), nullptr), ChangeResult::Mismatch);
    EXPECT_EQ(mismatch.asked, QStringList({QStringLiteral("请输入密码"), QStringLiteral("请再次输入密码")}));
    EXPECT_FALSE(QFile::exists(ini));

    // Only one answer is given, so the second prompt finds none and the change counts as
    // cancelled.
    ScriptedPrompt cancelled{{QStringLiteral("abc")}, {}};
    EXPECT_EQ(LoginPassword::change(ini, cancelled.fn(), nullptr), ChangeResult::Cancelled);
    EXPECT_FALSE(QFile::exists(ini));

    ScriptedPrompt good{{QStringLiteral("abc"), QStringLiteral("abc")}, {}};
    EXPECT_EQ(LoginPassword::change(ini, good.fn(), nullptr), ChangeResult::Saved);
    EXPECT_EQ(stored(), QStringLiteral("2f4fe09bb4f6bb9ad8ee6e7579e8f5e1"));

    QString error;
    ScriptedPrompt emoji{{QStringLiteral("a😀"), QStringLiteral("a😀")}, {}};
    // A password that cannot be encoded is refused with an error, and the digest stored before
    // stays as it was.
    EXPECT_EQ(LoginPassword::change(ini, emoji.fn(), &error), ChangeResult::NotEncodable);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(stored(), QStringLiteral("2f4fe09bb4f6bb9ad8ee6e7579e8f5e1"));

    // An empty password twice clears it: no prompt at the next start.
    ScriptedPrompt clear{{QString(), QString()}, {}};
    EXPECT_EQ(LoginPassword::change(ini, clear.fn(), nullptr), ChangeResult::Saved);
    EXPECT_TRUE(stored().isEmpty());
    // Clearing writes an empty value under Main, so the key is still present.
    EXPECT_TRUE(hj::platform::IniFile(ini).hasKey(QStringLiteral("Main"), QStringLiteral("登录密码")));
}

TEST(LoginPassword, UnwritableSettingsFileIsAFailureNotASuccess) {
    hj::test::ScratchDir dir;
    const QString ini = QString::fromStdString(dir.file("Brevanta.ini"));
    // A folder at the settings file's path makes the write fail, and change must report this as
    // WriteFailed, not as Saved.
    ASSERT_TRUE(QDir().mkdir(ini));
    QString error;
    ScriptedPrompt good{{QStringLiteral("abc"), QStringLiteral("abc")}, {}};
    EXPECT_EQ(LoginPassword::change(ini, good.fn(), &error), ChangeResult::WriteFailed);
    EXPECT_FALSE(error.isEmpty());
}
