/*
 * Tests SoftwareSettingsDialog, which is built on a settings-file path and a SoftwareSettings
 * object it edits in place. On save it writes the five Main keys first and only then changes that
 * object; on cancel it does neither. On a failed write it keeps the object unchanged, stays open
 * and reports with a Stop icon. Messages records every box shown, and the helper below moves each
 * control away from its default before pressing a button.
 */
#include "templates/ui/SoftwareSettingsDialog.h"
#include "platform/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "support/MessageAnswers.h"
#include "support/ScratchDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using hj::platform::IniFile;
using hj::templates::SoftwareSettings;
using hj::templates::ui::SoftwareSettingsDialog;
using namespace hj::platform::ui;

namespace {
// Shows the dialog, changes every setting on it and clicks `button`.
void changeEverythingAndClick(SoftwareSettingsDialog& d, QPushButton* button) {
    // The dialog is shown first so the click reaches a visible button. The values chosen read back
    // as {1, true, 9, 1, true} in SoftwareSettings field order.
    d.show();
    d.CmbJedxType->setCurrentIndex(1);
    d.ChbDateDxType->setChecked(true);
    d.SeMinFontSize->setValue(9);
    d.CmbEnDateStyle->setCurrentIndex(1);
    d.ChbIsDirectPrint->setChecked(true);
    QTest::mouseClick(button, Qt::LeftButton);
}
} // namespace

TEST(SoftwareSettingsDialog, ShowsTheSettingsInForce) {
    hj::test::ScratchDir dir;
    SoftwareSettings s{1, true, 12, 1, true};
    SoftwareSettingsDialog d(QString::fromStdString(dir.file("Brevanta.ini")), s);
    // values() reads the controls back, so equality shows that every field reached its control.
    EXPECT_EQ(d.values(), s);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("软件设置"));
}

TEST(SoftwareSettingsDialog, SaveWritesTheFiveKeysThenTheSettings) {
    hj::test::ScratchDir dir;
    const QString ini = QString::fromStdString(dir.file("Brevanta.ini"));
    SoftwareSettings s;
    hj::test::Messages messages;
    SoftwareSettingsDialog d(ini, s);
    changeEverythingAndClick(d, d.BtnSoftSet);

    EXPECT_EQ(d.result(), QDialog::Accepted);
    const SoftwareSettings expected{1, true, 9, 1, true};
    EXPECT_EQ(s, expected);
    const IniFile file(ini);
    // The keys are checked in this order in [Main], and the checked box is stored as "1".
    EXPECT_EQ(file.keys(QStringLiteral("Main")),
              QStringList({QStringLiteral("金额大写类型"), QStringLiteral("日期大写加零"),
                           QStringLiteral("自动缩小时最小字号"), QStringLiteral("日期小写格式"),
                           QStringLiteral("是否直接打印")}));
    EXPECT_EQ(SoftwareSettings::load(file), expected);
    EXPECT_EQ(file.readString(QStringLiteral("Main"), QStringLiteral("日期大写加零")), QStringLiteral("1"));
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].text, QStringLiteral("设置保存完成"));
    EXPECT_EQ(messages.seen[0].icon, MsgIcon::Information);
}

TEST(SoftwareSettingsDialog, CancelChangesNeitherFileNorSettings) {
    hj::test::ScratchDir dir;
    const QString ini = QString::fromStdString(dir.file("Brevanta.ini"));
    SoftwareSettings s;
    hj::test::Messages messages;
    SoftwareSettingsDialog d(ini, s);
    changeEverythingAndClick(d, d.BtnCancel);

    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(s, SoftwareSettings());
    // Cancelling never creates the file.
    EXPECT_FALSE(QFile::exists(ini));
    EXPECT_TRUE(messages.seen.empty());
}

TEST(SoftwareSettingsDialog, FailedWriteIsReportedAndNothingTakesEffect) {
    hj::test::ScratchDir dir;
    // A folder where the settings file should be: it cannot be written.
    const QString ini = QString::fromStdString(dir.file("Brevanta.ini"));
    // A directory at the file's path makes the write fail.
    ASSERT_TRUE(QDir().mkdir(ini));
    SoftwareSettings s;
    hj::test::Messages messages;
    SoftwareSettingsDialog d(ini, s);
    changeEverythingAndClick(d, d.BtnSoftSet);

    // The dialog stays open and the settings passed in keep their values.
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(s, SoftwareSettings());
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_TRUE(messages.seen[0].text.startsWith(QStringLiteral("设置没有保存")));
    EXPECT_EQ(messages.seen[0].icon, MsgIcon::Stop);
}
