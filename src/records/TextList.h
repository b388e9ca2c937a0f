#pragma once

#include "records/ListFile.h"

namespace hj::records {

// A list of one-line texts (用途数据.txt, 附加信息数据.txt, the word lists of the envelope
// and express pages). Entries are stored quoted, as the data window writes them; readers
// remove one level of enclosing quotes, so a line stored bare reads the same.
class TextList : public ListFile {
    Q_OBJECT
public:
    TextList(const QString& path, const QStringList& defaultLines, QObject* parent = nullptr);

    static QString usageFileName() { return QStringLiteral("用途数据.txt"); }
    static QString moreInfoFileName() { return QStringLiteral("附加信息数据.txt"); }
    static QStringList usageDefaults() { return {QStringLiteral("货款"), QStringLiteral("备用金")}; }
    static QStringList moreInfoDefaults() { return {QStringLiteral("财务部"), QStringLiteral("采购部")}; }

    // The usage and extra-information lists of a program folder (ending in "/").
    static TextList* usages(const QString& programDir, QObject* parent = nullptr);
    static TextList* moreInfo(const QString& programDir, QObject* parent = nullptr);

    // The entries as the combos show them: each line with one level of enclosing quotes
    // removed (a doubled quote inside stands for one).
    QStringList texts() const;
    static QString dequoted(const QString& line);

    // Adds a text typed on a page when it is new: the text, trimmed, is ignored when empty
    // or already an entry; otherwise it is added at the end and the whole list saved.
    // `added` tells whether it was added.
    bool addText(const QString& text, bool* added, QString* error);

    // Saves the entries of the data window, each quoted.
    bool saveTexts(const QStringList& texts, QString* error);
};

} // namespace hj::records
