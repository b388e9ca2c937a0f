/*
 * Prints the wire transfer form from a WireInput through one ItemWalker. It draws a checked date,
 * then the remitter and payee blocks when they are switched on, with their bank addresses split or
 * joined. It ends with the amount in capitals and in figures, and marks for the ticked transfer
 * kinds.
 */
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

namespace {

// The mark rows of the transfer kinds, by box: ChbDH1 普通, ChbDH2 加急.
const std::array<QString, 2>& kindMarkRows() {
    static const std::array<QString, 2> rows{QStringLiteral("普通标记"), QStringLiteral("加急标记")};
    return rows;
}

} // namespace

void PrintPtdhLayout(PrintContext& ctx, const LayoutTable& t, const WireInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    // A text that is no date leaves the date row blank.
    w.checkedDate(QStringLiteral("电汇日期"), in.date, in.dateInCapitals);
    if (in.remitterOn) {
        w.text(QStringLiteral("汇款人全称"), in.remitter.name);
        // Accounts are drawn spaced; names are plain text.
        w.spaced(QStringLiteral("汇款人账号"), in.remitter.account);
        w.bankAddress(in.remitter,
                      {QStringLiteral("汇出行-省"), QStringLiteral("汇出行-市/县"),
                       QStringLiteral("汇出行-区"), QStringLiteral("汇出银行")},
                      in.splitBank);
    }
    if (in.payeeOn) {
        w.text(QStringLiteral("收款人全称"), in.payee.name);
        w.spaced(QStringLiteral("收款人账号"), in.payee.account);
        w.bankAddress(in.payee,
                      {QStringLiteral("汇入行-省"), QStringLiteral("汇入行-市/县"),
                       QStringLiteral("汇入行-区"), QStringLiteral("汇入银行")},
                      in.splitBank);
    }
    w.amount(QStringLiteral("大写金额"), in.amount, true);
    w.amount(QStringLiteral("小写金额（分位）"), in.amount, false);
    w.text(QStringLiteral("票据号码"), SpinTextOrEmpty(in.billNumber));
    w.spaced(QStringLiteral("支付密码"), in.password);
    w.text(QStringLiteral("票据用途"), in.usage);
    w.text(QStringLiteral("附加信息"), in.extraInfo);
    // Every ticked kind is marked.
    for (std::size_t i = 0; i < kindMarkRows().size(); ++i) {
        // Both kinds can be marked at once; kindTicked is read at the same positions as the rows.
        if (in.kindTicked[i]) {
            w.mark(kindMarkRows()[i]);
        }
    }
}

} // namespace hj::templates::layouts
