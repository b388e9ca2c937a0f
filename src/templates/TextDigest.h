#pragma once

#include <QString>

namespace hj::templates {

// MD5 digests as the program stores and compares them: 32 lower-case hexadecimal digits.
// The login password and the update check use these.
namespace TextDigest {

// Digest of the text's GBK bytes. False, with a message, when GBK cannot hold the text
// (its bytes would not be the ones the program has always hashed).
bool digestOfText(const QString& text, QString& hex, QString* error = nullptr);

// Digest of a file's bytes. An unreadable or missing file is an error, never the digest
// of nothing; an empty file gives the digest of the empty text.
bool digestOfFile(const QString& path, QString& hex, QString* error = nullptr);

} // namespace TextDigest

} // namespace hj::templates
