/*
 * Answers the bill pages' look-ups against the address book: exact field matches, typed list
 * numbers, substring finds per column, and finds by the pinyin initials of unit names. Each field
 * column and the initials column has its own TextSearch cache, stamped with the book generation it
 * was built for. On first use after the book changes, searchFor and pinyinColumn bring that cache
 * up to date, patching only the changed lines when the book can list them and rebuilding it
 * otherwise. prepare can build the name, account, bank and initials caches on another thread.
 * adopt then installs them, stamped with the current generation, but only if the book's line count
 * still matches.
 */
#include "records/CounterpartLookup.h"

#include "platform/Prefault.h"
#include "records/Pinyin.h"
#include "records/SideBySide.h"

namespace hj::records {

namespace {
// The look-up compares the initials of at most this many characters of a name.
constexpr int kPinyinLimit = 255;

// Upper-cases only ASCII a–z and leaves every other character unchanged, so "zg行" becomes "ZG行";
// the typed pinyin passes through it before the initials search.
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
    // Rejecting more than nine characters before the loop keeps n inside int, since 999999999
    // still fits; leading and trailing blanks were trimmed, and a sign fails the digit test below.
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
    // indexOfField gives a negative index when no line matches; only then is the text read as a
    // list number.
    const qsizetype exact = m_book.indexOfField(text, f);
    if (exact >= 0) {
        return int(exact);
    }
    return listNumberLine(text);
}

const TextSearch& CounterpartLookup::searchFor(std::size_t slot) const {
    Cache& c = m_caches[slot];
    // The cache is rebuilt when it was never filled or when the book's generation has moved on
    // since it was stamped.
    if (!c.valid || c.generation != m_book.generation()) {
        // The pinyin slot draws its texts from pinyinColumn, which brings itself up to date first;
        // every other slot is the book column of the same UnitField number.
        const QStringList& texts = slot == PinyinSlot ? pinyinColumn() : m_book.column(UnitField(slot));
        // A unit added or changed costs its own line; a book loaded anew, a new buffer.
        const auto changes = c.valid ? m_book.changesSince(c.generation) : std::nullopt;
        // changesSince yields nullopt when it cannot describe what happened since that generation;
        // then the whole search is built again from the column.
        if (changes) {
            for (const ListFile::LineChange& change : *changes) {
                if (change.kind == ListFile::LineChange::Appended) {
                    c.search.append(texts.at(change.line));
                } else {
                    c.search.replace(change.line, texts.at(change.line));
                }
            }
        } else {
            c.search = TextSearch(texts);
        }
        // Stamped only after the update, so a later call at the same generation returns the cache
        // untouched.
        c.generation = m_book.generation();
        c.valid = true;
    }
    return c.search;
}

// Uses the same generation check and patch-or-rebuild scheme as searchFor, kept apart because both
// the pinyin slot's search and pinyinInitials read this column.
const QStringList& CounterpartLookup::pinyinColumn() const {
    if (!m_pinyinValid || m_pinyinGeneration != m_book.generation()) {
        const QStringList& names = m_book.column(UnitField::Name);
        const auto changes = m_pinyinValid ? m_book.changesSince(m_pinyinGeneration) : std::nullopt;
        if (changes) {
            for (const ListFile::LineChange& change : *changes) {
                const QString initials = Pinyin::textToPinyin(names.at(change.line), 0, kPinyinLimit);
                if (change.kind == ListFile::LineChange::Appended) {
                    m_pinyin.append(initials);
                } else {
                    m_pinyin[change.line] = initials;
                }
            }
        } else {
            QStringList initials;
            initials.reserve(names.size());
            for (const QString& name : names) {
                initials.append(Pinyin::textToPinyin(name, 0, kPinyinLimit));
            }
            m_pinyin = std::move(initials);
        }
        m_pinyinGeneration = m_book.generation();
        m_pinyinValid = true;
    }
    return m_pinyin;
}

std::vector<int> CounterpartLookup::linesContaining(UnitField f, QStringView text) const {
    return searchFor(std::size_t(f)).find(text);
}

CounterpartLookup::Prepared CounterpartLookup::prepare(const QStringList& names, const QStringList& accounts,
                                                       const QStringList& banks) {
    Prepared p;
    // The initials in pieces side by side with the search buffers of the three columns,
    // then the buffer of the initials.
    const int pieces = piecesFor(names.size(), 8192);
    // pieceBounds gives pieces+1 bounds; piece k covers names bounds[k] up to, but not including,
    // bounds[k+1].
    const std::vector<qsizetype> bounds = pieceBounds(names.size(), pieces);
    std::vector<QStringList> initials(static_cast<std::size_t>(pieces));
    const std::pair<const QStringList*, TextSearch*> columns[] = {
        {&names, &p.names}, {&accounts, &p.accounts}, {&banks, &p.banks}};
    const auto work = [&](int k) {
        // Work items past the pieces select a column: with 3 pieces, items 3, 4 and 5 build the
        // name, account and bank searches.
        if (k >= pieces) {
            *columns[k - pieces].second = TextSearch(*columns[k - pieces].first);
            return;
        }
        QStringList& piece = initials[std::size_t(k)];
        platform::reservePresent(piece, bounds[std::size_t(k) + 1] - bounds[std::size_t(k)]);
        for (qsizetype i = bounds[std::size_t(k)]; i < bounds[std::size_t(k) + 1]; ++i) {
            piece.append(Pinyin::textToPinyin(names.at(i), 0, kPinyinLimit));
        }
    };
    // With a single piece all four items run in turn on the calling thread.
    if (pieces > 1) {
        runSideBySide(pieces + 3, work);
    } else {
        for (int k = 0; k < pieces + 3; ++k) {
            work(k); // a small book: threads would cost more than they save
        }
    }
    platform::reservePresent(p.pinyin, names.size());
    // Pieces are appended in index order, so line i of p.pinyin holds the initials of names[i].
    for (QStringList& piece : initials) {
        p.pinyin.append(std::move(piece));
    }
    // The initials search can only be built once every piece is joined, so it runs after the
    // side-by-side work.
    p.initials = TextSearch(p.pinyin);
    // lines is the size adopt compares with the book's count.
    p.lines = names.size();
    return p;
}

void CounterpartLookup::adopt(Prepared prepared) {
    if (prepared.lines != m_book.count()) {
        return; // made for another book: the caches fill themselves on first use
    }
    // Every adopted cache takes the book's current generation, so the next look-up uses it without
    // rebuilding.
    const quint64 generation = m_book.generation();
    const std::pair<std::size_t, TextSearch*> searches[] = {
        {std::size_t(UnitField::Name), &prepared.names},
        {std::size_t(UnitField::Account), &prepared.accounts},
        {std::size_t(UnitField::Bank), &prepared.banks},
        {PinyinSlot, &prepared.initials}};
    for (const auto& [slot, search] : searches) {
        m_caches[slot].search = std::move(*search);
        m_caches[slot].generation = generation;
        m_caches[slot].valid = true;
    }
    m_pinyin = std::move(prepared.pinyin);
    m_pinyinGeneration = generation;
    m_pinyinValid = true;
}

QString CounterpartLookup::pinyinInitials(int line) const {
    // value gives an empty string for a line outside the column.
    return pinyinColumn().value(line);
}

std::vector<int> CounterpartLookup::linesByPinyin(QStringView typed) const {
    return searchFor(PinyinSlot).find(upperAsciiLetters(typed));
}

LookupResult CounterpartLookup::typed(UnitField f, const QString& text) const {
    LookupResult r;
    if (text.isEmpty()) {
        r.kind = LookupResult::Kind::Cleared;
        // An empty but not null status, so the panel is blanked; None below leaves the status null
        // and the panel as it was.
        r.status = QStringLiteral("");
        return r;
    }
    // One scan: the lines holding the text, of which the first as long as it is the item.
    const TextSearch& search = searchFor(std::size_t(f));
    r.lines = search.find(text);
    for (const int line : r.lines) {
        // Every listed line already contains the text, so one of equal length is the item itself;
        // typing "ABC" over lines "ABCD" and "ABC" selects the second.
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
    // A single hit that is not exact is still listed rather than selected, though the status
    // reports one match.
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
    // Unlike typed, one hit is selected outright even when its initials are longer than what was
    // typed, and no hit sets the no-match status.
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
