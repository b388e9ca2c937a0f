// billtool capitals AMOUNT [--style 1|2] [--usd]
// billtool date-capitals YYYY-MM-DD [--zero]
#include "Commands.h"

#include "platform/Money.h"
#include "templates/Capitals.h"

#include <QDate>

namespace {

namespace Money = hj::platform::Money;
using namespace hj::billtool;
using namespace hj::templates;

// Options may come in any order around the amount. Any argument not starting with "--" becomes the
// amount, including a negative one such as -12.50. A second such argument, or an unknown option,
// is a usage error with exit code 2.
int capitals(const QStringList& args) {
    QString amount;
    int style = 1;
    bool usd = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // A --style with no value after it fails this test and falls through to the usage error. A
        // value other than 1 or 2 is refused with its own message.
        if (a == QLatin1String("--style") && i + 1 < args.size()) {
            const QString v = args[++i];
            if (v != QLatin1String("1") && v != QLatin1String("2")) {
                printError(QStringLiteral("capitals: --style 只能是 1 或 2"));
                return 2;
            }
            style = v.toInt();
        } else if (a == QLatin1String("--usd")) {
            usd = true;
        } else if (amount.isNull() && !a.startsWith(QLatin1String("--"))) {
            amount = a;
        } else if (amount.isNull() && a.startsWith(QLatin1String("-")) && a.size() > 1 && a[1].isDigit()) {
            amount = a;
        } else {
            printError(QStringLiteral("usage: billtool capitals AMOUNT [--style 1|2] [--usd]"));
            return 2;
        }
    }
    if (amount.isNull()) {
        printError(QStringLiteral("usage: billtool capitals AMOUNT [--style 1|2] [--usd]"));
        return 2;
    }
    // Parses the amount into whole fen with negatives allowed. A bad amount exits with 1, not 2,
    // and the message quotes the text given.
    const std::optional<qint64> fen = Money::parseFen(amount, Money::Sign::AllowNegative);
    if (!fen) {
        printError(invalidAmountMessage() + QStringLiteral(" (") + amount + QStringLiteral(")"));
        return 1;
    }
    QString text;
    QString error;
    if (!AmountToCapitals(*fen, text, &error)) {
        printError(error);
        return 1;
    }
    // Style 2 changes the finished capitals text. --usd is applied last, to text that may already
    // be in style 2.
    if (style == 2) {
        text = CapitalsAddYuanZero(text);
    }
    if (usd) {
        text = CapitalsToDollars(text);
    }
    printLine(text);
    return 0;
}

// Accepts one date and an optional --zero in either order. Any other argument, or a second date,
// exits with 2.
int dateCapitals(const QStringList& args) {
    QString date;
    bool zero = false;
    for (const QString& a : args) {
        if (a == QLatin1String("--zero")) {
            zero = true;
        } else if (date.isNull() && !a.startsWith(QLatin1String("--"))) {
            date = a;
        } else {
            printError(QStringLiteral("usage: billtool date-capitals YYYY-MM-DD [--zero]"));
            return 2;
        }
    }
    // A real calendar date only (2019-02-30 is none), written y-m-d with or without zeros.
    const QDate d = QDate::fromString(date, QStringLiteral("yyyy-M-d"));
    // The date goes to DateToCapitals only when QDate finds it valid. An invalid date, or an empty
    // result, is reported as an invalid date with exit code 1. An omitted date takes the same path
    // and gives empty parentheses.
    const QString text = d.isValid() ? DateToCapitals(date, zero, true) : QString();
    if (text.isEmpty()) {
        printError(invalidDateMessage() + QStringLiteral(" (") + date + QStringLiteral(")"));
        return 1;
    }
    printLine(text);
    return 0;
}

// These namespace-scope objects register both commands in the shared table during static
// initialisation, before main looks them up.
const Registration capitalsCommand(QStringLiteral("capitals"),
                                   QStringLiteral("capitals AMOUNT [--style 1|2] [--usd]"), capitals);
const Registration dateCommand(QStringLiteral("date-capitals"),
                               QStringLiteral("date-capitals YYYY-MM-DD [--zero]"), dateCapitals);

} // namespace
