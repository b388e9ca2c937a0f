/*
 * Converts between GBK bytes and UTF-16 through iconv. Each thread keeps one decoder and one
 * encoder descriptor, and Converter::get resets its state before each use. Both directions first
 * check for pure ASCII and copy it unit for unit. Otherwise iconv runs in a loop that handles each
 * bad or incomplete sequence the same way: it records the sequence (as U+FFFD per byte when
 * decoding, or as the failing character when encoding), skips it, resets the state and goes on.
 * canEncode and byteLength are built on encode.
 */
#include "platform/Gbk.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace hj::platform {

namespace {

// One converter per thread and direction: iconv descriptors carry state and are not
// shareable, and opening one per call is slow on big files.
class Converter {
public:
    // iconv_open reports failure as (iconv_t)-1. Throwing here means a Converter never holds a
    // descriptor that failed to open.
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The reset clears any shift state a previous conversion left behind, for example one that
    // stopped on an error.
    iconv_t get() {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // reset shift state
        return m_cd;
    }

private:
    iconv_t m_cd;
};

iconv_t decoder() {
    // Made on the first call in each thread and closed when that thread ends.
    thread_local Converter c("UTF-16LE", "CP936");
    return c.get();
}

iconv_t encoder() {
    thread_local Converter c("CP936", "UTF-16LE");
    return c.get();
}

} // namespace

QString Gbk::decode(const QByteArray& bytes) {
    return decode(bytes.constData(), bytes.size());
}

QString Gbk::decode(const char* data, qsizetype size) {
    if (size <= 0) {
        return {};
    }
    // Straight into the result, cut to length at the end: a big file is neither zeroed
    // nor copied once more.
    QString out(size + 8, Qt::Uninitialized);
    // The count written is at most size, so truncating only shortens the buffer.
    out.truncate(decode(data, size, reinterpret_cast<char16_t*>(out.data())));
    return out;
}

qsizetype Gbk::decode(const char* data, qsizetype size, char16_t* out) {
    if (size <= 0) {
        return 0;
    }
    // Fast path: pure ASCII needs no converter.
    bool ascii = true;
    // Bytes below 0x80 are the same characters in GBK and UTF-16, so "ab" becomes u"ab" with no
    // call to iconv.
    for (qsizetype i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        for (qsizetype i = 0; i < size; ++i) {
            out[i] = char16_t(static_cast<unsigned char>(data[i]));
        }
        return size;
    }

    iconv_t cd = decoder();
    char* in = const_cast<char*>(data);
    size_t inLeft = std::size_t(size);
    char* outPtr = reinterpret_cast<char*>(out);
    // The room given to iconv matches the size + 8 units the caller promises, counted in bytes.
    size_t outLeft = std::size_t(size + 8) * sizeof(char16_t);
    while (inLeft > 0) {
        // A result other than -1 means all input was converted, so the loop only goes round again
        // after an error.
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (r != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == EILSEQ || errno == EINVAL) {
            // A bad or truncated sequence: one replacement character per bad byte.
            ++in;
            --inLeft;
            *reinterpret_cast<char16_t*>(outPtr) = u'\uFFFD';
            outPtr += sizeof(char16_t);
            outLeft -= sizeof(char16_t);
            // The state is cleared so that the skipped byte cannot affect the bytes after it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            // E2BIG cannot happen: GBK never yields more UTF-16 units than bytes.
            throw std::runtime_error("GBK decoding ran out of room");
        }
    }
    // The output pointer moved in bytes, so dividing by two gives UTF-16 units.
    return (outPtr - reinterpret_cast<char*>(out)) / qsizetype(sizeof(char16_t));
}

bool Gbk::encode(const QString& text, QByteArray& out, QString* unencodable) {
    out.clear();
    if (text.isEmpty()) {
        return true;
    }
    bool ascii = true;
    for (QChar ch : text) {
        if (ch.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // Text below 0x80 in Latin-1 gives the same bytes as in GBK.
        out = text.toLatin1();
        return true;
    }

    iconv_t cd = encoder();
    // Each UTF-16 unit becomes at most two GBK bytes, so twice the unit count plus slack is enough
    // room.
    QByteArray buffer(text.size() * 2 + 8, Qt::Uninitialized);
    // The QString's UTF-16 storage is fed to iconv as bytes, so inLeft counts two bytes per unit.
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
    size_t inLeft = std::size_t(text.size()) * sizeof(QChar);
    char* outPtr = buffer.data();
    size_t outLeft = std::size_t(buffer.size());
    QString bad;
    while (inLeft > 0) {
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        if (r != static_cast<size_t>(-1)) {
            break;
        }
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip the character (a surrogate pair as a whole) and remember it.
            const QChar* ch = reinterpret_cast<const QChar*>(in);
            qsizetype units = 1;
            // inLeft >= 4 makes sure the unit after the high surrogate is still part of the input
            // before it is read.
            if (ch->isHighSurrogate() && inLeft >= 4 && ch[1].isLowSurrogate()) {
                units = 2;
            }
            const QString s(ch, units);
            // A character that fails more than once is listed only once, in the place where it
            // first failed.
            if (!bad.contains(s)) {
                bad += s;
            }
            in += units * qsizetype(sizeof(QChar));
            inLeft -= std::size_t(units) * sizeof(QChar);
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        } else {
            throw std::runtime_error("GBK encoding ran out of room");
        }
    }
    // The loop went on past each failure, so every bad character has been collected, and out stays
    // cleared.
    if (!bad.isEmpty()) {
        if (unencodable) {
            *unencodable = bad;
        }
        return false;
    }
    buffer.truncate(outPtr - buffer.data());
    out = buffer;
    return true;
}

bool Gbk::canEncode(const QString& text, QString* unencodable) {
    QByteArray ignored;
    return encode(text, ignored, unencodable);
}

QString Gbk::unencodableMessage(const QString& unencodable) {
    return QStringLiteral("以下字符无法保存（不在GBK字符集中）：%1").arg(unencodable);
}

void Gbk::addDistinct(QString& into, const QString& chars) {
    for (qsizetype i = 0; i < chars.size(); ++i) {
        // A high surrogate with any unit after it is taken as two units together, and the loop
        // index jumps past both.
        const qsizetype units = chars[i].isHighSurrogate() && i + 1 < chars.size() ? 2 : 1;
        const QStringView c = QStringView(chars).mid(i, units);
        if (!into.contains(c)) {
            into += c;
        }
        i += units - 1;
    }
}

// Encodes the single character. A lone surrogate cannot be encoded, so it gives 0.
int Gbk::byteLength(QChar ch) {
    if (ch.unicode() < 0x80) {
        return 1;
    }
    QByteArray out;
    if (!encode(QString(ch), out)) {
        return 0;
    }
    return int(out.size());
}

} // namespace hj::platform
