/*
 * Prints the express waybill from an ExpressInput by walking the template table with an
 * ItemWalker. Each address is either split over four rows or run together in its base row. The
 * sending date is drawn in one of four styles chosen by dateStyle. Every ticked mark box is mapped
 * from its flat number to a group row name.
 */
#include "templates/Capitals.h"
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

namespace {

// One party's address. Split: each part in its own row. Otherwise only the row without a
// suffix counts: all four parts run together there.
void expressAddress(ItemWalker& w, const QString& row, bool split, const QString& province,
                    const QString& city, const QString& district, const QString& street) {
    if (split) {
        w.text(row + QStringLiteral("-省"), province);
        w.text(row + QStringLiteral("-市/县"), city);
        w.text(row + QStringLiteral("-区"), district);
        w.text(row, street);
        return;
    }
    // No separator goes between the parts, and an empty part simply drops out of the run.
    w.text(row, province + city + district + street);
}

// The row of mark box 1 … 9: groups of 2, 3 and 4 boxes, 第g组标记k.
QString markRow(int box) {
    // groupOf gives each box's group, and firstBox, indexed by group, gives that group's first
    // box; box must lie in 1 … 9. For box 4: group 2, first box 3, so 4 − 3 + 1 = 2 and the row is
    // 第2组标记2.
    static const int groupOf[9] = {1, 1, 2, 2, 2, 3, 3, 3, 3};
    static const int firstBox[4] = {0, 1, 3, 6};
    const int g = groupOf[box - 1];
    return QStringLiteral("第%1组标记%2").arg(g).arg(box - firstBox[g] + 1);
}

void expressDate(ItemWalker& w, const QDate& date, int style) {
    const QString name = QStringLiteral("寄件日期");
    const int row = w.printedRow(name);
    // An unprinted row or an invalid date draws nothing, whatever the style.
    if (row == 0 || !date.isValid()) {
        return;
    }
    // Every style starts from the same year-month-day text, with month and day padded to two
    // digits.
    const QString text = date.toString(QStringLiteral("yyyy-MM-dd"));
    // Style 0 draws a date item with default flags, 1 the text as is, 2 the text after
    // DateToYmdText, and 3 a separated date item without the year; any other value draws nothing.
    switch (style) {
    case 0:
        PrintDateItem(w.ctx(), w.table(), text, row, DateItemFlags{});
        break;
    case 1:
        PrintTextItem(w.ctx(), w.table(), text, row);
        break;
    case 2:
        PrintTextItem(w.ctx(), w.table(), DateToYmdText(text), row);
        break;
    case 3: {
        DateItemFlags flags;
        flags.separate = true;
        flags.year = false;
        PrintDateItem(w.ctx(), w.table(), text, row, flags);
        break;
    }
    default:
        break;
    }
}

} // namespace

void PrintEmsLayout(PrintContext& ctx, const LayoutTable& t, const ExpressInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    w.text(QStringLiteral("寄件人姓名"), in.senderName);
    w.text(QStringLiteral("始发地"), in.origin);
    expressAddress(w, QStringLiteral("寄件单位地址"), in.splitSenderAddress, in.senderProvince, in.senderCity,
                   in.senderDistrict, in.senderAddress);
    w.text(QStringLiteral("寄件单位名称"), in.senderUnit);
    w.text(QStringLiteral("寄件单位电话"), in.senderPhone);
    w.text(QStringLiteral("寄件人手机"), in.senderMobile);
    w.spaced(QStringLiteral("寄件单位邮编"), in.senderZip);
    w.text(QStringLiteral("收件人姓名"), in.receiverName);
    w.text(QStringLiteral("目的地"), in.destination);
    expressAddress(w, QStringLiteral("收件单位地址"), in.splitReceiverAddress, in.receiverProvince,
                   in.receiverCity, in.receiverDistrict, in.receiverAddress);
    w.text(QStringLiteral("收件单位名称"), in.receiverUnit);
    w.text(QStringLiteral("收件单位电话"), in.receiverPhone);
    w.text(QStringLiteral("收件人手机"), in.receiverMobile);
    w.spaced(QStringLiteral("收件单位邮编"), in.receiverZip);
    expressDate(w, in.date, in.dateStyle);
    w.text(QStringLiteral("寄件人签名"), in.senderSignature);
    w.text(QStringLiteral("经办人签名"), in.handlerSignature);
    w.text(QStringLiteral("快递单号码"), in.waybillNumber);
    w.text(QStringLiteral("物品"), in.goods);
    w.text(QStringLiteral("留言"), in.message);
    w.text(QStringLiteral("体积-长"), in.length);
    w.text(QStringLiteral("体积-宽"), in.width);
    w.text(QStringLiteral("体积-高"), in.height);
    w.text(QStringLiteral("体积重量"), in.volumeWeight);
    w.text(QStringLiteral("数量"), in.count);
    w.text(QStringLiteral("重量"), in.weight);
    w.text(QStringLiteral("资费"), in.postage);
    w.text(QStringLiteral("运费"), in.freight);
    w.text(QStringLiteral("加急费"), in.urgentFee);
    w.text(QStringLiteral("保价费"), in.insuranceFee);
    w.text(QStringLiteral("费用总计"), in.totalFee);
    // Every ticked box of every group is marked.
    for (int box = 1; box <= int(in.markTicked.size()); ++box) {
        if (in.markTicked[std::size_t(box - 1)]) {
            // markRow turns the flat box number into its group row.
            w.mark(markRow(box));
        }
    }
}

} // namespace hj::templates::layouts
