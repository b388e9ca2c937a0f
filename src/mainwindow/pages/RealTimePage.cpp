#include "mainwindow/pages/RealTimePage.h"

#include "mainwindow/pages/PageBuilder.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

RealTimePage::RealTimePage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetSST"));
    const PageBuilder b(this);

    CmbSSTFKList = b.combo("CmbSSTFKList", false);
    SeSSTNo = b.billNumber("SeSSTNo");
    EdtSSTDate = b.edit("EdtSSTDate", 10);

    const QStringList captions = {
        QStringLiteral("现金支票"), QStringLiteral("转账支票"), QStringLiteral("汇兑功能"),
        QStringLiteral("汇票申请"), QStringLiteral("本票申请"), QStringLiteral("现金支票"),
        QStringLiteral("转账支票"), QStringLiteral("汇兑功能"), QStringLiteral("银行汇票"),
        QStringLiteral("银行本票"),
    };
    QCheckBox** boxes[] = {&ChbSST1, &ChbSST2, &ChbSST3, &ChbSST4, &ChbSST5,
                           &ChbSST6, &ChbSST7, &ChbSST8, &ChbSST9, &ChbSST10};
    for (int i = 0; i < 10; ++i) {
        const QByteArray name = "ChbSST" + QByteArray::number(i + 1);
        *boxes[i] = b.check(name.constData(), captions[i]);
        (*boxes[i])->setProperty("tag", i % 5 + 1);
    }

    QGroupBox* payer = b.party("GBoxSSTLeft", QStringLiteral("付款人"),
                               {.title = {&lbSstLeft, "lbSstLeft"},
                                .name = {&CmbSSTFKRQC, "CmbSSTFKRQC"},
                                .account = {&CmbSSTFKRZH, "CmbSSTFKRZH"},
                                .bank = {&CmbSSTFKHMC, "CmbSSTFKHMC"}});
    QGroupBox* payee = b.party("GBoxSSTRight", QStringLiteral("收款人"),
                               {.title = {&lbSSTRight, "lbSSTRight"},
                                .name = {&CmbSSTRightQC, "CmbSSTRightQC"},
                                .account = {&CmbSSTRightZH, "CmbSSTRightZH"},
                                .bank = {&CmbSSTRightYH, "CmbSSTRightYH"}});
    QHBoxLayout* parties = b.partyRow(payer, {&RzLine4, "RzLine4"}, payee);

    EdtSSTJEXx = b.edit("EdtSSTJEXx", 20);
    EdtSSTJEDx = b.edit("EdtSSTJEDx");
    EdtSSTJEDx->setReadOnly(true);
    CmbSSTUsage = b.combo("CmbSSTUsage", true);
    EdtSSTPassword = b.edit("EdtSSTPassword", 30);
    CmbSSTMoreInfo = b.combo("CmbSSTMoreInfo", true);

    EdtSSTCgDate = b.edit("EdtSSTCgDate", 10);
    LeSSTCgSKR = b.edit("LeSSTCgSKR");
    LeSSTCgJE = b.edit("LeSSTCgJE");
    LeSSTCgUsage = b.edit("LeSSTCgUsage");

    QHBoxLayout* buttons = b.printButtons({&BtnSSTPrint, "BtnSSTPrint"}, {&BtnSSTTskSave, "BtnSSTTskSave"},
                                          {&SeSSTTsk, "SeSSTTsk"});

    QHBoxLayout* header = b.headerLine(QStringLiteral("实时通模版"), CmbSSTFKList, {}, SeSSTNo,
                                       QStringLiteral("签发日期"), EdtSSTDate);

    auto* functions = b.group("GBoxSSTYw", QStringLiteral("业务功能"));
    {
        auto* g = new QGridLayout(functions);
        for (int i = 0; i < 10; ++i) {
            g->addWidget(*boxes[i], i / 5, i % 5);
        }
    }

    auto* details = b.group("GBoxSSTJe", QStringLiteral("金额与用途"));
    {
        auto* g = new QGridLayout(details);
        addField(g, 0, 0, b.caption(QStringLiteral("小写金额")), EdtSSTJEXx);
        addField(g, 0, 2, b.caption(QStringLiteral("大写金额")), EdtSSTJEDx);
        addField(g, 1, 0, b.caption(QStringLiteral("用途")), CmbSSTUsage);
        addField(g, 1, 2, b.caption(QStringLiteral("密码")), EdtSSTPassword);
        addField(g, 2, 0, b.caption(QStringLiteral("附加信息")), CmbSSTMoreInfo, 3);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 2);
    }
    auto* stub = b.group("GBoxSSTCg", QStringLiteral("存根"));
    {
        auto* g = new QGridLayout(stub);
        addField(g, 0, 0, b.caption(QStringLiteral("日期")), EdtSSTCgDate);
        addField(g, 0, 2, b.caption(QStringLiteral("收款人")), LeSSTCgSKR);
        addField(g, 1, 0, b.caption(QStringLiteral("金额")), LeSSTCgJE);
        addField(g, 1, 2, b.caption(QStringLiteral("用途")), LeSSTCgUsage);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 2);
    }

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addWidget(functions);
    page->addLayout(parties);
    page->addWidget(details);
    page->addWidget(stub);
    page->addStretch();
    page->addLayout(buttons);
}

QString RealTimePage::kindName() const {
    return QStringLiteral("实时通类");
}

QWidget* RealTimePage::billNumberEdit() const {
    return SeSSTNo;
}

QList<QLineEdit*> RealTimePage::dateEdits() const {
    return {EdtSSTDate, EdtSSTCgDate};
}

} // namespace hj::mainwindow::pages
