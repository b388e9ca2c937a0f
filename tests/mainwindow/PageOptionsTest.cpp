// The express page's mark groups and date styles and the envelope's message switch: written
// per template on the user's action only, and shown again when the template loads.
#include "BankTestSupport.h"

#include "mainwindow/pages/EnvelopePage.h"
#include "mainwindow/pages/ExpressPage.h"

#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using hj::test::BankProgram;
using hj::test::Messages;
using namespace hj::mainwindow::pages;

namespace {

// Fixture for the express page: the base program supplies the window, so the member initializer
// can take the page, and the constructor shows it and keeps the path of the current template's ini
// file for reading back what was written.
struct ExpressProgram : BankProgram {
    ExpressPage* ems = window->express();
    QString ini;
    ExpressProgram() {
        show(PageExpress);
        // Only the path is kept; each option() call rereads the file, so it sees writes made after
        // construction.
        ini = iniOf(ems->CmbEmsList->currentText());
    }
    QString option(const QString& key) const {
        // Keys come back as "section/key", so an option is looked up under the 选项设置 section.
        return hj::test::iniKeys(ini).value(QStringLiteral("选项设置/") + key);
    }
    void tick(QCheckBox* mark) const {
        // Clicks six pixels from the left edge at mid-height, on the tick box itself, so the mark
        // toggles as it would for a user's click.
        QTest::mouseClick(mark, Qt::LeftButton, {}, QPoint(6, mark->height() / 2));
    }
    // A click on the group box itself, left of its first mark.
    void clickGroup(QGroupBox* group, Qt::MouseButton button = Qt::LeftButton) const {
        QTest::mouseClick(group, button, {}, QPoint(2, 2));
    }
};

} // namespace

TEST(ExpressMarks, ExclusiveGroupsFreeGroupsAndTheirStoredMode) {
    ExpressProgram p;
    // Every message box is answered with Ok and recorded; the end of the test expects none to have
    // appeared.
    Messages messages{QMessageBox::Ok};
    ExpressPage* e = p.ems;
    // Exclusive (mode 0): ticking 4 clears 3 and 5.
    p.tick(e->ChbEms3);
    // Both marks are in group 2, which starts exclusive, so ticking 4 clears 3.
    p.tick(e->ChbEms4);
    EXPECT_FALSE(e->ChbEms3->isChecked());
    EXPECT_TRUE(e->ChbEms4->isChecked());
    EXPECT_FALSE(e->ChbEms5->isChecked());
    // Free (mode 1, bold caption): any number.
    const auto before = hj::test::iniKeys(p.ini);
    // A left click flips the group's tag from 0 to 1 and bolds its caption.
    p.clickGroup(e->GBox2);
    EXPECT_EQ(e->GBox2->property("tag").toInt(), 1);
    EXPECT_TRUE(e->GBox2->font().bold());
    // Comparing snapshots before and after proves the mode switch wrote exactly one key and
    // nothing else.
    EXPECT_EQ(hj::test::changedKeys(before, hj::test::iniKeys(p.ini)),
              QStringList{QStringLiteral("选项设置/第2组标记勾选项互斥")});
    EXPECT_EQ(p.option(QStringLiteral("第2组标记勾选项互斥")), QStringLiteral("1"));
    p.tick(e->ChbEms3);
    EXPECT_TRUE(e->ChbEms3->isChecked());
    EXPECT_TRUE(e->ChbEms4->isChecked());
    // Back to exclusive: the first ticked mark stays.
    p.clickGroup(e->GBox2);
    EXPECT_FALSE(e->GBox2->font().bold());
    EXPECT_TRUE(e->ChbEms3->isChecked());
    EXPECT_FALSE(e->ChbEms4->isChecked());
    EXPECT_EQ(p.option(QStringLiteral("第2组标记勾选项互斥")), QStringLiteral("0"));

    // Loading the template again shows the stored mode and writes nothing.
    p.clickGroup(e->GBox3);
    // GBox3 is now stored as free; the tag is then reset by hand without touching the file, so
    // only a reload from the ini can bring back 1, and the byte comparison proves the load wrote
    // nothing.
    const QByteArray stored = hj::test::fileBytes(p.ini);
    e->GBox3->setProperty("tag", 0);
    p.window->templateChosen(PageExpress);
    EXPECT_EQ(e->GBox3->property("tag").toInt(), 1);
    EXPECT_TRUE(e->GBox3->font().bold());
    EXPECT_EQ(hj::test::fileBytes(p.ini), stored);
    EXPECT_TRUE(messages.seen.empty());
}

TEST(ExpressMarks, RightButtonRenamesAndCancelChangesNothing) {
    ExpressProgram p;
    ExpressPage* e = p.ems;
    QString answer;
    bool accept = true;
    // The rename prompt is replaced by a lambda that captures answer and accept by reference, so
    // the test can change the reply between clicks without any dialog.
    e->askName = [&](const QString&, QString& value) {
        value = answer;
        return accept;
    };
    answer = QStringLiteral("保价");
    QTest::mouseClick(e->ChbEms5, Qt::RightButton, {}, QPoint(6, e->ChbEms5->height() / 2));
    EXPECT_EQ(e->ChbEms5->text(), QStringLiteral("保价"));
    EXPECT_EQ(p.option(QStringLiteral("第2组标记3")), QStringLiteral("保价"));
    EXPECT_FALSE(e->ChbEms5->isChecked()); // the right button ticks nothing
    answer = QStringLiteral("付款方式");
    p.clickGroup(e->GBox1, Qt::RightButton);
    EXPECT_EQ(e->GBox1->title(), QStringLiteral("付款方式"));
    EXPECT_EQ(p.option(QStringLiteral("第1组标记组名")), QStringLiteral("付款方式"));
    EXPECT_EQ(e->GBox1->property("tag").toInt(), 0); // a rename is no mode change

    // With accept false, neither the mark nor the group takes the typed name, and the file stays
    // byte for byte as it was.
    const QByteArray before = hj::test::fileBytes(p.ini);
    accept = false;
    answer = QStringLiteral("不要");
    QTest::mouseClick(e->ChbEms9, Qt::RightButton, {}, QPoint(6, e->ChbEms9->height() / 2));
    p.clickGroup(e->GBox3, Qt::RightButton);
    EXPECT_EQ(e->ChbEms9->text(), QStringLiteral("标记9"));
    EXPECT_EQ(e->GBox3->title(), QStringLiteral("第3组标记"));
    EXPECT_EQ(hj::test::fileBytes(p.ini), before);
}

TEST(ExpressMarks, DateStyleMenuShowsAndStoresTheStyle) {
    ExpressProgram p;
    ExpressPage* e = p.ems;
    // Choosing menu item 2 sets the label's tag and stores the style under 日期打印格式.
    e->N12007751Click(2);
    EXPECT_EQ(e->stEmsDateType->property("tag").toInt(), 2);
    EXPECT_EQ(p.option(QStringLiteral("日期打印格式")), QStringLiteral("2"));
    // Opening the menu checks only the item that matches the tag: of the three items, index 2 is
    // checked and index 0 is not.
    e->ppmDateTypePopup();
    const QList<QAction*> items = e->ppmDateType->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_FALSE(items[0]->isChecked());
    EXPECT_TRUE(items[2]->isChecked());
    e->stEmsDateType->setProperty("tag", 0);
    p.window->templateChosen(PageExpress);
    EXPECT_EQ(e->stEmsDateType->property("tag").toInt(), 2);
}

TEST(EnvelopeOptions, MessageMemoShowsWhileItsBoxIsTicked) {
    BankProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageEnvelope);
    EnvelopePage* env = p.window->envelope();
    const QString ini = p.iniOf(env->CmbLetterList->currentText());
    // The message memo starts hidden while its box is unticked.
    EXPECT_FALSE(env->MmLetterLy->isVisible());
    QTest::mouseClick(env->ChbLetterUseLy, Qt::LeftButton, {}, QPoint(6, env->ChbLetterUseLy->height() / 2));
    EXPECT_TRUE(env->MmLetterLy->isVisible());
    EXPECT_EQ(hj::test::iniKeys(ini).value(QStringLiteral("选项设置/使用留言")), QStringLiteral("1"));
    // The box and memo are reset through setters rather than clicks, so nothing is written; the
    // reload must restore both from the stored 1.
    env->ChbLetterUseLy->setChecked(false);
    env->MmLetterLy->setVisible(false);
    p.window->templateChosen(PageEnvelope);
    EXPECT_TRUE(env->ChbLetterUseLy->isChecked());
    EXPECT_TRUE(env->MmLetterLy->isVisible());
}
