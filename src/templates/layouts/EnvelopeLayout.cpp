#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

namespace hj::templates::layouts {

namespace {

// Province, city or county, district and street, one blank between each two, also
// around an empty part (the address reads as the clerk split it).
QString envelopeAddress(const QString& province, const QString& city, const QString& district,
                        const QString& street) {
    if (province.isEmpty() && city.isEmpty() && district.isEmpty() && street.isEmpty()) {
        return {};
    }
    return province + u' ' + city + u' ' + district + u' ' + street;
}

} // namespace

void PrintLetterLayout(PrintContext& ctx, const LayoutTable& t, const EnvelopeInput& in) {
    SetTargetFontColor(ctx);
    ItemWalker w(ctx, t);
    w.spaced(QStringLiteral("收件单位邮编"), in.receiverZip);
    w.text(QStringLiteral("收件单位地址"),
           envelopeAddress(in.receiverProvince, in.receiverCity, in.receiverDistrict, in.receiverAddress));
    w.text(QStringLiteral("收件单位名称"), in.receiverUnit);
    w.text(QStringLiteral("收件单位部门"), in.receiverDepartment);
    w.text(QStringLiteral("收件人姓名"), in.receiverName);
    w.text(QStringLiteral("收件人称谓"), in.receiverTitle);
    w.text(QStringLiteral("收件语"), in.greeting);
    w.text(QStringLiteral("寄件单位名称"), in.senderUnit);
    w.text(QStringLiteral("寄件人姓名"), in.senderName);
    w.text(QStringLiteral("寄件单位地址"),
           envelopeAddress(in.senderProvince, in.senderCity, in.senderDistrict, in.senderAddress));
    w.spaced(QStringLiteral("寄件单位邮编"), in.senderZip);
    // The message box keeps its text when unticked; only a ticked box prints it.
    if (in.useMessage) {
        w.text(QStringLiteral("信函留言"), in.message);
    }
}

} // namespace hj::templates::layouts
