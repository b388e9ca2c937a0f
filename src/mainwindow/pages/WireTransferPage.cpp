#include "mainwindow/pages/WireTransferPage.h"

#include "mainwindow/LineControl.h"
#include "mainwindow/pages/PageBuilder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

WireTransferPage::WireTransferPage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetDh"));
    const PageBuilder b(this);

    CmbDhList = b.combo("CmbDhList", false);
    SeDhNo = b.billNumber("SeDhNo");
    EdtDhDate = b.edit("EdtDhDate", 10);
    ChbDH1 = b.check("ChbDH1", QStringLiteral("普通"));
    ChbDH2 = b.check("ChbDH2", QStringLiteral("加急"));

    QGroupBox* remitter = b.party("GBoxDhLeft", QStringLiteral("汇款人"),
                                  {.title = {&lbDHLeft, "lbDHLeft"},
                                   .name = {&CmbDhHkrQc, "CmbDhHkrQc"},
                                   .account = {&CmbDhHkrZh, "CmbDhHkrZh"},
                                   .bank = {&CmbDhHkrYh, "CmbDhHkrYh"},
                                   .province = {&EdtPtDhHkrSs, "EdtPtDhHkrSs"},
                                   .city = {&EdtPtDhHkrDs, "EdtPtDhHkrDs"},
                                   .district = {&EdtPtDhHkrQx, "EdtPtDhHkrQx"}});
    QGroupBox* payee = b.party("GBoxDhRight", QStringLiteral("收款人"),
                               {.title = {&lbDHRight, "lbDHRight"},
                                .name = {&CmbDhSkrQc, "CmbDhSkrQc"},
                                .account = {&CmbDhSkrZh, "CmbDhSkrZh"},
                                .bank = {&CmbDhSkrYh, "CmbDhSkrYh"},
                                .province = {&EdtPtDhSkrSs, "EdtPtDhSkrSs"},
                                .city = {&EdtPtDhSkrDs, "EdtPtDhSkrDs"},
                                .district = {&EdtPtDhSkrQx, "EdtPtDhSkrQx"},
                                .pinyin = {&EdtDhPysx, "EdtDhPysx"}});
    QHBoxLayout* parties = b.partyRow(remitter, {&RzLine2, "RzLine2"}, payee);

    EdtDhXxJe = b.edit("EdtDhXxJe", 20);
    EdtDhPassWord = b.edit("EdtDhPassWord", 30);
    CmbDhUsage = b.combo("CmbDhUsage", true);
    CmbDhInfo = b.combo("CmbDhInfo", true);

    ChbPtdhDxdate = b.check("ChbPtdhDxdate", QStringLiteral("日期大写打印"));
    ChbPtDhFgPrnYH =
        b.check("ChbPtDhFgPrnYH", QStringLiteral("银行信息按照XX省XX市XX银行格式，分隔打印"), true);
    ChbPtdhHhtoFjxx = b.check("ChbPtdhHhtoFjxx", QStringLiteral("行号填写到附加信息"));
    SePtdhCopies = b.spin("SePtdhCopies", 1, 99, 1);
    CmbPtdhDefHkfs = b.combo("CmbPtdhDefHkfs", false, {QStringLiteral("普通"), QStringLiteral("加急")});

    QHBoxLayout* buttons =
        b.printButtons({&BtnPtdhPrn, "BtnPtdhPrn"}, {&BtnPtdhTsk, "BtnPtdhTsk"}, {&SePtdhTsk, "SePtdhTsk"});

    QHBoxLayout* header = b.headerLine(QStringLiteral("电汇模版"), CmbDhList,
                                       {b.caption(QStringLiteral("汇款方式")), ChbDH1, ChbDH2}, SeDhNo,
                                       QStringLiteral("日期"), EdtDhDate);

    auto* details = b.group("GBoxDhJe", QStringLiteral("金额与附言"));
    {
        auto* g = new QGridLayout(details);
        addField(g, 0, 0, b.caption(QStringLiteral("小写金额")), EdtDhXxJe);
        addField(g, 0, 2, b.caption(QStringLiteral("支付密码")), EdtDhPassWord);
        addField(g, 1, 0, b.caption(QStringLiteral("用途")), CmbDhUsage, 3);
        addField(g, 2, 0, b.caption(QStringLiteral("附加信息")), CmbDhInfo, 3);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    auto* options = b.group("GBoxDhOption", QStringLiteral("模版选项"));
    {
        auto* g = new QGridLayout(options);
        g->addWidget(ChbPtdhDxdate, 0, 0);
        g->addWidget(ChbPtdhHhtoFjxx, 0, 1);
        auto* copies = new QHBoxLayout;
        copies->addWidget(new QLabel(QStringLiteral("打印份数"), options));
        copies->addWidget(SePtdhCopies);
        copies->addSpacing(16);
        copies->addWidget(new QLabel(QStringLiteral("默认汇款方式"), options));
        copies->addWidget(CmbPtdhDefHkfs);
        copies->addStretch();
        g->addLayout(copies, 0, 2);
        g->addWidget(ChbPtDhFgPrnYH, 1, 0, 1, 3);
    }

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addLayout(parties);
    page->addWidget(details);
    page->addWidget(options);
    page->addStretch();
    page->addLayout(buttons);
}

QString WireTransferPage::kindName() const {
    return QStringLiteral("普通电汇类");
}

QWidget* WireTransferPage::billNumberEdit() const {
    return SeDhNo;
}

QList<QLineEdit*> WireTransferPage::dateEdits() const {
    return {EdtDhDate};
}

} // namespace hj::mainwindow::pages
