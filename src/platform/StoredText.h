#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace hj::platform {

// The encoding of one of the program's own text files (settings, templates, lists). The
// program writes GBK. A file that an editor left in UTF-8 (a clerk adding a section by
// hand) is read as UTF-8, so that its text is kept and goes back as GBK at the next save,
// never read as garbage. A file is UTF-8 when it
// - begins with the UTF-8 byte-order mark, or
// - is valid UTF-8 holding multi-byte sequences, and reads as no sensible GBK: its GBK
//   reading has bytes that are no GBK, or is less like Chinese text than its UTF-8
//   reading. Each reading scores its characters' bytes by rarity: nothing for the common
//   hanzi (GB2312's first level) and Chinese punctuation, one for the rest of GB2312, two
//   for anything else; the lower score wins. Chinese UTF-8 read as GBK breaks up into
//   second-level, extension and user-defined characters (a UTF-8 lead byte of a hanzi is
//   never a first-level GBK lead byte), while GBK text that happens to be valid UTF-8
//   reads as Latin, Greek or Cyrillic letters.
// Everything else is GBK (ASCII reads the same either way). When both readings are
// equally sensible and the UTF-8 one holds Chinese too, the file is read as GBK and
// `undecided` says so: the clerk is told before anything is saved over it.
// Thread safety: reentrant.
class StoredText {
public:
    enum class Encoding { Gbk, Utf8 };
    struct Reading {
        Encoding encoding = Encoding::Gbk;
        bool mark = false;      // began with the UTF-8 byte-order mark (not part of the text)
        bool undecided = false; // read as GBK, though it reads as sensible UTF-8 too
    };

    static Reading detect(QByteArrayView bytes);
    // The text of the bytes, in the encoding detect() finds, without the mark.
    static QString decode(QByteArrayView bytes, Reading* reading = nullptr);
    // Whether the bytes begin with the UTF-8 byte-order mark; the bytes after it.
    static bool hasMark(QByteArrayView bytes);
    static QByteArrayView withoutMark(QByteArrayView bytes);

    // Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
    // `multibyte`, when given, says whether a sequence of more than one byte is there.
    static bool isUtf8(QByteArrayView bytes, bool* multibyte = nullptr);

    // What the clerk is told about a file read as UTF-8 whose text GBK cannot hold all of
    // (`unencodable`: the characters), and about an undecided one.
    static QString unencodableNotice(const QString& path, const QString& unencodable);
    static QString undecidedNotice(const QString& path);
};

} // namespace hj::platform
