/*
 * Builds the business entrust letter page and connects its widgets to the shared bank-page
 * machinery. The constructor only creates and lays out widgets through PageBuilder. connectPage
 * later turns the two party boxes into PartyLookup objects, makes the business-kind and
 * remit-method check boxes exclusive groups, binds the payee and text fields to the entrust task
 * table, and registers the template option controls. businessText and setBusinessText turn the
 * ticked business box, with the 其他 free text, into one string and back; that string feeds the task
 * binding, the print log and putLoggedCaption. fields gathers the widgets into the EntrustInput
 * that billInput hands on for printing, and applyOptions writes saved template options back onto
 * the boxes and default combos.
 */
#include "mainwindow/pages/EntrustLetterPage.h"

#include "mainwindow/FieldEntry.h"
#include "mainwindow/pages/PageBuilder.h"
#include "templates/layouts/LayoutSupport.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

// Widgets are created first and placed afterwards, because the header and group layouts below take
// already-built pointers. The party slots instead pass the address of each member pointer together
// with its object name.
EntrustLetterPage::EntrustLetterPage(QWidget* parent) : BankPage(parent) {
    setObjectName(QStringLiteral("TabSheetWts"));
    const PageBuilder b(this);

    CmbWtsList = b.combo("CmbWtsList", false);
    SeWtsNo = b.billNumber("SeWtsNo");
    EdtWtsDate = b.edit("EdtWtsDate", 10);

    // These captions are data as well as labels: businessText returns the ticked caption, and
    // setBusinessText and tickByCaption match saved text against them. The order ChbWTS1..ChbWTS5
    // must stay in step with the CmbWTSYwlx items and with businessTicked in fields().
    ChbWTS1 = b.check("ChbWTS1", QStringLiteral("电汇"));
    ChbWTS2 = b.check("ChbWTS2", QStringLiteral("信汇"));
    ChbWTS3 = b.check("ChbWTS3", QStringLiteral("汇票申请书"));
    ChbWTS4 = b.check("ChbWTS4", QStringLiteral("本票申请书"));
    ChbWTS5 = b.check("ChbWTS5", QStringLiteral("其他"));
    // EdtQt holds the free text of 其他. businessText appends it after "其他-" only while ChbWTS5 is
    // ticked.
    EdtQt = b.edit("EdtQt", 40);
    // ChbWTSDH1 and ChbWTSDH2 are indices 0 and 1 of methodBoxes, matching the first two items of
    // CmbWtsDefHkfs. Their captions are also what the RemitMethod task field stores.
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
    // Only the payee box gets the pinyin field EdtWtsPysx, which connectPage also hands to the
    // payee PartyLookup.
    QGroupBox* payee = b.party("GBoxWtsRight", QStringLiteral("收款人"),
                               {.title = {&lbWtsRight, "lbWtsRight"},
                                .name = {&CmbWtsRightQc, "CmbWtsRightQc"},
                                .account = {&CmbWtsRightZh, "CmbWtsRightZh"},
                                .bank = {&CmbWtsRightYh, "CmbWtsRightYh"},
                                .province = {&EdtWtsRightSs, "EdtWtsRightSs"},
                                .city = {&EdtWtsRightDs, "EdtWtsRightDs"},
                                .district = {&EdtWtsRightQx, "EdtWtsRightQx"},
                                .pinyin = {&EdtWtsPysx, "EdtWtsPysx"}});
    // partyRow sets the entruster and payee boxes side by side, with RzLine3 between them.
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
    // The item order must match businessBoxes(), because ApplyWtsDefYwlx ticks
    // businessBoxes().at(index); item 2 (汇票申请书) ticks ChbWTS3.
    CmbWTSYwlx = b.combo("CmbWTSYwlx", false,
                         {QStringLiteral("电汇"), QStringLiteral("信汇"), QStringLiteral("汇票申请书"),
                          QStringLiteral("本票申请书"), QStringLiteral("其他")});
    CmbWtsDefHkfs = b.combo("CmbWtsDefHkfs", false,
                            {QStringLiteral("普通"), QStringLiteral("加急"), QStringLiteral("不选")});
    // Index 2 is 不选, so by default neither remit box is ticked. ApplyWtsDefHkfs clears both boxes
    // for any index other than 0 or 1.
    CmbWtsDefHkfs->setCurrentIndex(2);

    QHBoxLayout* buttons =
        b.printButtons({&BtnWtsPrn, "BtnWtsPrn"}, {&BtnWtsTsk, "BtnWtsTsk"}, {&SeWtsTsk, "SeWtsTsk"});

    // The empty {} leaves the header slot between the template combo and the bill number unfilled.
    QHBoxLayout* header = b.headerLine(QStringLiteral("委托书模版"), CmbWtsList, {}, SeWtsNo,
                                       QStringLiteral("日期"), EdtWtsDate);

    auto* kinds = b.group("GBoxWtsYwlx", QStringLiteral("业务类型"));
    {
        auto* h = new QHBoxLayout(kinds);
        for (QWidget* w : {ChbWTS1, ChbWTS2, ChbWTS3, ChbWTS4, ChbWTS5}) {
            h->addWidget(w);
        }
        // EdtQt gets stretch 1, so it takes the spare width of the row while the check boxes keep
        // their natural size.
        h->addWidget(EdtQt, 1);
        h->addSpacing(24);
        h->addWidget(new QLabel(QStringLiteral("汇款方式："), kinds));
        h->addWidget(ChbWTSDH1);
        h->addWidget(ChbWTSDH2);
    }

    auto* details = b.group("GBoxWtsJe", QStringLiteral("金额与附言"));
    {
        auto* g = new QGridLayout(details);
        // Captions sit in even columns and fields in odd ones. Usage and extra info span 5
        // columns, so they run the full width under the three short fields.
        addField(g, 0, 0, b.caption(QStringLiteral("小写金额")), EdtWtsJeXx);
        addField(g, 0, 2, b.caption(QStringLiteral("支付密码")), EdtWtsPassWord);
        addField(g, 0, 4, b.caption(QStringLiteral("加急汇款签字")), EdtWtsJjhkqz);
        addField(g, 1, 0, b.caption(QStringLiteral("用途")), CmbWtsUsage, 5);
        addField(g, 2, 0, b.caption(QStringLiteral("附加信息")), CmbWtsInfo, 5);
        // Only field columns 1, 3 and 5 stretch. The captions keep their natural width, and the
        // spare space is split evenly among the three fields.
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
        // The two default combos share one row. That row and the split-bank box span all 3 columns
        // because their texts are wider than one cell.
        g->addLayout(defaults, 1, 0, 1, 3);
        g->addWidget(ChbWtsFgPrnYh, 2, 0, 1, 3);
    }

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addWidget(kinds);
    page->addLayout(parties);
    page->addWidget(details);
    page->addWidget(options);
    // The stretch pushes the print buttons to the bottom when the page is taller than its content.
    page->addStretch();
    page->addLayout(buttons);
}

EntrustLetterPage::~EntrustLetterPage() = default;

QString EntrustLetterPage::kindName() const {
    return QStringLiteral("业务委托书类");
}

QWidget* EntrustLetterPage::billNumberEdit() const {
    return SeWtsNo;
}

// The page has a single date field, so the base class gets a one-element list.
QList<QLineEdit*> EntrustLetterPage::dateEdits() const {
    return {EdtWtsDate};
}

} // namespace hj::mainwindow::pages

namespace hj::mainwindow::pages {

hj::templates::ModelKind EntrustLetterPage::modelKind() const {
    return hj::templates::ModelKind::Entrust;
}

QString EntrustLetterPage::billWord() const {
    return QStringLiteral("业务委托书");
}

// This order is the contract behind indexes elsewhere. CmbWTSYwlx item i,
// fields().businessTicked[i] and ApplyWtsDefYwlx(i) all refer to the i-th box here.
QList<QCheckBox*> EntrustLetterPage::businessBoxes() const {
    return {ChbWTS1, ChbWTS2, ChbWTS3, ChbWTS4, ChbWTS5};
}

// Index 0 is 普通 and index 1 is 加急, matching CmbWtsDefHkfs items 0 and 1.
QList<QCheckBox*> EntrustLetterPage::methodBoxes() const {
    return {ChbWTSDH1, ChbWTSDH2};
}

// m_left and m_right are set here, so fields(), MakeLogLine and newParties dereference them and
// must run only after connectPage. The entruster lookup has no bank-number target. The payee
// lookup gets CmbWtsInfo as its bank-number field, chbWtshhtofjxx as its switch, and the pinyin
// edit.
void EntrustLetterPage::connectPage() {
    m_left = addParty({.name = CmbWtsLeftQc,
                       .account = CmbWtsLeftZh,
                       .bank = CmbWtsLeftYh,
                       .province = EdtWtsLeftSs,
                       .city = EdtWtsLeftDs,
                       .district = EdtWtsLeftQx});
    m_right = addParty({.name = CmbWtsRightQc,
                        .account = CmbWtsRightZh,
                        .bank = CmbWtsRightYh,
                        .province = EdtWtsRightSs,
                        .city = EdtWtsRightDs,
                        .district = EdtWtsRightQx,
                        .bankNumber = CmbWtsInfo,
                        .bankNumberSwitch = chbWtshhtofjxx,
                        .pinyin = EdtWtsPysx});
    // Each party label is given a caption. fields() later reads IsPartyLabelOn on the same labels
    // to set entrusterOn and payeeOn.
    addPartyMarker(lbWtsLeft, QStringLiteral("是否打印委托书委托人"));
    addPartyMarker(lbWtsRight, QStringLiteral("是否打印委托书收款人"));
    exclusiveGroup(businessBoxes());
    // The EdtQt handler below uses textEdited, which Qt emits only for user edits and not for
    // setText. So setBusinessText filling EdtQt does not fire it again.
    exclusiveGroup(methodBoxes());
    // Typing the other business ticks 其他.
    connect(EdtQt, &QLineEdit::textEdited, this, [this] { tickExclusive(ChbWTS5); });

    using F = hj::records::TaskField;
    // Only the payee side is bound to the entrust task table. bindParty ties m_right to payee
    // name, account and bank, and the chain adds the payee's province, city and district;
    // entruster fields are not stored per task.
    m_task = std::make_unique<TaskBinding>(hj::records::TaskTables::entrust());
    bindParty(*m_task, m_right, F::PayeeName, F::PayeeAccount, F::PayeeBank);
    // BusinessKind goes through businessText and setBusinessText, so a saved "其他-<text>" restores
    // both the 其他 box and EdtQt. RemitMethod is stored as the ticked method caption and restored
    // by matching it against methodBoxes.
    m_task->edit(F::Province, EdtWtsRightSs)
        .edit(F::City, EdtWtsRightDs)
        .edit(F::District, EdtWtsRightQx)
        .amount(F::Amount, EdtWtsJeXx)
        .edit(F::Password, EdtWtsPassWord)
        .edit(F::UrgentSignature, EdtWtsJjhkqz)
        .combo(F::Usage, CmbWtsUsage)
        .combo(F::MoreInfo, CmbWtsInfo)
        .bind(
            F::BusinessKind, [this] { return businessText(); },
            [this](const QString& text) { setBusinessText(text); })
        .bind(
            F::RemitMethod, [this] { return checkedCaption(methodBoxes()); },
            [this](const QString& text) { tickByCaption(methodBoxes(), text); });

    // Each control is registered with the key its state is stored under for the template. The two
    // index options also pass a callback that forwards the index to ApplyWtsDefYwlx or
    // ApplyWtsDefHkfs.
    options().boolOption(ChbWtsDxdate, QStringLiteral("日期大写"));
    options().boolOption(ChbWtsFgPrnYh, QStringLiteral("分割打印银行"));
    options().boolOption(chbWtshhtofjxx, QStringLiteral("行号填写到附加信息"));
    options().boolOption(ChbWtsHzl, QStringLiteral("附加打印回执联"));
    options().indexOption(CmbWTSYwlx, QStringLiteral("默认业务类型"),
                          [this](int index) { ApplyWtsDefYwlx(index); });
    options().indexOption(CmbWtsDefHkfs, QStringLiteral("电汇默认汇款方式"),
                          [this](int index) { ApplyWtsDefHkfs(index); });
}

// With 其他 ticked and EdtQt holding "代付", the result is "其他-代付". With 电汇 ticked it is "电汇", and
// EdtQt is ignored even if it has text.
QString EntrustLetterPage::businessText() const {
    const QString caption = checkedCaption(businessBoxes());
    return caption == ChbWTS5->text() ? caption + u'-' + EdtQt->text() : caption;
}

// Only a log whose first box is named ChbWTS1 is applied, and the method then returns true. For
// any other name it returns false without touching the boxes.
bool EntrustLetterPage::putLoggedCaption(const QString& firstBox, const QString& caption) {
    if (firstBox != ChbWTS1->objectName()) {
        return false;
    }
    setBusinessText(caption);
    return true;
}

// "其他-代付" starts with "其他-" (3 characters), so ChbWTS5 is ticked and EdtQt gets "代付". Plain "其他"
// has no dash, so it goes to tickByCaption and leaves EdtQt unchanged. Any other text is matched
// against the captions.
void EntrustLetterPage::setBusinessText(const QString& text) {
    const QString other = ChbWTS5->text() + u'-';
    if (text.startsWith(other)) {
        tickExclusive(ChbWTS5);
        EdtQt->setText(text.mid(other.size()));
        return;
    }
    tickByCaption(businessBoxes(), text);
}

// The range check turns -1 (a combo with no selection) or any index past the fifth box into a
// no-op, so the current ticks stay. Index 2 ticks ChbWTS3.
void EntrustLetterPage::ApplyWtsDefYwlx(int index) {
    if (index >= 0 && index < businessBoxes().size()) {
        tickExclusive(businessBoxes().at(index));
    }
}

// Only 0 (普通) and 1 (加急) tick a box. Index 2 (不选), -1 and anything else untick both, so 不选
// actively clears an earlier choice.
void EntrustLetterPage::ApplyWtsDefHkfs(int index) {
    if (index == 0 || index == 1) {
        tickExclusive(methodBoxes().at(index));
    } else {
        for (QCheckBox* box : methodBoxes()) {
            box->setChecked(false);
        }
    }
}

// Only the business kind is checked, failing with the message 没有选择业务类型. The remit method may be
// left unticked.
bool EntrustLetterPage::checkPage() {
    return checkOneBoxChecked(businessBoxes(), QStringLiteral("没有选择业务类型"));
}

// fields reads m_left and m_right, so connectPage must have run. EdtQt text is copied even when 其他
// is not ticked; businessTicked tells which kind applies.
hj::templates::layouts::EntrustInput EntrustLetterPage::fields() const {
    hj::templates::layouts::EntrustInput in;
    in.date = EdtWtsDate->text();
    in.entruster = m_left->bankParty();
    in.payee = m_right->bankParty();
    in.entrusterOn = IsPartyLabelOn(lbWtsLeft);
    in.payeeOn = IsPartyLabelOn(lbWtsRight);
    in.amount = EdtWtsJeXx->text();
    in.billNumber = SeWtsNo->number();
    in.password = EdtWtsPassWord->text();
    in.urgentSignature = EdtWtsJjhkqz->text();
    in.usage = CmbWtsUsage->currentText();
    in.extraInfo = CmbWtsInfo->currentText();
    in.otherBusiness = EdtQt->text();
    in.dateInCapitals = ChbWtsDxdate->isChecked();
    in.splitBank = ChbWtsFgPrnYh->isChecked();
    in.printReceipt = ChbWtsHzl->isChecked();
    // The fixed 5 equals the size of businessBoxes(), and index i is the i-th box in
    // ChbWTS1..ChbWTS5 order.
    for (int i = 0; i < 5; ++i) {
        in.businessTicked[std::size_t(i)] = businessBoxes().at(i)->isChecked();
    }
    in.methodTicked = {ChbWTSDH1->isChecked(), ChbWTSDH2->isChecked()};
    return in;
}

// The EntrustInput from fields() is returned as the general BillInput the base page prints from.
hj::templates::layouts::BillInput EntrustLetterPage::billInput() const {
    return fields();
}

// The business kind is logged as businessText, so a 其他 entry carries its free text. Both party
// lookups are passed as well.
hj::records::PrintLogRecord EntrustLetterPage::MakeLogLine() const {
    return logLine(businessText(), *m_left, *m_right, true);
}

// The payee's bank number comes from CmbWtsInfo only while chbWtshhtofjxx is ticked; otherwise an
// empty QString is passed. Both parties use the AccountOrName rule.
QList<AfterPrintSteps::Party> EntrustLetterPage::newParties() const {
    // CollectNewUnits(6), then (7).
    return {{m_left->unit(), hj::records::NewUnits::Rule::AccountOrName},
            {m_right->unit(chbWtshhtofjxx->isChecked() ? CmbWtsInfo->currentText() : QString()),
             hj::records::NewUnits::Rule::AccountOrName}};
}

// After a print, the cursor returns to the date field.
void EntrustLetterPage::afterPrintDone() {
    EdtWtsDate->setFocus();
}

// With 5 business items, a stored default of 9 clamps to 4 and -3 clamps to 0; the method default
// clamps into 0..2. Each Apply function is also called directly, so the boxes follow the default
// whether or not setting the combo index changes it.
void EntrustLetterPage::applyOptions(const hj::templates::ModelOptions& options) {
    const hj::templates::EntrustOptions& e = options.entrust;
    ChbWtsDxdate->setChecked(e.dateInCapitals);
    ChbWtsHzl->setChecked(e.printReceipt);
    ChbWtsFgPrnYh->setChecked(e.splitBank);
    chbWtshhtofjxx->setChecked(e.bankNumberToExtraInfo);
    const int kind = std::clamp(e.defaultBusinessKind, 0, CmbWTSYwlx->count() - 1);
    CmbWTSYwlx->setCurrentIndex(kind);
    ApplyWtsDefYwlx(kind);
    const int method = std::clamp(e.defaultRemitMethod, 0, CmbWtsDefHkfs->count() - 1);
    CmbWtsDefHkfs->setCurrentIndex(method);
    ApplyWtsDefHkfs(method);
}

} // namespace hj::mainwindow::pages
