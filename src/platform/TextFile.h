#pragma once

#include "files/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace hj::platform {

// Whole-file and line-by-line access to the program's text files, which hold GBK text
// with CRLF line ends. All functions return false and set `error` (a message in the
// program's words, naming the file) on failure; on failure nothing on disk has changed.
// Thread safety: reentrant; two writers of the same file must be serialised by the caller.
namespace TextFile {

// The size bounds of the program's files by kind (files/RegularFile.h), for readBytes.
inline constexpr qint64 kSettingsFileBound = hj::files::kSettingsFileBound;
inline constexpr qint64 kListFileBound = hj::files::kListFileBound;
inline constexpr qint64 kPictureFileBound = hj::files::kPictureFileBound;

// Reads a whole file. A missing file is an error here; use QFileInfo::exists to tell it
// apart when that matters. What is no regular file (a FIFO, a device, a folder) is refused
// at once, never waited on; so is a file over `maxBytes` (the bound of its kind, above),
// before any of it is read.
bool readBytes(const QString& path, QByteArray& bytes, QString* error, qint64 maxBytes = kListFileBound);

// Reads one of the program's text files into lines (CRLF or LF ends; a last line without
// an end counts; no empty line is added for the final line end). GBK, or UTF-8 where the
// file plainly is (StoredText).
bool readLines(const QString& path, QStringList& lines, QString* error, qint64 maxBytes = kListFileBound);

// Splits decoded text into lines as readLines does.
QStringList splitLines(const QString& text);
// As above, but a last line without a line end (half a record left by a crash) is not
// taken as a line: it goes to `unterminated` (left as it was when every line is ended).
QStringList splitLines(const QString& text, QString* unterminated);

// Replaces the file as a whole: writes a temporary file in the same folder, checks every
// write, flushes it to disk and renames it over the old one, so a crash, a full or
// read-only disk or a vanished folder leaves the old file whole and never a half-written
// or empty one; the message names the file and says why. A link is followed. A new file
// gets 0666 less the umask; an existing one keeps its mode. The folder must exist.
bool saveBytes(const QString& path, const QByteArray& bytes, QString* error);

// Writes lines as GBK, each ended by CRLF, through saveBytes. Text that GBK cannot hold
// is refused with a message; nothing is written then.
bool saveLines(const QString& path, const QStringList& lines, QString* error);

// Appends one line (GBK, ended by CRLF) in a single write call, creating the file when
// it is missing. When the file does not end with a line end (a line cut off by a crash),
// one is written first in the same call, so the cut line never joins the new one. A file
// it creates gets 0666 less the umask, as saveBytes gives; a file that exists keeps its
// mode. A line the disk had no room for is taken off again.
bool appendLine(const QString& path, const QString& line, QString* error);

} // namespace TextFile

} // namespace hj::platform
