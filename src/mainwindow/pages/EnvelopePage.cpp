/*
 * Builds the envelope page: a recipient box filled through an address-book lookup, a sender box
 * filled from the own unit, an optional message memo, and a batch-print strip. connectPage creates
 * the template options, one shared UnitColumns, one AddressParty per side and the envelope task
 * binding. Before it runs those pointers are null, and eventFilter and LoadUnitCombos check for
 * that. CmbListChange loads the template options, refreshes the unit lists and refills the sender
 * from the current own-unit line. fields feeds printing, and afterPrintSteps hands the base flow
 * the log line and the recipient as a possible new unit, with no bill numbering.
 */
#include "mainwindow/pages/EnvelopePage.h"

#include "mainwindow/BatchRunner.h"
#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/pages/AddressParty.h"
#include "mainwindow/pages/PageBuilder.h"
#include "mainwindow/pages/PageOptions.h"
#include "mainwindow/pages/PartyLookup.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

EnvelopePage::EnvelopePage(QWidget* parent) : FlowPage(parent) {
    setObjectName(QStringLiteral("TabSheetLetter"));
    const PageBuilder b(this);

    CmbLetterList = b.combo("CmbLetterList", false);

    CmbLetterSxrDw = b.combo("CmbLetterSxrDw", true, {}, 1);
    // Department, title and greeting come with preset choices. Unit and person combos get their
    // lists through the unit columns set up in connectPage.
    CmbLetterSxrBm = b.combo("CmbLetterSxrBm", true,
                             {QStringLiteral("财务部"), QStringLiteral("销售部"), QStringLiteral("计划部"),
                              QStringLiteral("生产部"), QStringLiteral("采购部")});
    CmbLetterSxrXm = b.combo("CmbLetterSxrXm", true, {}, 1);
    CmbLetterSxrCw = b.combo("CmbLetterSxrCw", true,
                             {QStringLiteral("先生"), QStringLiteral("女士"), QStringLiteral("小姐"),
                              QStringLiteral("经理"), QStringLiteral("书记"), QStringLiteral("主任"),
                              QStringLiteral("科长"), QStringLiteral("厂长"), QStringLiteral("总经理"),
                              QStringLiteral("董事长")});
    CmbLetterSxrSy =
        b.combo("CmbLetterSxrSy", true,
                {QStringLiteral("收"), QStringLiteral("亲收"), QStringLiteral("启"), QStringLiteral("亲启")});
    // The greeting starts at its first item, 收.
    CmbLetterSxrSy->setCurrentIndex(0);
    EdtLetterSxrZip = b.edit("EdtLetterSxrZip", 6);
    EdtLetterSxrSs = b.edit("EdtLetterSxrSs");
    EdtLetterSxrDs = b.edit("EdtLetterSxrDs");
    EdtLetterSxrQx = b.edit("EdtLetterSxrQx");
    EdtLetterSxrAdd = b.edit("EdtLetterSxrAdd");

    CmbLetterJxrDw = b.combo("CmbLetterJxrDw", true);
    CmbLetterJxrMc = b.combo("CmbLetterJxrMc", true);
    EdtLetterJxrZip = b.edit("EdtLetterJxrZip", 6);
    EdtLetterJxrSs = b.edit("EdtLetterJxrSs");
    EdtLetterJxrDs = b.edit("EdtLetterJxrDs");
    EdtLetterJxrQx = b.edit("EdtLetterJxrQx");
    EdtLetterJxrAdd = b.edit("EdtLetterJxrAdd");

    ChbLetterUseLy = b.check("ChbLetterUseLy", QStringLiteral("使用留言项目"));
    // The memo starts hidden. The option callback in connectPage and CmbListChange show it only
    // while ChbLetterUseLy is ticked.
    MmLetterLy = b.named(new QPlainTextEdit(this), "MmLetterLy");
    MmLetterLy->setVisible(false);
    MmLetterLy->setMaximumHeight(80);

    // The strip reads "当前第 n 张，共 m 张". It starts hidden with a total of "0" until the
    // activeChanged handler in connectPage shows it and sets the total to the run's count.
    GroupBoxLetterTsk = b.group("GroupBoxLetterTsk", QStringLiteral("批量打印"));
    SeLetterTsk = b.spin("SeLetterTsk", 1, 1, 1);
    LblAllTsk = b.label("LblAllTsk", QStringLiteral("0"));
    {
        auto* h = new QHBoxLayout(GroupBoxLetterTsk);
        h->addWidget(new QLabel(QStringLiteral("当前第"), GroupBoxLetterTsk));
        // The spin box and total label are moved from the page into the group box, so they show
        // and hide with it.
        SeLetterTsk->setParent(GroupBoxLetterTsk);
        h->addWidget(SeLetterTsk);
        h->addWidget(new QLabel(QStringLiteral("张，共"), GroupBoxLetterTsk));
        LblAllTsk->setParent(GroupBoxLetterTsk);
        h->addWidget(LblAllTsk);
        h->addWidget(new QLabel(QStringLiteral("张"), GroupBoxLetterTsk));
    }
    GroupBoxLetterTsk->setVisible(false);

    BtnLetterPrn = b.button("BtnLetterPrn", QStringLiteral("打印(&P)"));
    BtnLetterTskSave = b.button("BtnLetterTskSave", QStringLiteral("批打保存(&S)"));

    auto* header = new QHBoxLayout;
    header->addWidget(b.caption(QStringLiteral("信封模版")));
    header->addWidget(CmbLetterList, 1);
    // The template combo has stretch 1 against 2 for the trailing space, so it gets about a third
    // of the spare width.
    header->addStretch(2);

    auto* recipient = b.group("GBoxLetterSxr", QStringLiteral("收件人"));
    {
        // The gap from row 1 to the unit name at row 3 leaves two rows for addAddressRows. The
        // unit spans 3 columns, and the stretch on row 6 keeps the fields at the top.
        auto* g = new QGridLayout(recipient);
        addField(g, 0, 0, b.caption(QStringLiteral("邮政编码")), EdtLetterSxrZip);
        addAddressRows(b, g, 1, EdtLetterSxrSs, EdtLetterSxrDs, EdtLetterSxrQx, EdtLetterSxrAdd);
        addField(g, 3, 0, b.caption(QStringLiteral("单位名称")), CmbLetterSxrDw, 3);
        addField(g, 4, 0, b.caption(QStringLiteral("部门")), CmbLetterSxrBm);
        addField(g, 4, 2, b.caption(QStringLiteral("收件人")), CmbLetterSxrXm);
        addField(g, 5, 0, b.caption(QStringLiteral("称谓")), CmbLetterSxrCw);
        addField(g, 5, 2, b.caption(QStringLiteral("收件语")), CmbLetterSxrSy);
        g->setRowStretch(6, 1);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }
    auto* sender = b.group("GBoxLetterJxr", QStringLiteral("寄件人"));
    {
        // The sender's address rows start at row 2. The message box and memo follow on rows 4 and
        // 5, spanning the field columns.
        auto* g = new QGridLayout(sender);
        addField(g, 0, 0, b.caption(QStringLiteral("单位名称")), CmbLetterJxrDw, 3);
        addField(g, 1, 0, b.caption(QStringLiteral("寄件人")), CmbLetterJxrMc);
        addField(g, 1, 2, b.caption(QStringLiteral("邮政编码")), EdtLetterJxrZip);
        addAddressRows(b, g, 2, EdtLetterJxrSs, EdtLetterJxrDs, EdtLetterJxrQx, EdtLetterJxrAdd);
        g->addWidget(ChbLetterUseLy, 4, 1, 1, 3);
        g->addWidget(MmLetterLy, 5, 1, 1, 3);
        g->setRowStretch(6, 1);
        g->setColumnStretch(1, 1);
        g->setColumnStretch(3, 1);
    }

    auto* columns = new QHBoxLayout;
    // Equal stretch gives the recipient and sender boxes half the width each.
    columns->addWidget(recipient, 1);
    columns->addWidget(sender, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(GroupBoxLetterTsk);
    buttons->addStretch();
    buttons->addWidget(BtnLetterTskSave);
    buttons->addWidget(BtnLetterPrn);

    auto* page = new QVBoxLayout(this);
    page->addLayout(header);
    page->addLayout(columns);
    page->addStretch();
    page->addLayout(buttons);
}

QString EnvelopePage::kindName() const {
    return QStringLiteral("信封类");
}

} // namespace hj::mainwindow::pages

namespace hj::mainwindow::pages {

EnvelopePage::~EnvelopePage() = default;

hj::templates::ModelKind EnvelopePage::modelKind() const {
    return hj::templates::ModelKind::Envelope;
}

QString EnvelopePage::billWord() const {
    return QStringLiteral("信封");
}

void EnvelopePage::connectPage() {
    // PageOptions gets a callback that returns the template name rather than the name itself, so
    // later changes of CmbLetterList are followed.
    m_options = new PageOptions(
        *m_context, [this] { return CmbLetterList->currentText(); }, this);
    // The message memo shows exactly while its box is ticked.
    m_options->boolOption(ChbLetterUseLy, QStringLiteral("使用留言"),
                          [this](bool checked) { MmLetterLy->setVisible(checked); });

    // One UnitColumns over the model's units serves both parties, and LoadUnitCombos refreshes
    // this single object.
    m_units = new UnitColumns(m_context->model->units(), this);
    // Each party bundles its unit, person, zip and address widgets. Department, title and greeting
    // are outside it and are bound only to the task.
    m_receiver = new AddressParty(*m_context, *m_units,
                                  {.unit = CmbLetterSxrDw,
                                   .person = CmbLetterSxrXm,
                                   .zip = EdtLetterSxrZip,
                                   .province = EdtLetterSxrSs,
                                   .city = EdtLetterSxrDs,
                                   .district = EdtLetterSxrQx,
                                   .address = EdtLetterSxrAdd},
                                  this);
    m_sender = new AddressParty(*m_context, *m_units,
                                {.unit = CmbLetterJxrDw,
                                 .person = CmbLetterJxrMc,
                                 .zip = EdtLetterJxrZip,
                                 .province = EdtLetterJxrSs,
                                 .city = EdtLetterJxrDs,
                                 .district = EdtLetterJxrQx,
                                 .address = EdtLetterJxrAdd},
                                this);
    // The recipient is found by typing; the sender is the own unit.
    m_receiver->connectLookup();
    // A line taken from the shared find list goes to the receiver only; the sender is never looked
    // up by typing.
    connect(m_context->findList, &FindList::taken, m_receiver, &AddressParty::taken);
    // The page watches the receiver's unit and person combos, and eventFilter passes their events
    // to m_receiver->filter.
    CmbLetterSxrDw->installEventFilter(this);
    CmbLetterSxrXm->installEventFilter(this);

    // The batch box shows during this page's runs only.
    if (m_context->batch) {
        // The batch runner belongs to the context, so each change checks isActiveOn(this). The
        // strip shows only for this page's run, and only then is the total updated. Without a
        // batch runner the strip stays hidden.
        connect(m_context->batch, &BatchRunner::activeChanged, this, [this] {
            const bool mine = m_context->batch->isActiveOn(this);
            GroupBoxLetterTsk->setVisible(mine);
            if (mine) {
                LblAllTsk->setText(QString::number(m_context->batch->run()->count()));
            }
        });
    }

    using F = hj::records::TaskField;
    // Only the recipient's fields go into envelope task records; the sender and memo are not saved
    // per task.
    m_task = std::make_unique<TaskBinding>(hj::records::TaskTables::envelope());
    m_task->edit(F::Zip, EdtLetterSxrZip)
        .edit(F::Province, EdtLetterSxrSs)
        .edit(F::City, EdtLetterSxrDs)
        .edit(F::District, EdtLetterSxrQx)
        .edit(F::Address, EdtLetterSxrAdd)
        .combo(F::Unit, CmbLetterSxrDw)
        .combo(F::Department, CmbLetterSxrBm)
        .combo(F::Receiver, CmbLetterSxrXm)
        .combo(F::Title, CmbLetterSxrCw)
        .combo(F::Greeting, CmbLetterSxrSy);
}

// m_receiver is null until connectPage, so earlier events go straight to FlowPage. The filter gets
// a callback that moves focus on and hides the find list. When the filter returns true, the event
// is consumed.
bool EnvelopePage::eventFilter(QObject* watched, QEvent* event) {
    if (m_receiver && m_receiver->filter(watched, event, [this] {
            focusNextChild();
            m_context->findList->hideList();
        })) {
        return true;
    }
    return FlowPage::eventFilter(watched, event);
}

// Before connectPage, m_units is null and this does nothing.
void EnvelopePage::LoadUnitCombos() {
    if (m_units) {
        m_units->refresh();
    }
}

// Reloading this page's lists means refreshing the unit columns only.
void EnvelopePage::reloadLists() {
    LoadUnitCombos();
}

// m_sender is created in connectPage, so this must not be called before it.
void EnvelopePage::CmbLetterJxrDwSelect(int line) {
    m_sender->selectLine(line);
}

// Nothing changes when m_options is missing or the envelope options fail to load. Otherwise the
// units are refreshed before the sender is refilled. The Applying object on m_options lives until
// the method returns, while the loaded values are written into the widgets.
void EnvelopePage::CmbListChange() {
    hj::templates::ModelOptions options;
    if (!m_options || !m_options->load(hj::templates::ModelKind::Envelope, options)) {
        return;
    }
    LoadUnitCombos();
    const PageOptions::Applying applying(*m_options);
    ChbLetterUseLy->setChecked(options.envelope.useMessage);
    MmLetterLy->setVisible(options.envelope.useMessage);
    // The own unit the main window put in place fills the sender.
    if (CmbLetterJxrDw->currentIndex() >= 0) {
        // A current index of -1 means no own unit is selected, and the sender fields are left as
        // they are.
        CmbLetterJxrDwSelect(CmbLetterJxrDw->currentIndex());
    }
}

hj::templates::layouts::EnvelopeInput EnvelopePage::fields() const {
    hj::templates::layouts::EnvelopeInput in;
    in.receiverZip = EdtLetterSxrZip->text();
    in.receiverProvince = EdtLetterSxrSs->text();
    in.receiverCity = EdtLetterSxrDs->text();
    in.receiverDistrict = EdtLetterSxrQx->text();
    in.receiverAddress = EdtLetterSxrAdd->text();
    in.receiverUnit = CmbLetterSxrDw->currentText();
    in.receiverDepartment = CmbLetterSxrBm->currentText();
    in.receiverName = CmbLetterSxrXm->currentText();
    in.receiverTitle = CmbLetterSxrCw->currentText();
    in.greeting = CmbLetterSxrSy->currentText();
    in.senderUnit = CmbLetterJxrDw->currentText();
    in.senderName = CmbLetterJxrMc->currentText();
    in.senderProvince = EdtLetterJxrSs->text();
    in.senderCity = EdtLetterJxrDs->text();
    in.senderDistrict = EdtLetterJxrQx->text();
    in.senderAddress = EdtLetterJxrAdd->text();
    in.senderZip = EdtLetterJxrZip->text();
    // The memo text is always copied; useMessage tells the layout whether it applies.
    in.message = MmLetterLy->toPlainText();
    in.useMessage = ChbLetterUseLy->isChecked();
    return in;
}

hj::templates::layouts::BillInput EnvelopePage::billInput() const {
    return fields();
}

// The receiver address is logged as AddressParty joins it, rather than as separate province, city
// and district parts.
hj::records::EnvelopeLogRecord EnvelopePage::MakeLetterLogLine() const {
    hj::records::EnvelopeLogRecord r;
    r.templateName = templateName();
    r.receiver = CmbLetterSxrXm->currentText();
    r.receiverUnit = CmbLetterSxrDw->currentText();
    r.receiverAddress = m_receiver->joinedAddress();
    r.zip = EdtLetterSxrZip->text();
    r.senderUnit = CmbLetterJxrDw->currentText();
    return r;
}

// Envelopes carry no bill number, so numbering is None. The recipient is the only party offered as
// a new unit and is matched ByName, where the entrust page uses AccountOrName.
AfterPrintSteps EnvelopePage::afterPrintSteps() const {
    AfterPrintSteps steps;
    steps.templateName = templateName();
    // CollectNewUnits(8): the recipient.
    steps.parties = {{m_receiver->unit(), hj::records::NewUnits::Rule::ByName}};
    steps.log = MakeLetterLogLine();
    steps.numbering = AfterPrintSteps::Numbering::None;
    return steps;
}

// When printing changed the units, the lists are reloaded before the receiver remembers what was
// shown.
void EnvelopePage::afterPrintApplied(const AfterPrintResult& result) {
    if (result.unitsChanged) {
        LoadUnitCombos();
    }
    m_receiver->rememberShown();
}

// After a batch task is saved, the cursor goes to the recipient zip, the first field of the
// recipient box.
void EnvelopePage::afterTaskSaved() {
    EdtLetterSxrZip->setFocus();
}

} // namespace hj::mainwindow::pages
