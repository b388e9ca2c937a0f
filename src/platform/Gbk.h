#pragma once

#include <QByteArray>
#include <QString>

namespace hj::platform {

// GBK text (code page 936) as the program's files hold it, through glibc iconv "CP936"
// (0x80 is the euro sign).
// Thread safety: every function is reentrant.
class Gbk {
public:
    // Decodes GBK bytes. Bytes that are no valid GBK read as U+FFFD, one per bad byte,
    // and decoding goes on after them.
    static QString decode(const QByteArray& bytes);
    static QString decode(const char* data, qsizetype size);
    // The same into `out`, which has room for size + 8 units; returns the units written.
    static qsizetype decode(const char* data, qsizetype size, char16_t* out);

    // Encodes text as GBK. Returns false when a character cannot be held in GBK; then
    // `out` is left empty and `unencodable` (when given) receives the distinct characters
    // that failed, in order of first appearance. Nothing is ever replaced by "?".
    static bool encode(const QString& text, QByteArray& out, QString* unencodable = nullptr);

    // True when every character of the text can be held in GBK.
    static bool canEncode(const QString& text, QString* unencodable = nullptr);

    // The message the program shows when text holds characters GBK cannot hold.
    static QString unencodableMessage(const QString& unencodable);
    // Adds to `into` the characters of `chars` it does not hold yet, in order (a surrogate
    // pair as one character): the distinct characters of several failed encode() calls.
    static void addDistinct(QString& into, const QString& chars);

    // Number of GBK bytes of one character (1 or 2), 0 when GBK cannot hold it.
    static int byteLength(QChar ch);
};

} // namespace hj::platform
