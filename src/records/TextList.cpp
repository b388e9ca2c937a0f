/*
 * Builds the usage and extra-information lists on ListFile and converts between the stored, quoted
 * lines and the plain texts the pages show and add. Reading strips one level of quotes from each
 * line; adding and saving quote each text again and hand the whole line list to saveLines.
 */
#include "records/TextList.h"

#include "platform/CommaText.h"

namespace hj::records {

TextList::TextList(const QString& path, const QStringList& defaultLines, QObject* parent)
    : ListFile(path, defaultLines, parent) {}

TextList* TextList::usages(const QString& programDir, QObject* parent) {
    return new TextList(programDir + usageFileName(), usageDefaults(), parent);
}

TextList* TextList::moreInfo(const QString& programDir, QObject* parent) {
    return new TextList(programDir + moreInfoFileName(), moreInfoDefaults(), parent);
}

// "\"a\"\"b\"" gives a"b; text after the closing quote is dropped, so "\"ab\"cd" gives ab. A line
// shorter than two characters or not opening with a quote comes back as it is.
QString TextList::dequoted(const QString& line) {
    if (line.size() < 2 || line.front() != u'"') {
        return line;
    }
    QString text;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'"') {
            if (i + 1 < line.size() && line.at(i + 1) == u'"') {
                text += c;
                ++i;
                continue;
            }
            return text;
        }
        text += c;
    }
    return line; // no closing quote: the line is the text
}

QStringList TextList::texts() const {
    QStringList result;
    result.reserve(count());
    for (const QString& line : lines()) {
        result.append(dequoted(line));
    }
    return result;
}

bool TextList::addText(const QString& text, bool* added, QString* error) {
    if (added) {
        *added = false;
    }
    const QString t = text.trimmed();
    // Compared against the dequoted entries, so a bare and a quoted stored line both count as
    // present; nothing is written and true is returned.
    if (t.isEmpty() || texts().contains(t)) {
        return true;
    }
    QStringList all = lines();
    // Existing lines are kept exactly as stored; only the new text is quoted.
    all.append(platform::CommaText::quoteField(t));
    if (!saveLines(all, error)) {
        return false;
    }
    if (added) {
        *added = true;
    }
    return true;
}

// Replaces the whole list as given: unlike addText, no trimming, no skipping of empty texts and no
// duplicate removal.
bool TextList::saveTexts(const QStringList& texts, QString* error) {
    QStringList all;
    all.reserve(texts.size());
    for (const QString& t : texts) {
        all.append(platform::CommaText::quoteField(t));
    }
    return saveLines(all, error);
}

} // namespace hj::records
