#include "platform/StoredText.h"

#include "platform/Gbk.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <cstdint>

namespace hj::platform {

namespace {

constexpr char kMark[] = "\xEF\xBB\xBF";

bool userDefined(char16_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// How unlike the program's Chinese text a character is, per byte it takes: 0 for the
// common hanzi (GB2312's first level) and the Chinese punctuation and full-width forms;
// 1 for the rest of GB2312 (second-level hanzi, Greek, Cyrillic, kana, pinyin letters,
// box drawing); 2 for everything else (the GBK extensions, user-defined characters,
// letters of other scripts). ASCII counts for nothing.
class Rarity {
public:
    static const Rarity& instance() {
        static const Rarity table;
        return table;
    }
    int of(char32_t c) const { return c < 0x80 ? 0 : c > 0xFFFF ? 2 : m_weight[c]; }

private:
    Rarity() {
        m_weight.fill(2);
        char16_t out[16];
        for (int lead = 0xA1; lead <= 0xF7; ++lead) {
            for (int trail = 0xA1; trail <= 0xFE; ++trail) {
                const char pair[2] = {char(lead), char(trail)};
                if (Gbk::decode(pair, 2, out) != 1 || out[0] == u'\uFFFD' || userDefined(out[0])) {
                    continue;
                }
                const bool common =
                    (lead >= 0xB0 && lead <= 0xD7) || ((lead == 0xA1 || lead == 0xA3) && out[0] >= 0x2000);
                m_weight[out[0]] = std::min<std::uint8_t>(m_weight[out[0]], common ? 0 : 1);
            }
        }
    }
    std::array<std::uint8_t, 65536> m_weight{};
};

bool isIdeograph(char32_t c) {
    return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

} // namespace

bool StoredText::isUtf8(QByteArrayView bytes, bool* multibyte) {
    bool longer = false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    const auto continuation = [&](qsizetype at, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at < n && p[at] >= low && p[at] <= high;
    };
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        longer = true;
        if (b >= 0xC2 && b <= 0xDF) {
            if (!continuation(i + 1)) {
                return false;
            }
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // No overlong forms (E0 needs A0 and up) and no surrogates (ED stops at 9F).
            const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b == 0xED ? 0x9F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2)) {
                return false;
            }
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // Nothing overlong (F0 needs 90 and up) or past U+10FFFF (F4 stops at 8F).
            const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(i + 1, low, high) || !continuation(i + 2) || !continuation(i + 3)) {
                return false;
            }
            i += 4;
        } else {
            return false;
        }
    }
    if (multibyte) {
        *multibyte = longer;
    }
    return true;
}

bool StoredText::hasMark(QByteArrayView bytes) {
    return bytes.startsWith(QByteArrayView(kMark, 3));
}

QByteArrayView StoredText::withoutMark(QByteArrayView bytes) {
    return hasMark(bytes) ? bytes.sliced(3) : bytes;
}

StoredText::Reading StoredText::detect(QByteArrayView bytes) {
    Reading r;
    if (hasMark(bytes)) {
        r.encoding = Encoding::Utf8;
        r.mark = true;
        return r;
    }
    bool multibyte = false;
    // A GBK file with Chinese in it fails this within its first few characters.
    if (!isUtf8(bytes, &multibyte) || !multibyte) {
        return r;
    }
    const Rarity& rarity = Rarity::instance();
    // How unlike Chinese text each reading is: the sum over its characters of their bytes
    // times their rarity.
    qsizetype gbkRare = 0;
    {
        const QString gbk = Gbk::decode(bytes.data(), bytes.size());
        for (const QChar c : gbk) {
            if (c.unicode() < 0x80) {
                continue;
            }
            if (c == QChar::ReplacementCharacter) {
                r.encoding = Encoding::Utf8; // bytes that are no GBK at all
                return r;
            }
            // Every non-ASCII GBK character is two bytes, but for 0x80 (the euro sign).
            gbkRare += (c.unicode() == 0x20AC ? 1 : 2) * rarity.of(c.unicode());
        }
    }
    qsizetype utf8Rare = 0;
    bool chinese = false;
    const QString utf8 = QString::fromUtf8(bytes);
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const QChar c = utf8.at(i);
        if (c.unicode() < 0x80) {
            continue;
        }
        char32_t code = c.unicode();
        if (c.isHighSurrogate() && i + 1 < utf8.size()) {
            code = QChar::surrogateToUcs4(c, utf8.at(++i));
        }
        chinese = chinese || isIdeograph(code);
        utf8Rare += (code < 0x800 ? 2 : code < 0x10000 ? 3 : 4) * rarity.of(code);
    }
    if (utf8Rare < gbkRare) {
        r.encoding = Encoding::Utf8;
    } else {
        r.undecided = utf8Rare == gbkRare && chinese;
    }
    return r;
}

QString StoredText::decode(QByteArrayView bytes, Reading* reading) {
    const Reading r = detect(bytes);
    if (reading) {
        *reading = r;
    }
    if (r.encoding == Encoding::Utf8) {
        return QString::fromUtf8(withoutMark(bytes));
    }
    return Gbk::decode(bytes.data(), bytes.size());
}

QString StoredText::unencodableNotice(const QString& path, const QString& unencodable) {
    return QStringLiteral("文件“%1”是按UTF-8编码保存的，本软件按UTF-8读取了它，保存时改用GBK编码；"
                          "但是其中%2。在这些字符改掉以前，这个文件不会被保存。")
        .arg(QDir::toNativeSeparators(path), Gbk::unencodableMessage(unencodable));
}

QString StoredText::undecidedNotice(const QString& path) {
    return QStringLiteral("文件“%1”既可以按GBK编码读，也可以按UTF-8编码读，无法确定是哪一种；"
                          "现在按本软件保存文件用的GBK编码读取。如果其中的文字显示不对，"
                          "请先用文本编辑器把它另存为GBK（ANSI）编码，再重新启动本软件。")
        .arg(QDir::toNativeSeparators(path));
}

} // namespace hj::platform
