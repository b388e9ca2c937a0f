// The print-position window wired to the main window as the program wires it.
#include "ProgramFixture.h"
#include "app/PositionWindowPrintHost.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/pages/ChequePage.h"
#include "platform/ui/MessageBox.h"
#include "support/FakePrintBackend.h"
#include "support/ScratchDir.h"

#include <QComboBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

struct Program : hj::test::ProgramFixture {
    Program() {
        hj::app::wirePrintPositionWindow(window, *positions, *host);
        hj::platform::ui::setMessageHook(
            [](const hj::platform::ui::MessageRequest&) { return QMessageBox::Ok; });
    }
    ~Program() { hj::platform::ui::setMessageHook({}); }
};

} // namespace

TEST(PositionWindowWiring, PrintSettingsButtonShowsTheWindow) {
    Program p;
    EXPECT_FALSE(p.positions->isVisible());
    p.window.BtnPrnSet->click();
    EXPECT_TRUE(p.positions->isVisible());
}

TEST(PositionWindowWiring, ANewTemplateInTheWindowReachesThePageList) {
    Program p;
    p.positions->setNamePrompt([](const QString&, QString& value) {
        value = QStringLiteral("工行转账支票");
        return true;
    });
    p.positions->SelectModel(QStringLiteral("支票类模版"), 0);
    p.positions->BtnAddModelClick();
    QComboBox* list = p.window.cheque()->CmbChkList;
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->itemText(1), QStringLiteral("工行转账支票"));
    EXPECT_EQ(list->currentText(), p.positions->templateName());
}
