#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace hj::platform {

// The comma-line convention of every list, log, task and layout file.
//
// Reading (parse): characters 1 to 32 at the start are skipped; a field that begins with
// a double quote runs to the closing quote (a doubled quote stands for one; a quote that
// is never closed takes the rest of the line); any other field runs up to the first
// character at or below the blank or the first ","; after each field characters 1 to 32
// are skipped, including those after a ","; a "," that is the very last character adds
// one empty field. An empty line yields no fields; two commas in a row an empty field.
//
// Writing: list, log and task files quote every field (joinQuoted); layout rows quote a
// field only when it needs it (joinMinimal). Line breaks inside a field are written as
// blanks, so a field can never split its record.
// Thread safety: reentrant.
namespace CommaText {

QStringList parse(const QString& line);
// The first `count` fields only (fewer when the line has fewer): the rest is not looked at.
QStringList parse(const QString& line, qsizetype count);

// Field n (from 0) of the parsed line; empty when n is out of range.
QString field(const QString& line, qsizetype n);

// Where one field lies in its line: [begin, end), inside the quotes of a quoted field;
// `doubledQuotes` tells that the field holds doubled quotes, each standing for one.
struct FieldSpan {
    qsizetype begin = 0;
    qsizetype end = 0;
    bool doubledQuotes = false;
};

// The fields of a GBK line, found in place without decoding it: the reading rules look
// only at bytes below 0x40, which are never the second byte of a GBK character, so the
// fields are those parse() finds in the decoded line. The first `max` spans go to `out`;
// the return value is the number of fields in the line (which may be more than `max`).
qsizetype spans(QByteArrayView line, FieldSpan* out, qsizetype max);
// The bytes of one field, doubled quotes made single.
QByteArray spanBytes(QByteArrayView line, const FieldSpan& span);

// The text enclosed in `quote`, each quote inside doubled, line breaks made blanks.
QString quoteField(const QString& text, QChar quote = u'"');

// Every field quoted, joined with ",".
QString joinQuoted(const QStringList& fields);

// A field is quoted only when it holds a
// character at or below the blank, a double quote or a ","; others stand bare.
QString joinMinimal(const QStringList& fields);

} // namespace CommaText

} // namespace hj::platform
