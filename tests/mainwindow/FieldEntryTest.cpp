// Amount and date entry on the cheque page, and the adding machine.
#include "ChequeTestSupport.h"

#include "mainwindow/CalcDialog.h"
#include "mainwindow/CalcModel.h"
#include "mainwindow/FieldEntry.h"
#include "platform/ui/InputDialog.h"

#include <QCalendarWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using hj::mainwindow::CalcDialog;
using hj::mainwindow::CalcModel;
namespace FieldEntry = hj::mainwindow::FieldEntry;

// Each typed text goes through both IsAmountText and amountExit, and the two must agree on whether
// it is valid. A valid text is rewritten in place with thousands commas and two decimals; for
// example, "1,2,3" loses its commas and becomes 123, kept as "123.00". More than two decimals, as
// in "1.234", is refused because an amount must be whole fen. An empty text counts as valid and
// stays empty.
TEST(FieldEntry, AmountsAreWholeFenOrRefused) {
    struct Case {
        const char* typed;
        bool valid;
        // For a refused text, amountExit leaves the edit's text exactly as typed.
        const char* kept; // what leaving the edit leaves in it
    } const cases[] = {
        {"1234.5", true, "1,234.50"},
        {"1,234.50", true, "1,234.50"},
        {"1,2,3", true, "123.00"},
        {" 7 ", true, "7.00"},
        {".5", true, "0.50"},
        {"0", true, "0.00"},
        {"", true, ""},
        {"-5", false, "-5"},
        {"1e3", false, "1e3"},
        {"1.234", false, "1.234"},
        {"12a", false, "12a"},
        {"1.2.3", false, "1.2.3"},
        // Typed through a Chinese input method: full-width digits, point and comma.
        {"１２", true, "12.00"},
        {"１，２３４．５", true, "1,234.50"},
        {"１２。５", true, "12.50"},
        {"1234567890123456", false, "1234567890123456"},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf8(c.typed);
        EXPECT_EQ(FieldEntry::IsAmountText(typed), c.valid) << c.typed;
        QString text = typed;
        // amountExit takes the text by reference and rewrites it in place. Only its Invalid result
        // is tested here.
        const FieldEntry::Exit exit = FieldEntry::amountExit(text);
        EXPECT_EQ(exit == FieldEntry::Exit::Invalid, !c.valid) << c.typed;
        EXPECT_EQ(text, QString::fromUtf8(c.kept)) << c.typed;
    }
    // amountFen gives the amount in hundredths and ignores the commas: "1,234.56" gives 123456.
    EXPECT_EQ(FieldEntry::amountFen(QStringLiteral("1,234.56")), 123456);
}

// parseDate returns an optional date, tested here with `date ?`, and it is empty when the text is
// refused. A date must have exactly three parts joined by '-', with a real month and a day that
// exists in that month. Full-width digits and dashes from an input method are accepted.
TEST(FieldEntry, DatesAreCheckedAndRewrittenInTheDisplayFormat) {
    // With the current year, for example 2025, this gives 2025 / 100 * 100 = 2000. So "19-2-3" is
    // expected as 2019-02-03: a two-digit year falls in the current century.
    const int century = QDate::currentDate().year() / 100 * 100;
    struct Case {
        const char* typed;
        const char* iso;  // the date, or "" when refused
        const char* kept; // under yyyy-MM-dd
    } const cases[] = {
        {"2019-2-3", "2019-02-03", "2019-02-03"},
        {"2019-02-03", "2019-02-03", "2019-02-03"},
        {" 2020-2-29 ", "2020-02-29", "2020-02-29"},
        {"2019-2-30", "", ""},
        {"2019-13-1", "", ""},
        {"2019/2/3", "", ""},
        {"2019-2", "", ""},
        {"2019-2-3-4", "", ""},
        {"20190203", "", ""},
        {"2019-02-x3", "", ""},
        {"2019-0-1", "", ""},
        {"２０１９－２－３", "2019-02-03", "2019-02-03"},
    };
    for (const Case& c : cases) {
        const auto date = FieldEntry::parseDate(QString::fromUtf8(c.typed));
        EXPECT_EQ(date ? date->toString(Qt::ISODate) : QString(), QString::fromUtf8(c.iso)) << c.typed;
        QString text = QString::fromUtf8(c.typed);
        const auto exit = FieldEntry::dateExit(text, QStringLiteral("yyyy-MM-dd"));
        // A non-empty iso string marks a case that should be accepted.
        if (*c.iso) {
            EXPECT_EQ(exit, FieldEntry::Exit::Rewritten);
            EXPECT_EQ(text, QString::fromUtf8(c.kept));
        } else {
            EXPECT_EQ(exit, FieldEntry::Exit::Invalid) << c.typed;
        }
    }
    EXPECT_EQ(FieldEntry::parseDate(QStringLiteral("19-2-3")), QDate(century + 19, 2, 3));
    QString empty;
    // An empty date is allowed: leaving it changes nothing and raises no error.
    EXPECT_EQ(FieldEntry::dateExit(empty, QStringLiteral("yyyy-M-d")), FieldEntry::Exit::Unchanged);
    QString plain = QStringLiteral("2019-02-03");
    // The display format decides the rewrite, so "yyyy-M-d" drops the leading zeros of
    // "2019-02-03".
    FieldEntry::dateExit(plain, QStringLiteral("yyyy-M-d"));
    EXPECT_EQ(plain, QStringLiteral("2019-2-3"));
}

// Moving the focus is what runs each field's exit check. Messages answers every message box with
// Ok and records it, so the test can read which messages were shown.
TEST(FieldEntry, LeavingTheChequeFieldsReformatsOrKeepsTheFocus) {
    hj::test::ChequeProgram p;
    hj::test::Messages messages{QMessageBox::Ok};
    auto* c = p.cheque;
    // The window is made active so that setFocus really moves the focus and the edits get their
    // focus-out events.
    QApplication::setActiveWindow(p.window.get());
    c->EdtChkXxJe->setFocus();
    QTest::keyClicks(c->EdtChkXxJe, QStringLiteral("1234.5"));
    EXPECT_EQ(p.status(), QStringLiteral("1,234.50")); // the preview while typing
    c->EdtchkDate->setFocus();
    // Leaving the amount edit for the date edit rewrites the amount into its kept form.
    EXPECT_EQ(c->EdtChkXxJe->text(), QStringLiteral("1,234.50"));

    c->EdtchkDate->setText(QStringLiteral("2019-2-30"));
    c->EdtChkPassWord->setFocus();
    // A refused date shows a Stop message and takes the focus back to the date edit.
    ASSERT_EQ(messages.texts(), QStringList{QStringLiteral("日期无效或者格式错误")});
    EXPECT_EQ(messages.seen[0].icon, hj::platform::ui::MsgIcon::Stop);
    EXPECT_TRUE(c->EdtchkDate->hasFocus());

    // The date is emptied first so that leaving it raises no second date message. The amount's
    // message is then the last entry, after the earlier date message.
    c->EdtchkDate->setText(QString());
    c->EdtChkXxJe->setFocus();
    c->EdtChkXxJe->setText(QStringLiteral("-5"));
    c->EdtChkPassWord->setFocus();
    EXPECT_EQ(messages.texts().last(), QStringLiteral("金额无效！"));
    EXPECT_TRUE(c->EdtChkXxJe->hasFocus());
}

// enter returns the next row and appends a new row when Enter is pressed on the last one. It sets
// ask only after Enter on two empty rows in a row. The total is kept in fen: 123450 + 10000 =
// 133450, shown as "1,334.50".
TEST(CalcModel, ColumnTotalAndTheDoneQuestion) {
    CalcModel m(3);
    m.setAmount(0, QStringLiteral("1234.5"));
    bool ask = true;
    EXPECT_EQ(m.enter(0, &ask), 1);
    EXPECT_FALSE(ask);
    // Leaving a cell formats its amount the same way the amount edit does.
    m.leaveCell(0);
    EXPECT_EQ(m.amount(0), QStringLiteral("1,234.50"));
    m.setAmount(1, QStringLiteral("100"));
    EXPECT_EQ(m.enter(1, &ask), 2);
    EXPECT_FALSE(ask);
    EXPECT_EQ(m.enter(2, &ask), 3); // a row is appended at the end
    EXPECT_EQ(m.rowCount(), 4);
    EXPECT_FALSE(ask); // row 1 still holds 100
    EXPECT_EQ(m.enter(3, &ask), 4);
    EXPECT_TRUE(ask); // two Enters on empty rows
    EXPECT_EQ(m.totalText(), QStringLiteral("1,334.50"));

    // Letters leave the cell empty and the total as it was.
    m.setAmount(2, QStringLiteral("abc"));
    m.leaveCell(2);
    EXPECT_EQ(m.amount(2), QString());
    EXPECT_EQ(m.total(), 133450);

    // Deleting the only row empties it instead of removing it, so the model keeps at least one
    // row.
    CalcModel one(1);
    one.setAmount(0, QStringLiteral("5"));
    one.deleteRow(0);
    EXPECT_EQ(one.rowCount(), 1);
    EXPECT_EQ(one.amount(0), QString());
    one.insertRow(0);
    EXPECT_EQ(one.rowCount(), 2);
}

// Pressing '+' in the amount edit opens the adding machine as a modal dialog. Its checks are
// queued with singleShot(0) so they run inside the dialog's own event loop. Trace: 1234.5 and 100
// are entered, the first Return on an empty row asks nothing, and the second asks whether input is
// complete. The answer Yes closes the dialog and puts the total into the edit.
TEST(CalcDialog, PlusInTheAmountOpensItAndItsTotalComesBack) {
    hj::test::ChequeProgram p;
    hj::test::Messages messages{QMessageBox::Ok};
    messages.answer = QMessageBox::Yes; // "数据是否已经输入完成？" Yes: back with the total
    auto* c = p.cheque;
    QApplication::setActiveWindow(p.window.get());
    c->EdtChkXxJe->setFocus();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* calc = qobject_cast<CalcDialog*>(QApplication::activeModalWidget());
        // An ASSERT here only returns from the lambda; seen then stays false and the check after
        // the key press fails instead.
        ASSERT_NE(calc, nullptr);
        seen = true;
        EXPECT_EQ(calc->windowTitle(), QStringLiteral("金额合计"));
        QApplication::setActiveWindow(calc);
        calc->sgCalc->setFocus();
        QApplication::processEvents();
        // Keys go where the user's would: the grid, or the cell editor it opened.
        const auto key = [](Qt::Key k) {
            QTest::keyClick(QApplication::focusWidget(), k);
            QApplication::processEvents();
        };
        const auto type = [&](const char* text) {
            for (const char* ch = text; *ch; ++ch) {
                QTest::keyClick(QApplication::focusWidget(), *ch);
            }
            key(Qt::Key_Return);
        };
        type("1234.5");
        type("100");
        key(Qt::Key_Return);
        EXPECT_TRUE(messages.seen.empty());
        key(Qt::Key_Return);
        // The dialog is rejected if it is still open, so a failure cannot leave the modal loop
        // waiting forever.
        if (calc->isVisible()) {
            calc->reject();
        }
    });
    // This key press blocks until the dialog closes.
    QTest::keyClick(c->EdtChkXxJe, u'+');
    EXPECT_TRUE(seen);
    EXPECT_EQ(c->EdtChkXxJe->text(), QStringLiteral("1,334.50"));
    // The single message is the completion question.
    EXPECT_EQ(messages.seen.size(), 1u);
}

// A double click writes today's date in yyyy-MM-dd. A right click opens the page's calendar on
// today's date, not the date the edit holds. Emitting activated writes the chosen date into the
// edit and hides the calendar.
TEST(FieldEntry, DoubleClickGivesTodayAndTheRightButtonACalendar) {
    hj::test::ChequeProgram p;
    auto* c = p.cheque;
    c->EdtchkDate->setText(QStringLiteral("2001-01-01"));
    QTest::mouseDClick(c->EdtchkDate, Qt::LeftButton);
    EXPECT_EQ(c->EdtchkDate->text(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

    c->EdtZzbsDate->setText(QStringLiteral("2001-01-01"));
    QTest::mouseClick(c->EdtZzbsDate, Qt::RightButton);
    auto* calendar = c->findChild<QCalendarWidget*>(QStringLiteral("CalendarChk"));
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->isVisible());
    EXPECT_EQ(calendar->selectedDate(), QDate::currentDate()); // today, not the edit's date
    calendar->setSelectedDate(QDate(2019, 3, 5));
    emit calendar->activated(calendar->selectedDate());
    EXPECT_EQ(c->EdtZzbsDate->text(), QStringLiteral("2019-03-05"));
    EXPECT_FALSE(calendar->isVisible());
}

// Clicking a stub label, or pressing F2 in the usage combo, opens an input box. An accepted text,
// even one that is only blanks, is stored as typed and makes the label bold. Cancelling keeps the
// earlier text, and ClearStubLabel removes the bold.
TEST(FieldEntry, StubTextsAreTypedInTheInputBoxAndShowBold) {
    hj::test::ChequeProgram p;
    auto* c = p.cheque;
    // The answer is queued for the modal box that the next call opens. prompt is captured as a
    // pointer, so the string it points to must still exist when the queued call runs.
    const auto answer = [](const QString& typed, bool ok, QString* prompt) {
        QTimer::singleShot(0, [=] {
            auto* box = qobject_cast<hj::platform::ui::InputDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            *prompt = box->promptLabel()->text();
            box->edit()->setText(typed);
            ok ? box->accept() : box->reject();
        });
    };
    QString prompt;
    answer(QStringLiteral("  "), true, &prompt); // blanks only are a stub text too
    c->LblChkCgSkrClick();
    EXPECT_EQ(prompt, QStringLiteral("请输入支票的存根收款人简称"));
    EXPECT_EQ(c->stubText(c->LblChkCgSkr), QStringLiteral("  "));
    EXPECT_TRUE(c->LblChkCgSkr->font().bold());

    // F2 in the usage combo edits the stub usage; cancel changes nothing.
    answer(QStringLiteral("备用"), true, &prompt);
    QTest::keyClick(c->CmbChkUsage, Qt::Key_F2);
    EXPECT_EQ(prompt, QStringLiteral("请输入支票存根的用途内容"));
    EXPECT_EQ(c->stubText(c->LblChkUsage), QStringLiteral("备用"));
    answer(QStringLiteral("别的"), false, &prompt);
    c->LblChkUsageClick();
    EXPECT_EQ(c->stubText(c->LblChkUsage), QStringLiteral("备用"));
    c->ClearStubLabel(c->LblChkUsage);
    EXPECT_FALSE(c->LblChkUsage->font().bold());
}
