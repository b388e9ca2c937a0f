// The application object as main() sets it up: message boxes keep exactly the program's
// caption, and Qt's own texts are Chinese.
#include "app/ApplicationSetup.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
struct SetUp : ::testing::Test {
    static void SetUpTestSuite() { hj::app::setUpApplication(*qApp); }
};
} // namespace

TEST_F(SetUp, MessageBoxesShowExactlyTheProgramsCaption) {
    // A display name would be appended to every window title by the platform.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    QString title;
    int width = 0;
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            width = box->width();
            box->accept();
        }
    });
    hj::platform::ui::showMessage(QStringLiteral("金额无效！"), hj::platform::ui::MsgIcon::Stop);
    EXPECT_EQ(title, hj::platform::ui::msgCaption());
    // Wide enough for the caption and the title bar's buttons, however short the text.
    EXPECT_GE(width, QFontMetrics(QApplication::font()).horizontalAdvance(title) + 150);
}

TEST_F(SetUp, QtsOwnTextsAreChinese) {
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const auto* lookIn = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text(), QStringLiteral("查找范围："));
}
