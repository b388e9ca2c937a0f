/*
 * Draws a cheque onto the print context from a layout table. Each item is looked up by its Chinese
 * item name and drawn only when the table marks that row as printed. The stub group is drawn only
 * when the page's printStub option is on. For the two date items, a row width of 0 selects drawing
 * by date parts; any other width draws the date as a single text. The text colour is set once,
 * before any item is drawn.
 */
#include "mainwindow/pages/ChequeDrawing.h"

#include "mainwindow/FieldEntry.h"
#include "templates/Capitals.h"
#include "templates/ItemDrawing.h"

namespace hj::mainwindow::pages {

using namespace hj::templates;

void PrintChkLayout(PrintContext& ctx, const LayoutTable& t, const ChequeFields& f) {
    ctx.canvas->setTextColor(ctx.color);
    // The row is returned only when isPrinted accepts it, and 0 otherwise, so each `if` below
    // skips an item that is missing or switched off.
    const auto printed = [&](const char* name) {
        const int row = t.findRow(QString::fromUtf8(name));
        return t.isPrinted(row) ? row : 0;
    };
    if (const int r = printed("出票日期")) {
        // whole is true only when year, month and day are all ticked. It is passed negated, beside
        // the three ticks, in the flags.
        if (t.width(r) == 0) {
            const bool whole = f.printYear && f.printMonth && f.printDay;
            PrintDateItem(ctx, t, f.date, r,
                          DateItemFlags{true, !whole, f.printYear, f.printMonth, f.printDay});
        } else {
            // A row with a width gets the date written in capitals, using the software's dateZero
            // setting.
            PrintTextItem(ctx, t, DateToCapitals(f.date, ctx.software.dateZero, true), r);
        }
    }
    if (const int r = printed("收款人")) {
        PrintTextItem(ctx, t, f.payee, r);
    }
    // The amount items need both the printed row and the page's tick: capitals need
    // amountCapitals, figures need amountFigures.
    if (const int r = printed("大写金额"); r && f.amountCapitals) {
        PrintAmountItem(ctx, t, f.amount, r, true);
    }
    if (const int r = printed("小写金额（分位）"); r && f.amountFigures) {
        PrintAmountItem(ctx, t, f.amount, r, false);
    }
    if (const int r = printed("用途")) {
        PrintTextItem(ctx, t, f.usage, r);
    }
    if (const int r = printed("密码")) {
        // The password is drawn with PrintSpacedItem, not as plain text.
        PrintSpacedItem(ctx, t, f.password, r);
    }
    if (const int r = printed("付款行名称")) {
        PrintTextItem(ctx, t, f.drawerBank, r);
    }
    if (const int r = printed("出票人账号")) {
        PrintTextItem(ctx, t, f.drawerAccount, r);
    }
    if (const int r = printed("行号")) {
        PrintTextItem(ctx, t, f.bankId, r);
    }
    if (f.printStub) {
        if (const int r = printed("存根日期")) {
            if (t.width(r) == 0) {
                // The stub date is re-read from the page's text and redrawn in the software's
                // display format. A date that does not parse draws nothing.
                if (const auto date = FieldEntry::parseDate(f.date)) {
                    PrintDateItem(ctx, t, date->toString(ctx.software.dateFormat()), r, DateItemFlags{});
                }
            } else {
                // With a width, the stub date is drawn by DateToYmdText instead of in capitals.
                PrintTextItem(ctx, t, DateToYmdText(f.date), r);
            }
        }
        if (const int r = printed("存根收款人")) {
            // An empty stub short name falls back to the full payee. When a 存根收款人换行 row is
            // printed, the name is split across the two rows.
            const QString payee = f.stubPayee.isEmpty() ? f.payee : f.stubPayee;
            if (const int next = printed("存根收款人换行")) {
                PrintTwoRowItem(ctx, t, payee, r, next);
            } else {
                PrintTextItem(ctx, t, payee, r);
            }
        }
        if (const int r = printed("存根金额")) {
            PrintStubAmountItem(ctx, t, f.amount, r, true);
        }
        if (const int r = printed("存根用途")) {
            // As with the payee, an empty stub usage falls back to the cheque's usage.
            PrintTextItem(ctx, t, f.stubUsage.isEmpty() ? f.usage : f.stubUsage, r);
        }
        if (const int r = printed("存根附加信息")) {
            PrintTextItem(ctx, t, f.moreInfo, r);
        }
        if (const int r = printed("存根支票号码")) {
            PrintTextItem(ctx, t, ChequeModel::SpinTextOrEmpty(f.billNumber), r);
        }
        if (const int r = printed("存根付款行名称")) {
            PrintTextItem(ctx, t, f.drawerBank, r);
        }
        if (const int r = printed("存根出票人账号")) {
            PrintTextItem(ctx, t, f.drawerAccount, r);
        }
        // The drawer's full name is drawn only inside the stub group, so it disappears when
        // printStub is off.
        if (const int r = printed("出票人全称")) {
            PrintTextItem(ctx, t, f.drawerName, r);
        }
    }
    // The double slash is drawn whether or not the stub is printed.
    if (const int r = printed("双斜线标记")) {
        PrintDoubleSlashItem(ctx, t, r);
    }
}

} // namespace hj::mainwindow::pages
