/*
 * Draws a cheque. First the main date, payee, amounts, usage, password and bank fields. Then, when
 * printStub is set, the stub items. Last, the double-slash mark. Items are found by their fixed
 * names through ItemWalker. A printedRow result of zero means there is no printed row, and that
 * item is skipped.
 */
#include "templates/Capitals.h"
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

void PrintChkLayout(PrintContext& ctx, const LayoutTable& t, const ChequeInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);

    if (const int row = w.printedRow(QStringLiteral("出票日期"))) {
        // A zero-width date row takes the typed capital date with per-part switches. Any other
        // width gets the whole date in capitals as one text in that box.
        if (t.width(row) == 0) {
            DateItemFlags flags;
            // The parts are drawn separately whenever any part is switched off. For example, with
            // printYear false, separate is true, the year is left out, and month and day still
            // print.
            flags.separate = !(in.printYear && in.printMonth && in.printDay);
            flags.year = in.printYear;
            flags.month = in.printMonth;
            flags.day = in.printDay;
            w.typedCapitalDate(QStringLiteral("出票日期"), in.date, flags);
        } else {
            PrintTextItem(ctx, t, DateToCapitals(in.date, ctx.software.dateZero, true), row);
        }
    }
    w.text(QStringLiteral("收款人"), in.payee);
    // Capitals and figures each have their own switch, so either may be printed alone.
    if (in.printCapitals) {
        w.amount(QStringLiteral("大写金额"), in.amount, true);
    }
    if (in.printFigures) {
        w.amount(QStringLiteral("小写金额（分位）"), in.amount, false);
    }
    w.text(QStringLiteral("用途"), in.usage);
    w.spaced(QStringLiteral("密码"), in.password);
    w.text(QStringLiteral("付款行名称"), in.payingBank);
    w.text(QStringLiteral("出票人账号"), in.account);
    w.text(QStringLiteral("行号"), in.bankNumber);

    if (in.printStub) {
        if (const int row = w.printedRow(QStringLiteral("存根日期"))) {
            // Same width rule as the main date, but in figures. In the boxed case only a date
            // parseBillDate accepts is drawn, so a bad date leaves the stub date empty.
            if (t.width(row) == 0) {
                w.checkedDate(QStringLiteral("存根日期"), in.date, false);
            } else if (parseBillDate(in.date)) {
                PrintTextItem(ctx, t, DateToYmdText(in.date.trimmed()), row);
            }
        }
        // Only the first row's flag decides; the second takes what does not fit.
        if (const int row = w.printedRow(QStringLiteral("存根收款人"))) {
            // An empty stub payee falls back to the main payee.
            const QString payee = in.stubPayee.isEmpty() ? in.payee : in.stubPayee;
            // With a printed wrap row, text that does not fit the first row continues on the
            // second. Without one, the payee is a single row.
            if (const int wrapRow = w.printedRow(QStringLiteral("存根收款人换行"))) {
                PrintTwoRowItem(ctx, t, payee, row, wrapRow);
            } else {
                PrintTextItem(ctx, t, payee, row);
            }
        }
        if (const int row = w.printedRow(QStringLiteral("存根金额"))) {
            PrintStubAmountItem(ctx, t, in.amount, row, true);
        }
        w.text(QStringLiteral("存根用途"), in.stubUsage.isEmpty() ? in.usage : in.stubUsage);
        w.text(QStringLiteral("存根附加信息"), in.extraInfo);
        w.text(QStringLiteral("存根支票号码"), SpinTextOrEmpty(in.billNumber));
        w.text(QStringLiteral("存根付款行名称"), in.payingBank);
        w.text(QStringLiteral("存根出票人账号"), in.account);
        // The drawer's full name is drawn only inside the stub block.
        w.text(QStringLiteral("出票人全称"), in.drawer);
    }

    // Drawn whether or not the stub is printed.
    if (const int row = w.printedRow(QStringLiteral("双斜线标记"))) {
        PrintDoubleSlashItem(ctx, t, row);
    }
}

} // namespace hj::templates::layouts
