#include "mainwindow/pages/ExpressPage.h"

#include "mainwindow/pages/PageBuilder.h"

#include <QActionGroup>
#include <QDate>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

ExpressPage::ExpressPage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetEms"));
    const PageBuilder b(this);

    CmbEmsList = b.combo("CmbEmsList", false);
    EdtEmsNo = b.edit("EdtEmsNo", 30);
    stEmsDateType = b.clickLabel("stEmsDateType", QStringLiteral("寄件日期"));
    stEmsDateType->setProperty("tag", 0);
    DTPickerEms = b.named(new QDateEdit(QDate::currentDate(), this), "DTPickerEms");
    DTPickerEms->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTPickerEms->setCalendarPopup(true);
    ppmDateType = b.named(new QMenu(this), "ppmDateType");
    {
        auto* styles = new QActionGroup(ppmDateType);
        const QStringList captions = {QStringLiteral("1、2007  7  5"), QStringLiteral("2、2007-7-5"),
                                      QStringLiteral("3、2007年7月5日")};
        for (int i = 0; i < captions.size(); ++i) {
            QAction* a = ppmDateType->addAction(captions[i]);
            a->setCheckable(true);
            a->setData(i);
            styles->addAction(a);
        }
    }

    CmbEmsJjDwMc = b.combo("CmbEmsJjDwMc", true, {}, 1);
    CmbEmsJjrXm = b.combo("CmbEmsJjrXm", true);
    EdtEmsFrom = b.edit("EdtEmsFrom");
    EdtEmsJjDwSs = b.edit("EdtEmsJjDwSs");
    EdtEmsJjDwDs = b.edit("EdtEmsJjDwDs");
    EdtEmsJjDwQx = b.edit("EdtEmsJjDwQx");
    EdtEmsJjDwAddress = b.edit("EdtEmsJjDwAddress");
    EdtEmsJjDwTel = b.edit("EdtEmsJjDwTel");
    EdtEmsJjrMobile = b.edit("EdtEmsJjrMobile");
    EdtEmsJjDwZip = b.edit("EdtEmsJjDwZip", 6);
    ChbEmsFgPrnJjDwAddress = b.check("ChbEmsFgPrnJjDwAddress", QStringLiteral("分隔打印寄件单位地址"));

    CmbEmsSjrXm = b.combo("CmbEmsSjrXm", true, {}, 1);
    EdtEmsTo = b.edit("EdtEmsTo");
    EdtEmsSjDwSs = b.edit("EdtEmsSjDwSs");
    EdtEmsSjDwDs = b.edit("EdtEmsSjDwDs");
    EdtEmsSjDwQx = b.edit("EdtEmsSjDwQx");
    EdtEmsSjDwAddress = b.edit("EdtEmsSjDwAddress");
    CmbEmsSjDwMc = b.combo("CmbEmsSjDwMc", true, {}, 1);
    EdtEmsSjDwTel = b.edit("EdtEmsSjDwTel");
    EdtEmsSjrMobile = b.edit("EdtEmsSjrMobile");
    EdtEmsSjDwZip = b.edit("EdtEmsSjDwZip", 6);
    EdtEmsPysx = b.edit("EdtEmsPysx", 20);
    ChbEmsFgPrnSjDwAddress = b.check("ChbEmsFgPrnSjDwAddress", QStringLiteral("分隔打印收件单位地址"));

    EdtEmsJjrQm = b.edit("EdtEmsJjrQm");
    EdtEmsJbrQm = b.edit("EdtEmsJbrQm");

    CmbEmsWP = b.combo("CmbEmsWP", true);
    CmbEmsLY = b.combo("CmbEmsLY", true);
    EdtEmsLength = b.edit("EdtEmsLength");
    EdtEmsWidth = b.edit("EdtEmsWidth");
    EdtEmsHeight = b.edit("EdtEmsHeight");
    EdtEmsTjGk = b.edit("EdtEmsTjGk");
    EdtEmsCount = b.edit("EdtEmsCount");
    EdtEmsWeigth = b.edit("EdtEmsWeigth");
    EdtEmsZf = b.edit("EdtEmsZf");
    EdtEmsYf = b.edit("EdtEmsYf");
    EdtEmsJjf = b.edit("EdtEmsJjf");
    EdtEmsBjf = b.edit("EdtEmsBjf");
    EdtEmsTotalFY = b.edit("EdtEmsTotalFY");

    GBox1 = b.group("GBox1", QStringLiteral("第1组标记"));
    GBox2 = b.group("GBox2", QStringLiteral("第2组标记"));
    GBox3 = b.group("GBox3", QStringLiteral("第3组标记"));
    QCheckBox** marks[] = {&ChbEms1, &ChbEms2, &ChbEms3, &ChbEms4, &ChbEms5,
                           &ChbEms6, &ChbEms7, &ChbEms8, &ChbEms9};
    const int groupOf[] = {1, 1, 2, 2, 2, 3, 3, 3, 3};
    const int placeOf[] = {1, 2, 1, 2, 3, 1, 2, 3, 4};
    QGroupBox* boxes[] = {GBox1, GBox2, GBox3};
    for (QGroupBox* box : boxes) {
        box->setProperty("tag", 0);
        new QHBoxLayout(box);
    }
    for (int i = 0; i < 9; ++i) {
        const QByteArray name = "ChbEms" + QByteArray::number(i + 1);
        QGroupBox* box = boxes[groupOf[i] - 1];
        auto* mark = new QCheckBox(QStringLiteral("标记%1").arg(i + 1), box);
        mark->setObjectName(QString::fromLatin1(name));
        mark->setProperty("tag", 10 * groupOf[i] + placeOf[i]);
        box->layout()->addWidget(mark);
        *marks[i] = mark;
    }

    QHBoxLayout* buttons = b.printButtons({&BtnEmsPrint, "BtnEmsPrint"}, {&BtnEmsTskSave, "BtnEmsTskSave"},
                                          {&SEEmsTsk, "SEEmsTsk"});

    auto* header = new QHBoxLayout;
    header->addWidget(b.caption(QStringLiteral("快递单模版")));
    header->addWidget(CmbEmsList, 3);
    header->addWidget(b.caption(QStringLiteral("快递单号")));
    header->addWidget(EdtEmsNo, 2);
    header->addWidget(stEmsDateType);
    header->addWidget(DTPickerEms, 1);

    auto* sender = b.group("GBoxEmsJj", QStringLiteral("寄件人"));
    {
        auto* g = new QGridLayout(sender);
        addField(g, 0, 0, b.caption(QStringLiteral("单位名称")), CmbEmsJjDwMc, 3);
        addField(g, 1, 0, b.caption(QStringLiteral("寄件人")), CmbEmsJjrXm);
        addField(g, 1, 2, b.caption(QStringLiteral("始发地")), EdtEmsFrom);
        addAddressRows(b, g, 2, EdtEmsJjDwSs, EdtEmsJjDwDs, EdtEmsJjDwQx, EdtEmsJjDwAddress);
        addField(g, 4, 0, b.caption(QStringLiteral("电话")), EdtEmsJjDwTel);
        addField(g, 4, 2, b.caption(QStringLiteral("手机")), EdtEmsJjrMobile);
        addField(g, 5, 0, b.caption(QStringLiteral("邮政编码")), EdtEmsJjDwZip);
        g->addWidget(ChbEmsFgPrnJjDwAddress, 5, 2, 1, 2);
        g->setRowStretch(6, 1);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    auto* recipient = b.group("GBoxEmsSj", QStringLiteral("收件人"));
    {
        auto* g = new QGridLayout(recipient);
        addField(g, 0, 0, b.caption(QStringLiteral("单位名称")), CmbEmsSjDwMc, 3);
        addField(g, 1, 0, b.caption(QStringLiteral("收件人")), CmbEmsSjrXm);
        addField(g, 1, 2, b.caption(QStringLiteral("目的地")), EdtEmsTo);
        addAddressRows(b, g, 2, EdtEmsSjDwSs, EdtEmsSjDwDs, EdtEmsSjDwQx, EdtEmsSjDwAddress);
        addField(g, 4, 0, b.caption(QStringLiteral("电话")), EdtEmsSjDwTel);
        addField(g, 4, 2, b.caption(QStringLiteral("手机")), EdtEmsSjrMobile);
        addField(g, 5, 0, b.caption(QStringLiteral("邮政编码")), EdtEmsSjDwZip);
        addField(g, 5, 2, b.caption(QStringLiteral("拼音缩写")), EdtEmsPysx);
        g->addWidget(ChbEmsFgPrnSjDwAddress, 6, 1, 1, 3);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    auto* parties = new QHBoxLayout;
    parties->addWidget(sender, 1);
    parties->addWidget(recipient, 1);

    auto* goods = b.group("GBoxEmsWp", QStringLiteral("物品与费用"));
    {
        auto* g = new QGridLayout(goods);
        addField(g, 0, 0, b.caption(QStringLiteral("物品")), CmbEmsWP, 3);
        addField(g, 0, 4, b.caption(QStringLiteral("留言")), CmbEmsLY, 5);
        auto* volume = new QHBoxLayout;
        volume->addWidget(EdtEmsLength);
        volume->addWidget(new QLabel(QStringLiteral("×"), goods));
        volume->addWidget(EdtEmsWidth);
        volume->addWidget(new QLabel(QStringLiteral("×"), goods));
        volume->addWidget(EdtEmsHeight);
        volume->addWidget(new QLabel(QStringLiteral("="), goods));
        volume->addWidget(EdtEmsTjGk);
        g->addWidget(b.caption(QStringLiteral("体积(长×宽×高=体积重量)")), 1, 0);
        g->addLayout(volume, 1, 1, 1, 5);
        addField(g, 1, 6, b.caption(QStringLiteral("数量")), EdtEmsCount);
        addField(g, 1, 8, b.caption(QStringLiteral("重量")), EdtEmsWeigth);
        addField(g, 2, 0, b.caption(QStringLiteral("资费")), EdtEmsZf);
        addField(g, 2, 2, b.caption(QStringLiteral("运费")), EdtEmsYf);
        addField(g, 2, 4, b.caption(QStringLiteral("加急费")), EdtEmsJjf);
        addField(g, 2, 6, b.caption(QStringLiteral("保价费")), EdtEmsBjf);
        addField(g, 2, 8, b.caption(QStringLiteral("费用总计")), EdtEmsTotalFY);
        addField(g, 3, 0, b.caption(QStringLiteral("寄件人签名")), EdtEmsJjrQm, 3);
        addField(g, 3, 4, b.caption(QStringLiteral("经办人签名")), EdtEmsJbrQm, 3);
        for (int c = 1; c < 10; c += 2) {
            g->setColumnStretch(c, 1);
        }
    }
    auto* markRow = new QHBoxLayout;
    markRow->addWidget(GBox1, 2);
    markRow->addWidget(GBox2, 3);
    markRow->addWidget(GBox3, 4);

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addLayout(parties);
    page->addWidget(goods);
    page->addLayout(markRow);
    page->addStretch();
    page->addLayout(buttons);
}

QString ExpressPage::kindName() const {
    return QStringLiteral("快递单类");
}

QWidget* ExpressPage::billNumberEdit() const {
    return EdtEmsNo;
}

} // namespace hj::mainwindow::pages
