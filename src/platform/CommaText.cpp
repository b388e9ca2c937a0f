#include "platform/CommaText.h"

namespace hj::platform::CommaText {

namespace {

inline bool isBlankOrControl(QChar c) {
    return c.unicode() >= 1 && c.unicode() <= 32;
}
inline bool endsBareField(QChar c) {
    return c.unicode() <= 32 || c == u',';
}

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

// Walks the fields of a line by the reading rules. `want(i)` says whether field i is
// needed (only needed fields are copied out); `take(i, text)` receives it and returns
// false to stop the walk.
template <class Want, class Take> void walkFields(const QString& line, Want want, Take take) {
    const QChar* p = line.constData();
    const QChar* const end = p + line.size();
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
        const bool wanted = want(index);
        QString field;
        if (p < end && *p == u'"') {
            ++p;
            // Copy runs between quotes at once rather than character by character.
            const QChar* run = p;
            bool closed = false;
            while (p < end) {
                if (*p == u'"') {
                    if (wanted) {
                        field.append(run, p - run);
                    }
                    if (p + 1 < end && p[1] == u'"') {
                        if (wanted) {
                            field += u'"';
                        }
                        p += 2;
                        run = p;
                        continue;
                    }
                    ++p;
                    closed = true;
                    break;
                }
                ++p;
            }
            if (!closed && wanted) {
                field.append(run, p - run);
            }
        } else {
            const QChar* start = p;
            while (p < end && !endsBareField(*p)) {
                ++p;
            }
            if (wanted) {
                field = QString(start, p - start);
            }
        }
        if (wanted && !take(index, std::move(field))) {
            return;
        }
        skipBlanks();
        if (p == end) {
            break;
        }
        if (*p == u',') {
            ++p;
            if (p == end) {
                // A comma as the very last character adds one empty field.
                if (want(index + 1)) {
                    take(index + 1, QString());
                }
                break;
            }
            skipBlanks();
            if (p == end) {
                break;
            }
        } else if (p < end && p->unicode() == 0) {
            // A NUL ends the text, as it did in the original string handling.
            break;
        }
    }
}

} // namespace

QStringList parse(const QString& line) {
    QStringList fields;
    walkFields(
        line, [](qsizetype) { return true; },
        [&](qsizetype, QString&& f) {
            fields.append(std::move(f));
            return true;
        });
    return fields;
}

QString field(const QString& line, qsizetype n) {
    QString result;
    if (n < 0) {
        return result;
    }
    // Only field n is copied; the walk stops there.
    walkFields(
        line, [n](qsizetype i) { return i == n; },
        [&](qsizetype, QString&& f) {
            result = std::move(f);
            return false;
        });
    return result;
}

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
        const QString f = withoutLineBreaks(fields.at(i));
        bool needsQuotes = false;
        for (QChar c : f) {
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
