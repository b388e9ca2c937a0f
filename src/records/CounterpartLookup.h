#pragma once

#include "records/AddressBook.h"
#include "records/TextSearch.h"

#include <array>
#include <vector>

namespace hj::records {

// What a look-up on a bill page comes to.
struct LookupResult {
    enum class Kind {
        Cleared, // the text is empty: hide the find list
        Select,  // select `line` at once and hide the find list
        List,    // show the find list with `lines`, highlight its first line
        None,    // nothing matches: hide the find list
    };
    Kind kind = Kind::Cleared;
    int line = -1;
    std::vector<int> lines; // ascending line indexes
    // Text for the status bar's look-up panel; a null string leaves the panel as it is.
    QString status;
};

// The rules by which the bill pages find counterpart units in the address book: by a
// field's text (name, account, bank, contact …), by the pinyin initials of the name, and
// by the list number shown in the find list. Holds per-generation caches of the search
// columns and of the pinyin of every unit, so a key stroke costs one scan of memory; the
// caches are rebuilt whenever the address book changes, whatever its line count.
class CounterpartLookup {
public:
    explicit CounterpartLookup(const AddressBook& book);

    const AddressBook& book() const { return m_book; }

    static QString oneMatchStatus() { return QStringLiteral("正好有1个单位符合条件"); }
    static QString manyMatchesStatus() { return QStringLiteral("有多个单位符合条件"); }
    static QString noMatchStatus() { return QStringLiteral("没有单位符合条件"); }
    static QString newUnitSavedStatus() { return QStringLiteral("新单位信息已经保存！"); }

    // IsItemNumber: the line a typed list number n (1 ≤ n ≤ line count) stands for; -1
    // when the text is no such number (zero, negative, too big, not a whole number).
    int listNumberLine(const QString& text) const;

    // Leaving a party combo of field f: the first line whose field equals the text exactly,
    // else the line of a typed list number, else -1 (not an item: the party is cleared).
    // An exact match wins, so a unit named "3" or an account "12" is never taken for a
    // list number.
    int lineForText(UnitField f, const QString& text) const;

    // Lines whose field f contains the text (case-sensitive), in address-book order.
    std::vector<int> linesContaining(UnitField f, QStringView text) const;

    // The pinyin initials of a line's unit name, as the look-up compares them.
    QString pinyinInitials(int line) const;
    // Lines whose name's pinyin initials contain the typed text (letters upper-cased).
    std::vector<int> linesByPinyin(QStringView typed) const;

    // Typing in a party combo whose items are field f: an exact item is selected (the
    // first of duplicates); otherwise the lines containing the text make the find list.
    LookupResult typed(UnitField f, const QString& text) const;

    // Typing in a pinyin edit: one match is selected at once, several make the find list,
    // none clears the party and the edit ("没有单位符合条件").
    LookupResult pinyin(const QString& typed) const;

    // The search caches of a book's name, account and bank columns and of the names'
    // pinyin, made on another thread (thread-safe: plain data in, plain data out) and
    // taken in for the book's current generation by adopt() on the GUI thread.
    struct Prepared {
        QStringList pinyin;
        TextSearch names;
        TextSearch accounts;
        TextSearch banks;
        TextSearch initials;
        qsizetype lines = 0;
    };
    static Prepared prepare(const QStringList& names, const QStringList& accounts, const QStringList& banks);
    void adopt(Prepared prepared);

private:
    struct Cache {
        quint64 generation = 0;
        bool valid = false;
        TextSearch search;
    };
    const TextSearch& searchFor(std::size_t slot) const;
    const QStringList& pinyinColumn() const;

    const AddressBook& m_book;
    // One slot per field, and one more for the pinyin initials of the names.
    static constexpr std::size_t PinyinSlot = CounterpartUnit::FieldCount;
    mutable std::array<Cache, CounterpartUnit::FieldCount + 1> m_caches;
    mutable quint64 m_pinyinGeneration = 0;
    mutable bool m_pinyinValid = false;
    mutable QStringList m_pinyin;
};

} // namespace hj::records
