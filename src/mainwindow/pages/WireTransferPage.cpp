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
    SeDhNo = b.spin("SeDhNo", 0, 999999999);
    EdtDhDate = b.edit("EdtDhDate", 10);
    ChbDH1 = b.check("ChbDH1", QStringLiteral("普通"));
    ChbDH2 = b.check("ChbDH2", QStringLiteral("加急"));

    lbDHLeft = b.clickLabel("lbDHLeft", QStringLiteral("汇款人"));
    CmbDhHkrQc = b.combo("CmbDhHkrQc", true, {}, 1);
    CmbDhHkrZh = b.combo("CmbDhHkrZh", true, {}, 2);
    CmbDhHkrYh = b.combo("CmbDhHkrYh", true);
    EdtPtDhHkrSs = b.edit("EdtPtDhHkrSs");
    EdtPtDhHkrDs = b.edit("EdtPtDhHkrDs");
    EdtPtDhHkrQx = b.edit("EdtPtDhHkrQx");

    lbDHRight = b.clickLabel("lbDHRight", QStringLiteral("收款人"));
    CmbDhSkrQc = b.combo("CmbDhSkrQc", true, {}, 1);
    CmbDhSkrZh = b.combo("CmbDhSkrZh", true, {}, 2);
    CmbDhSkrYh = b.combo("CmbDhSkrYh", true);
    EdtPtDhSkrSs = b.edit("EdtPtDhSkrSs");
    EdtPtDhSkrDs = b.edit("EdtPtDhSkrDs");
    EdtPtDhSkrQx = b.edit("EdtPtDhSkrQx");
    EdtDhPysx = b.edit("EdtDhPysx", 20);

    RzLine2 = b.named(new LineControl(this), "RzLine2");
    RzLine2->setShowArrows(LineControl::Arrows::End);
    RzLine2->setFixedSize(60, 2 * RzLine2->arrowLength());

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

    BtnPtdhPrn = b.button("BtnPtdhPrn", QStringLiteral("打印(&P)"));
    BtnPtdhTsk = b.button("BtnPtdhTsk", QStringLiteral("批打保存(&S)"));
    SePtdhTsk = b.spin("SePtdhTsk", 1, 1, 1);
    SePtdhTsk->setVisible(false);

    auto* header = new QHBoxLayout;
    header->addWidget(b.caption(QStringLiteral("电汇模版")));
    header->addWidget(CmbDhList, 3);
    header->addWidget(b.caption(QStringLiteral("汇款方式")));
    header->addWidget(ChbDH1);
    header->addWidget(ChbDH2);
    header->addWidget(b.caption(QStringLiteral("票据号码")));
    header->addWidget(SeDhNo, 1);
    header->addWidget(b.caption(QStringLiteral("日期")));
    header->addWidget(EdtDhDate, 1);

    auto* parties = new QHBoxLayout;
    parties->addWidget(partyBlock(b, "GBoxDhLeft",
                                  {.title = lbDHLeft,
                                   .name = CmbDhHkrQc,
                                   .account = CmbDhHkrZh,
                                   .bank = CmbDhHkrYh,
                                   .province = EdtPtDhHkrSs,
                                   .city = EdtPtDhHkrDs,
                                   .district = EdtPtDhHkrQx}),
                       1);
    parties->addWidget(RzLine2, 0, Qt::AlignVCenter);
    parties->addWidget(partyBlock(b, "GBoxDhRight",
                                  {.title = lbDHRight,
                                   .name = CmbDhSkrQc,
                                   .account = CmbDhSkrZh,
                                   .bank = CmbDhSkrYh,
                                   .province = EdtPtDhSkrSs,
                                   .city = EdtPtDhSkrDs,
                                   .district = EdtPtDhSkrQx,
                                   .pinyin = EdtDhPysx}),
                       1);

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

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SePtdhTsk);
    buttons->addWidget(BtnPtdhTsk);
    buttons->addWidget(BtnPtdhPrn);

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

PageNumber WireTransferPage::billNumber() const {
    return {PageNumber::Integer, SeDhNo->value(), {}};
}

QList<QLineEdit*> WireTransferPage::dateEdits() const {
    return {EdtDhDate};
}

} // namespace hj::mainwindow::pages
