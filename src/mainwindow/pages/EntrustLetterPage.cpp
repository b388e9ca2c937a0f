#include "mainwindow/pages/EntrustLetterPage.h"

#include "mainwindow/LineControl.h"
#include "mainwindow/pages/PageBuilder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

EntrustLetterPage::EntrustLetterPage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetWts"));
    const PageBuilder b(this);

    CmbWtsList = b.combo("CmbWtsList", false);
    SeWtsNo = b.spin("SeWtsNo", 0, 999999999);
    EdtWtsDate = b.edit("EdtWtsDate", 10);

    ChbWTS1 = b.check("ChbWTS1", QStringLiteral("电汇"));
    ChbWTS2 = b.check("ChbWTS2", QStringLiteral("信汇"));
    ChbWTS3 = b.check("ChbWTS3", QStringLiteral("汇票申请书"));
    ChbWTS4 = b.check("ChbWTS4", QStringLiteral("本票申请书"));
    ChbWTS5 = b.check("ChbWTS5", QStringLiteral("其他"));
    EdtQt = b.edit("EdtQt", 40);
    ChbWTSDH1 = b.check("ChbWTSDH1", QStringLiteral("普通"));
    ChbWTSDH2 = b.check("ChbWTSDH2", QStringLiteral("加急"));

    lbWtsLeft = b.clickLabel("lbWtsLeft", QStringLiteral("委托人"));
    CmbWtsLeftQc = b.combo("CmbWtsLeftQc", true, {}, 1);
    CmbWtsLeftZh = b.combo("CmbWtsLeftZh", true, {}, 2);
    CmbWtsLeftYh = b.combo("CmbWtsLeftYh", true);
    EdtWtsLeftSs = b.edit("EdtWtsLeftSs");
    EdtWtsLeftDs = b.edit("EdtWtsLeftDs");
    EdtWtsLeftQx = b.edit("EdtWtsLeftQx");

    lbWtsRight = b.clickLabel("lbWtsRight", QStringLiteral("收款人"));
    CmbWtsRightQc = b.combo("CmbWtsRightQc", true, {}, 1);
    CmbWtsRightZh = b.combo("CmbWtsRightZh", true, {}, 2);
    CmbWtsRightYh = b.combo("CmbWtsRightYh", true);
    EdtWtsRightSs = b.edit("EdtWtsRightSs");
    EdtWtsRightDs = b.edit("EdtWtsRightDs");
    EdtWtsRightQx = b.edit("EdtWtsRightQx");
    EdtWtsPysx = b.edit("EdtWtsPysx", 20);

    RzLine3 = b.named(new LineControl(this), "RzLine3");
    RzLine3->setShowArrows(LineControl::Arrows::End);
    RzLine3->setFixedSize(60, 2 * RzLine3->arrowLength());

    EdtWtsJeXx = b.edit("EdtWtsJeXx", 20);
    EdtWtsPassWord = b.edit("EdtWtsPassWord", 30);
    EdtWtsJjhkqz = b.edit("EdtWtsJjhkqz", 30);
    CmbWtsUsage = b.combo("CmbWtsUsage", true);
    CmbWtsInfo = b.combo("CmbWtsInfo", true);

    ChbWtsDxdate = b.check("ChbWtsDxdate", QStringLiteral("日期大写打印"));
    ChbWtsFgPrnYh = b.check("ChbWtsFgPrnYh", QStringLiteral("银行信息按照XX省XX市XX银行格式，分隔打印"));
    chbWtshhtofjxx = b.check("chbWtshhtofjxx", QStringLiteral("行号填写到附加信息"));
    ChbWtsHzl = b.check("ChbWtsHzl", QStringLiteral("附加打印回执联"));
    CmbWTSYwlx = b.combo("CmbWTSYwlx", false,
                         {QStringLiteral("电汇"), QStringLiteral("信汇"), QStringLiteral("汇票申请书"),
                          QStringLiteral("本票申请书"), QStringLiteral("其他")});
    CmbWtsDefHkfs = b.combo("CmbWtsDefHkfs", false,
                            {QStringLiteral("普通"), QStringLiteral("加急"), QStringLiteral("不选")});
    CmbWtsDefHkfs->setCurrentIndex(2);

    BtnWtsPrn = b.button("BtnWtsPrn", QStringLiteral("打印(&P)"));
    BtnWtsTsk = b.button("BtnWtsTsk", QStringLiteral("批打保存(&S)"));
    SeWtsTsk = b.spin("SeWtsTsk", 1, 1, 1);
    SeWtsTsk->setVisible(false);

    auto* header = new QHBoxLayout;
    header->addWidget(b.caption(QStringLiteral("委托书模版")));
    header->addWidget(CmbWtsList, 3);
    header->addWidget(b.caption(QStringLiteral("票据号码")));
    header->addWidget(SeWtsNo, 1);
    header->addWidget(b.caption(QStringLiteral("日期")));
    header->addWidget(EdtWtsDate, 1);

    auto* kinds = b.group("GBoxWtsYwlx", QStringLiteral("业务类型"));
    {
        auto* h = new QHBoxLayout(kinds);
        for (QWidget* w : {ChbWTS1, ChbWTS2, ChbWTS3, ChbWTS4, ChbWTS5}) {
            h->addWidget(w);
        }
        h->addWidget(EdtQt, 1);
        h->addSpacing(24);
        h->addWidget(new QLabel(QStringLiteral("汇款方式："), kinds));
        h->addWidget(ChbWTSDH1);
        h->addWidget(ChbWTSDH2);
    }

    auto* parties = new QHBoxLayout;
    parties->addWidget(partyBlock(b, "GBoxWtsLeft",
                                  {.title = lbWtsLeft,
                                   .name = CmbWtsLeftQc,
                                   .account = CmbWtsLeftZh,
                                   .bank = CmbWtsLeftYh,
                                   .province = EdtWtsLeftSs,
                                   .city = EdtWtsLeftDs,
                                   .district = EdtWtsLeftQx}),
                       1);
    parties->addWidget(RzLine3, 0, Qt::AlignVCenter);
    parties->addWidget(partyBlock(b, "GBoxWtsRight",
                                  {.title = lbWtsRight,
                                   .name = CmbWtsRightQc,
                                   .account = CmbWtsRightZh,
                                   .bank = CmbWtsRightYh,
                                   .province = EdtWtsRightSs,
                                   .city = EdtWtsRightDs,
                                   .district = EdtWtsRightQx,
                                   .pinyin = EdtWtsPysx}),
                       1);

    auto* details = b.group("GBoxWtsJe", QStringLiteral("金额与附言"));
    {
        auto* g = new QGridLayout(details);
        addField(g, 0, 0, b.caption(QStringLiteral("小写金额")), EdtWtsJeXx);
        addField(g, 0, 2, b.caption(QStringLiteral("支付密码")), EdtWtsPassWord);
        addField(g, 0, 4, b.caption(QStringLiteral("加急汇款签字")), EdtWtsJjhkqz);
        addField(g, 1, 0, b.caption(QStringLiteral("用途")), CmbWtsUsage, 5);
        addField(g, 2, 0, b.caption(QStringLiteral("附加信息")), CmbWtsInfo, 5);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
        g->setColumnStretch(5, 1);
    }
    auto* options = b.group("GBoxWtsOption", QStringLiteral("模版选项"));
    {
        auto* g = new QGridLayout(options);
        g->addWidget(ChbWtsDxdate, 0, 0);
        g->addWidget(chbWtshhtofjxx, 0, 1);
        g->addWidget(ChbWtsHzl, 0, 2);
        auto* defaults = new QHBoxLayout;
        defaults->addWidget(new QLabel(QStringLiteral("默认业务类型"), options));
        defaults->addWidget(CmbWTSYwlx);
        defaults->addSpacing(16);
        defaults->addWidget(new QLabel(QStringLiteral("默认汇款方式"), options));
        defaults->addWidget(CmbWtsDefHkfs);
        defaults->addStretch();
        g->addLayout(defaults, 1, 0, 1, 3);
        g->addWidget(ChbWtsFgPrnYh, 2, 0, 1, 3);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SeWtsTsk);
    buttons->addWidget(BtnWtsTsk);
    buttons->addWidget(BtnWtsPrn);

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addWidget(kinds);
    page->addLayout(parties);
    page->addWidget(details);
    page->addWidget(options);
    page->addStretch();
    page->addLayout(buttons);
}

QString EntrustLetterPage::kindName() const {
    return QStringLiteral("业务委托书类");
}

PageNumber EntrustLetterPage::billNumber() const {
    return {PageNumber::Integer, SeWtsNo->value(), {}};
}

QList<QLineEdit*> EntrustLetterPage::dateEdits() const {
    return {EdtWtsDate};
}

} // namespace hj::mainwindow::pages
