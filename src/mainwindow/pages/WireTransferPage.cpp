/*
 * Builds the ordinary wire-transfer page and keeps its controls, template options and task columns
 * in step. The constructor only creates and lays out the header, the remitter and payee groups,
 * the amount and texts, and the options. connectPage sets up the party lookups, makes the two way
 * boxes exclusive, binds task columns and registers the option controls. applyOptions copies a
 * template's wire options into those controls, ending with ApplyPtdhDefHkfs for the default way.
 * fields() gathers the page into one WireInput.
 */
#include "mainwindow/pages/WireTransferPage.h"

#include "mainwindow/FieldEntry.h"
#include "mainwindow/LineControl.h"
#include "mainwindow/pages/PageBuilder.h"
#include "templates/layouts/LayoutSupport.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

WireTransferPage::WireTransferPage(QWidget* parent) : BankPage(parent) {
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
    // The items follow the order of wayBoxes(): index 0 means ChbDH1 (普通) and index 1 means ChbDH2
    // (加急).
    CmbPtdhDefHkfs = b.combo("CmbPtdhDefHkfs", false, {QStringLiteral("普通"), QStringLiteral("加急")});

    QHBoxLayout* buttons =
        b.printButtons({&BtnPtdhPrn, "BtnPtdhPrn"}, {&BtnPtdhTsk, "BtnPtdhTsk"}, {&SePtdhTsk, "SePtdhTsk"});

    // Unlike the real-time page, the way boxes and their caption sit in the header line.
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
        // Columns 1 and 3 share any extra width equally.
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
        // The split-bank box spans all three columns of row 1.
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

WireTransferPage::~WireTransferPage() = default;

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

namespace hj::mainwindow::pages {

hj::templates::ModelKind WireTransferPage::modelKind() const {
    return hj::templates::ModelKind::Wire;
}

QString WireTransferPage::billWord() const {
    return QStringLiteral("电汇");
}

int WireTransferPage::copies() const {
    return SePtdhCopies->value();
}

QList<QCheckBox*> WireTransferPage::wayBoxes() const {
    return {ChbDH1, ChbDH2};
}

void WireTransferPage::connectPage() {
    m_remitter = addParty({.name = CmbDhHkrQc,
                           .account = CmbDhHkrZh,
                           .bank = CmbDhHkrYh,
                           .province = EdtPtDhHkrSs,
                           .city = EdtPtDhHkrDs,
                           .district = EdtPtDhHkrQx});
    // Only the payee gets the bank-number, switch and pinyin controls; the remitter lookup has
    // none of these.
    m_payee = addParty({.name = CmbDhSkrQc,
                        .account = CmbDhSkrZh,
                        .bank = CmbDhSkrYh,
                        .province = EdtPtDhSkrSs,
                        .city = EdtPtDhSkrDs,
                        .district = EdtPtDhSkrQx,
                        .bankNumber = CmbDhInfo,
                        .bankNumberSwitch = ChbPtdhHhtoFjxx,
                        .pinyin = EdtDhPysx});
    addPartyMarker(lbDHLeft, QStringLiteral("是否打印电汇汇款人"));
    addPartyMarker(lbDHRight, QStringLiteral("是否打印电汇收款人"));
    exclusiveGroup(wayBoxes());

    using F = hj::records::TaskField;
    m_task = std::make_unique<TaskBinding>(hj::records::TaskTables::wire());
    bindParty(*m_task, m_payee, F::PayeeName, F::PayeeAccount, F::PayeeBank);
    // Task columns cover the payee, its location and the bill texts, not the remitter. The way is
    // stored by the checked caption and restored with tickByCaption.
    m_task->edit(F::Province, EdtPtDhSkrSs)
        .edit(F::City, EdtPtDhSkrDs)
        .edit(F::District, EdtPtDhSkrQx)
        .amount(F::Amount, EdtDhXxJe)
        .edit(F::Password, EdtDhPassWord)
        .combo(F::Usage, CmbDhUsage)
        .combo(F::MoreInfo, CmbDhInfo)
        .bind(
            F::RemitMethod, [this] { return checkedCaption(wayBoxes()); },
            [this](const QString& text) { tickByCaption(wayBoxes(), text); });

    options().boolOption(ChbPtdhDxdate, QStringLiteral("日期大写"));
    options().boolOption(ChbPtDhFgPrnYH, QStringLiteral("分割打印银行"));
    options().boolOption(ChbPtdhHhtoFjxx, QStringLiteral("行号填写到附加信息"));
    options().countOption(SePtdhCopies, QStringLiteral("打印份数"));
    // The lambda passes the option's index on to ApplyPtdhDefHkfs.
    options().indexOption(CmbPtdhDefHkfs, QStringLiteral("电汇默认汇款方式"),
                          [this](int index) { ApplyPtdhDefHkfs(index); });
}

void WireTransferPage::ApplyPtdhDefHkfs(int index) {
    // Index 0 ticks ChbDH1 and index 1 ticks ChbDH2 through tickExclusive. Any other index, such
    // as -1 from an empty combo, clears both boxes, so checkPage then fails until a way is ticked.
    if (index == 0 || index == 1) {
        tickExclusive(wayBoxes().at(index));
    } else {
        for (QCheckBox* box : wayBoxes()) {
            box->setChecked(false);
        }
    }
}

bool WireTransferPage::checkPage() {
    // Passes only when a way box is ticked.
    return checkOneBoxChecked(wayBoxes(), QStringLiteral("没有选择汇款方式！"));
}

hj::templates::layouts::WireInput WireTransferPage::fields() const {
    hj::templates::layouts::WireInput in;
    in.date = EdtDhDate->text();
    // The remitter and payee come from the lookups as whole bank parties, not combo by combo.
    in.remitter = m_remitter->bankParty();
    in.payee = m_payee->bankParty();
    in.amount = EdtDhXxJe->text();
    in.billNumber = SeDhNo->number();
    in.password = EdtDhPassWord->text();
    in.usage = CmbDhUsage->currentText();
    in.extraInfo = CmbDhInfo->currentText();
    in.remitterOn = IsPartyLabelOn(lbDHLeft);
    in.payeeOn = IsPartyLabelOn(lbDHRight);
    in.dateInCapitals = ChbPtdhDxdate->isChecked();
    in.splitBank = ChbPtDhFgPrnYH->isChecked();
    // The order is ChbDH1, then ChbDH2.
    in.kindTicked = {ChbDH1->isChecked(), ChbDH2->isChecked()};
    return in;
}

hj::templates::layouts::BillInput WireTransferPage::billInput() const {
    return fields();
}

hj::records::PrintLogRecord WireTransferPage::MakeLogLine() const {
    // Logs the checked way's caption. The last argument is true here, while the real-time page
    // passes false.
    return logLine(checkedCaption(wayBoxes()), *m_remitter, *m_payee, true);
}

// Example: with ChbPtdhHhtoFjxx ticked and CmbDhInfo holding a bank number, that text is passed to
// the payee's unit; otherwise an empty string is passed. Both entries use Rule::AccountOrName.
QList<AfterPrintSteps::Party> WireTransferPage::newParties() const {
    // CollectNewUnits(4), then (5): the payee keeps its bank number when it went into the
    // extra information.
    return {{m_remitter->unit(), hj::records::NewUnits::Rule::AccountOrName},
            {m_payee->unit(ChbPtdhHhtoFjxx->isChecked() ? CmbDhInfo->currentText() : QString()),
             hj::records::NewUnits::Rule::AccountOrName}};
}

void WireTransferPage::afterPrintDone() {
    // Focus returns to the date so the next bill starts there.
    EdtDhDate->setFocus();
}

void WireTransferPage::applyOptions(const hj::templates::ModelOptions& options) {
    const hj::templates::WireOptions& w = options.wire;
    ChbPtdhDxdate->setChecked(w.dateInCapitals);
    // A template value outside the spin box's range is clamped into it; for example, 0 becomes the
    // minimum.
    SePtdhCopies->setValue(std::clamp(w.copies, SePtdhCopies->minimum(), SePtdhCopies->maximum()));
    ChbPtDhFgPrnYH->setChecked(w.splitBank);
    ChbPtdhHhtoFjxx->setChecked(w.bankNumberToExtraInfo);
    // An out-of-range default way falls back to 0. With two items, both 2 and -1 give ChbDH1 (普通).
    const int way = w.defaultRemitMethod >= 0 && w.defaultRemitMethod < CmbPtdhDefHkfs->count()
                        ? w.defaultRemitMethod
                        : 0;
    CmbPtdhDefHkfs->setCurrentIndex(way);
    // Called directly, so the boxes follow the option even when setCurrentIndex emits nothing
    // because the index is already current.
    ApplyPtdhDefHkfs(way);
}

} // namespace hj::mainwindow::pages
