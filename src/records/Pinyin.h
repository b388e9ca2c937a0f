#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace hj::records {

// Pinyin of GBK text by table look-up over the GBK code, without any outside dictionary:
// the initials of a unit name ("拼音缩写") or its full syllables. Each character has one
// reading (see tools/pinyin/make_pinyin_table.py for how it was chosen).
// Thread safety: reentrant; the first call builds a shared table once.
namespace Pinyin {

enum Flag {
    FullSyllables = 1, // whole syllables; otherwise only the first letter of each
    MarkMissing = 2,   // a character without pinyin gives "?"; otherwise it is dropped
    KeepOthers = 4,    // keep every single-byte and full-width ASCII character; otherwise
                       // only the letters A-Z, a-z and the digits 0-9 are taken
};

// GbkToPinyin: converts GBK bytes, in upper case, cut to the first `maxLength` characters.
// Negative flags, or a maximum length of 0 or less, give an empty result. A byte pair
// whose lead or trail lies outside the GBK ranges has no pinyin; a lone lead byte (one not
// followed by a trail byte) is no character and has no pinyin either.
QString gbkToPinyin(const QByteArray& gbk, int flags, int maxLength);

// The same for text, with the result the GBK bytes of the text would give. A character
// GBK cannot hold has no pinyin.
QString textToPinyin(QStringView text, int flags, int maxLength);

// The table's syllable (lower case) of one GBK double-byte code; empty when it has none
// or the code lies outside the table.
QString syllable(unsigned lead, unsigned trail);

} // namespace Pinyin

} // namespace hj::records
