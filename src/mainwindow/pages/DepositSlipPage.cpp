#include "mainwindow/pages/DepositSlipPage.h"

#include "mainwindow/LineControl.h"
#include "mainwindow/pages/PageBuilder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

DepositSlipPage::DepositSlipPage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetJzd"));
    const PageBuilder b(this);

    CmbJzdList = b.combo("CmbJzdList", false);
    RgJzdType =
        b.radioGroup("RgJzdType", QString(), {QStringLiteral("付款进账单"), QStringLiteral("收款进账单")});
    SEJzdNo = b.spin("SEJzdNo", 0, 999999999);
    EdtJzdDate = b.edit("EdtJzdDate", 10);

    lbJZDLeft = b.clickLabel("lbJZDLeft", QStringLiteral("出票人"));
    CmbJzdChprQC = b.combo("CmbJzdChprQC", true, {}, 1);
    CmbJzdChprZh = b.combo("CmbJzdChprZh", true, {}, 2);
    CmbJzdChprYh = b.combo("CmbJzdChprYh", true);
    EdtJzdLeftPysx = b.edit("EdtJzdLeftPysx", 20);

    lbJZDRight = b.clickLabel("lbJZDRight", QStringLiteral("收款人"));
    CmbJzdCprQC = b.combo("CmbJzdCprQC", true, {}, 1);
    CmbJzdCprZh = b.combo("CmbJzdCprZh", true, {}, 2);
    CmbJzdCprYh = b.combo("CmbJzdCprYh", true);
    EdtJzdRightPysx = b.edit("EdtJzdRightPysx", 20);

    RzLine1 = b.named(new LineControl(this), "RzLine1");
    RzLine1->setShowArrows(LineControl::Arrows::End);
    RzLine1->setFixedSize(60, 2 * RzLine1->arrowLength());

    EdtJzdXxJe = b.edit("EdtJzdXxJe", 20);
    CmbJzdType = b.combo("CmbJzdType", false,
                         {QStringLiteral("转账支票"), QStringLiteral("银行汇票"), QStringLiteral("银行本票"),
                          QStringLiteral("承兑汇票")});
    EdtJzdNum = b.edit("EdtJzdNum", 30);
    LblJzdUsage = b.clickLabel("LblJzdUsage", QStringLiteral("用途"));
    LblJzdUsage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CmbJzdUsage = b.combo("CmbJzdUsage", true);
    CmbJzdInfo = b.combo("CmbJzdInfo", true);
    EdtJzdPwd = b.edit("EdtJzdPwd", 30);

    ChbJzdZLDateDx = b.check("ChbJzdZLDateDx", QStringLiteral("正联日期大写打印"));
    ChbJzdCgDateDx = b.check("ChbJzdCgDateDx", QStringLiteral("存根联日期大写打印"));
    ChbJzdPrnCg = b.check("ChbJzdPrnCg", QStringLiteral("附加打印进账单/贷记凭证存根（收账通知）联"));
    SeJzdCopies = b.spin("SeJzdCopies", 1, 99, 1);

    CmbJzdToChk = b.combo("CmbJzdToChk", false);
    BtnJzdToChk = b.button("BtnJzdToChk", QStringLiteral("联动"));
    BtnJzdToChk->setToolTip(QStringLiteral("根据付款进账单数据自动生成转账支票数据"));

    BtnJzdPrn = b.button("BtnJzdPrn", QStringLiteral("打印(&P)"));
    BtnJzdTsk = b.button("BtnJzdTsk", QStringLiteral("批打保存(&S)"));
    SeJzdTsk = b.spin("SeJzdTsk", 1, 1, 1);
    SeJzdTsk->setVisible(false);

    auto* header = new QHBoxLayout;
    header->addWidget(b.caption(QStringLiteral("进账单模版")));
    header->addWidget(CmbJzdList, 3);
    header->addWidget(RgJzdType);
    header->addWidget(b.caption(QStringLiteral("票据号码")));
    header->addWidget(SEJzdNo, 1);
    header->addWidget(b.caption(QStringLiteral("日期")));
    header->addWidget(EdtJzdDate, 1);

    auto* parties = new QHBoxLayout;
    parties->addWidget(partyBlock(b, "GBoxJzdLeft",
                                  {.title = lbJZDLeft,
                                   .name = CmbJzdChprQC,
                                   .account = CmbJzdChprZh,
                                   .bank = CmbJzdChprYh,
                                   .pinyin = EdtJzdLeftPysx}),
                       1);
    parties->addWidget(RzLine1, 0, Qt::AlignVCenter);
    parties->addWidget(partyBlock(b, "GBoxJzdRight",
                                  {.title = lbJZDRight,
                                   .name = CmbJzdCprQC,
                                   .account = CmbJzdCprZh,
                                   .bank = CmbJzdCprYh,
                                   .pinyin = EdtJzdRightPysx}),
                       1);

    auto* details = b.group("GBoxJzdJe", QStringLiteral("金额与票据"));
    {
        auto* g = new QGridLayout(details);
        addField(g, 0, 0, b.caption(QStringLiteral("小写金额")), EdtJzdXxJe);
        addField(g, 0, 2, b.caption(QStringLiteral("票据种类")), CmbJzdType);
        addField(g, 0, 4, b.caption(QStringLiteral("票据张数")), EdtJzdNum);
        addField(g, 1, 0, LblJzdUsage, CmbJzdUsage, 3);
        addField(g, 1, 4, b.caption(QStringLiteral("支付密码")), EdtJzdPwd);
        addField(g, 2, 0, b.caption(QStringLiteral("附加信息")), CmbJzdInfo, 5);
        g->setColumnStretch(1, 2);
        g->setColumnStretch(3, 1);
        g->setColumnStretch(5, 1);
    }
    auto* options = b.group("GBoxJzdOption", QStringLiteral("模版选项"));
    {
        auto* g = new QGridLayout(options);
        g->addWidget(ChbJzdZLDateDx, 0, 0);
        g->addWidget(ChbJzdCgDateDx, 0, 1);
        auto* copies = new QHBoxLayout;
        copies->addWidget(new QLabel(QStringLiteral("打印份数"), options));
        copies->addWidget(SeJzdCopies);
        copies->addStretch();
        g->addLayout(copies, 0, 2);
        g->addWidget(ChbJzdPrnCg, 1, 0, 1, 3);
        auto* link = new QHBoxLayout;
        link->addWidget(new QLabel(QStringLiteral("联动转账支票"), options));
        link->addWidget(CmbJzdToChk, 1);
        link->addWidget(BtnJzdToChk);
        g->addLayout(link, 2, 0, 1, 3);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SeJzdTsk);
    buttons->addWidget(BtnJzdTsk);
    buttons->addWidget(BtnJzdPrn);

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addLayout(parties);
    page->addWidget(details);
    page->addWidget(options);
    page->addStretch();
    page->addLayout(buttons);
}

QString DepositSlipPage::kindName() const {
    return QStringLiteral("进账单类");
}

QComboBox* DepositSlipPage::ownUnitCombo() const {
    return RgJzdType->itemIndex() == 1 ? CmbJzdCprQC : CmbJzdChprQC;
}

PageNumber DepositSlipPage::billNumber() const {
    return {PageNumber::Integer, SEJzdNo->value(), {}};
}

QList<QLineEdit*> DepositSlipPage::dateEdits() const {
    return {EdtJzdDate};
}

} // namespace hj::mainwindow::pages
