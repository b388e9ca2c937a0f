#include "records/CounterpartLookup.h"

#include "records/Pinyin.h"

namespace hj::records {

namespace {
// The look-up compares the initials of at most this many characters of a name.
constexpr int kPinyinLimit = 255;

QString upperAsciiLetters(QStringView text) {
    QString s = text.toString();
    for (QChar& c : s) {
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - u'a' + u'A');
        }
    }
    return s;
}
} // namespace

CounterpartLookup::CounterpartLookup(const AddressBook& book) : m_book(book) {}

int CounterpartLookup::listNumberLine(const QString& text) const {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 9) {
        return -1;
    }
    int n = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9') {
            return -1;
        }
        n = n * 10 + (c.unicode() - u'0');
    }
    return n >= 1 && n <= m_book.count() ? n - 1 : -1;
}

int CounterpartLookup::lineForText(UnitField f, const QString& text) const {
    const qsizetype exact = m_book.indexOfField(text, f);
    if (exact >= 0) {
        return int(exact);
    }
    return listNumberLine(text);
}

const TextSearch& CounterpartLookup::searchFor(std::size_t slot) const {
    Cache& c = m_caches[slot];
    if (!c.valid || c.generation != m_book.generation()) {
        if (slot == PinyinSlot) {
            pinyinInitials(0); // fills m_pinyin for this generation
            c.search = TextSearch(m_pinyin);
        } else {
            c.search = TextSearch(m_book.column(UnitField(slot)));
        }
        c.generation = m_book.generation();
        c.valid = true;
    }
    return c.search;
}

std::vector<int> CounterpartLookup::linesContaining(UnitField f, QStringView text) const {
    return searchFor(std::size_t(f)).find(text);
}

QString CounterpartLookup::pinyinInitials(int line) const {
    if (!m_pinyinValid || m_pinyinGeneration != m_book.generation()) {
        const QStringList& names = m_book.column(UnitField::Name);
        QStringList initials;
        initials.reserve(names.size());
        for (const QString& name : names) {
            initials.append(Pinyin::textToPinyin(name, 0, kPinyinLimit));
        }
        m_pinyin = std::move(initials);
        m_pinyinGeneration = m_book.generation();
        m_pinyinValid = true;
    }
    return m_pinyin.value(line);
}

std::vector<int> CounterpartLookup::linesByPinyin(QStringView typed) const {
    return searchFor(PinyinSlot).find(upperAsciiLetters(typed));
}

LookupResult CounterpartLookup::typed(UnitField f, const QString& text) const {
    LookupResult r;
    if (text.isEmpty()) {
        r.kind = LookupResult::Kind::Cleared;
        r.status = QStringLiteral("");
        return r;
    }
    // One scan: the lines holding the text, of which the first as long as it is the item.
    const TextSearch& search = searchFor(std::size_t(f));
    r.lines = search.find(text);
    for (const int line : r.lines) {
        if (search.length(line) == text.size()) {
            r.kind = LookupResult::Kind::Select;
            r.line = line;
            r.lines.clear();
            r.status = oneMatchStatus();
            return r;
        }
    }
    if (r.lines.empty()) {
        r.kind = LookupResult::Kind::None; // the status bar keeps what it showed
        return r;
    }
    r.kind = LookupResult::Kind::List;
    r.status = r.lines.size() == 1 ? oneMatchStatus() : manyMatchesStatus();
    return r;
}

LookupResult CounterpartLookup::pinyin(const QString& typed) const {
    LookupResult r;
    if (typed.isEmpty()) {
        r.kind = LookupResult::Kind::Cleared;
        return r;
    }
    r.lines = linesByPinyin(typed);
    if (r.lines.empty()) {
        r.kind = LookupResult::Kind::None;
        r.status = noMatchStatus();
    } else if (r.lines.size() == 1) {
        r.kind = LookupResult::Kind::Select;
        r.line = r.lines.front();
        r.status = oneMatchStatus();
    } else {
        r.kind = LookupResult::Kind::List;
        r.status = manyMatchesStatus();
    }
    return r;
}

} // namespace hj::records
