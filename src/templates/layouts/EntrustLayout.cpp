/*
 * Prints the entrust form, and its receipt when asked, from an EntrustInput through one ItemWalker
 * over the template table. The entruster and payee blocks print only when switched on, and each
 * bank address is either split over four rows or joined into the bank-name row. Business and
 * method boxes map to fixed rows by position, and at most one box of each group is marked.
 */
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

namespace {

// The mark rows by box, fixed so that a box's caption never decides what prints:
// ChbWTS1 … ChbWTS5 and ChbWTSDH1, ChbWTSDH2.
const std::array<QString, 5>& businessMarkRows() {
    static const std::array<QString, 5> rows{QStringLiteral("电汇业务标记"), QStringLiteral("信汇业务标记"),
                                             QStringLiteral("汇票业务标记"), QStringLiteral("本票业务标记"),
                                             QStringLiteral("其他业务标记")};
    return rows;
}

const std::array<QString, 2>& methodMarkRows() {
    static const std::array<QString, 2> rows{QStringLiteral("普通方式标记"), QStringLiteral("加急方式标记")};
    return rows;
}

// Only the first ticked box of a group is marked, and only when its row is printed;
// later boxes are never tried.
template <std::size_t N>
void markFirstTicked(ItemWalker& w, const std::array<bool, N>& ticked, const std::array<QString, N>& rows) {
    for (std::size_t i = 0; i < N; ++i) {
        if (ticked[i]) {
            w.mark(rows[i]);
            return;
        }
    }
}

} // namespace

void PrintWtsLayout(PrintContext& ctx, const LayoutTable& t, const EntrustInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    // A date that parses is drawn in the display format, in capitals when dateInCapitals is set;
    // any other text leaves the row blank.
    w.checkedDate(QStringLiteral("日期"), in.date, in.dateInCapitals);
    if (in.entrusterOn) {
        w.text(QStringLiteral("委托人全称"), in.entruster.name);
        w.spaced(QStringLiteral("委托人账号"), in.entruster.account);
        w.bankAddress(in.entruster,
                      {QStringLiteral("委托人银行-省"), QStringLiteral("委托人银行-市/县"),
                       QStringLiteral("委托人银行-区"), QStringLiteral("委托人银行")},
                      in.splitBank);
    }
    if (in.payeeOn) {
        w.text(QStringLiteral("收款人全称"), in.payee.name);
        w.spaced(QStringLiteral("收款人账号"), in.payee.account);
        w.bankAddress(in.payee,
                      {QStringLiteral("收款人银行-省"), QStringLiteral("收款人银行-市/县"),
                       QStringLiteral("收款人银行-区"), QStringLiteral("收款人银行")},
                      in.splitBank);
    }
    // One amount feeds both rows: capitals in the first, figures in the second.
    w.amount(QStringLiteral("大写金额"), in.amount, true);
    w.amount(QStringLiteral("小写金额（分位）"), in.amount, false);
    w.text(QStringLiteral("票据号码"), SpinTextOrEmpty(in.billNumber));
    w.spaced(QStringLiteral("支付密码"), in.password);
    w.text(QStringLiteral("加急汇款签字"), in.urgentSignature);
    w.text(QStringLiteral("票据用途"), in.usage);
    w.text(QStringLiteral("附加信息"), in.extraInfo);
    markFirstTicked(w, in.businessTicked, businessMarkRows());
    // The fifth box is the other-business one. Its text prints whenever that box is ticked, even
    // when an earlier ticked box took the mark.
    if (in.businessTicked[4]) {
        w.text(QStringLiteral("其他业务内容"), in.otherBusiness);
    }
    markFirstTicked(w, in.methodTicked, methodMarkRows());

    if (in.printReceipt) {
        // The receipt repeats names and accounts whatever entrusterOn and payeeOn say, and writes
        // the accounts as plain text rather than spaced.
        w.text(QStringLiteral("回执委托人全称"), in.entruster.name);
        w.text(QStringLiteral("回执委托人账号"), in.entruster.account);
        w.text(QStringLiteral("回执收款人全称"), in.payee.name);
        w.text(QStringLiteral("回执收款人账号"), in.payee.account);
        w.amount(QStringLiteral("回执金额"), in.amount, false);
        w.amount(QStringLiteral("回执金额大写"), in.amount, true);
        // The receipt date goes in as one text in the display format; a value that is no date
        // prints as empty text.
        w.text(QStringLiteral("回执日期"), w.displayDate(in.date));
        w.text(QStringLiteral("回执用途"), in.usage);
    }
}

} // namespace hj::templates::layouts
