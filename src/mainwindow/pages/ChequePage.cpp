#include "mainwindow/pages/ChequePage.h"

#include "mainwindow/LineControl.h"
#include "mainwindow/pages/PageBuilder.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

namespace {
const QStringList kIdKinds = {
    QStringLiteral("居民身份证"),
    QStringLiteral("临时居民身份证"),
    QStringLiteral("护照"),
    QStringLiteral("军官证"),
    QStringLiteral("港澳居民来往内地通行证"),
    QStringLiteral("台湾居民来往大陆通行证"),
};
} // namespace

ChequePage::ChequePage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetChk"));
    const PageBuilder b(this);

    CmbChkList = b.combo("CmbChkList", false);
    RgChkType =
        b.radioGroup("RgChkType", QString(), {QStringLiteral("转账支票"), QStringLiteral("现金支票")});
    SEChkNo = b.spin("SEChkNo", 0, 999999999);
    EdtchkDate = b.edit("EdtchkDate", 10);

    LblChkCprQc = b.label("LblChkCprQc", QStringLiteral("出票人全称"));
    CmbChkCprmc = b.combo("CmbChkCprmc", false, {}, 1);
    LblChkZh = b.label("LblChkZh", QStringLiteral("出票人账号"));
    CmbChkCprzh = b.combo("CmbChkCprzh", false, {}, 2);
    LblChkBank = b.label("LblChkBank", QStringLiteral("付款行名称"));
    CmbChkCprFkhmc = b.combo("CmbChkCprFkhmc", false);
    EdtChkBankId = b.edit("EdtChkBankId");

    LblChkCgSkr = b.clickLabel("LblChkCgSkr", QStringLiteral("收款人"));
    CmbChkSkr = b.combo("CmbChkSkr", true, {}, 1);
    EdtChkPysx = b.edit("EdtChkPysx", 20);

    EdtChkXxJe = b.edit("EdtChkXxJe", 20);
    LblChkUsage = b.clickLabel("LblChkUsage", QStringLiteral("票据用途"));
    CmbChkUsage = b.combo("CmbChkUsage", true);
    EdtChkPassWord = b.edit("EdtChkPassWord", 30);
    CmbChkInfo = b.combo("CmbChkInfo", true);

    ChbPrnYear = b.check("ChbPrnYear", QStringLiteral("打印年份"), true);
    ChbPrnMonth = b.check("ChbPrnMonth", QStringLiteral("打印月份"), true);
    ChbPrnDate = b.check("ChbPrnDate", QStringLiteral("打印日"), true);
    ChbJEDX = b.check("ChbJEDX", QStringLiteral("打印大写"), true);
    ChbJEXX = b.check("ChbJEXX", QStringLiteral("打印小写"), true);
    ChbChkCgPrn = b.check("ChbChkCgPrn", QStringLiteral("打印存根"), true);

    CmbChktoJzd = b.combo("CmbChktoJzd", false);
    BtnChktoJzd = b.button("BtnChktoJzd", QStringLiteral("联动"));
    BtnChktoJzd->setToolTip(QStringLiteral("根据转账支票数据自动生成付款进账单数据"));

    BtnChkPrn = b.button("BtnChkPrn", QStringLiteral("打印(&P)"));
    BtnChkTsk = b.button("BtnChkTsk", QStringLiteral("批打保存(&S)"));
    SeChkTsk = b.spin("SeChkTsk", 1, 1, 1);
    SeChkTsk->setVisible(false);
    RzLine5 = b.named(new LineControl(this), "RzLine5");
    RzLine5->setFixedHeight(4);

    // Endorsements.
    PageCChkBS = b.named(new QTabWidget(this), "PageCChkBS");
    XjBs = b.named(new QWidget, "XjBs");
    {
        const PageBuilder e(XjBs);
        CmbXjBsList = e.combo("CmbXjBsList", false);
        CmbXjBsBbsr = e.combo("CmbXjBsBbsr", true);
        CmbXjBsZjmc = e.combo("CmbXjBsZjmc", true, kIdKinds);
        CmbXjBsZjmc->setCurrentIndex(0);
        EdtXjbsFzjg = e.edit("EdtXjbsFzjg");
        CmbxjBsSfz = e.combo("CmbxjBsSfz", true);
        CmbXjbsInfo = e.combo("CmbXjbsInfo", true);
        EdtXjbsDate = e.edit("EdtXjbsDate", 10);
        BtnXjbsPrn = e.button("BtnXjbsPrn", QStringLiteral("背书打印(&B)"));
        auto* g = new QGridLayout(XjBs);
        int r = 0;
        addField(g, r++, 0, e.caption(QStringLiteral("背书模版")), CmbXjBsList);
        addField(g, r++, 0, e.caption(QStringLiteral("被背书人")), CmbXjBsBbsr);
        addField(g, r++, 0, e.caption(QStringLiteral("证件名称")), CmbXjBsZjmc);
        addField(g, r++, 0, e.caption(QStringLiteral("发证机关")), EdtXjbsFzjg);
        addField(g, r++, 0, e.caption(QStringLiteral("身份证号")), CmbxjBsSfz);
        addField(g, r++, 0, e.caption(QStringLiteral("附加信息")), CmbXjbsInfo);
        addField(g, r++, 0, e.caption(QStringLiteral("背书日期")), EdtXjbsDate);
        g->setRowStretch(r++, 1);
        g->addWidget(BtnXjbsPrn, r, 1, Qt::AlignRight);
        g->setColumnStretch(1, 1);
    }
    ZzBS = b.named(new QWidget, "ZzBS");
    {
        const PageBuilder e(ZzBS);
        CmbZzBsList = e.combo("CmbZzBsList", false);
        CmbZzBsBbsr = e.combo("CmbZzBsBbsr", true);
        CmbZzbsSkzh = e.combo("CmbZzbsSkzh", true);
        CmbZzbsSkyh = e.combo("CmbZzbsSkyh", true);
        CmbZzbsInfo = e.combo("CmbZzbsInfo", true);
        EdtZzbsDate = e.edit("EdtZzbsDate", 10);
        BtnZzbsPrn = e.button("BtnZzbsPrn", QStringLiteral("背书打印(&B)"));
        auto* g = new QGridLayout(ZzBS);
        int r = 0;
        addField(g, r++, 0, e.caption(QStringLiteral("背书模版")), CmbZzBsList);
        addField(g, r++, 0, e.caption(QStringLiteral("被背书人")), CmbZzBsBbsr);
        addField(g, r++, 0, e.caption(QStringLiteral("收款账号")), CmbZzbsSkzh);
        addField(g, r++, 0, e.caption(QStringLiteral("收款银行")), CmbZzbsSkyh);
        addField(g, r++, 0, e.caption(QStringLiteral("附加信息")), CmbZzbsInfo);
        addField(g, r++, 0, e.caption(QStringLiteral("背书日期")), EdtZzbsDate);
        g->setRowStretch(r++, 1);
        g->addWidget(BtnZzbsPrn, r, 1, Qt::AlignRight);
        g->setColumnStretch(1, 1);
    }
    PageCChkBS->addTab(XjBs, QStringLiteral("现金支票背书"));
    PageCChkBS->addTab(ZzBS, QStringLiteral("转账支票背书"));
    PageCChkBS->setCurrentIndex(1);

    // Header: template, type, number, date.
    auto* header = new QHBoxLayout;
    header->addWidget(b.caption(QStringLiteral("支票模版")));
    header->addWidget(CmbChkList, 3);
    header->addWidget(RgChkType);
    header->addWidget(b.caption(QStringLiteral("支票号码")));
    header->addWidget(SEChkNo, 1);
    header->addWidget(b.caption(QStringLiteral("出票日期")));
    header->addWidget(EdtchkDate, 1);

    auto* drawer = b.group("GBoxChkCpr", QStringLiteral("出票人（本单位）"));
    {
        auto* g = new QGridLayout(drawer);
        LblChkCprQc->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        LblChkZh->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        LblChkBank->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        addField(g, 0, 0, LblChkCprQc, CmbChkCprmc, 3);
        addField(g, 1, 0, LblChkZh, CmbChkCprzh);
        addField(g, 1, 2, b.caption(QStringLiteral("行号")), EdtChkBankId);
        addField(g, 2, 0, LblChkBank, CmbChkCprFkhmc, 3);
        g->setColumnStretch(1, 3);
        g->setColumnStretch(3, 2);
    }
    auto* payee = b.group("GBoxChkSkr", QStringLiteral("收款人"));
    {
        auto* g = new QGridLayout(payee);
        LblChkCgSkr->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        addField(g, 0, 0, LblChkCgSkr, CmbChkSkr);
        addField(g, 0, 2, b.caption(QStringLiteral("拼音缩写")), EdtChkPysx);
        g->setColumnStretch(1, 3);
        g->setColumnStretch(3, 1);
    }
    auto* amount = b.group("GBoxChkJe", QStringLiteral("金额与用途"));
    {
        auto* g = new QGridLayout(amount);
        LblChkUsage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        addField(g, 0, 0, b.caption(QStringLiteral("小写金额")), EdtChkXxJe);
        addField(g, 0, 2, b.caption(QStringLiteral("支付密码")), EdtChkPassWord);
        addField(g, 1, 0, LblChkUsage, CmbChkUsage, 3);
        addField(g, 2, 0, b.caption(QStringLiteral("附加信息")), CmbChkInfo, 3);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    auto* options = b.group("GBoxChkOption", QStringLiteral("支票临时打印选项"));
    {
        auto* h = new QHBoxLayout(options);
        for (QWidget* w : {ChbPrnYear, ChbPrnMonth, ChbPrnDate, ChbJEDX, ChbJEXX}) {
            h->addWidget(w);
        }
        h->addStretch();
    }

    auto* left = new QVBoxLayout;
    left->addWidget(drawer);
    left->addWidget(payee);
    left->addWidget(amount);
    left->addWidget(options);
    left->addStretch();

    auto* link = new QHBoxLayout;
    link->addWidget(b.caption(QStringLiteral("联动进账单")));
    link->addWidget(CmbChktoJzd, 1);
    link->addWidget(BtnChktoJzd);

    auto* right = new QVBoxLayout;
    right->addWidget(PageCChkBS, 1);
    right->addWidget(ChbChkCgPrn);
    right->addLayout(link);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addLayout(right, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SeChkTsk);
    buttons->addWidget(BtnChkTsk);
    buttons->addWidget(BtnChkPrn);

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addWidget(RzLine5);
    page->addLayout(columns, 1);
    page->addLayout(buttons);
}

QString ChequePage::kindName() const {
    return QStringLiteral("支票类");
}

PageNumber ChequePage::billNumber() const {
    return {PageNumber::Integer, SEChkNo->value(), {}};
}

QList<QLineEdit*> ChequePage::dateEdits() const {
    return {EdtchkDate, EdtXjbsDate, EdtZzbsDate};
}

} // namespace hj::mainwindow::pages
