#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

namespace {

struct FunctionMark {
    const char16_t* row;     // the row name of the default table
    const char16_t* caption; // the box caption form older templates may use
};

// Boxes ChbSST1 … ChbSST10: the form's five functions, then the stub's.
constexpr FunctionMark kFunctionMarks[10] = {
    {u"现金支票功能", u"现金支票"},
    {u"转账支票功能", u"转账支票"},
    {u"汇兑功能", u"汇兑功能"},
    {u"银行汇票申请功能", u"汇票申请"},
    {u"银行本票申请功能", u"本票申请"},
    {u"存根现金支票功能", u"现金支票存根"},
    {u"存根转账支票功能", u"转账支票存根"},
    {u"存根汇兑功能", u"汇兑功能存根"},
    {u"存根银行汇票申请功能", u"银行汇票存根"},
    {u"存根银行本票申请功能", u"银行本票存根"},
};

// The mark's row: the default table's name, else the caption form; the first one the
// template has decides (its own print flag then holds).
QString functionRow(const LayoutTable& t, int box) {
    const FunctionMark& m = kFunctionMarks[box];
    const QString row = QString::fromUtf16(m.row);
    return t.findRow(row) > 0 ? row : QString::fromUtf16(m.caption);
}

} // namespace

void PrintSstLayout(PrintContext& ctx, const LayoutTable& t, const RealTimeInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    w.typedCapitalDate(QStringLiteral("签发日期"), in.date, DateItemFlags{});
    for (int box = 0; box < int(in.functionTicked.size()); ++box) {
        if (in.functionTicked[std::size_t(box)]) {
            w.mark(functionRow(t, box));
        }
    }
    if (in.payerOn) {
        w.text(QStringLiteral("付款人全称"), in.payerName);
        w.text(QStringLiteral("付款人账号"), in.payerAccount);
        w.text(QStringLiteral("付款行名称"), in.payerBank);
    }
    if (in.payeeOn) {
        w.text(QStringLiteral("收款人全称"), in.payeeName);
        w.text(QStringLiteral("收款人账号"), in.payeeAccount);
        w.text(QStringLiteral("收款行名称"), in.payeeBank);
    }
    w.amount(QStringLiteral("大写金额"), in.amount, true);
    w.amount(QStringLiteral("小写金额（分位）"), in.amount, false);
    w.text(QStringLiteral("用途"), in.usage);
    w.spaced(QStringLiteral("密码"), in.password);
    w.text(QStringLiteral("存根附加信息"), in.stubExtraInfo);
    w.typedDate(QStringLiteral("存根日期"), in.stubDate);
    w.text(QStringLiteral("存根收款人"), in.stubPayee);
    w.text(QStringLiteral("存根金额"), in.stubAmount);
    w.text(QStringLiteral("存根用途"), in.stubUsage);
}

} // namespace hj::templates::layouts
