#include "mainwindow/pages/DepositSlipPage.h"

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
    SEJzdNo = b.billNumber("SEJzdNo");
    EdtJzdDate = b.edit("EdtJzdDate", 10);

    QGroupBox* drawer = b.party("GBoxJzdLeft", QStringLiteral("出票人"),
                                {.title = {&lbJZDLeft, "lbJZDLeft"},
                                 .name = {&CmbJzdChprQC, "CmbJzdChprQC"},
                                 .account = {&CmbJzdChprZh, "CmbJzdChprZh"},
                                 .bank = {&CmbJzdChprYh, "CmbJzdChprYh"},
                                 .pinyin = {&EdtJzdLeftPysx, "EdtJzdLeftPysx"}});
    QGroupBox* payee = b.party("GBoxJzdRight", QStringLiteral("收款人"),
                               {.title = {&lbJZDRight, "lbJZDRight"},
                                .name = {&CmbJzdCprQC, "CmbJzdCprQC"},
                                .account = {&CmbJzdCprZh, "CmbJzdCprZh"},
                                .bank = {&CmbJzdCprYh, "CmbJzdCprYh"},
                                .pinyin = {&EdtJzdRightPysx, "EdtJzdRightPysx"}});
    QHBoxLayout* parties = b.partyRow(drawer, {&RzLine1, "RzLine1"}, payee);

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

    QHBoxLayout* buttons =
        b.printButtons({&BtnJzdPrn, "BtnJzdPrn"}, {&BtnJzdTsk, "BtnJzdTsk"}, {&SeJzdTsk, "SeJzdTsk"});

    QHBoxLayout* header = b.headerLine(QStringLiteral("进账单模版"), CmbJzdList, {RgJzdType}, SEJzdNo,
                                       QStringLiteral("日期"), EdtJzdDate);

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

QWidget* DepositSlipPage::billNumberEdit() const {
    return SEJzdNo;
}

QList<QLineEdit*> DepositSlipPage::dateEdits() const {
    return {EdtJzdDate};
}

} // namespace hj::mainwindow::pages
