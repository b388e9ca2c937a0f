// The entry helpers every bill page shares, used as a clerk uses them: the right button on a
// date edit opens the calendar (not the editor's menu) whole on the screen, a double click
// gives today, typing an amount shows it in status panel 1, the batch spin edit's hint says
// how many bills the run prints; and the deposit slip's 票据张数 that reads as a date turns
// into the date in capitals.
#include "MailTestSupport.h"

#include "records/TaskFile.h"
#include "templates/Capitals.h"

#include <QCalendarWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

using hj::test::MailProgram;
using hj::test::Messages;
using namespace hj::mainwindow::pages;

namespace {

QString today() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// A right click on a field as the mouse gives it: press and release (which also asks for
// the context menu). What pops up is returned, and closed.
QWidget* rightClick(QWidget* field) {
    const QPoint at(4, field->height() / 2);
    QTest::mouseClick(field, Qt::RightButton, {}, at);
    QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, at, field->mapToGlobal(at));
    QApplication::sendEvent(field, &menuRequest);
    QWidget* popup = QApplication::activePopupWidget();
    if (auto* menu = qobject_cast<QMenu*>(popup)) {
        menu->close(); // the editor's Undo/Cut/Paste menu: the test says so below
    }
    return popup;
}

// The calendar a page opened; none before.
QCalendarWidget* calendarOf(const QWidget* page) {
    return page->findChild<QCalendarWidget*>(QStringLiteral("CalendarChk"));
}

// The clerk leaves a field with Tab.
void leave(QWidget* field) {
    QTest::keyClick(field, Qt::Key_Tab);
}

// Types over what the edit holds, one key stroke a character (Chinese ones as an input
// method hands them over).
void typeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// The part of a widget on the screen that is not cut away by the widgets it lies in, in
// screen coordinates.
QRect shownPart(const QWidget* w) {
    QRect shown(w->mapToGlobal(QPoint(0, 0)), w->size());
    for (const QWidget* p = w; !p->isWindow(); p = p->parentWidget()) {
        const QWidget* parent = p->parentWidget();
        shown &= QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    }
    return shown;
}

struct EditOnPage {
    int page;
    const char* edit;
};

} // namespace

// Every date edit of every bank page, and 票据张数: the right button gives the calendar on
// today's date, under the edit and wholly on the screen; Enter in it puts the date chosen
// into the edit; a double click gives today.
TEST(EntryHelpers, RightButtonOnADateEditOpensTheCalendarWholeOnTheScreen) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    const EditOnPage cases[] = {
        {PageCheque, "EdtchkDate"},        {PageCheque, "EdtZzbsDate"},    {PageCheque, "EdtXjbsDate"},
        {PageDepositSlip, "EdtJzdDate"},   {PageDepositSlip, "EdtJzdNum"}, {PageWireTransfer, "EdtDhDate"},
        {PageEntrustLetter, "EdtWtsDate"}, {PageRealTime, "EdtSSTDate"},   {PageRealTime, "EdtSSTCgDate"},
    };
    for (const EditOnPage& c : cases) {
        SCOPED_TRACE(c.edit);
        p.show(c.page);
        BillPage* page = p.page(c.page);
        if (QString::fromLatin1(c.edit) == QStringLiteral("EdtXjbsDate")) {
            p.cheque->PageCChkBS->setCurrentIndex(0); // the cash endorsement shown
        } else if (QString::fromLatin1(c.edit) == QStringLiteral("EdtZzbsDate")) {
            p.cheque->PageCChkBS->setCurrentIndex(1);
        }
        auto* edit = page->findChild<QLineEdit*>(QLatin1String(c.edit));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(edit->isVisible());
        edit->setText(QStringLiteral("2001-01-01"));

        QWidget* popup = rightClick(edit);
        EXPECT_FALSE(qobject_cast<QMenu*>(popup)) << "the editor's Undo/Cut/Paste menu opened";
        QCalendarWidget* calendar = calendarOf(page);
        if (!calendar) {
            ADD_FAILURE() << "no calendar";
            continue;
        }
        EXPECT_EQ(popup, calendar) << "the calendar is no pop-up of its own";
        EXPECT_TRUE(calendar->isVisible());
        EXPECT_EQ(calendar->selectedDate(), QDate::currentDate()); // today, not the edit's date
        EXPECT_FALSE(calendar->toolTip().isEmpty());
        // Whole: on the screen's work area and cut by no window.
        const QRect area = edit->screen()->availableGeometry();
        const QRect shown = shownPart(calendar);
        EXPECT_EQ(shown.size(), calendar->size()) << "cut to " << shown.width() << "x" << shown.height();
        EXPECT_TRUE(area.contains(shown) && area.contains(calendar->frameGeometry()))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();

        calendar->setSelectedDate(QDate(2019, 3, 5));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(calendar->isVisible());
        EXPECT_EQ(edit->text(), QStringLiteral("2019-03-05"));

        QTest::mouseDClick(edit, Qt::LeftButton);
        EXPECT_EQ(edit->text(), today());
        edit->setText(QStringLiteral("2024-03-05"));
    }
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
}

// A calendar left open goes when the clerk presses Escape.
TEST(EntryHelpers, EscapeClosesTheCalendarAndLeavesTheDate) {
    MailProgram p;
    p.show(PageWireTransfer);
    QLineEdit* date = p.wire->EdtDhDate;
    date->setText(QStringLiteral("2024-03-05"));
    rightClick(date);
    ASSERT_NE(calendarOf(p.wire), nullptr);
    ASSERT_TRUE(calendarOf(p.wire)->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(calendarOf(p.wire)->isVisible());
    EXPECT_EQ(date->text(), QStringLiteral("2024-03-05"));
}

// Typing an amount shows it as it will be kept in status panel 1, on every page with an
// amount; what is no amount leaves the panel as it was; an empty amount empties it.
TEST(EntryHelpers, TypingAnAmountShowsItInTheStatusPanelOnEveryPage) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    const EditOnPage cases[] = {{PageCheque, "EdtChkXxJe"},
                                {PageDepositSlip, "EdtJzdXxJe"},
                                {PageWireTransfer, "EdtDhXxJe"},
                                {PageEntrustLetter, "EdtWtsJeXx"},
                                {PageRealTime, "EdtSSTJEXx"}};
    for (const EditOnPage& c : cases) {
        SCOPED_TRACE(c.edit);
        p.show(c.page);
        auto* amount = p.page(c.page)->findChild<QLineEdit*>(QLatin1String(c.edit));
        ASSERT_NE(amount, nullptr);
        p.window->statusPanel(1)->setText(QStringLiteral("票据顺序"));
        typeOver(amount, QStringLiteral("1234.5"));
        EXPECT_EQ(p.status(), QStringLiteral("1,234.50"));
        QTest::keyClicks(amount, QStringLiteral("x"));
        EXPECT_EQ(p.status(), QStringLiteral("1,234.50"));
        QTest::keyClick(amount, Qt::Key_Backspace);
        QTest::keyClicks(amount, QStringLiteral("6"));
        EXPECT_EQ(p.status(), QStringLiteral("1,234.56"));
        amount->selectAll();
        QTest::keyClick(amount, Qt::Key_Backspace);
        EXPECT_EQ(p.status(), QString());
    }
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();
}

// During a batch run, the mouse over the page's batch spin edit says how many bills the run
// prints, as its hint and in the status panel; on every page.
TEST(EntryHelpers, TheBatchSpinEditSaysHowManyBillsTheRunPrints) {
    MailProgram p;
    Messages messages{QMessageBox::No};
    for (int index = 0; index < PageCount; ++index) {
        SCOPED_TRACE(index);
        p.show(index);
        BillPage* page = p.page(index);
        QList<hj::records::TaskRow> rows;
        for (int i = 0; i < 5; ++i) {
            rows.append(hj::records::TaskRow::fromFields(page->taskBinding()->values()));
        }
        const QString path = p.taskPath(page->templateCombo()->currentText());
        ASSERT_TRUE(
            p.window->batch()->start(page, path, rows, QStringLiteral("2"), QStringLiteral("4"), false));
        QSpinBox* spin = page->taskSpin();
        ASSERT_TRUE(spin->isVisible());
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(spin, &enter);
        EXPECT_EQ(spin->toolTip(), QStringLiteral("批量打印数据,共3张票据"));
        EXPECT_EQ(p.status(), QStringLiteral("批量打印数据,共3张票据"));
        p.window->batch()->end();
        ASSERT_FALSE(p.window->batch()->isActive());
    }
}

// 票据张数: a text that reads as a date becomes the date in capitals on leaving, with or
// without the zero of 日期大写加零; any other text stays as typed, without a word.
TEST(EntryHelpers, BillCountThatReadsAsADateTurnsIntoCapitalsOnLeaving) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    p.show(PageDepositSlip);
    QLineEdit* count = p.slip->EdtJzdNum;
    const struct {
        const char* typed;
        bool zero;
        const char* kept;
    } cases[] = {
        {"2019-3-5", false, "贰零壹玖年叁月零伍日"},
        {"2019-3-5", true, "贰零壹玖年零叁月零伍日"},
        {"2019-03-05", false, "贰零壹玖年叁月零伍日"},
        {"２０１９－３－５", true, "贰零壹玖年零叁月零伍日"},
        {"2019-10-20", false, "贰零壹玖年零壹拾月零贰拾日"},
        {"2", false, "2"},
        {"2019-2-30", false, "2019-2-30"},
        {"两张", true, "两张"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        p.model->printSettings().dateZero = c.zero;
        typeOver(count, QString::fromUtf8(c.typed));
        leave(count);
        EXPECT_FALSE(count->hasFocus());
        EXPECT_EQ(count->text(), QString::fromUtf8(c.kept));
    }
    EXPECT_TRUE(messages.seen.empty()) << messages.texts().join(u'|').toStdString();

    // Today by a double click, a day from the calendar by the right button: both in capitals
    // once the clerk moves on.
    p.model->printSettings().dateZero = false;
    count->clear();
    QTest::mouseDClick(count, Qt::LeftButton);
    EXPECT_EQ(count->text(), today());
    leave(count);
    EXPECT_EQ(count->text(), hj::templates::DateToCapitals(
                                 QDate::currentDate().toString(QStringLiteral("yyyy-M-d")), false, true));
    rightClick(count);
    ASSERT_NE(calendarOf(p.slip), nullptr);
    calendarOf(p.slip)->setSelectedDate(QDate(2019, 3, 5));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(count->text(), QStringLiteral("2019-03-05"));
    EXPECT_TRUE(count->hasFocus());
    leave(count);
    EXPECT_EQ(count->text(), QStringLiteral("贰零壹玖年叁月零伍日"));
    EXPECT_TRUE(messages.seen.empty());
}

// The amount and pinyin edits of every page say what they take, as the cheque page's do.
TEST(EntryHelpers, AmountAndPinyinEditsGiveTheirHintsOnEveryPage) {
    MailProgram p;
    const QString amountHint = QStringLiteral("输入小写数字,软件根据需要自动转换成大写");
    const QString pinyinHint = QStringLiteral("输入单位名称中关键字的拼音首字母，即可找到该单位");
    const struct {
        int page;
        const char* edit;
        const QString& hint;
    } cases[] = {
        {PageCheque, "EdtChkXxJe", amountHint},          {PageDepositSlip, "EdtJzdXxJe", amountHint},
        {PageWireTransfer, "EdtDhXxJe", amountHint},     {PageEntrustLetter, "EdtWtsJeXx", amountHint},
        {PageRealTime, "EdtSSTJEXx", amountHint},        {PageCheque, "EdtChkPysx", pinyinHint},
        {PageDepositSlip, "EdtJzdLeftPysx", pinyinHint}, {PageDepositSlip, "EdtJzdRightPysx", pinyinHint},
        {PageWireTransfer, "EdtDhPysx", pinyinHint},     {PageEntrustLetter, "EdtWtsPysx", pinyinHint},
        {PageExpress, "EdtEmsPysx", pinyinHint},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit);
        p.show(c.page);
        auto* edit = p.page(c.page)->findChild<QLineEdit*>(QLatin1String(c.edit));
        ASSERT_NE(edit, nullptr);
        p.window->statusPanel(1)->clear();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(edit, &enter);
        EXPECT_EQ(edit->toolTip(), c.hint);
        EXPECT_EQ(p.status(), c.hint);
    }
}

// A date edit holding text that is no date is refused on leaving with the program's
// message, on every bank page, the focus kept; the calendar then puts a date in its place.
TEST(EntryHelpers, ADateThatIsNoDateIsRefusedAndTheCalendarMendsIt) {
    MailProgram p;
    Messages messages{QMessageBox::Ok};
    const EditOnPage cases[] = {{PageCheque, "EdtchkDate"},
                                {PageDepositSlip, "EdtJzdDate"},
                                {PageWireTransfer, "EdtDhDate"},
                                {PageEntrustLetter, "EdtWtsDate"},
                                {PageRealTime, "EdtSSTDate"}};
    for (const EditOnPage& c : cases) {
        SCOPED_TRACE(c.edit);
        p.show(c.page);
        BillPage* page = p.page(c.page);
        auto* date = page->findChild<QLineEdit*>(QLatin1String(c.edit));
        ASSERT_NE(date, nullptr);
        messages.seen.clear();
        typeOver(date, QStringLiteral("2019-2-30"));
        leave(date);
        EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("日期无效或者格式错误")});
        EXPECT_TRUE(date->hasFocus());
        EXPECT_EQ(date->text(), QStringLiteral("2019-2-30"));

        rightClick(date);
        QCalendarWidget* calendar = calendarOf(page);
        ASSERT_NE(calendar, nullptr);
        calendar->setSelectedDate(QDate(2019, 2, 28));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(date->text(), QStringLiteral("2019-02-28"));
        leave(date);
        EXPECT_EQ(messages.seen.size(), 1u);
        EXPECT_FALSE(date->hasFocus());
    }
}
