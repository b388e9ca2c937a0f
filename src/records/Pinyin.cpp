#include "records/Pinyin.h"

#include "platform/Gbk.h"
#include "records/PinyinTable.h"

#include <vector>

namespace hj::records::Pinyin {

namespace pt = pinyintable;

namespace {

constexpr char16_t kEuro = 0x20AC; // the single byte 0x80 of code page 936

inline bool isAsciiLetterOrDigit(unsigned c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline QChar upperAscii(unsigned c) {
    return QChar(char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
}

class Writer {
public:
    Writer(int flags, int maxLength) : m_flags(flags), m_max(maxLength) {
        m_out.reserve(qMin(maxLength, 64));
    }

    bool full() const { return m_out.size() >= m_max; }
    QString take() {
        if (m_out.size() > m_max) {
            m_out.truncate(m_max);
        }
        return std::move(m_out);
    }

    void missing() {
        if (m_flags & MarkMissing) {
            m_out += u'?';
        }
    }

    // A single-byte character (or the character a full-width one stands for).
    void single(unsigned c) {
        if ((m_flags & KeepOthers) || isAsciiLetterOrDigit(c)) {
            m_out += c == 0x80 ? QChar(kEuro) : upperAscii(c);
        }
    }

    void latin(const char* text) {
        for (; *text; ++text) {
            m_out += upperAscii(static_cast<unsigned char>(*text));
        }
    }

    // One double-byte code. Every range is checked, so no byte value reads past a table.
    void code(unsigned lead, unsigned trail) {
        if (lead < pt::leadFirst || lead > pt::leadLast || trail < pt::trailFirst || trail > pt::trailLast) {
            missing();
            return;
        }
        switch (lead) {
        case 0xA2:
            if (trail >= 0xA1) {
                latin(pt::rowA2[trail - 0xA1]);
            } else {
                missing();
            }
            return;
        case 0xA3:
            // Full-width ASCII lies at trails 0xA1..0xFE; the rest of the row holds nothing.
            if (trail >= 0xA1) {
                single(trail - 0x80);
            } else {
                missing();
            }
            return;
        case 0xA6:
            if (trail >= 0xA1 && trail <= 0xB8) {
                latin(pt::greekUpper[trail - 0xA1]);
            } else if (trail >= 0xC1 && trail <= 0xD8) {
                latin(pt::greekLower[trail - 0xC1]);
            }
            return;
        default:
            break;
        }
        const unsigned number =
            pt::index[(lead - pt::leadFirst) * pt::trailsPerLead + (trail - pt::trailFirst)];
        if (number == 0 || number > unsigned(pt::syllableCount)) {
            missing();
            return;
        }
        const char* s = pt::syllables[number];
        if (m_flags & FullSyllables) {
            latin(s);
        } else {
            m_out += upperAscii(static_cast<unsigned char>(s[0]));
        }
    }

private:
    QString m_out;
    int m_flags;
    int m_max;
};

// GBK code (lead << 8 | trail) of every BMP character that GBK holds as two bytes; 0 for
// the others. Made once through the program's own GBK codec, so that it agrees with what
// the files hold.
class ReverseMap {
public:
    ReverseMap() : m_codes(0x10000, 0) {
        QByteArray all;
        all.reserve(pt::indexSize * 3);
        for (int lead = pt::leadFirst; lead <= pt::leadLast; ++lead) {
            for (int trail = pt::trailFirst; trail <= pt::trailLast; ++trail) {
                all += char(lead);
                all += char(trail);
                all += '\n';
            }
        }
        // One decoding call; a pair that is no character decodes to more than one unit
        // (replacement characters, or a replacement and an ASCII character).
        const QString text = platform::Gbk::decode(all);
        qsizetype pos = 0;
        for (int lead = pt::leadFirst; lead <= pt::leadLast; ++lead) {
            for (int trail = pt::trailFirst; trail <= pt::trailLast; ++trail) {
                const qsizetype end = text.indexOf(u'\n', pos);
                if (end < 0) {
                    return;
                }
                if (end - pos == 1) {
                    const char16_t ch = text.at(pos).unicode();
                    if (ch >= 0x80 && ch != 0xFFFD && m_codes[ch] == 0) {
                        m_codes[ch] = quint16(lead << 8 | trail);
                    }
                }
                pos = end + 1;
            }
        }
    }
    quint16 code(char16_t ch) const { return m_codes[ch]; }

private:
    std::vector<quint16> m_codes;
};

const ReverseMap& reverseMap() {
    static const ReverseMap map;
    return map;
}

} // namespace

QString gbkToPinyin(const QByteArray& gbk, int flags, int maxLength) {
    if (flags < 0 || maxLength <= 0) {
        return {};
    }
    Writer out(flags, maxLength);
    const auto* p = reinterpret_cast<const unsigned char*>(gbk.constData());
    const qsizetype n = gbk.size();
    for (qsizetype i = 0; i < n && !out.full(); ++i) {
        const unsigned b = p[i];
        if (b >= 0x81 && i + 1 < n && p[i + 1] >= 0x40) {
            out.code(b, p[i + 1]);
            ++i;
        } else if (b >= 0x81) {
            out.missing(); // a lead byte without its trail is no character
        } else {
            out.single(b);
        }
    }
    return out.take();
}

QString textToPinyin(QStringView text, int flags, int maxLength) {
    if (flags < 0 || maxLength <= 0) {
        return {};
    }
    Writer out(flags, maxLength);
    const ReverseMap* map = nullptr;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && !out.full(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < 0x80) {
            out.single(ch);
        } else if (ch == kEuro) {
            out.single(0x80);
        } else if (QChar::isHighSurrogate(ch)) {
            if (i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
                ++i;
            }
            out.missing(); // beyond the BMP: never in GBK
        } else {
            if (!map) {
                map = &reverseMap();
            }
            const quint16 code = map->code(ch);
            if (code) {
                out.code(code >> 8, code & 0xFF);
            } else {
                out.missing();
            }
        }
    }
    return out.take();
}

QString syllable(unsigned lead, unsigned trail) {
    if (lead < pt::leadFirst || lead > pt::leadLast || trail < pt::trailFirst || trail > pt::trailLast) {
        return {};
    }
    const unsigned number = pt::index[(lead - pt::leadFirst) * pt::trailsPerLead + (trail - pt::trailFirst)];
    if (number == 0 || number > unsigned(pt::syllableCount)) {
        return {};
    }
    return QString::fromLatin1(pt::syllables[number]);
}

} // namespace hj::records::Pinyin
