/*
 * Splits a comma-separated line into fields and builds such lines back up. One template walker
 * finds each field's offsets over QChar text or raw bytes without copying. parse, field and spans
 * drive it with small callbacks that either copy a field (undoubling quotes) or record its
 * offsets, and spanBytes copies a recorded byte span later. On the writing side, joinQuoted quotes
 * every field and joinMinimal only fields that need it. Both turn line breaks into spaces so a
 * record stays on one line.
 */
#include "platform/CommaText.h"

#include <cstring>

namespace hj::platform::CommaText {

namespace {

// Bytes go through unsigned char so values from 0x80 up are not negative and stay out of the ≤32
// tests.
template <class Char> inline unsigned code(Char c) {
    if constexpr (sizeof(Char) == 1) {
        return static_cast<unsigned char>(c);
    } else {
        return c.unicode();
    }
}
// NUL (0) is not skipped, so a blank run stops at a NUL, and the walk then ends there.
template <class Char> inline bool isBlankOrControl(Char c) {
    const unsigned u = code(c);
    return u >= 1 && u <= 32;
}
// A bare field ends at any character up to 32, including NUL, or at a comma.
template <class Char> inline bool endsBareField(Char c) {
    const unsigned u = code(c);
    return u <= 32 || u == ',';
}

// The first double quote in [p, end), or end.
template <class Char> inline const Char* findQuote(const Char* p, const Char* end) {
    if constexpr (sizeof(Char) == 1) {
        const void* q = std::memchr(p, '"', std::size_t(end - p));
        return q ? static_cast<const Char*>(q) : end;
    } else {
        const qsizetype at = QStringView(p, end - p).indexOf(u'"');
        return at < 0 ? end : p + at;
    }
}

// "\r\n" becomes one space before lone breaks are replaced, so "a\r\nb" gives "a b" rather than "a
// b".
QString withoutLineBreaks(const QString& text) {
    if (!text.contains(u'\r') && !text.contains(u'\n')) {
        return text;
    }
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace(u'\r', u' ');
    s.replace(u'\n', u' ');
    return s;
}

// Walks the fields of a line by the reading rules without copying anything: `take(i,
// span)` receives where field i lies and returns false to stop the walk. The walk looks at
// nothing but blanks, control characters, quotes and commas, all below 0x40, so over GBK
// bytes (whose second bytes are 0x40 and above) it finds the same fields as over the text.
template <class Char, class Take> void walkSpans(const Char* const line, qsizetype size, Take take) {
    const Char* p = line;
    const Char* const end = p + size;
    auto skipBlanks = [&] {
        while (p < end && isBlankOrControl(*p)) {
            ++p;
        }
    };
    skipBlanks();
    if (p == end) {
        return;
    }
    for (qsizetype index = 0;; ++index) {
        FieldSpan span;
        // The span excludes the quotes, and a doubled quote inside is skipped and flagged:
        // `"a""b",c` gives a span over a""b that spanText turns into a"b. A quote that never
        // closes makes the field run to the end of the line.
        if (code(*p) == '"') {
            ++p;
            span.begin = p - line;
            bool closed = false;
            while ((p = findQuote(p, end)) < end) {
                if (p + 1 < end && code(p[1]) == '"') {
                    span.doubledQuotes = true;
                    p += 2;
                    continue;
                }
                span.end = p - line;
                ++p;
                closed = true;
                break;
            }
            if (!closed) {
                span.end = p - line;
            }
        } else {
            span.begin = p - line;
            // A blank also ends a bare field, and anything but a comma after it starts the next
            // field: "a b,c" gives three fields, a, b and c.
            while (p < end && !endsBareField(*p)) {
                ++p;
            }
            span.end = p - line;
        }
        if (!take(index, span)) {
            return;
        }
        skipBlanks();
        if (p == end) {
            break;
        }
        if (code(*p) == ',') {
            ++p;
            if (p == end) {
                // A comma as the very last character adds one empty field.
                const qsizetype at = p - line;
                take(index + 1, FieldSpan{at, at, false});
                break;
            }
            // Blanks between a comma and the next field are not part of that field.
            skipBlanks();
            if (p == end) {
                break;
            }
        } else if (code(*p) == 0) {
            // A NUL ends the text, as it did in the original string handling.
            break;
        }
    }
}

// Copies the span and turns each doubled quote back into one.
QString spanText(const QString& line, const FieldSpan& span) {
    QString field = line.mid(span.begin, span.end - span.begin);
    if (span.doubledQuotes) {
        field.replace(QLatin1String("\"\""), QLatin1String("\""));
    }
    return field;
}

} // namespace

QStringList parse(const QString& line) {
    QStringList fields;
    walkSpans(line.constData(), line.size(), [&](qsizetype, const FieldSpan& span) {
        fields.append(spanText(line, span));
        return true;
    });
    return fields;
}

// Stops after count fields: "a,b,c" with count 2 gives a and b.
QStringList parse(const QString& line, qsizetype count) {
    QStringList fields;
    if (count <= 0) {
        return fields;
    }
    fields.reserve(count);
    walkSpans(line.constData(), line.size(), [&](qsizetype i, const FieldSpan& span) {
        fields.append(spanText(line, span));
        return i + 1 < count;
    });
    return fields;
}

// An n beyond the last field leaves the result empty, the same as an empty field.
QString field(const QString& line, qsizetype n) {
    QString result;
    if (n < 0) {
        return result;
    }
    // Only field n is copied; the walk stops there.
    walkSpans(line.constData(), line.size(), [&](qsizetype i, const FieldSpan& span) {
        if (i < n) {
            return true;
        }
        result = spanText(line, span);
        return false;
    });
    return result;
}

// Stores at most max spans but counts every field, so "a,b,c" with max 2 fills two entries and
// returns 3. out must hold max entries.
qsizetype spans(QByteArrayView line, FieldSpan* out, qsizetype max) {
    qsizetype count = 0;
    walkSpans(line.data(), line.size(), [&](qsizetype i, const FieldSpan& span) {
        if (i < max) {
            out[i] = span;
        }
        count = i + 1;
        return true;
    });
    return count;
}

// The span must come from walking this same line.
QByteArray spanBytes(QByteArrayView line, const FieldSpan& span) {
    QByteArray field = line.sliced(span.begin, span.end - span.begin).toByteArray();
    if (span.doubledQuotes) {
        field.replace("\"\"", "\"");
    }
    return field;
}

// Each quote character inside is doubled: he said "hi" becomes "he said ""hi""" with the outer
// quotes added.
QString quoteField(const QString& text, QChar quote) {
    QString body = withoutLineBreaks(text);
    body.replace(quote, QString(2, quote));
    return quote + body + quote;
}

QString joinQuoted(const QStringList& fields) {
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) {
            out += u',';
        }
        out += quoteField(fields.at(i));
    }
    return out;
}

QString joinMinimal(const QStringList& fields) {
    QString out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i) {
            out += u',';
        }
        // Line breaks are already spaces here, so a field that had one gets quoted.
        const QString f = withoutLineBreaks(fields.at(i));
        bool needsQuotes = false;
        for (QChar c : f) {
            // Quotes a field holding a blank, control character, quote or comma: {"a", "b c"}
            // gives a,"b c". An empty field stays empty and unquoted.
            if (c.unicode() <= 32 || c == u'"' || c == u',') {
                needsQuotes = true;
                break;
            }
        }
        out += needsQuotes ? quoteField(f) : f;
    }
    return out;
}

} // namespace hj::platform::CommaText
