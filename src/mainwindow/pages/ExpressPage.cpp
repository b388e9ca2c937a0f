/*
 * Builds and drives the express waybill page. The constructor creates every widget and lays them
 * out in this order: a header row, sender and recipient boxes, a goods-and-charges box, three mark
 * groups and the print buttons. connectPage then wires them to per-template options, to two
 * AddressParty helpers that share one UnitColumns, and to a TaskBinding for batch rows.
 * CmbListChange reads the chosen template's options back into the widgets, and the click, rename
 * and focus handlers write each change straight back. Groups and marks keep their state in a "tag"
 * property: a group's 0 means exclusive and 1 free, and a mark's tag is ten times its group plus
 * its place. Printing reads the page through fields() and MakeEmsLogLine(), and afterPrintApplied
 * puts the next waybill number back.
 */
#include "mainwindow/pages/ExpressPage.h"

#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/AddressParty.h"
#include "mainwindow/pages/PageBuilder.h"
#include "mainwindow/pages/PageOptions.h"
#include "mainwindow/pages/PartyLookup.h"
#include "platform/TextFile.h"
#include "platform/ui/ClickLabel.h"
#include "platform/ui/InputDialog.h"
#include "platform/ui/MessageBox.h"
#include "records/DataKinds.h"
#include "templates/TemplateStore.h"

#include <QActionGroup>
#include <QDate>
#include <QDateEdit>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

ExpressPage::ExpressPage(QWidget* parent) : FlowPage(parent) {
    setObjectName(QStringLiteral("TabSheetEms"));
    const PageBuilder b(this);

    CmbEmsList = b.combo("CmbEmsList", false);
    EdtEmsNo = b.edit("EdtEmsNo", 30);
    stEmsDateType = b.clickLabel("stEmsDateType", QStringLiteral("寄件日期"));
    // The label's tag holds the chosen date print style as a menu index (0 to 2); it starts at the
    // first style until CmbListChange loads the stored one.
    stEmsDateType->setProperty("tag", 0);
    DTPickerEms = b.named(new QDateEdit(QDate::currentDate(), this), "DTPickerEms");
    DTPickerEms->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DTPickerEms->setCalendarPopup(true);
    ppmDateType = b.named(new QMenu(this), "ppmDateType");
    {
        // A QActionGroup is exclusive by default, so only one style can show as checked. Each
        // action's data is its index, which N12007751Click receives and ppmDateType compares
        // against the label's tag.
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
    // Pointers to the nine mark members, so the loop below can both create each check box and
    // store it in its named field.
    QCheckBox** marks[] = {&ChbEms1, &ChbEms2, &ChbEms3, &ChbEms4, &ChbEms5,
                           &ChbEms6, &ChbEms7, &ChbEms8, &ChbEms9};
    // Parallel tables giving, for mark i, its group (1 to 3) and its place in that group. This
    // yields 2, 3 and 4 marks per group, matching the slices in groupMarks and the ranges in
    // MakeEmsLogLine.
    const int groupOf[] = {1, 1, 2, 2, 2, 3, 3, 3, 3};
    const int placeOf[] = {1, 2, 1, 2, 3, 1, 2, 3, 4};
    QGroupBox* boxes[] = {GBox1, GBox2, GBox3};
    for (QGroupBox* box : boxes) {
        // Groups start exclusive (tag 0). Each gets its own horizontal layout here, so
        // box->layout() below is never null.
        box->setProperty("tag", 0);
        new QHBoxLayout(box);
    }
    for (int i = 0; i < 9; ++i) {
        const QByteArray name = "ChbEms" + QByteArray::number(i + 1);
        QGroupBox* box = boxes[groupOf[i] - 1];
        auto* mark = new QCheckBox(QStringLiteral("标记%1").arg(i + 1), box);
        mark->setObjectName(QString::fromLatin1(name));
        // Example: ChbEms5 is i = 4, group 2, place 3, so its tag is 23. ChbEms1MouseUp splits it
        // back with / 10 and % 10 to build the option key.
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
        // Row 6 is empty and takes the spare height. Columns 1 and 3 hold the fields, so they
        // widen while the caption columns 0 and 2 stay narrow.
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
        // Captions sit in even columns and fields in odd ones (1, 3, 5, 7, 9), so only the field
        // columns stretch.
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

namespace hj::mainwindow::pages {

using hj::templates::TemplateStore;

ExpressPage::~ExpressPage() = default;

void ExpressPage::connectPage() {
    m_options = new PageOptions(
        *m_context, [this] { return CmbEmsList->currentText(); }, this);
    // The rename prompt used by GBox1MouseUp and ChbEms1MouseUp. It returns false when the dialog
    // is cancelled, and the callers then change nothing. The member is a std::function so it can
    // be replaced.
    askName = [this](const QString& prompt, QString& value) {
        return hj::platform::ui::InputDialog::InputQueryDlg(hj::platform::ui::msgCaption(), prompt, value,
                                                            false, window());
    };
    // These two check boxes are bound to boolean template options under the same captions they
    // display.
    m_options->boolOption(ChbEmsFgPrnJjDwAddress, QStringLiteral("分隔打印寄件单位地址"));
    m_options->boolOption(ChbEmsFgPrnSjDwAddress, QStringLiteral("分隔打印收件单位地址"));
    connect(stEmsDateType, &hj::platform::ui::ClickLabel::clicked, this, &ExpressPage::stEmsDateTypeClick);
    connect(ppmDateType, &QMenu::aboutToShow, this, &ExpressPage::ppmDateTypePopup);
    // Every date-style action reports its stored index, so adding a caption in the constructor
    // needs no extra wiring here.
    for (QAction* a : ppmDateType->actions()) {
        connect(a, &QAction::triggered, this, [this, a] { N12007751Click(a->data().toInt()); });
    }
    for (QGroupBox* group : {GBox1, GBox2, GBox3}) {
        // The group box and each of its marks are filtered so that eventFilter can catch mouse
        // releases for renaming and for toggling the group mode. Plain left clicks on a mark still
        // reach ChbEms1Click through clicked.
        group->installEventFilter(this);
        for (QCheckBox* mark : marksOf(group)) {
            mark->installEventFilter(this);
            connect(mark, &QCheckBox::clicked, this, [this, mark] { ChbEms1Click(mark); });
        }
    }

    // One UnitColumns feeds both parties, so a single refresh in LoadUnitCombos updates the sender
    // and recipient unit and person combos together.
    m_units = new UnitColumns(m_context->model->units(), this);
    m_receiver = new AddressParty(*m_context, *m_units,
                                  {.unit = CmbEmsSjDwMc,
                                   .person = CmbEmsSjrXm,
                                   .zip = EdtEmsSjDwZip,
                                   .province = EdtEmsSjDwSs,
                                   .city = EdtEmsSjDwDs,
                                   .district = EdtEmsSjDwQx,
                                   .address = EdtEmsSjDwAddress,
                                   .phone = EdtEmsSjDwTel,
                                   .mobile = EdtEmsSjrMobile,
                                   .destination = EdtEmsTo,
                                   .pinyin = EdtEmsPysx},
                                  this);
    m_sender = new AddressParty(*m_context, *m_units,
                                {.unit = CmbEmsJjDwMc,
                                 .person = CmbEmsJjrXm,
                                 .zip = EdtEmsJjDwZip,
                                 .province = EdtEmsJjDwSs,
                                 .city = EdtEmsJjDwDs,
                                 .district = EdtEmsJjDwQx,
                                 .address = EdtEmsJjDwAddress,
                                 .phone = EdtEmsJjDwTel,
                                 .mobile = EdtEmsJjrMobile,
                                 .destination = EdtEmsFrom,
                                 .signature = EdtEmsJjrQm},
                                this);
    // The recipient is found by typing; the sender is the own unit.
    m_receiver->connectLookup();
    // A line taken from the shared find list fills the recipient, the only party with a lookup.
    connect(m_context->findList, &FindList::taken, m_receiver, &AddressParty::taken);
    // These recipient fields are filtered so that m_receiver->filter in eventFilter can see their
    // events.
    for (QWidget* w : {static_cast<QWidget*>(CmbEmsSjDwMc), static_cast<QWidget*>(CmbEmsSjrXm),
                       static_cast<QWidget*>(EdtEmsPysx)}) {
        w->installEventFilter(this);
    }
    // The handler field and both word-list combos are filtered only for the FocusOut and FocusIn
    // handling in eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(EdtEmsJbrQm), static_cast<QWidget*>(CmbEmsWP),
                       static_cast<QWidget*>(CmbEmsLY)}) {
        w->installEventFilter(this);
    }

    using F = hj::records::TaskField;
    // The task binding maps batch-task columns to the recipient, signature, goods and charge
    // widgets; sender fields other than its signature are not part of a task row.
    m_task = std::make_unique<TaskBinding>(hj::records::TaskTables::express());
    m_task->combo(F::Receiver, CmbEmsSjrXm)
        .edit(F::Destination, EdtEmsTo)
        .edit(F::Province, EdtEmsSjDwSs)
        .edit(F::City, EdtEmsSjDwDs)
        .edit(F::District, EdtEmsSjDwQx)
        .edit(F::Address, EdtEmsSjDwAddress)
        .combo(F::Unit, CmbEmsSjDwMc)
        .edit(F::Phone, EdtEmsSjDwTel)
        .edit(F::Mobile, EdtEmsSjrMobile)
        .edit(F::Zip, EdtEmsSjDwZip)
        .edit(F::SenderSignature, EdtEmsJjrQm)
        .edit(F::HandlerSignature, EdtEmsJbrQm)
        .combo(F::Goods, CmbEmsWP)
        .combo(F::Message, CmbEmsLY)
        .edit(F::Length, EdtEmsLength)
        .edit(F::Width, EdtEmsWidth)
        .edit(F::Height, EdtEmsHeight)
        .edit(F::VolumeWeight, EdtEmsTjGk)
        .edit(F::Count, EdtEmsCount)
        .edit(F::Weight, EdtEmsWeigth)
        .edit(F::Postage, EdtEmsZf)
        .edit(F::Freight, EdtEmsYf)
        .edit(F::UrgentFee, EdtEmsJjf)
        .edit(F::InsuranceFee, EdtEmsBjf)
        .edit(F::TotalFee, EdtEmsTotalFY);
    const F markFields[] = {F::Mark1, F::Mark2, F::Mark3};
    // Each mark group is stored as one task field. Reading gives the caption of its checked mark,
    // and writing ticks the mark of that caption through tickMark.
    for (int g = 1; g <= 3; ++g) {
        m_task->bind(
            markFields[g - 1], [this, g] { return checkedCaption(groupMarks(g)); },
            [this, g](const QString& caption) { tickMark(g, caption); });
    }
}

QList<QCheckBox*> ExpressPage::marksOf(const QGroupBox* group) const {
    // Only direct children are returned, which are exactly the marks the constructor parented to
    // this box, in creation order.
    return group->findChildren<QCheckBox*>(QString(), Qt::FindDirectChildrenOnly);
}

int ExpressPage::groupNumber(const QGroupBox* group) {
    // GBox1 … GBox3: the last character of the name.
    return group->objectName().right(1).toInt();
}

bool ExpressPage::eventFilter(QObject* watched, QEvent* event) {
    // The receiver party gets the first look, and an event it handles goes no further. Its
    // callback moves focus on and hides the find list. m_receiver is null until connectPage
    // creates it.
    if (m_receiver && m_receiver->filter(watched, event, [this] {
            focusNextChild();
            m_context->findList->hideList();
        })) {
        return true;
    }
    // Focus events are not consumed here, so they still reach the base filter below.
    if (event->type() == QEvent::FocusIn) {
        if (watched == CmbEmsWP) {
            CmbEmsWPEnter();
        } else if (watched == CmbEmsLY) {
            CmbEmsLYEnter();
        }
    } else if (event->type() == QEvent::FocusOut && watched == EdtEmsJbrQm) {
        EdtEmsJbrQmExit();
    }
    // A release on a group box is always consumed: the right button renames the group and the left
    // button flips it between exclusive and free. A right release on a mark is consumed and
    // renames the mark, while a left release goes on as normal.
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (auto* group = qobject_cast<QGroupBox*>(watched)) {
            if (mouse->button() == Qt::RightButton) {
                GBox1MouseUp(group);
            } else if (mouse->button() == Qt::LeftButton) {
                GBox1Click(group);
            }
            return true;
        }
        if (auto* mark = qobject_cast<QCheckBox*>(watched); mark && mouse->button() == Qt::RightButton) {
            ChbEms1MouseUp(mark);
            return true;
        }
    }
    return BillPage::eventFilter(watched, event);
}

void ExpressPage::stEmsDateTypeClick() {
    // The menu opens just below the label's bottom-left corner.
    ppmDateType->popup(stEmsDateType->mapToGlobal(QPoint(0, stEmsDateType->height())));
}

void ExpressPage::ppmDateTypePopup() {
    // This runs before each showing, so the checked action always matches the label's tag,
    // including a style just loaded by CmbListChange.
    const int style = stEmsDateType->property("tag").toInt();
    for (QAction* a : ppmDateType->actions()) {
        a->setChecked(a->data().toInt() == style);
    }
}

void ExpressPage::N12007751Click(int index) {
    // The tag is what fields() reads as dateStyle, so the next print uses the chosen style.
    stEmsDateType->setProperty("tag", index);
    m_options->write(TemplateStore::OptionInteger, QStringLiteral("日期打印格式"), index);
}

void ExpressPage::ChbEms1Click(QCheckBox* mark) {
    auto* group = qobject_cast<QGroupBox*>(mark->parentWidget());
    // Only ticking a mark in an exclusive group (tag 0) clears the others. Unticking a mark, or
    // any click in a free group, leaves the group as it is.
    if (!mark->isChecked() || !group || group->property("tag").toInt() != 0) {
        return;
    }
    for (QCheckBox* other : marksOf(group)) {
        if (other != mark) {
            other->setChecked(false);
        }
    }
}

void ExpressPage::GBox1Click(QGroupBox* group) {
    // Flips 0 to 1 and any nonzero value to 0, then stores the new mode under the key for this
    // group's number.
    const int mode = group->property("tag").toInt() == 0 ? 1 : 0;
    group->setProperty("tag", mode);
    ApplyMarkGroupMode(group);
    m_options->write(TemplateStore::OptionInteger,
                     QStringLiteral("第%1组标记勾选项互斥").arg(groupNumber(group)), mode);
}

void ExpressPage::ApplyMarkGroupMode(QGroupBox* group) {
    // Nonzero tag means free: those groups get a bold caption. Marks inherit the group's font, so
    // they are reset to non-bold just below.
    const bool free = group->property("tag").toInt() != 0;
    QFont f = group->font();
    f.setBold(free);
    group->setFont(f);
    // The marks keep the page's font; only the caption shows the mode.
    for (QCheckBox* mark : marksOf(group)) {
        QFont markFont = mark->font();
        markFont.setBold(false);
        mark->setFont(markFont);
    }
    if (free) {
        return;
    }
    // When a group becomes exclusive, each mark still ticked at its turn clears the others. After
    // the first ticked mark in child order runs, the later ones are already cleared, so that first
    // one is the one kept.
    for (QCheckBox* mark : marksOf(group)) {
        if (mark->isChecked()) {
            ChbEms1Click(mark);
        }
    }
}

void ExpressPage::GBox1MouseUp(QGroupBox* group) {
    QString value = group->title();
    if (!askName(QStringLiteral("请输入标记组的名称"), value)) {
        return;
    }
    group->setTitle(value);
    m_options->write(TemplateStore::OptionString, QStringLiteral("第%1组标记组名").arg(groupNumber(group)),
                     value);
}

void ExpressPage::ChbEms1MouseUp(QCheckBox* mark) {
    QString value = mark->text();
    if (!askName(QStringLiteral("请输入标记项目的名称"), value)) {
        return;
    }
    mark->setText(value);
    const int tag = mark->property("tag").toInt();
    // Example: mark tag 23 stores its caption under group 2, mark 3.
    m_options->write(TemplateStore::OptionString, QStringLiteral("第%1组标记%2").arg(tag / 10).arg(tag % 10),
                     value);
}

void ExpressPage::CmbListChange() {
    hj::templates::ModelOptions options;
    // Nothing happens when connectPage has not yet created m_options or when the template's
    // options fail to load, so the widgets keep their current values.
    if (!m_options || !m_options->load(hj::templates::ModelKind::Express, options)) {
        return;
    }
    LoadUnitCombos();
    // This guard object stays alive until the method returns, so it covers all the widget updates
    // below.
    const PageOptions::Applying applying(*m_options);
    const hj::templates::ExpressOptions& x = options.express;
    ChbEmsFgPrnJjDwAddress->setChecked(x.splitSenderAddress);
    ChbEmsFgPrnSjDwAddress->setChecked(x.splitReceiverAddress);
    stEmsDateType->setProperty("tag", x.dateStyle);
    EdtEmsJbrQm->setText(x.handler);
    // The name last stored, so leaving the field unchanged writes nothing.
    EdtEmsJbrQm->setProperty("storedHandler", x.handler);
    QGroupBox* groups[] = {GBox1, GBox2, GBox3};
    for (const hj::templates::ExpressMarkGroup& g : x.groups) {
        // g.group indexes straight into the three boxes, so it is taken to be 1 to 3.
        QGroupBox* group = groups[g.group - 1];
        group->setTitle(g.caption);
        group->setProperty("tag", g.mode != 0 ? 1 : 0);
        const QList<QCheckBox*> marks = marksOf(group);
        for (int k = 1; k <= marks.size(); ++k) {
            QCheckBox* mark = marks.at(k - 1);
            // A stored caption list shorter than the group keeps the mark's current caption for
            // the missing entries.
            mark->setText(g.marks.value(k - 1, mark->text()));
            mark->setProperty("tag", g.boxTag(k));
            mark->setChecked(g.isTicked(k));
        }
        // Called after all the ticks are set, so a group loaded as exclusive with several ticks
        // keeps only the first ticked one.
        ApplyMarkGroupMode(group);
    }
    // The own unit the main window put in place fills the sender.
    if (CmbEmsJjDwMc->currentIndex() >= 0) {
        m_sender->selectLine(CmbEmsJjDwMc->currentIndex());
    }
}

hj::templates::ModelKind ExpressPage::modelKind() const {
    return hj::templates::ModelKind::Express;
}

QString ExpressPage::billWord() const {
    return QStringLiteral("快递单");
}

QList<QCheckBox*> ExpressPage::marks() const {
    return {ChbEms1, ChbEms2, ChbEms3, ChbEms4, ChbEms5, ChbEms6, ChbEms7, ChbEms8, ChbEms9};
}

QList<QCheckBox*> ExpressPage::groupMarks(int group) const {
    const QList<QCheckBox*> all = marks();
    switch (group) {
    case 1:
        // Groups 1 and 2 take marks 1-2 and 3-5. Any other number, including 0 or 4, falls to the
        // default and returns marks 6-9.
        return all.mid(0, 2);
    case 2:
        return all.mid(2, 3);
    default:
        return all.mid(5, 4);
    }
}

void ExpressPage::tickMark(int group, const QString& caption) {
    const QString wanted = caption.trimmed();
    for (QCheckBox* mark : groupMarks(group)) {
        // A blank caption clears the whole group. Otherwise only marks whose text equals the
        // trimmed caption exactly are ticked, so two marks sharing a caption would both be ticked.
        mark->setChecked(!wanted.isEmpty() && mark->text() == wanted);
    }
}

QList<QLineEdit*> ExpressPage::amountEdits() const {
    // The five charge fields, from postage to the total.
    return {EdtEmsZf, EdtEmsYf, EdtEmsJjf, EdtEmsBjf, EdtEmsTotalFY};
}

QString ExpressPage::jobNumber() const {
    return EdtEmsNo->text();
}

void ExpressPage::LoadUnitCombos() {
    if (m_units) {
        m_units->refresh();
    }
}

void ExpressPage::reloadLists() {
    LoadUnitCombos();
    // The word lists reload when next entered.
    CmbEmsWP->setProperty("tag", -1);
    CmbEmsLY->setProperty("tag", -1);
}

void ExpressPage::EdtEmsJbrQmExit() {
    const QString name = EdtEmsJbrQm->text().trimmed();
    // Nothing is written for an empty name, for a name equal to the last one stored or loaded,
    // when no print host is available, or when no template is selected.
    if (name.isEmpty() || name == EdtEmsJbrQm->property("storedHandler").toString() || !m_context ||
        !m_context->print || templateName().isEmpty()) {
        return;
    }
    hj::templates::TemplateStore& store = m_context->print->document().store();
    if (!store.writeExpressHandler(templateName(), name)) {
        // On failure storedHandler keeps its old value, so the next time focus leaves the field
        // the write is tried again.
        message(store.errorString(), hj::platform::ui::MsgIcon::Warning);
        return;
    }
    // Recording the name here stops repeated focus changes from writing the same name again.
    EdtEmsJbrQm->setProperty("storedHandler", name);
}

void ExpressPage::loadWordList(QComboBox* combo, int dataKind) {
    // A combo that already has items and a tag of 0 is up to date. An empty combo, or one marked
    // -1 by reloadLists, is loaded.
    if (combo->count() > 0 && combo->property("tag").toInt() == 0) {
        return;
    }
    const auto kind = hj::records::DataKind(dataKind);
    const QString path = hj::records::DataKinds::wordListPath(m_context->model->programDir(), kind);
    QStringList lines;
    if (QFileInfo::exists(path)) {
        hj::platform::TextFile::readLines(path, lines, nullptr);
        for (QString& line : lines) {
            // A line in double quotes loses them.
            if (line.size() >= 2 && line.startsWith(u'"') && line.endsWith(u'"')) {
                line = line.mid(1, line.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            }
        }
    } else {
        lines = hj::records::DataKinds::wordListDefaults(kind);
    }
    // The user's current text survives the reload: it is selected when it matches an item exactly
    // and is otherwise put back as edit text.
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(lines);
    combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
    if (combo->currentIndex() < 0) {
        combo->setEditText(text);
    }
    combo->setProperty("tag", 0);
}

void ExpressPage::CmbEmsWPEnter() {
    loadWordList(CmbEmsWP, int(hj::records::DataKind::Goods));
}

void ExpressPage::CmbEmsLYEnter() {
    loadWordList(CmbEmsLY, int(hj::records::DataKind::Messages));
}

hj::templates::layouts::ExpressInput ExpressPage::fields() const {
    hj::templates::layouts::ExpressInput in;
    in.senderName = CmbEmsJjrXm->currentText();
    in.origin = EdtEmsFrom->text();
    in.senderProvince = EdtEmsJjDwSs->text();
    in.senderCity = EdtEmsJjDwDs->text();
    in.senderDistrict = EdtEmsJjDwQx->text();
    in.senderAddress = EdtEmsJjDwAddress->text();
    in.senderUnit = CmbEmsJjDwMc->currentText();
    in.senderPhone = EdtEmsJjDwTel->text();
    in.senderMobile = EdtEmsJjrMobile->text();
    in.senderZip = EdtEmsJjDwZip->text();
    in.receiverName = CmbEmsSjrXm->currentText();
    in.destination = EdtEmsTo->text();
    in.receiverProvince = EdtEmsSjDwSs->text();
    in.receiverCity = EdtEmsSjDwDs->text();
    in.receiverDistrict = EdtEmsSjDwQx->text();
    in.receiverAddress = EdtEmsSjDwAddress->text();
    in.receiverUnit = CmbEmsSjDwMc->currentText();
    in.receiverPhone = EdtEmsSjDwTel->text();
    in.receiverMobile = EdtEmsSjrMobile->text();
    in.receiverZip = EdtEmsSjDwZip->text();
    in.date = DTPickerEms->date();
    // The print style comes from the label's tag, a menu index from 0 to 2.
    in.dateStyle = stEmsDateType->property("tag").toInt();
    in.senderSignature = EdtEmsJjrQm->text();
    in.handlerSignature = EdtEmsJbrQm->text();
    in.waybillNumber = EdtEmsNo->text();
    in.goods = CmbEmsWP->currentText();
    in.message = CmbEmsLY->currentText();
    in.length = EdtEmsLength->text();
    in.width = EdtEmsWidth->text();
    in.height = EdtEmsHeight->text();
    in.volumeWeight = EdtEmsTjGk->text();
    in.count = EdtEmsCount->text();
    in.weight = EdtEmsWeigth->text();
    in.postage = EdtEmsZf->text();
    in.freight = EdtEmsYf->text();
    in.urgentFee = EdtEmsJjf->text();
    in.insuranceFee = EdtEmsBjf->text();
    in.totalFee = EdtEmsTotalFY->text();
    in.splitSenderAddress = ChbEmsFgPrnJjDwAddress->isChecked();
    in.splitReceiverAddress = ChbEmsFgPrnSjDwAddress->isChecked();
    const QList<QCheckBox*> all = marks();
    // markTicked follows the order of marks(), so index 0 is ChbEms1 and index 8 is ChbEms9.
    for (int i = 0; i < all.size(); ++i) {
        in.markTicked[std::size_t(i)] = all.at(i)->isChecked();
    }
    return in;
}

hj::templates::layouts::BillInput ExpressPage::billInput() const {
    // The express input is returned as the generic bill input the base page prints from.
    return fields();
}

hj::records::ExpressLogRecord ExpressPage::MakeEmsLogLine() const {
    hj::records::ExpressLogRecord r;
    // The log always uses the yyyy-MM-dd format, whatever date style the print uses.
    r.mailDate = DTPickerEms->date().toString(QStringLiteral("yyyy-MM-dd"));
    r.templateName = templateName();
    r.waybillNumber = EdtEmsNo->text();
    r.receiver = CmbEmsSjrXm->currentText();
    r.receiverUnit = CmbEmsSjDwMc->currentText();
    r.receiverAddress = m_receiver->joinedAddress();
    r.phone = EdtEmsSjDwTel->text();
    r.mobile = EdtEmsSjrMobile->text();
    r.zip = EdtEmsSjDwZip->text();
    r.handler = EdtEmsJbrQm->text();
    r.goods = CmbEmsWP->currentText();
    r.message = CmbEmsLY->currentText();
    r.volume = hj::records::ExpressLogRecord::volumeText(EdtEmsLength->text(), EdtEmsWidth->text(),
                                                         EdtEmsHeight->text(), EdtEmsTjGk->text());
    r.count = EdtEmsCount->text();
    r.weight = EdtEmsWeigth->text();
    r.postage = EdtEmsZf->text();
    r.freight = EdtEmsYf->text();
    r.urgentFee = EdtEmsJjf->text();
    r.insuranceFee = EdtEmsBjf->text();
    r.totalFee = EdtEmsTotalFY->text();
    // The three caption ranges match groupMarks: marks 1-2, 3-5 and 6-9.
    r.mark1 = GetCheckedCaption(this, QStringLiteral("ChbEms"), 1, 2);
    r.mark2 = GetCheckedCaption(this, QStringLiteral("ChbEms"), 3, 5);
    r.mark3 = GetCheckedCaption(this, QStringLiteral("ChbEms"), 6, 9);
    r.senderUnit = CmbEmsJjDwMc->currentText();
    return r;
}

AfterPrintSteps ExpressPage::afterPrintSteps() const {
    AfterPrintSteps steps;
    steps.templateName = templateName();
    // CollectNewUnits(9): the recipient.
    steps.parties = {{m_receiver->unit(), hj::records::NewUnits::Rule::ByName}};
    steps.log = MakeEmsLogLine();
    // Waybill numbering increases the trailing digits of steps.waybillNumber. The result comes
    // back in afterPrintApplied.
    steps.numbering = AfterPrintSteps::Numbering::Waybill;
    steps.waybillNumber = EdtEmsNo->text();
    return steps;
}

void ExpressPage::afterPrintApplied(const AfterPrintResult& result) {
    if (result.unitsChanged) {
        // The unit combos are reloaded only when printing added units, so an unchanged book is not
        // read again.
        LoadUnitCombos();
    }
    m_receiver->rememberShown();
    // The returned number always replaces the field. When waybillKept is set it is unchanged, and
    // the status line asks the user to edit it because it does not end in digits.
    EdtEmsNo->setText(result.waybillNumber);
    if (result.waybillKept) {
        setStatus(QStringLiteral("快递单号码“%1”不是以数字结尾，不能自动加一，请自己改好")
                      .arg(result.waybillNumber));
    }
}

void ExpressPage::afterTaskSaved() {
    // After a task row is saved, focus returns to the recipient name, ready for the next row.
    CmbEmsSjrXm->setFocus();
}

} // namespace hj::mainwindow::pages
