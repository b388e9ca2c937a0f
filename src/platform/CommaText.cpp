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

} // namespace

QStringList parse(const QString& line) {
    QStringList fields;
    const QChar* p = line.constData();
    const QChar* const end = p + line.size();
    auto skipBlanks = [&] {
        while (p < end && isBlankOrControl(*p)) {
            ++p;
        }
    };
    skipBlanks();
    if (p == end) {
        return fields;
    }
    for (;;) {
        QString field;
        if (p < end && *p == u'"') {
            ++p;
            while (p < end) {
                if (*p == u'"') {
                    if (p + 1 < end && p[1] == u'"') {
                        field += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                field += *p++;
            }
        } else {
            const QChar* start = p;
            while (p < end && !endsBareField(*p)) {
                ++p;
            }
            field = QString(start, p - start);
        }
        fields.append(field);
        skipBlanks();
        if (p == end) {
            break;
        }
        if (*p == u',') {
            ++p;
            if (p == end) {
                // A comma as the very last character adds one empty field.
                fields.append(QString());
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
    return fields;
}

QString field(const QString& line, qsizetype n) {
    if (n < 0) {
        return {};
    }
    const QStringList fields = parse(line);
    return n < fields.size() ? fields.at(n) : QString();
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
