/*
 * Builds the deposit-slip page, ties its widgets to party lookups, task bindings and template
 * options, and turns what is on the page into the layout's input and a print-log line. The
 * constructor only creates and arranges widgets; connectPage later creates the two party lookups
 * and the two task bindings, one per slip type. The index of RgJzdType (0 付款进账单, 1 收款进账单) then
 * decides the own-unit combo, the active task binding, the log label, where focus goes after
 * saving or printing, and whether the cheque link is offered. Template options flow in through
 * applyOptions and are written back only on the clerk's own actions: a type click, a link choice,
 * or leaving the bill-kind combo after choosing in it.
 */
#include "mainwindow/pages/DepositSlipPage.h"

#include "mainwindow/FieldEntry.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/pages/ChequeDepositLink.h"
#include "mainwindow/pages/PageBuilder.h"
#include "platform/ui/MessageBox.h"
#include "templates/Capitals.h"
#include "templates/layouts/LayoutSupport.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

DepositSlipPage::DepositSlipPage(QWidget* parent) : BankPage(parent) {
    setObjectName(QStringLiteral("TabSheetJzd"));
    const PageBuilder b(this);

    CmbJzdList = b.combo("CmbJzdList", false);
    RgJzdType =
        b.radioGroup("RgJzdType", QString(), {QStringLiteral("付款进账单"), QStringLiteral("收款进账单")});
    SEJzdNo = b.billNumber("SEJzdNo");
    EdtJzdDate = b.edit("EdtJzdDate", 10);

    // Each pair names the member the builder stores the new widget in and that widget's object
    // name; the drawer group holds the left-hand side.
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
    // The drawer and payee groups sit side by side with RzLine1 between them.
    QHBoxLayout* parties = b.partyRow(drawer, {&RzLine1, "RzLine1"}, payee);

    EdtJzdXxJe = b.edit("EdtJzdXxJe", 20);
    // The item order matters: applyOptions selects these by the stored 票据种类 index, so reordering
    // would change which kind a saved template shows.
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
    // applyOptions clamps the stored copy count to this spin's range, so a stored value outside it
    // shows as the nearest bound.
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
        // Captions sit in columns 0, 2 and 4 with their fields to the right; column 1 stretches
        // twice as much as columns 3 and 5, giving the amount the widest field.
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

DepositSlipPage::~DepositSlipPage() = default;

// A payee's slip (index 1) has its own unit on the payee side, so that side's name combo is
// returned; any other index gives the drawer side.
QComboBox* DepositSlipPage::ownUnitCombo() const {
    return RgJzdType->itemIndex() == 1 ? CmbJzdCprQC : CmbJzdChprQC;
}

QWidget* DepositSlipPage::billNumberEdit() const {
    return SEJzdNo;
}

QList<QLineEdit*> DepositSlipPage::dateEdits() const {
    return {EdtJzdDate};
}

// 票据张数 joins the calendar edits so it can take a date, which EdtJzdNumExit then writes in
// capitals.
QList<QLineEdit*> DepositSlipPage::calendarEdits() const {
    return {EdtJzdDate, EdtJzdNum};
}

QSpinBox* DepositSlipPage::taskSpin() const {
    return SeJzdTsk;
}

QPushButton* DepositSlipPage::taskButton() const {
    return BtnJzdTsk;
}

QPushButton* DepositSlipPage::printButton() const {
    return BtnJzdPrn;
}

hj::templates::ModelKind DepositSlipPage::modelKind() const {
    return hj::templates::ModelKind::DepositSlip;
}

QString DepositSlipPage::billWord() const {
    return QStringLiteral("进账单");
}

int DepositSlipPage::copies() const {
    return SeJzdCopies->value();
}

void DepositSlipPage::connectPage() {
    // m_left and m_right are used by fields, MakeLogLine and newParties, so connectPage must run
    // before any of them.
    m_left = addParty(
        {.name = CmbJzdChprQC, .account = CmbJzdChprZh, .bank = CmbJzdChprYh, .pinyin = EdtJzdLeftPysx});
    m_right = addParty(
        {.name = CmbJzdCprQC, .account = CmbJzdCprZh, .bank = CmbJzdCprYh, .pinyin = EdtJzdRightPysx});
    addPartyMarker(lbJZDLeft, QStringLiteral("是否打印进账出票人"));
    addPartyMarker(lbJZDRight, QStringLiteral("是否打印进账单收票人"));

    using F = hj::records::TaskField;
    // The six amount and bill fields are bound the same way in both bindings; the lambda keeps the
    // two lists from drifting apart.
    const auto rest = [&](TaskBinding& t) {
        t.amount(F::Amount, EdtJzdXxJe)
            .combo(F::BillKind, CmbJzdType)
            .edit(F::BillCount, EdtJzdNum)
            .combo(F::Usage, CmbJzdUsage)
            .combo(F::MoreInfo, CmbJzdInfo)
            .edit(F::Password, EdtJzdPwd);
    };
    m_payerTask = std::make_unique<TaskBinding>(hj::records::TaskTables::depositSlipPayer());
    // A payer's slip records only the other party, the payee side, in the task line; its own
    // drawer side is not bound.
    bindParty(*m_payerTask, m_right, F::PayeeName, F::PayeeAccount, F::PayeeBank);
    rest(*m_payerTask);
    m_payeeTask = std::make_unique<TaskBinding>(hj::records::TaskTables::depositSlipPayee());
    // Likewise a payee's slip records the drawer side as the payer and leaves its own payee side
    // out.
    bindParty(*m_payeeTask, m_left, F::PayerName, F::PayerAccount, F::PayerBank);
    rest(*m_payeeTask);

    connect(RgJzdType, &hj::platform::ui::RadioGroup::clicked, this, &DepositSlipPage::RgJzdTypeClick);
    connect(CmbJzdToChk, &QComboBox::activated, this, &DepositSlipPage::CmbJzdToChkSelect);
    options().boolOption(ChbJzdPrnCg, QStringLiteral("打印进账单存根"));
    options().boolOption(ChbJzdZLDateDx, QStringLiteral("日期大写"));
    options().boolOption(ChbJzdCgDateDx, QStringLiteral("存根联日期大写打印"));
    options().countOption(SeJzdCopies, QStringLiteral("打印份数"));
    // Only a choice made by the clerk sets the flag, so fieldExit writes 票据种类 for user choices and
    // not for index changes made in code.
    connect(CmbJzdType, &QComboBox::activated, this, [this] { m_billKindChosen = true; });
    connect(LblJzdUsage, &hj::platform::ui::ClickLabel::clicked, this, &DepositSlipPage::LblJzdUsageClick);
}

TaskBinding* DepositSlipPage::currentTaskBinding() const {
    return RgJzdType->itemIndex() == 1 ? m_payeeTask.get() : m_payerTask.get();
}

// Focus moves to the other party's pinyin field for the next entry: a payer's slip (0) goes to the
// payee side, otherwise to the drawer side.
void DepositSlipPage::afterTaskSaved() {
    (RgJzdType->itemIndex() == 0 ? EdtJzdRightPysx : EdtJzdLeftPysx)->setFocus();
}

void DepositSlipPage::fieldExit(QObject* watched) {
    if (watched == EdtJzdNum) {
        EdtJzdNumExit();
    }
    // 进账单类票据种类 is written on leaving the combo, when the user chose a kind there.
    if (watched == CmbJzdType && m_billKindChosen) {
        // The flag is cleared before writing so that leaving the combo again without a new choice
        // writes nothing.
        m_billKindChosen = false;
        options().write(hj::templates::TemplateStore::OptionString, QStringLiteral("进账单类票据种类"),
                        CmbJzdType->currentText());
    }
}

hj::templates::layouts::DepositSlipInput DepositSlipPage::fields() const {
    hj::templates::layouts::DepositSlipInput in;
    in.date = EdtJzdDate->text();
    // The drawer always comes from the left lookup and the holder from the right one, whatever the
    // slip type.
    const hj::templates::layouts::BankParty drawer = m_left->bankParty();
    const hj::templates::layouts::BankParty holder = m_right->bankParty();
    in.drawerName = drawer.name;
    in.drawerAccount = drawer.account;
    in.drawerBank = drawer.bank;
    in.holderName = holder.name;
    in.holderAccount = holder.account;
    in.holderBank = holder.bank;
    in.amount = EdtJzdXxJe->text();
    in.billKind = CmbJzdType->currentText();
    in.billCount = EdtJzdNum->text();
    in.billNumber = SEJzdNo->number();
    in.usage = CmbJzdUsage->currentText();
    in.extraInfo = CmbJzdInfo->currentText();
    in.password = EdtJzdPwd->text();
    in.stubUsage = m_stubUsage;
    // Each side prints only while its party label is switched on; the markers were registered in
    // connectPage.
    in.drawerOn = IsPartyLabelOn(lbJZDLeft);
    in.holderOn = IsPartyLabelOn(lbJZDRight);
    in.dateInCapitals = ChbJzdZLDateDx->isChecked();
    in.stubDateInCapitals = ChbJzdCgDateDx->isChecked();
    in.printStub = ChbJzdPrnCg->isChecked();
    return in;
}

hj::templates::layouts::BillInput DepositSlipPage::billInput() const {
    // The page's generic printing reads the same values that fields() gathers.
    return fields();
}

hj::records::PrintLogRecord DepositSlipPage::MakeLogLine() const {
    // The log records which of the two slip types was printed, with the left party passed first.
    return logLine(RgJzdType->itemIndex() == 1 ? QStringLiteral("收款进账单") : QStringLiteral("付款进账单"),
                   *m_left, *m_right, false);
}

QList<AfterPrintSteps::Party> DepositSlipPage::newParties() const {
    // CollectNewUnits(2), then (3).
    return {{m_left->unit(), hj::records::NewUnits::Rule::Completing},
            {m_right->unit(), hj::records::NewUnits::Rule::Completing}};
}

void DepositSlipPage::afterPrintDone() {
    // After a print the stub usage is cleared and focus moves just as after saving a task line.
    setStubUsage(QString());
    afterTaskSaved();
}

void DepositSlipPage::EdtJzdNumExit() {
    // Any other text (a count of bills) stays as it was typed.
    const std::optional<QDate> date = FieldEntry::parseDate(EdtJzdNum->text());
    if (!date) {
        return;
    }
    // Before attach there is no context, so the date-zero setting counts as off.
    const bool zero = m_context && m_context->model->printSettings().dateZero;
    // The date is passed without leading zeros in month and day; if the conversion gives an empty
    // string, the typed text is kept.
    const QString capitals =
        hj::templates::DateToCapitals(date->toString(QStringLiteral("yyyy-M-d")), zero, true);
    if (!capitals.isEmpty()) {
        EdtJzdNum->setText(capitals);
    }
}

void DepositSlipPage::setStubUsage(const QString& text) {
    m_stubUsage = text;
    LblJzdUsage->setToolTip(text);
    QFont f = LblJzdUsage->font();
    // Bold marks that a separate stub usage is set; the tooltip shows it, and an empty text
    // returns the label to normal.
    f.setBold(!text.isEmpty());
    LblJzdUsage->setFont(f);
}

void DepositSlipPage::LblJzdUsageClick() {
    QString value = m_stubUsage;
    // The edited value is applied only when the dialog returns true; an emptied value clears the
    // stub usage.
    if (EditStubLabel(QStringLiteral("请输入存根的用途内容"), value)) {
        setStubUsage(value);
    }
}

void DepositSlipPage::showLinkCombo(const QStringList& candidates, int index) {
    // The last argument is true only for a payer's slip (index 0).
    fillLinkCombo(CmbJzdToChk, BtnJzdToChk, candidates, index, RgJzdType->itemIndex() == 0);
}

void DepositSlipPage::applyOptions(const hj::templates::ModelOptions& options) {
    const hj::templates::DepositSlipOptions& d = options.depositSlip;
    // The stored template type maps back to the radio index: 3 is a payee's slip and any other
    // value a payer's slip, matching RgJzdTypeClick, which writes index plus 2 (0 gives 2, 1 gives
    // 3).
    RgJzdType->setItemIndex(options.modelType == 3 ? 1 : 0);
    ChbJzdZLDateDx->setChecked(d.dateInCapitals);
    ChbJzdCgDateDx->setChecked(d.stubDateInCapitals);
    SeJzdCopies->setValue(std::clamp(d.copies, SeJzdCopies->minimum(), SeJzdCopies->maximum()));
    ChbJzdPrnCg->setChecked(d.printStub);
    // A stored bill kind outside the combo's items falls back to the first item, 转账支票.
    CmbJzdType->setCurrentIndex(d.billKind >= 0 && d.billKind < CmbJzdType->count() ? d.billKind : 0);
    // Setting the index in code above must not count as the clerk's choice, or fieldExit would
    // write it back.
    m_billKindChosen = false;
    showLinkCombo(d.linkCandidates, d.linkedCheque);
    // Loading a template also drops any stub usage left from the previous slip.
    setStubUsage(QString());
}

void DepositSlipPage::RgJzdTypeClick() {
    const int type = RgJzdType->itemIndex();
    options().write(hj::templates::TemplateStore::OptionInteger, QStringLiteral("模版类型"), type + 2);
    // A payee's slip offers no cheque link: the combo is emptied with no selection. A payer's slip
    // is offered the cheque templates, the first one selected.
    if (type == 1) {
        showLinkCombo({}, -1);
    } else {
        showLinkCombo(linkCandidates(hj::templates::ModelKind::Cheque, 0), 0);
    }
}

void DepositSlipPage::CmbJzdToChkSelect() {
    // The combo's index is stored as 联动转账支票索引, so it points at the same template only while the
    // candidate list keeps its order.
    options().write(hj::templates::TemplateStore::OptionInteger, QStringLiteral("联动转账支票索引"),
                    CmbJzdToChk->currentIndex());
}

} // namespace hj::mainwindow::pages
