#include "mainwindow/pages/EntrustLetterPage.h"

#include "mainwindow/pages/PageBuilder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

EntrustLetterPage::EntrustLetterPage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetWts"));
    const PageBuilder b(this);

    CmbWtsList = b.combo("CmbWtsList", false);
    SeWtsNo = b.billNumber("SeWtsNo");
    EdtWtsDate = b.edit("EdtWtsDate", 10);

    ChbWTS1 = b.check("ChbWTS1", QStringLiteral("电汇"));
    ChbWTS2 = b.check("ChbWTS2", QStringLiteral("信汇"));
    ChbWTS3 = b.check("ChbWTS3", QStringLiteral("汇票申请书"));
    ChbWTS4 = b.check("ChbWTS4", QStringLiteral("本票申请书"));
    ChbWTS5 = b.check("ChbWTS5", QStringLiteral("其他"));
    EdtQt = b.edit("EdtQt", 40);
    ChbWTSDH1 = b.check("ChbWTSDH1", QStringLiteral("普通"));
    ChbWTSDH2 = b.check("ChbWTSDH2", QStringLiteral("加急"));

    QGroupBox* entruster = b.party("GBoxWtsLeft", QStringLiteral("委托人"),
                                   {.title = {&lbWtsLeft, "lbWtsLeft"},
                                    .name = {&CmbWtsLeftQc, "CmbWtsLeftQc"},
                                    .account = {&CmbWtsLeftZh, "CmbWtsLeftZh"},
                                    .bank = {&CmbWtsLeftYh, "CmbWtsLeftYh"},
                                    .province = {&EdtWtsLeftSs, "EdtWtsLeftSs"},
                                    .city = {&EdtWtsLeftDs, "EdtWtsLeftDs"},
                                    .district = {&EdtWtsLeftQx, "EdtWtsLeftQx"}});
    QGroupBox* payee = b.party("GBoxWtsRight", QStringLiteral("收款人"),
                               {.title = {&lbWtsRight, "lbWtsRight"},
                                .name = {&CmbWtsRightQc, "CmbWtsRightQc"},
                                .account = {&CmbWtsRightZh, "CmbWtsRightZh"},
                                .bank = {&CmbWtsRightYh, "CmbWtsRightYh"},
                                .province = {&EdtWtsRightSs, "EdtWtsRightSs"},
                                .city = {&EdtWtsRightDs, "EdtWtsRightDs"},
                                .district = {&EdtWtsRightQx, "EdtWtsRightQx"},
                                .pinyin = {&EdtWtsPysx, "EdtWtsPysx"}});
    QHBoxLayout* parties = b.partyRow(entruster, {&RzLine3, "RzLine3"}, payee);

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

    QHBoxLayout* buttons =
        b.printButtons({&BtnWtsPrn, "BtnWtsPrn"}, {&BtnWtsTsk, "BtnWtsTsk"}, {&SeWtsTsk, "SeWtsTsk"});

    QHBoxLayout* header = b.headerLine(QStringLiteral("委托书模版"), CmbWtsList, {}, SeWtsNo,
                                       QStringLiteral("日期"), EdtWtsDate);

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

QWidget* EntrustLetterPage::billNumberEdit() const {
    return SeWtsNo;
}

QList<QLineEdit*> EntrustLetterPage::dateEdits() const {
    return {EdtWtsDate};
}

} // namespace hj::mainwindow::pages
