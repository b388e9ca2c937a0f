/*
 * Checks how the counterpart look-up answers against an address book saved on disk. Answers come
 * from typed text, 1-based list numbers and pinyin initials; FindListModel is the pop-up list and
 * its keyboard walk; TextSearch is a substring index; SaveNewUnitModel adds a unit. Every test
 * builds its book through Book, so look-ups start from what saveUnits wrote. Several tests change
 * the book after a look-up has run, to check that the caches follow each replace, append and whole
 * save. Caches prepared apart from the book and handed over with adopt must answer as caches built
 * on first use.
 */
#include "records/CounterpartLookup.h"
#include "records/FindListModel.h"
#include "records/SaveNewUnitModel.h"
#include "records/TextSearch.h"
#include "support/ScratchDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <random>

using namespace hj::records;
using Kind = LookupResult::Kind;
using Key = FindListModel::Key;
using Action = FindListModel::Action;

namespace {

// Every unit gets the same contact, so a Contact search matches all lines.
CounterpartUnit unit(const char* name, const char* account, const char* bank) {
    CounterpartUnit u;
    u[UnitField::Name] = QString::fromUtf8(name);
    u[UnitField::Account] = QString::fromUtf8(account);
    u[UnitField::Bank] = QString::fromUtf8(bank);
    u[UnitField::Contact] = QStringLiteral("联系人");
    return u;
}

// An address book on disk, as the pages share it.
class Book {
public:
    // m_dir is declared before m_book, so it is built first and its file path is ready for the
    // book. The units are saved at once, so each test starts from a file on disk.
    explicit Book(const QList<CounterpartUnit>& units)
        : m_book(QString::fromStdString(m_dir.file("往来单位数据.txt"))) {
        QString error;
        EXPECT_TRUE(m_book.saveUnits(units, &error)) << error.toStdString();
    }
    // Lets a Book stand wherever an AddressBook& or member access is wanted.
    AddressBook& operator*() { return m_book; }
    AddressBook* operator->() { return &m_book; }

private:
    hj::test::ScratchDir m_dir;
    AddressBook m_book;
};

QList<CounterpartUnit> sampleUnits() {
    return {
        unit("北京华兴科技有限公司", "6222001", "中国工商银行北京分行"), // 0  BJHXKJYXGS
        unit("上海华兴贸易有限公司", "6227002", "中国建设银行上海分行"), // 1  SHHXMYYXGS
        unit("重庆长安汽车股份有限公司", "12", "中国银行重庆分行"),      // 2  CQCAQCGFYXGS
        unit("厦门银行", "955880012", "厦门银行总行"),                   // 3  XMYH
        unit("3", "7001", "招商银行"),                                   // 4  a unit named "3"
        unit("北京华兴科技有限公司", "6222009", "中国农业银行北京分行"), // 5  same name as 0
    };
}

} // namespace

TEST(CounterpartLookup, ListNumbers) {
    Book book(sampleUnits());
    CounterpartLookup lookup(*book);
    const struct {
        const char* text;
        int line;
    } cases[] = {
        {"1", 0},   {"3", 2},
        {"6", 5},   {" 2 ", 1},
        {"03", 2}, // a typed number selects that line
        {"7", -1},  {"99999999999", -1},
        {"0", -1},  {"-1", -1}, // past the end, zero, negative
        {"+2", -1}, {"2a", -1},
        {"", -1},   {"１", -1}, // not a whole number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup.listNumberLine(QString::fromUtf8(c.text)), c.line) << c.text;
    }
}

// An exact match in the given field comes first and takes the first duplicate line. Only when
// nothing matches is the text tried as a list number.
TEST(CounterpartLookup, LeavingAComboExactItemWinsOverListNumber) {
    Book book(sampleUnits());
    CounterpartLookup lookup(*book);
    const struct {
        UnitField field;
        const char* text;
        int line;
    } cases[] = {
        {UnitField::Name, "3", 4},                    // the unit named "3", not line 3
        {UnitField::Name, "2", 1},                    // no unit named "2": list number 2
        {UnitField::Name, "9", -1},                   // past the end: nothing, the party is cleared
        {UnitField::Account, "12", 2},                // an account that looks like a list number
        {UnitField::Account, "5", 4},                 // no such account: list number 5
        {UnitField::Name, "北京华兴科技有限公司", 0}, // duplicates: the first line
        {UnitField::Name, "北京华兴", -1},            // a part of a name is no item
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookup.lineForText(c.field, QString::fromUtf8(c.text)), c.line) << c.text;
    }
}

TEST(CounterpartLookup, TypingInACombo) {
    Book book(sampleUnits());
    CounterpartLookup lookup(*book);
    const QString one = CounterpartLookup::oneMatchStatus();
    const QString many = CounterpartLookup::manyMatchesStatus();
    const struct {
        UnitField field;
        const char* text;
        Kind kind;
        int line;
        std::vector<int> lines;
        QString status; // null: the status bar is left alone
    } cases[] = {
        {UnitField::Name, "", Kind::Cleared, -1, {}, QStringLiteral("")},
        {UnitField::Name, "北京华兴科技有限公司", Kind::Select, 0, {}, one}, // exact, first duplicate
        {UnitField::Name, "华兴", Kind::List, -1, {0, 1, 5}, many},
        {UnitField::Name, "厦门", Kind::List, -1, {3}, one}, // one line: still a list
        {UnitField::Name, "深圳", Kind::None, -1, {}, QString()},
        {UnitField::Name, "有限公司", Kind::List, -1, {0, 1, 2, 5}, many},
        {UnitField::Account, "62", Kind::List, -1, {0, 1, 5}, many},
        {UnitField::Account, "12", Kind::Select, 2, {}, one},
        {UnitField::Account, "001", Kind::List, -1, {0, 3, 4}, many},
        {UnitField::Bank, "北京分行", Kind::List, -1, {0, 5}, many},
        {UnitField::Bank, "银行", Kind::List, -1, {0, 1, 2, 3, 4, 5}, many},
        {UnitField::Contact, "联系", Kind::List, -1, {0, 1, 2, 3, 4, 5}, many},
    };
    for (const auto& c : cases) {
        const LookupResult r = lookup.typed(c.field, QString::fromUtf8(c.text));
        EXPECT_EQ(r.kind, c.kind) << c.text;
        EXPECT_EQ(r.line, c.line) << c.text;
        EXPECT_EQ(r.lines, c.lines) << c.text;
        EXPECT_EQ(r.status, c.status) << c.text;
        // QString counts an empty string and a null string as equal, so nullness is checked on its
        // own.
        EXPECT_EQ(r.status.isNull(), c.status.isNull()) << c.text;
    }
}

// pinyinInitials gives a name's initials in upper case.
TEST(CounterpartLookup, PinyinInitials) {
    Book book(sampleUnits());
    CounterpartLookup lookup(*book);
    EXPECT_EQ(lookup.pinyinInitials(2), QStringLiteral("CQCAQCGFYXGS"));
    EXPECT_EQ(lookup.pinyinInitials(3), QStringLiteral("XMYH"));

    const struct {
        const char* typed;
        Kind kind;
        int line;
        std::vector<int> lines;
        QString status;
    } cases[] = {
        {"", Kind::Cleared, -1, {}, QString()},
        {"zz", Kind::None, -1, {}, CounterpartLookup::noMatchStatus()},
        {"cqca", Kind::Select, 2, {2}, CounterpartLookup::oneMatchStatus()}, // lower case typed
        {"XMYH", Kind::Select, 3, {3}, CounterpartLookup::oneMatchStatus()},
        {"hx", Kind::List, -1, {0, 1, 5}, CounterpartLookup::manyMatchesStatus()},
        {"yxgs", Kind::List, -1, {0, 1, 2, 5}, CounterpartLookup::manyMatchesStatus()},
        {"3", Kind::Select, 4, {4}, CounterpartLookup::oneMatchStatus()}, // digits of a name count
    };
    for (const auto& c : cases) {
        const LookupResult r = lookup.pinyin(QString::fromUtf8(c.typed));
        EXPECT_EQ(r.kind, c.kind) << c.typed;
        EXPECT_EQ(r.line, c.line) << c.typed;
        EXPECT_EQ(r.lines, c.lines) << c.typed;
        EXPECT_EQ(r.status, c.status) << c.typed;
    }
}

TEST(CounterpartLookup, PinyinFindsPlaceNamesByTheirReading) {
    Book book({unit("上海浦东发展公司", "1", "浦发银行"), unit("黄埔船务有限公司", "2", "广发银行")});
    CounterpartLookup lookup(*book);
    // 黄埔 is HP: both units hold it, the list shows both.
    const LookupResult r = lookup.pinyin(QStringLiteral("hp"));
    EXPECT_EQ(r.kind, Kind::List);
    EXPECT_EQ(r.lines, (std::vector<int>{0, 1}));
    EXPECT_EQ(lookup.pinyin(QStringLiteral("hpcw")).line, 1);
}

TEST(CounterpartLookup, CachesFollowTheAddressBookNotItsLineCount) {
    Book book(sampleUnits());
    CounterpartLookup lookup(*book);
    ASSERT_EQ(lookup.pinyin(QStringLiteral("XMYH")).line, 3);
    ASSERT_EQ(lookup.typed(UnitField::Name, QStringLiteral("厦门")).lines, std::vector<int>{3});

    // Same number of lines, another name on line 3.
    ASSERT_TRUE(book->replace(3, unit("深圳发展银行", "955880012", "深圳发展银行总行"), nullptr));
    EXPECT_EQ(lookup.pinyin(QStringLiteral("XMYH")).kind, Kind::None);
    EXPECT_EQ(lookup.pinyin(QStringLiteral("SZFZ")).line, 3);
    EXPECT_EQ(lookup.typed(UnitField::Name, QStringLiteral("厦门")).kind, Kind::None);
    EXPECT_EQ(lookup.typed(UnitField::Bank, QStringLiteral("深圳")).lines, std::vector<int>{3});

    // A unit saved from the cheque page is found at once, at the end.
    SaveNewUnitModel form(QStringLiteral("杭州西湖龙井茶叶有限公司"), QStringLiteral("龙井"));
    ASSERT_TRUE(form.save(*book, nullptr));
    EXPECT_EQ(lookup.pinyin(QStringLiteral("hzxhlj")).line, 6);
    EXPECT_EQ(lookup.listNumberLine(QStringLiteral("7")), 6);
}

TEST(FindListModel, KeyboardWalkAndEnter) {
    Book book(sampleUnits());
    FindListModel list(*book);
    QObject nameCombo;
    QObject accountCombo;

    // Hidden: Enter moves on, other keys are the control's.
    EXPECT_EQ(list.key(Key::Enter, false, false).action, Action::MoveOn);
    EXPECT_EQ(list.key(Key::Down, false, false).action, Action::Pass);

    list.show(&nameCombo, {0, 1, 5});
    ASSERT_TRUE(list.isVisible());
    EXPECT_EQ(list.target(), &nameCombo);
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.highlightedRow(), 0);
    EXPECT_EQ(list.rowText(2), QStringLiteral("6,北京华兴科技有限公司,6222009,中国农业银行北京分行"));
    EXPECT_EQ(list.data(list.index(1)).toString(),
              QStringLiteral("2,上海华兴贸易有限公司,6227002,中国建设银行上海分行"));

    // Up on the first line and Down on the last stay put, swallowed.
    EXPECT_EQ(list.key(Key::Up, false, false).action, Action::Swallowed);
    EXPECT_EQ(list.highlightedRow(), 0);
    EXPECT_EQ(list.key(Key::Down, false, false).action, Action::Swallowed);
    EXPECT_EQ(list.key(Key::Down, false, false).action, Action::Swallowed);
    EXPECT_EQ(list.key(Key::Down, false, false).action, Action::Swallowed);
    EXPECT_EQ(list.highlightedRow(), 2);
    EXPECT_EQ(list.key(Key::Up, false, false).action, Action::Swallowed);
    EXPECT_EQ(list.highlightedLine(), 1);
    EXPECT_EQ(list.key(Key::Other, false, false).action, Action::Pass);

    // Enter takes the highlighted line.
    FindListModel::KeyOutcome out = list.key(Key::Enter, false, false);
    EXPECT_EQ(out.action, Action::Take);
    EXPECT_EQ(out.line, 1);
    EXPECT_FALSE(list.isVisible());

    // A list number in a name combo: Enter moves on (leaving the combo picks the number).
    list.show(&nameCombo, {0, 1, 5});
    out = list.key(Key::Enter, true, false);
    EXPECT_EQ(out.action, Action::MoveOn);
    EXPECT_FALSE(list.isVisible());

    // In an account combo the typed number is an account: Enter takes the highlighted line.
    list.show(&accountCombo, {2, 4});
    list.key(Key::Down, true, true);
    out = list.key(Key::Enter, true, true);
    EXPECT_EQ(out.action, Action::Take);
    EXPECT_EQ(out.line, 4);

    // A click takes its row.
    list.show(&nameCombo, {0, 1, 5});
    EXPECT_EQ(list.take(2), 5);
    EXPECT_FALSE(list.isVisible());

    // Showing nothing hides the list.
    list.show(&nameCombo, {});
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.highlightedLine(), -1);
}

TEST(FindListModel, DropDownShowsTheCurrentBook) {
    Book book(sampleUnits());
    FindListModel list(*book);
    QObject combo;
    QSignalSpy visible(&list, &FindListModel::visibleChanged);

    // A filtered list of six lines is still not the drop-down list of six lines.
    list.show(&combo, {0, 1, 2, 3, 4, 5});
    list.hide();
    // dropDown shows every book line and highlights the line given, and -1 highlights row 0. On a
    // list already shown by dropDown it closes the list and returns false.
    ASSERT_TRUE(list.dropDown(&combo, 3));
    EXPECT_EQ(list.rowCount(), 6);
    EXPECT_EQ(list.highlightedRow(), 3);
    EXPECT_EQ(list.rowText(3), QStringLiteral("4,厦门银行,955880012,厦门银行总行"));
    // A second drop-down closes the list.
    EXPECT_FALSE(list.dropDown(&combo, 3));
    EXPECT_FALSE(list.isVisible());

    ASSERT_TRUE(list.dropDown(&combo, -1));
    EXPECT_EQ(list.highlightedRow(), 0);
    // The book changes under a visible list (same line count): the list hides, and the
    // next drop-down shows the new lines.
    ASSERT_TRUE(book->replace(3, unit("深圳发展银行", "1", "深发行"), nullptr));
    // The replace hides the list and empties it.
    EXPECT_FALSE(list.isVisible());
    EXPECT_EQ(list.rowCount(), 0);
    ASSERT_TRUE(list.dropDown(&combo, 3));
    EXPECT_EQ(list.rowText(3), QStringLiteral("4,深圳发展银行,1,深发行"));
    // visibleChanged has fired for the shows and the hides above.
    EXPECT_GE(visible.count(), 4);

    // The envelope pages show contact, name and phone.
    list.show(&combo, {1}, FindListModel::ContactNamePhone);
    // The phone column is empty because these units set no phone.
    EXPECT_EQ(list.rowText(0), QStringLiteral("2,联系人,上海华兴贸易有限公司,"));
}

TEST(TextSearch, MatchesStayInsideOneText) {
    // A match never crosses texts: "bc" is found only in "abcab" and not across "ab" and "cd".
    // Indexes come in ascending order, each once, though "abcab" holds "ab" twice. A QChar(0)
    // inside a text is an ordinary character.
    const TextSearch search(QStringList{QStringLiteral("ab"), QStringLiteral("cd"), QString(),
                                        QStringLiteral("abcab"), QString(QChar(0)) + QStringLiteral("x")});
    EXPECT_EQ(search.find(u"bc"), std::vector<int>{3});
    EXPECT_EQ(search.find(u"ab"), (std::vector<int>{0, 3}));
    EXPECT_EQ(search.find(u"b"), (std::vector<int>{0, 3}));
    EXPECT_EQ(search.find(u""), std::vector<int>{});
    EXPECT_EQ(search.find(u"abcabx"), std::vector<int>{});
    EXPECT_EQ(search.find(QString(QChar(0)) + QStringLiteral("x")), std::vector<int>{4});
    EXPECT_EQ(search.find(u"x"), std::vector<int>{4});
    EXPECT_EQ(TextSearch().find(u"a"), std::vector<int>{});
}

TEST(SaveNewUnitModel, RulesOfTheDialog) {
    Book book(sampleUnits());
    // A dialog is offered only for a non-empty name that no unit already has exactly; part of a
    // name, such as 厦门, still counts as new.
    EXPECT_FALSE(SaveNewUnitModel::offers(*book, QString()));
    EXPECT_FALSE(SaveNewUnitModel::offers(*book, QStringLiteral("厦门银行")));
    EXPECT_TRUE(SaveNewUnitModel::offers(*book, QStringLiteral("厦门")));

    SaveNewUnitModel form(QStringLiteral("新 单位,有限公司"), QStringLiteral("新单位"));
    form.account = QStringLiteral("  6222 123  ");
    form.bank = QStringLiteral(" 工行 ");
    form.bankNo = QStringLiteral("102");
    const CounterpartUnit u = form.unit();
    // Account and bank lose their outer blanks. The name keeps its inner blank and comma, and the
    // fields past 银行号 stay empty, fourteen in all.
    EXPECT_EQ(u.toList(), QStringList({QStringLiteral("新 单位,有限公司"), QStringLiteral("新单位"),
                                       QStringLiteral("6222 123"), QStringLiteral("工行"),
                                       QStringLiteral("102"), QString(), QString(), QString(), QString(),
                                       QString(), QString(), QString(), QString(), QString()}));
    QString error;
    ASSERT_TRUE(form.save(*book, &error)) << error.toStdString();
    EXPECT_EQ(book->count(), 7);
    EXPECT_EQ(book->unit(6), u);
    EXPECT_FALSE(SaveNewUnitModel::offers(*book, QStringLiteral("新 单位,有限公司")));

    SaveNewUnitModel bad(QStringLiteral("单位"), QStringLiteral("简称"));
    bad.bank = QStringLiteral("银行😀");
    // A character GBK cannot hold is refused, the error names it, and the count stays 7. A blank
    // name already fails validate.
    EXPECT_FALSE(bad.save(*book, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("😀")));
    SaveNewUnitModel empty(QStringLiteral("  "), QString());
    EXPECT_FALSE(empty.validate(&error));
    EXPECT_EQ(book->count(), 7);
}

TEST(CounterpartLookup, CachesFollowAddedAndChangedUnitsLineByLine) {
    Book book(sampleUnits());
    CounterpartLookup lookup(*book);
    ASSERT_EQ(lookup.typed(UnitField::Name, QStringLiteral("华兴")).lines, (std::vector<int>{0, 1, 5}));
    // These calls build the caches before the book changes.
    lookup.pinyin(QStringLiteral("hx"));
    const quint64 before = book->generation();

    ASSERT_TRUE(book->append(unit("杭州华兴物流有限公司", "8800", "杭州银行"), nullptr));
    ASSERT_TRUE(book->replace(3, unit("厦门华兴银行", "955880012", "厦门银行总行"), nullptr));
    const auto changes = book->changesSince(before);
    ASSERT_TRUE(changes.has_value());
    ASSERT_EQ(changes->size(), 2u);
    EXPECT_EQ((*changes)[0].kind, hj::records::ListFile::LineChange::Appended);
    EXPECT_EQ((*changes)[1].line, 3);

    // The caches brought up to date answer as a look-up made afresh.
    CounterpartLookup fresh(*book);
    for (const char* typed : {"华兴", "银行", "厦门", "杭州"}) {
        EXPECT_EQ(lookup.typed(UnitField::Name, QString::fromUtf8(typed)).lines,
                  fresh.typed(UnitField::Name, QString::fromUtf8(typed)).lines)
            << typed;
    }
    for (const char* typed : {"88", "9558"}) {
        EXPECT_EQ(lookup.typed(UnitField::Account, QString::fromLatin1(typed)).lines,
                  fresh.typed(UnitField::Account, QString::fromLatin1(typed)).lines);
    }
    EXPECT_EQ(lookup.pinyin(QStringLiteral("hx")).lines, fresh.pinyin(QStringLiteral("hx")).lines);
    EXPECT_EQ(lookup.pinyin(QStringLiteral("hx")).lines, (std::vector<int>{0, 1, 3, 5, 6}));
    EXPECT_EQ(book->column(UnitField::Name).value(6), QStringLiteral("杭州华兴物流有限公司"));

    // A book saved whole is read afresh.
    ASSERT_TRUE(book->saveUnits({unit("甲", "1", "乙")}, nullptr));
    // After a whole save there is no change list since `before`, so the look-up reads the book
    // anew.
    EXPECT_FALSE(book->changesSince(before).has_value());
    EXPECT_EQ(lookup.typed(UnitField::Name, QStringLiteral("甲")).line, 0);
}

TEST(CounterpartLookup, CachesPreparedOnAnotherThreadAnswerAlike) {
    Book book(sampleUnits());
    // The file is read and split into columns, caches are built from those columns, and then the
    // second book and its look-up each adopt their part. The answers must equal those of a look-up
    // on the original book.
    const auto read = ListFile::read(book->path());
    AddressBook other(book->path());
    CounterpartLookup prepared(other);
    AddressBook::Prepared p = AddressBook::prepare(read);
    const auto caches = CounterpartLookup::prepare(p.names, p.accounts, p.banks);
    ASSERT_TRUE(other.adopt(std::move(p), nullptr));
    prepared.adopt(caches);
    CounterpartLookup fresh(*book);
    EXPECT_EQ(other.column(UnitField::Bank), book->column(UnitField::Bank));
    for (const char* typed : {"华兴", "银行", "3", "北京华兴科技有限公司"}) {
        const LookupResult a = prepared.typed(UnitField::Name, QString::fromUtf8(typed));
        const LookupResult b = fresh.typed(UnitField::Name, QString::fromUtf8(typed));
        EXPECT_EQ(a.lines, b.lines) << typed;
        EXPECT_EQ(a.line, b.line) << typed;
    }
    EXPECT_EQ(prepared.pinyin(QStringLiteral("bj")).lines, fresh.pinyin(QStringLiteral("bj")).lines);
}

TEST(TextSearch, FindsWhatAPlainSearchFindsAfterAddingAndReplacingToo) {
    // The seed is fixed at 7, so every run draws the same texts and needles.
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("0123456789ABCXYZabc华兴银行北京中国-，");
    const auto randomText = [&](int maxLength) {
        QString t;
        // Lengths run from 0 to maxLength inclusive, so empty texts and empty needles occur.
        const int length = int(rng() % unsigned(maxLength + 1));
        for (int i = 0; i < length; ++i) {
            t += alphabet.at(qsizetype(rng() % unsigned(alphabet.size())));
        }
        return t;
    };
    QStringList texts;
    for (int i = 0; i < 400; ++i) {
        texts.append(randomText(12));
    }
    TextSearch search(texts);
    // Each round appends one text and then replaces one at a random index, which may be the text
    // just appended. The index is changed the same way as the plain list.
    for (int i = 0; i < 50; ++i) {
        texts.append(randomText(12));
        search.append(texts.last());
        const int at = int(rng() % unsigned(texts.size()));
        texts[at] = randomText(15);
        search.replace(at, texts[at]);
    }
    for (int q = 0; q < 600; ++q) {
        const QString needle = randomText(3);
        std::vector<int> expected;
        for (int i = 0; i < texts.size(); ++i) {
            // An empty needle is expected to match nothing, as find returns for empty input.
            if (!needle.isEmpty() && texts[i].contains(needle)) {
                expected.push_back(i);
            }
        }
        ASSERT_EQ(search.find(needle), expected) << needle.toStdString();
    }
}

// A book big enough to be indexed in pieces side by side answers as the caches built on
// first use do, at the edges of the pieces too.
TEST(CounterpartLookup, BigBookPreparedInPiecesAnswersAlike) {
    QList<CounterpartUnit> units;
    const QList<CounterpartUnit> samples = sampleUnits();
    // The index is added to each name and account, so the 20000 lines all differ while their words
    // repeat every six lines.
    for (int i = 0; i < 20000; ++i) {
        CounterpartUnit u = samples.at(i % samples.size());
        u[UnitField::Name] += QString::number(i);
        u[UnitField::Account] += QString::number(i);
        units.append(u);
    }
    Book book(units);
    ASSERT_TRUE(book->load(nullptr));
    AddressBook other(book->path());
    CounterpartLookup prepared(other);
    AddressBook::Prepared p = AddressBook::prepare(ListFile::read(book->path()));
    const auto caches = CounterpartLookup::prepare(p.names, p.accounts, p.banks);
    ASSERT_TRUE(other.adopt(std::move(p), nullptr));
    prepared.adopt(caches);
    CounterpartLookup fresh(*book);
    // Every 101st line is compared, spreading the checks over the whole book.
    for (int line = 0; line < 20000; line += 101) {
        EXPECT_EQ(prepared.pinyinInitials(line), fresh.pinyinInitials(line)) << line;
    }
    for (const char* typed : {"华兴", "银行1", "19999", "厦门银行2500"}) {
        EXPECT_EQ(prepared.typed(UnitField::Name, QString::fromUtf8(typed)).lines,
                  fresh.typed(UnitField::Name, QString::fromUtf8(typed)).lines)
            << typed;
        EXPECT_EQ(prepared.typed(UnitField::Account, QString::fromUtf8(typed)).lines,
                  fresh.typed(UnitField::Account, QString::fromUtf8(typed)).lines)
            << typed;
    }
    for (const char* typed : {"bjhx", "xmyh1", "cqca9999"}) {
        EXPECT_EQ(prepared.pinyin(QString::fromUtf8(typed)).lines,
                  fresh.pinyin(QString::fromUtf8(typed)).lines)
            << typed;
    }
}
