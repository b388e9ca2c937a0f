/*
 * Registers the pinyin sub-command. It reads one text and optional --flags and --max whole
 * numbers, then prints records::Pinyin::textToPinyin of that text. The two options default to 0
 * and 255.
 */
#include "Commands.h"

#include "records/Pinyin.h"

namespace hj::billtool {

namespace {

int run(const QStringList& args) {
    QString text;
    bool haveText = false;
    int flags = 0;
    int max = 255;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--flags") || a == QLatin1String("--max")) {
            bool ok = false;
            // A missing value, or one that is not a whole number, exits with 2. On success the
            // value is consumed by skipping the next argument.
            const int value = i + 1 < args.size() ? args.at(i + 1).toInt(&ok) : 0;
            if (!ok) {
                printError(QStringLiteral("billtool pinyin: %1 needs a whole number").arg(a));
                return 2;
            }
            (a == QLatin1String("--flags") ? flags : max) = value;
            ++i;
        } else if (!haveText) {
            text = a;
            haveText = true;
        } else {
            printError(QStringLiteral("billtool pinyin: unexpected argument \"%1\"").arg(a));
            return 2;
        }
    }
    if (!haveText) {
        printError(QStringLiteral("usage: billtool pinyin TEXT [--flags N] [--max N]"));
        return 2;
    }
    printLine(records::Pinyin::textToPinyin(text, flags, max));
    return 0;
}

const Registration
    registration(QStringLiteral("pinyin"),
                 QStringLiteral("pinyin TEXT [--flags N] [--max N]   pinyin initials (flags: 1 full "
                                "syllables, 2 \"?\" for no pinyin, 4 keep other characters)"),
                 run);

} // namespace

} // namespace hj::billtool
