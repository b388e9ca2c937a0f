/*
 * Prints the cash and the transfer endorsement forms. Each function sets the target font colour,
 * then walks the template table with an ItemWalker, which draws a named item only when its row is
 * printed. Both end on typedDate, so the date is never checked as a calendar date.
 */
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

// The endorsement dates are drawn as typed: the clerk writes them as the bank wants.

void PrintXjbsLayout(PrintContext& ctx, const LayoutTable& t, const CashEndorsementInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    w.text(QStringLiteral("被背书人"), in.endorsee);
    w.text(QStringLiteral("证件名称"), in.documentKind);
    w.text(QStringLiteral("发证机关"), in.issuer);
    // The document number is drawn spaced, not as plain text.
    w.spaced(QStringLiteral("身份证号"), in.documentNumber);
    w.text(QStringLiteral("附加信息"), in.extraInfo);
    w.typedDate(QStringLiteral("背书日期"), in.date);
}

void PrintZzbsLayout(PrintContext& ctx, const LayoutTable& t, const TransferEndorsementInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    w.text(QStringLiteral("被背书人"), in.endorsee);
    w.text(QStringLiteral("收款账号"), in.payeeAccount);
    w.text(QStringLiteral("收款银行"), in.payeeBank);
    w.text(QStringLiteral("附加信息"), in.extraInfo);
    w.typedDate(QStringLiteral("背书日期"), in.date);
}

} // namespace hj::templates::layouts
