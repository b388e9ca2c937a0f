/*
 * Draws a deposit slip. First the date and the drawer and holder groups, each group behind its own
 * switch. Then both amount forms, the bill's kind, count, number, usage and extra info, and the
 * password. The stub follows through PrintJzdStubLayout when printStub is set. Both routines look
 * items up by fixed name through ItemWalker, so a row the template lacks or does not print is just
 * skipped.
 */
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

void PrintJzdLayout(PrintContext& ctx, const LayoutTable& t, const DepositSlipInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    // dateInCapitals chooses capitals or figures for the main date only; the stub has its own
    // switch.
    w.checkedDate(QStringLiteral("凭证日期"), in.date, in.dateInCapitals);
    if (in.drawerOn) {
        w.text(QStringLiteral("出票人全称"), in.drawerName);
        w.text(QStringLiteral("出票人账号"), in.drawerAccount);
        w.text(QStringLiteral("出票人银行"), in.drawerBank);
    }
    if (in.holderOn) {
        w.text(QStringLiteral("收票人全称"), in.holderName);
        w.text(QStringLiteral("收票人账号"), in.holderAccount);
        w.text(QStringLiteral("收票人银行"), in.holderBank);
    }
    w.amount(QStringLiteral("大写金额"), in.amount, true);
    w.amount(QStringLiteral("小写金额（分位）"), in.amount, false);
    w.text(QStringLiteral("票据种类"), in.billKind);
    w.text(QStringLiteral("票据张数"), in.billCount);
    w.spaced(QStringLiteral("票据号码"), SpinTextOrEmpty(in.billNumber));
    w.text(QStringLiteral("票据用途"), in.usage);
    w.text(QStringLiteral("附加信息"), in.extraInfo);
    w.spaced(QStringLiteral("支付密码"), in.password);
    if (in.printStub) {
        // The stub is drawn with the same context, after every main item.
        PrintJzdStubLayout(ctx, t, in);
    }
}

// Does not set the text colour itself, so it relies on the caller having called
// SetTargetFontColor, as PrintJzdLayout does.
void PrintJzdStubLayout(PrintContext& ctx, const LayoutTable& t, const DepositSlipInput& in) {
    ItemWalker w(ctx, t);
    w.checkedDate(QStringLiteral("存根日期"), in.date, in.stubDateInCapitals);
    if (in.drawerOn) {
        w.text(QStringLiteral("存根出票人全称"), in.drawerName);
        w.text(QStringLiteral("存根出票人账号"), in.drawerAccount);
        w.text(QStringLiteral("存根出票人银行"), in.drawerBank);
    }
    // The stub carries only the figure amount, never capitals.
    w.amount(QStringLiteral("存根小写金额（分位）"), in.amount, false);
    if (in.holderOn) {
        w.text(QStringLiteral("存根收票人全称"), in.holderName);
        w.text(QStringLiteral("存根收票人账号"), in.holderAccount);
        w.text(QStringLiteral("存根收票人银行"), in.holderBank);
    }
    w.text(QStringLiteral("存根票据种类"), in.billKind);
    w.text(QStringLiteral("存根票据张数"), in.billCount);
    w.spaced(QStringLiteral("存根票据号码"), SpinTextOrEmpty(in.billNumber));
    // An empty stub usage falls back to the main usage.
    w.text(QStringLiteral("存根票据用途"), in.stubUsage.isEmpty() ? in.usage : in.stubUsage);
    w.text(QStringLiteral("存根附加信息"), in.extraInfo);
    // Second figure rows; the first one's name carries no 存根 but it belongs to the stub.
    w.amount(QStringLiteral("小写金额（分位）2"), in.amount, false);
    w.amount(QStringLiteral("存根小写金额（分位）2"), in.amount, false);
}

} // namespace hj::templates::layouts
