// The recipient of the envelope and express pages found as the bank pages find a party:
// typing a unit or person lists the matches under the field, a choice fills the recipient,
// an exact name or a list number fills it on leaving, and the express page's pinyin
// initials find the unit; all by the clerk's key strokes and clicks.
#include "MailTestSupport.h"

#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace hj::test;
using namespace hj::mainwindow::pages;

namespace {

// Three recipients: two units in 华东 (HD…), one in the north (BFMYGS).
QStringList book() {
    const auto unit = [](const char* name, const char* zip, const char* city, const char* district,
                         const char* address, const char* contact, const char* phone, const char* mobile) {
        return hj::platform::CommaText::joinQuoted(
            {QString::fromUtf8(name), QString(), QString(), QString(), QString(), QString::fromUtf8(zip),
             QString::fromUtf8(city), QString::fromUtf8(city), QString::fromUtf8(district),
             QString::fromUtf8(address), QString::fromUtf8(contact), QString::fromUtf8(phone), QString(),
             QString::fromUtf8(mobile)});
    };
    return {
        unit("华东机械厂", "200001", "上海市", "黄浦区", "南京东路1号", "张三", "021-1111", "13900000001"),
        unit("华东电子公司", "200002", "上海市", "徐汇区", "漕溪路2号", "李四", "021-2222", "13900000002"),
        unit("北方贸易公司", "100001", "北京市", "朝阳区", "建国路3号", "王五", "010-3333", "13900000003")};
}

// The recipient's controls by name; empty where the form has none.
struct Side {
    const char* what;
    int page;
    const char* unit;
    const char* person;
    const char* zip;
    const char* province;
    const char* city;
    const char* district;
    const char* address;
    const char* phone;
    const char* mobile;
    const char* destination;
};

const Side kSides[] = {
    {"envelope", PageEnvelope, "CmbLetterSxrDw", "CmbLetterSxrXm", "EdtLetterSxrZip", "EdtLetterSxrSs",
     "EdtLetterSxrDs", "EdtLetterSxrQx", "EdtLetterSxrAdd", "", "", ""},
    {"express", PageExpress, "CmbEmsSjDwMc", "CmbEmsSjrXm", "EdtEmsSjDwZip", "EdtEmsSjDwSs", "EdtEmsSjDwDs",
     "EdtEmsSjDwQx", "EdtEmsSjDwAddress", "EdtEmsSjDwTel", "EdtEmsSjrMobile", "EdtEmsTo"},
};

struct Recipient {
    MailProgram& p;
    const Side& side;

    template <class T = QWidget> T* control(const char* name) const {
        return *name ? p.page(side.page)->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QComboBox* unit() const { return control<QComboBox>(side.unit); }
    QComboBox* person() const { return control<QComboBox>(side.person); }
    hj::mainwindow::FindList* list() const { return p.window->LbFindData; }

    // What the recipient shows, in the book's order of the fields it has.
    QStringList shown() const {
        QStringList out{unit()->currentText(), person()->currentText()};
        for (const char* name : {side.zip, side.province, side.city, side.district, side.address, side.phone,
                                 side.mobile, side.destination}) {
            if (auto* edit = control<QLineEdit>(name)) {
                out.append(edit->text());
            }
        }
        return out;
    }
    // What it shows with line `line` of the book chosen.
    QStringList expected(int line) const {
        const hj::records::AddressBook& book = p.model->units();
        using F = hj::records::UnitField;
        QStringList out{book.field(line, F::Name), book.field(line, F::Contact)};
        const std::pair<const char*, F> fields[] = {{side.zip, F::PostCode},    {side.province, F::Province},
                                                    {side.city, F::City},       {side.district, F::District},
                                                    {side.address, F::Address}, {side.phone, F::Phone},
                                                    {side.mobile, F::Mobile},   {side.destination, F::City}};
        for (const auto& [name, field] : fields) {
            if (*name) {
                out.append(book.field(line, field));
            }
        }
        return out;
    }
};

void clickRow(hj::mainwindow::FindList* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model().index(row)).center());
}

// The clerk's steps on the recipient of each mailing form, in a fresh program over the book.
void onEachForm(const std::function<void(const Recipient&)>& steps) {
    for (const Side& side : kSides) {
        SCOPED_TRACE(side.what);
        MailProgram p(book());
        Messages messages{QMessageBox::Ok};
        p.show(side.page);
        steps(Recipient{p, side});
    }
}

} // namespace

TEST(MailLookup, TypingAUnitOrPersonListsTheMatchesAndAChoiceFillsTheRecipient) {
    onEachForm([](const Recipient& r) {
        MailProgram& p = r.p;
        // Part of a unit's name: its units listed as n, 联系人, 单位名称, 单位电话.
        clickAndType(r.unit(), QStringLiteral("华东"));
        ASSERT_TRUE(r.list()->isVisible());
        ASSERT_EQ(r.list()->model().rowCount(), 2);
        EXPECT_EQ(r.list()->model().rowText(0), QStringLiteral("1,张三,华东机械厂,021-1111"));
        EXPECT_EQ(r.list()->model().rowText(1), QStringLiteral("2,李四,华东电子公司,021-2222"));
        EXPECT_EQ(p.status(), QStringLiteral("有多个单位符合条件"));
        EXPECT_EQ(r.list()->geometry().topLeft(),
                  r.unit()->mapTo(r.list()->parentWidget(), QPoint(0, r.unit()->height())));
        // Down and Enter take the second.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(r.list()->isVisible());
        EXPECT_EQ(r.shown(), r.expected(1));
        EXPECT_EQ(QApplication::focusWidget(), r.unit());

        // Part of a person's name: a click on the row takes the unit.
        clickAndType(r.person(), QStringLiteral("王"));
        ASSERT_TRUE(r.list()->isVisible());
        ASSERT_EQ(r.list()->model().rowCount(), 1);
        EXPECT_EQ(r.list()->model().rowText(0), QStringLiteral("3,王五,北方贸易公司,010-3333"));
        EXPECT_EQ(p.status(), QStringLiteral("正好有1个单位符合条件"));
        clickRow(r.list(), 0);
        EXPECT_FALSE(r.list()->isVisible());
        EXPECT_EQ(r.shown(), r.expected(2));
    });
}

TEST(MailLookup, AnExactNameOrListNumberFillsTheRecipientOnLeaving) {
    onEachForm([](const Recipient& r) {
        const Side& side = r.side;
        QWidget* elsewhere = r.control(side.address);

        clickAndType(r.unit(), QStringLiteral("北方贸易公司"));
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        EXPECT_EQ(r.shown(), r.expected(2));

        // The number a find list shows for a unit.
        clickAndType(r.unit(), QStringLiteral("1"));
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        EXPECT_EQ(r.shown(), r.expected(0));

        // The clerk corrects the chosen unit's address and comes back to the unit: leaving
        // it unchanged keeps the correction.
        clickAndType(elsewhere, QStringLiteral("南京东路1号3楼"));
        QTest::mouseClick(clickTarget(r.unit()), Qt::LeftButton);
        QTest::mouseClick(r.control(side.zip), Qt::LeftButton);
        EXPECT_EQ(r.control<QLineEdit>(side.address)->text(), QStringLiteral("南京东路1号3楼"));

        // A unit the book does not hold: the chosen unit's values go, the new name stays.
        clickAndType(r.unit(), QStringLiteral("新单位"));
        QTest::mouseClick(elsewhere, Qt::LeftButton);
        EXPECT_EQ(r.unit()->currentText(), QStringLiteral("新单位"));
        EXPECT_EQ(r.control<QLineEdit>(side.zip)->text(), QString());
        EXPECT_EQ(r.control<QLineEdit>(side.address)->text(), QStringLiteral("南京东路1号3楼"));
    });
}

TEST(MailLookup, ExpressPinyinInitialsFindTheRecipient) {
    MailProgram p(book());
    Messages messages{QMessageBox::Ok};
    p.show(PageExpress);
    const Recipient r{p, kSides[1]};
    ExpressPage* x = p.express;

    // Several: the list under the unit, as wide as it; a click takes one.
    clickAndType(x->EdtEmsPysx, QStringLiteral("hd"));
    ASSERT_TRUE(r.list()->isVisible());
    ASSERT_EQ(r.list()->model().rowCount(), 2);
    EXPECT_TRUE(r.list()->model().rowText(1).startsWith(QStringLiteral("2,华东电子公司,")));
    EXPECT_EQ(r.list()->width(), x->CmbEmsSjDwMc->width());
    EXPECT_EQ(p.status(), QStringLiteral("有多个单位符合条件"));
    clickRow(r.list(), 1);
    EXPECT_EQ(r.shown(), r.expected(1));

    // One: chosen at once.
    clickAndType(x->EdtEmsPysx, QStringLiteral("bf"));
    EXPECT_FALSE(r.list()->isVisible());
    EXPECT_EQ(r.shown(), r.expected(2));
    EXPECT_EQ(p.status(), QStringLiteral("正好有1个单位符合条件"));

    // None: the edit is emptied.
    clickAndType(x->EdtEmsPysx, QStringLiteral("xq"));
    EXPECT_TRUE(x->EdtEmsPysx->text().isEmpty());
    EXPECT_EQ(p.status(), QStringLiteral("没有单位符合条件"));
}

// The own unit chosen as the waybill's sender signs it with its contact, as typed into
// 寄件人 and printed as 寄件人签名.
TEST(MailLookup, TheChosenSenderSignsTheWaybillWithItsContact) {
    MailProgram p(book());
    Messages messages{QMessageBox::Ok};
    p.show(PageExpress);
    ExpressPage* x = p.express;
    x->CmbEmsJjDwMc->setFocus();
    for (int i = 0; i < 3 && x->CmbEmsJjDwMc->currentIndex() < 2; ++i) {
        QTest::keyClick(x->CmbEmsJjDwMc, Qt::Key_Down);
    }
    EXPECT_EQ(x->CmbEmsJjDwMc->currentText(), QStringLiteral("北方贸易公司"));
    EXPECT_EQ(x->CmbEmsJjrXm->currentText(), QStringLiteral("王五"));
    EXPECT_EQ(x->EdtEmsJjrQm->text(), QStringLiteral("王五"));
    EXPECT_EQ(x->EdtEmsFrom->text(), QStringLiteral("北京市"));
}
