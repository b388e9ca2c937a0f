/*
 * Computes the program's MD5 as 32 lower-case hex digits, either of a text's GBK bytes or of a
 * file's bytes; each failure leaves the digest untouched and can report a message instead.
 */
#include "templates/TextDigest.h"

#include "digest/Md5.h"
#include "platform/Gbk.h"

#include <QDir>
#include <QFile>

namespace hj::templates::TextDigest {

bool digestOfText(const QString& text, QString& hex, QString* error) {
    QByteArray bytes;
    QString bad;
    // A text GBK cannot hold is refused here, before hashing, so no digest of altered bytes is
    // produced.
    if (!hj::platform::Gbk::encode(text, bytes, &bad)) {
        if (error) {
            *error = hj::platform::Gbk::unencodableMessage(bad);
        }
        return false;
    }
    const auto digest = hj::digest::md5OfBuffer(bytes.constData(), std::size_t(bytes.size()));
    hex = QString::fromStdString(hj::digest::digestToHex(digest));
    return true;
}

bool digestOfFile(const QString& path, QString& hex, QString* error) {
    hj::digest::Md5Digest digest{};
    std::string why;
    // The path goes to the digest code in the local 8-bit file-name encoding, and its reason comes
    // back through the same encoding.
    if (!hj::digest::md5OfFile(QFile::encodeName(path).toStdString(), digest, &why)) {
        if (error) {
            *error = QStringLiteral("无法读取文件“%1”：%2")
                         .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(why.c_str()));
        }
        return false;
    }
    hex = QString::fromStdString(hj::digest::digestToHex(digest));
    return true;
}

} // namespace hj::templates::TextDigest
