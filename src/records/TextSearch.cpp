#include "records/TextSearch.h"

#include <algorithm>
#include <cstring>

namespace hj::records {

namespace {
constexpr char16_t kSeparator = 0; // never typed; a text holding it is searched on its own

// Bits 0-9 the digits (one character each), 10-35 the letters in either case, 36-63
// buckets of every other character.
int maskBit(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'Z') {
        return 10 + (c - u'A');
    }
    if (c >= u'a' && c <= u'z') {
        return 10 + (c - u'a');
    }
    return 36 + int(c % 28);
}

quint64 maskOf(QStringView text) {
    quint64 mask = 0;
    for (const QChar c : text) {
        mask |= quint64(1) << maskBit(c.unicode());
    }
    return mask;
}

quint64 pairMaskOf(QStringView text) {
    quint64 mask = 0;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const quint32 pair = (quint32(text[i - 1].unicode()) * 31u) ^ quint32(text[i].unicode());
        mask |= quint64(1) << ((pair * 2654435761u) >> 26);
    }
    return mask;
}
} // namespace

TextSearch::TextSearch(const QStringList& texts) {
    qsizetype total = 0;
    for (const QString& t : texts) {
        total += t.size() + 1;
    }
    m_buffer.reserve(total);
    m_starts.clear();
    m_starts.reserve(std::size_t(texts.size()) + 1);
    m_masks.reserve(std::size_t(texts.size()));
    m_pairMasks.reserve(std::size_t(texts.size()));
    for (const QString& t : texts) {
        m_starts.push_back(m_buffer.size());
        m_masks.push_back(maskOf(t));
        m_pairMasks.push_back(pairMaskOf(t));
        m_buffer += t;
        m_buffer += QChar(kSeparator);
    }
    m_starts.push_back(m_buffer.size());
}

void TextSearch::append(const QString& text) {
    m_masks.push_back(maskOf(text));
    m_pairMasks.push_back(pairMaskOf(text));
    m_buffer += text;
    m_buffer += QChar(kSeparator);
    m_starts.push_back(m_buffer.size());
}

void TextSearch::replace(qsizetype i, const QString& text) {
    if (i < 0 || i >= size()) {
        return;
    }
    const qsizetype start = m_starts[std::size_t(i)];
    const qsizetype oldLength = length(i);
    m_buffer.replace(start, oldLength, text);
    const qsizetype shift = text.size() - oldLength;
    for (std::size_t k = std::size_t(i) + 1; k < m_starts.size(); ++k) {
        m_starts[k] += shift;
    }
    m_masks[std::size_t(i)] = maskOf(text);
    m_pairMasks[std::size_t(i)] = pairMaskOf(text);
}

QStringView TextSearch::text(qsizetype i) const {
    const qsizetype start = m_starts[std::size_t(i)];
    return QStringView(m_buffer).mid(start, m_starts[std::size_t(i) + 1] - start - 1);
}

std::vector<int> TextSearch::find(QStringView needle) const {
    std::vector<int> found;
    const qsizetype n = size();
    if (needle.isEmpty() || n <= 0) {
        return found;
    }
    if (needle.contains(QChar(kSeparator))) {
        // Could match across the separators: look at each text by itself.
        for (qsizetype i = 0; i < n; ++i) {
            if (text(i).contains(needle)) {
                found.push_back(int(i));
            }
        }
        return found;
    }
    const quint64 wanted = maskOf(needle);
    // A digit is its own bit: the masks alone answer it.
    if (needle.size() == 1 && needle.front() >= u'0' && needle.front() <= u'9') {
        for (qsizetype i = 0; i < n; ++i) {
            if (m_masks[std::size_t(i)] & wanted) {
                found.push_back(int(i));
            }
        }
        return found;
    }
    // The masks pick the few texts to look at: digits and letters have bits of their own,
    // and a needle of two characters or more has its pairs.
    const bool selective = needle.size() > 1 || std::all_of(needle.begin(), needle.end(), [](QChar c) {
                               return maskBit(c.unicode()) < 36;
                           });
    if (selective) {
        const quint64 pairs = pairMaskOf(needle);
        for (qsizetype i = 0; i < n; ++i) {
            if ((m_masks[std::size_t(i)] & wanted) == wanted &&
                (m_pairMasks[std::size_t(i)] & pairs) == pairs && length(i) >= needle.size() &&
                text(i).contains(needle)) {
                found.push_back(int(i));
            }
        }
        return found;
    }
    const QStringView hay(m_buffer);
    const QChar first = needle.front();
    const qsizetype rest = needle.size() - 1;
    const char16_t* restData = reinterpret_cast<const char16_t*>(needle.data()) + 1;
    const char16_t* hayData = reinterpret_cast<const char16_t*>(hay.data());
    const qsizetype hayEnd = hay.size();
    std::size_t line = 0;
    qsizetype from = 0;
    while (from < hayEnd) {
        // The first character by the vectorised search, then the rest compared in place.
        const qsizetype p = hay.indexOf(first, from);
        if (p < 0) {
            break;
        }
        if (p + 1 + rest > hayEnd || std::memcmp(hayData + p + 1, restData, std::size_t(rest) * 2) != 0) {
            from = p + 1;
            continue;
        }
        // Which text holds p: gallop forward from the last one found, then bisect.
        std::size_t step = 1;
        std::size_t lo = line;
        while (lo + step < m_starts.size() && m_starts[lo + step] <= p) {
            lo += step;
            step *= 2;
        }
        const auto hiIt = m_starts.begin() + qsizetype(std::min(lo + step + 1, m_starts.size()));
        line =
            std::size_t(std::upper_bound(m_starts.begin() + qsizetype(lo), hiIt, p) - m_starts.begin()) - 1;
        found.push_back(int(line));
        // One hit per text is enough: go on at the next text.
        from = m_starts[line + 1];
    }
    return found;
}

} // namespace hj::records
