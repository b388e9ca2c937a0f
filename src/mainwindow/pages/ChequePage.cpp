/*
 * The cheque page. It builds its controls and layout, and fills the drawer, payee and endorsement
 * combos from the address book through three shared string-list models. It turns its controls into
 * ChequeFields for printing, the preview and batch rows. As the clerk changes them, it writes the
 * template's options (type, stub, own unit, linked slip) back to the template store. attach must
 * run before any handler that reads m_context without checking it. The cash endorsement sub-page
 * is built on first demand, so its members stay null until buildCashEndorsement has run. Focus and
 * key events of the watched fields pass through eventFilter, which runs the field exit checks and
 * the find-list keys.
 */
#include "mainwindow/pages/ChequePage.h"

#include "mainwindow/BatchRunner.h"
#include "mainwindow/CalcDialog.h"
#include "mainwindow/FieldEntry.h"
#include "mainwindow/FindList.h"
#include "mainwindow/LineControl.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/TaskBinding.h"
#include "mainwindow/WaitCursor.h"
#include "mainwindow/pages/ChequeDepositLink.h"
#include "mainwindow/pages/PageBuilder.h"
#include "mainwindow/pages/PartyLookup.h"
#include "mainwindow/pages/PrintFrame.h"
#include "platform/NumberText.h"
#include "platform/ui/LazyCombo.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SkyTabs.h"
#include "platform/ui/WaitCursor.h"
#include "records/SaveNewUnitModel.h"
#include "records/TaskFile.h"
#include "records/ui/SaveNewUnitDialog.h"
#include "templates/Capitals.h"
#include "templates/TemplatePrinter.h"
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStringListModel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace hj::mainwindow::pages {

namespace {
// The choices of the cash endorsement's ID-kind combo; buildCashEndorsement preselects the first
// one.
const QStringList kIdKinds = {
    QStringLiteral("居民身份证"),
    QStringLiteral("临时居民身份证"),
    QStringLiteral("护照"),
    QStringLiteral("军官证"),
    QStringLiteral("港澳居民来往内地通行证"),
    QStringLiteral("台湾居民来往大陆通行证"),
};
} // namespace

// Every control is created under its form name through PageBuilder and laid out here. No signal of
// the clerk's is connected until attach.
ChequePage::ChequePage(QWidget* parent) : BillPage(parent) {
    setObjectName(QStringLiteral("TabSheetChk"));
    const PageBuilder b(this);

    CmbChkList = b.combo("CmbChkList", false);
    RgChkType =
        b.radioGroup("RgChkType", QString(), {QStringLiteral("转账支票"), QStringLiteral("现金支票")});
    SEChkNo = b.billNumber("SEChkNo");
    EdtchkDate = b.edit("EdtchkDate", 10);

    LblChkCprQc = b.label("LblChkCprQc", QStringLiteral("出票人全称"));
    CmbChkCprmc = b.combo("CmbChkCprmc", false, {}, 1);
    LblChkZh = b.label("LblChkZh", QStringLiteral("出票人账号"));
    CmbChkCprzh = b.combo("CmbChkCprzh", false, {}, 2);
    LblChkBank = b.label("LblChkBank", QStringLiteral("付款行名称"));
    CmbChkCprFkhmc = b.combo("CmbChkCprFkhmc", false);
    LblChkBankId = b.label("LblChkBankId", QStringLiteral("行号"));
    EdtChkBankId = b.edit("EdtChkBankId");

    LblChkCgSkr = b.clickLabel("LblChkCgSkr", QStringLiteral("收款人"));
    CmbChkSkr = b.lookupCombo("CmbChkSkr", 1);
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
    // The batch position spin starts hidden.
    SeChkTsk->setVisible(false);
    RzLine5 = b.named(new LineControl(this), "RzLine5");
    RzLine5->setFixedHeight(4);

    // Endorsements.
    PageCChkBS = b.named(new hj::platform::ui::SkyTabWidget(this), "PageCChkBS");
    // XjBs stays empty here; its controls are added by buildCashEndorsement.
    XjBs = b.named(new QWidget, "XjBs");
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
    // The transfer endorsement is shown first, so the cash endorsement is built only when its tab
    // is chosen or a preview asks for it.
    PageCChkBS->setCurrentIndex(1);
    connect(PageCChkBS, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageCChkBS->widget(index) == XjBs) {
            buildCashEndorsement();
        }
    });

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
        addField(g, 1, 2, LblChkBankId, EdtChkBankId);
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

ChequePage::~ChequePage() = default;

QString ChequePage::kindName() const {
    return QStringLiteral("支票类");
}

QWidget* ChequePage::billNumberEdit() const {
    return SEChkNo;
}

QList<QLineEdit*> ChequePage::dateEdits() const {
    // Before the cash endorsement is built its date edit is null, so it is left out of the list.
    if (!cashEndorsementBuilt()) {
        return {EdtchkDate, EdtZzbsDate};
    }
    return {EdtchkDate, EdtXjbsDate, EdtZzbsDate};
}

} // namespace hj::mainwindow::pages

namespace hj::mainwindow::pages {

using hj::platform::ui::ClickLabel;
using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;
using hj::platform::ui::WaitCursor;
using hj::records::UnitField;

namespace {
// Puts a shared column model under a combo without losing what it shows.
void useModel(QComboBox* combo, QStringListModel* model) {
    // The model is set only when it differs from the one the combo already has.
    if (combo->model() != model) {
        combo->setModel(model);
    }
    hj::platform::ui::useUniformRows(combo);
}

// Selects line `index` (or none) in a combo; an editable combo keeps `text` when nothing
// is selected.
void selectLine(QComboBox* combo, int index, const QString& keepText = QString()) {
    // An editable combo shown no line gets keepText (empty by default) as its edit text; a fixed
    // combo just shows nothing.
    combo->setCurrentIndex(index);
    if (index < 0 && combo->isEditable()) {
        combo->setEditText(keepText);
    }
}
} // namespace

// Stores the context and sets the drawing function, then creates the three column models that all
// unit combos share, connects the handlers and binds the task columns. The models stay empty until
// LoadChkUnitCombos first runs.
void ChequePage::attach(PageContext& context) {
    m_context = &context;
    layout = hj::templates::layouts::PrintChkLayout;
    m_chequeModel = std::make_unique<ChequeModel>(*context.model);
    m_names = new QStringListModel(this);
    m_accounts = new QStringListModel(this);
    m_banks = new QStringListModel(this);

    // User actions only; programmatic changes call the handlers themselves.
    connect(BtnChkPrn, &QPushButton::clicked, this, &ChequePage::BtnChkPrnClick);
    connect(LblChkCgSkr, &ClickLabel::clicked, this, &ChequePage::LblChkCgSkrClick);
    connect(LblChkUsage, &ClickLabel::clicked, this, &ChequePage::LblChkUsageClick);
    connect(CmbChkSkr->lineEdit(), &QLineEdit::textEdited, this, &ChequePage::CmbChkSkrChange);
    connect(CmbChkSkr, &QComboBox::activated, this, &ChequePage::CmbChkSkrSelect);
    connect(CmbChkSkr, &LookupCombo::dropDownRequested, this, &ChequePage::CmbChkSkrDropDown);
    connect(EdtChkPysx, &QLineEdit::textEdited, this, &ChequePage::EdtChkPysxChange);
    connect(context.findList, &FindList::taken, this, &ChequePage::LbFindDataClick);
    // The three drawer combos share one handler, which is told which combo was used.
    for (QComboBox* drawer : {CmbChkCprmc, CmbChkCprzh, CmbChkCprFkhmc}) {
        connect(drawer, &QComboBox::activated, this, [this, drawer] { CmbChkCprmcSelect(drawer); });
    }
    connect(CmbChkList, &QComboBox::activated, this, &ChequePage::CmbChkListChange);
    connect(ChbChkCgPrn, &QCheckBox::clicked, this, &ChequePage::ChbChkCgPrnClick);
    connect(RgChkType, &hj::platform::ui::RadioGroup::clicked, this, &ChequePage::RgChkTypeClick);
    connect(CmbChktoJzd, &QComboBox::activated, this, &ChequePage::CmbChktoJzdSelect);
    connect(BtnChkTsk, &QPushButton::clicked, this, &ChequePage::BtnChkTskClick);
    // The spin's value is passed to the batch runner only when a batch runner exists.
    connect(SeChkTsk, &QSpinBox::valueChanged, this, [this](int value) {
        if (m_context->batch) {
            m_context->batch->positionChanged(this, value);
        }
    });
    // When attach runs before the cash endorsement is built, its button is null;
    // buildCashEndorsement connects it later.
    if (BtnXjbsPrn) {
        connect(BtnXjbsPrn, &QPushButton::clicked, this, &ChequePage::BtnXjbsPrnClick);
    }
    connect(BtnZzbsPrn, &QPushButton::clicked, this, &ChequePage::BtnZzbsPrnClick);
    connect(CmbChkUsage->lineEdit(), &QLineEdit::textEdited, this, &ChequePage::CmbChkUsageChange);

    // The task line: one column, one control.
    using F = hj::records::TaskField;
    // Each task column is read from and written to one control. The payee's account and bank are
    // read from the picked unit's address-book line, but written as texts into the transfer
    // endorsement combos.
    m_task = std::make_unique<TaskBinding>(hj::records::TaskTables::cheque());
    m_task->edit(F::Date, EdtchkDate)
        .bind(
            F::PayeeName, [this] { return CmbChkSkr->currentText(); },
            [this](const QString& text) { setPayeeName(text); })
        .bind(
            F::PayeeAccount,
            [this] {
                // A payee typed without a picked line gives an empty account here, and an empty
                // bank below.
                const int line = payeeLine();
                return line >= 0 ? m_context->model->units().field(line, UnitField::Account) : QString();
            },
            [this](const QString& text) { putRowText(CmbZzbsSkzh, text); })
        .bind(
            F::PayeeBank,
            [this] {
                const int line = payeeLine();
                return line >= 0 ? m_context->model->units().field(line, UnitField::Bank) : QString();
            },
            [this](const QString& text) { putRowText(CmbZzbsSkyh, text); })
        .amount(F::Amount, EdtChkXxJe)
        .combo(F::Usage, CmbChkUsage)
        .edit(F::Password, EdtChkPassWord)
        .combo(F::MoreInfo, CmbChkInfo);

    // The whole page is watched only once it is attached; the cash endorsement, built later, is
    // watched by itself.
    watchFields(this);
}

// Calling this again does nothing once the cash endorsement is built. The tab change and
// endorsementPreviewRequest both call it.
void ChequePage::buildCashEndorsement() {
    if (cashEndorsementBuilt()) {
        return;
    }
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
    // Built for a sub-page already on the screen: shown and laid out before it is drawn.
    if (XjBs->isVisible()) {
        g->activate();
        for (QWidget* w : XjBs->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            w->show();
        }
    }
    // Before attach there is no context, so the button is connected by attach instead, and the
    // lists come with the first load.
    if (m_context) {
        connect(BtnXjbsPrn, &QPushButton::clicked, this, &ChequePage::BtnXjbsPrnClick);
        watchFields(XjBs);
        // The lists the other combos already show (none before the page has taken them:
        // reading them here would wait for the address book).
        if (m_unitsLoaded) {
            useModel(CmbXjBsBbsr, m_names);
            // The payee names model is shared, but the endorsee starts with no line chosen.
            selectLine(CmbXjBsBbsr, -1);
            FillMoreInfoCombo(CmbXjbsInfo);
        }
    }
    // cashEndorsementReady is emitted whether or not the page is attached.
    emit cashEndorsementReady();
}

void ChequePage::watchFields(QWidget* part) {
    watchEntry(part);
    // findChildren searches the whole tree, so edits, combos and spin boxes inside the groups and
    // sub-pages are filtered too.
    for (QWidget* w : part->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w)) {
            w->installEventFilter(this);
        }
    }
}

// Writes one option into the named template's section of the store. A failed write only shows the
// store's error; the page keeps what it shows.
void ChequePage::writeTemplateOption(const QString& name, int kind, const QString& key,
                                     const QVariant& value) {
    hj::templates::TemplateStore& store = m_context->print->document().store();
    if (!store.WriteModelOption(name, kind, key, value)) {
        message(store.errorString(), MsgIcon::Warning);
    }
}

void ChequePage::message(const QString& text, MsgIcon icon) const {
    showMessage(text, icon, QMessageBox::Ok, QMessageBox::NoButton, window());
}

bool ChequePage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        // Entering any watched field hides the find list and the calendar, except for the payee
        // combo and pinyin edit, which drive the find list themselves.
        if (watched != CmbChkSkr && watched != EdtChkPysx) {
            SEChkNoEnter();
        }
        break;
    case QEvent::FocusOut:
        // Leaving a field means moving to another field of the window; the window
        // losing focus (another window, a pop-up, closing) leaves the field as it is.
        if (const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            why == Qt::PopupFocusReason || why == Qt::ActiveWindowFocusReason) {
            break;
        }
        if (watched == EdtChkXxJe) {
            EdtChkXxJeExit();
        } else if (dateEdits().contains(watched)) {
            EdtchkDateExit(static_cast<QLineEdit*>(watched));
        } else if (watched == CmbChkSkr) {
            CmbChkSkrExit();
        } else if (watched == CmbChkUsage) {
            CmbChkUsageExit();
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F2 && watched == CmbChkSkr) {
            // Leaving the payee may pick a unit and so its short name; the one the user
            // set stays and opens for editing.
            const QString stub = m_stubPayee;
            EdtChkXxJe->setFocus();
            setStubText(LblChkCgSkr, stub);
            LblChkCgSkrClick();
            return true;
        }
        if (key->key() == Qt::Key_F2 && watched == CmbChkUsage) {
            LblChkUsageClick();
            return true;
        }
        // The '+' is swallowed, so it never reaches the amount text. Instead it opens the
        // calculator.
        if (watched == EdtChkXxJe && key->text() == QLatin1String("+")) {
            EdtChkXxJeKeyPress(u'+');
            return true;
        }
        // Every other key in the payee combo goes to CmbChkSkrKeyDown, whose return value decides
        // whether the key is consumed.
        if (watched == CmbChkSkr) {
            return CmbChkSkrKeyDown(key->key());
        }
        if (watched == CmbChkUsage || watched == CmbChkInfo) {
            // The usage and extra-information combos use the shared find-list keys. Enter with no
            // list moves to the next field and hides the list and calendar.
            return findListKey(
                *m_context, static_cast<QWidget*>(watched), key->key(),
                [this](int line) { LbFindDataClick(CmbChkUsage, line); },
                [this] {
                    focusNextChild();
                    SEChkNoEnter();
                });
        }
        if (watched == EdtChkPysx) {
            return CmbJzdChprQCKeyDown(static_cast<QWidget*>(watched), key->key());
        }
        // Enter in any other watched edit or spin box moves on and is consumed; Enter in a combo
        // is left to it.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (qobject_cast<QLineEdit*>(watched) || qobject_cast<QAbstractSpinBox*>(watched))) {
            // CmbChkCprmcKeyDown: Enter moves on.
            focusNextChild();
            SEChkNoEnter();
            return true;
        }
        break;
    }
    default:
        break;
    }
    // Events not consumed above reach BillPage's filter, which handles the date and calendar
    // behaviour.
    return BillPage::eventFilter(watched, event);
}

// ---- values -------------------------------------------------------------------------

QString ChequePage::payeeField(hj::records::UnitField field) const {
    const int line = payeeLine();
    return line >= 0 ? m_context->model->units().field(line, field) : QString();
}

// Typed text that only resembles an item does not count: the item at currentIndex must have
// exactly the shown text.
int ChequePage::payeeLine() const {
    const int index = CmbChkSkr->currentIndex();
    if (index >= 0 && CmbChkSkr->itemText(index) == CmbChkSkr->currentText()) {
        return index;
    }
    return -1;
}

ChequeFields ChequePage::fields() const {
    ChequeFields f;
    f.templateName = CmbChkList->currentText();
    f.chequeType = RgChkType->itemIndex();
    f.billNumber = SEChkNo->number();
    // The date and amount pass through NumberText::toAscii before they are kept.
    f.date = hj::platform::NumberText::toAscii(EdtchkDate->text());
    f.drawerName = CmbChkCprmc->currentText();
    f.drawerAccount = CmbChkCprzh->currentText();
    f.drawerBank = CmbChkCprFkhmc->currentText();
    f.bankId = EdtChkBankId->text();
    f.payee = CmbChkSkr->currentText();
    f.payeeLine = payeeLine();
    f.stubPayee = m_stubPayee;
    f.amount = hj::platform::NumberText::toAscii(EdtChkXxJe->text());
    f.usage = CmbChkUsage->currentText();
    f.stubUsage = m_stubUsage;
    f.password = EdtChkPassWord->text();
    f.moreInfo = CmbChkInfo->currentText();
    f.printYear = ChbPrnYear->isChecked();
    f.printMonth = ChbPrnMonth->isChecked();
    f.printDay = ChbPrnDate->isChecked();
    f.amountCapitals = ChbJEDX->isChecked();
    f.amountFigures = ChbJEXX->isChecked();
    f.printStub = ChbChkCgPrn->isChecked();
    // Only while a batch run is active on this page, the payee's account and bank come from the
    // current task row. row.value gives an empty text for a column the row lacks.
    if (m_context && m_context->batch && m_context->batch->isActiveOn(this)) {
        const QStringList& row = m_context->batch->run()->currentRow().fields;
        const hj::records::TaskTable& table = m_task->table();
        f.payeeFromTask = true;
        f.taskPayeeAccount = row.value(table.indexOf(hj::records::TaskField::PayeeAccount));
        f.taskPayeeBank = row.value(table.indexOf(hj::records::TaskField::PayeeBank));
    }
    return f;
}

// ---- printing -----------------------------------------------------------------------

bool ChequePage::selectTemplate(QString* error) {
    // error is written only when false is returned. The store's selectModel decides the rest.
    if (!m_context || !m_context->print) {
        *error = QStringLiteral("打印设置窗口还没有准备好。");
        return false;
    }
    const QString name = CmbChkList->currentText();
    if (name.isEmpty()) {
        *error = QStringLiteral("请先选择支票模版。");
        return false;
    }
    return m_context->print->selectModel(name, hj::templates::ModelKind::Cheque, error);
}

bool ChequePage::checkEntries() {
    // Only the amount and the cheque date are checked before printing.
    return checkBillEntries(*this, {EdtChkXxJe}, {EdtchkDate});
}

bool ChequePage::BtnChkPrnClick() {
    if (!m_context) {
        return false;
    }
    ChequeFields f;
    QString currency;
    // f and currency are filled by the print step and read by the after-print step, so both see
    // the same values. Because they are captured by reference, the steps must not outlive
    // runPrintFrame.
    PrintFrameSteps steps;
    steps.billWord = QStringLiteral("支票");
    steps.amounts = {EdtChkXxJe};
    steps.dates = {EdtchkDate};
    steps.selectTemplate = [this](QString* error) { return selectTemplate(error); };
    steps.preview = [this] { return previewRequest(); };
    steps.print = [&](PrintHost& host, const hj::templates::SoftwareSettings& software,
                      const hj::templates::OutsidePaperQuestion& askOutside) {
        hj::templates::TemplateDocument& doc = host.document();
        f = fields();
        currency = doc.settings().currencyName;
        // One copy is printed. The input is taken from f when the drawing lambda is made, so later
        // changes to the page do not reach it.
        return hj::templates::PrintTemplate(
            host.backend(), doc.settings(), software, 1, ChequeModel::jobName(f),
            [&, in = f.toInput()](hj::templates::PrintContext& ctx) { layout(ctx, doc.layout(), in); },
            askOutside);
    };
    steps.afterPrint = [&] { afterChequePrinted(f, currency); };
    return runPrintFrame(*this, *m_context, steps);
}

void ChequePage::afterChequePrinted(const ChequeFields& printed, const QString& currencyName) {
    ChequeModel::AfterPrint result;
    {
        // The wait cursor is shown only while the model writes; the messages in applyAfterPrint
        // come after it is gone.
        WaitCursor wait;
        result = m_chequeModel->afterPrint(printed, currencyName, clock());
    }
    applyAfterPrint(result);
}

// Refreshes only the lists the model reports as changed, except the endorsement info combos, which
// are refilled every time. It then sets the advanced number, clears both stub texts and, last of
// all, shows any failures.
void ChequePage::applyAfterPrint(const ChequeModel::AfterPrint& result) {
    if (result.payeeAdded) {
        LoadChkUnitCombos();
        // The transfer endorsement's account and bank start empty for the new payee.
        selectLine(CmbZzbsSkzh, -1);
        selectLine(CmbZzbsSkyh, -1);
    }
    if (result.usageAdded) {
        FillUsageCombo(CmbChkUsage);
    }
    if (result.moreInfoAdded) {
        FillMoreInfoCombo(CmbChkInfo);
    }
    FillMoreInfoCombo(CmbXjbsInfo);
    FillMoreInfoCombo(CmbZzbsInfo);
    SEChkNo->setNumber(result.billNumber);
    ClearStubLabel(LblChkCgSkr);
    ClearStubLabel(LblChkUsage);
    SEChkNo->setFocus();
    if (!result.errors.isEmpty()) {
        message(QStringLiteral("支票已经打印，但是：\n") + result.errors.join(u'\n'), MsgIcon::Warning);
    }
}

// ---- entry --------------------------------------------------------------------------

bool ChequePage::EdtChkXxJeExit() {
    QString text = EdtChkXxJe->text();
    // An amount that is unchanged or rewritten passes. An invalid one shows the message, keeps the
    // focus in the edit and returns false.
    switch (FieldEntry::amountExit(text)) {
    case FieldEntry::Exit::Unchanged:
        return true;
    case FieldEntry::Exit::Rewritten:
        EdtChkXxJe->setText(text);
        return true;
    case FieldEntry::Exit::Invalid:
        break;
    }
    message(hj::templates::invalidAmountMessage(), MsgIcon::Stop);
    EdtChkXxJe->setFocus();
    return false;
}

void ChequePage::EdtChkXxJeKeyPress(QChar key) {
    if (key != u'+') {
        return;
    }
    CalcDialog calc(
        [this](const QString& total) {
            EdtChkXxJe->setText(total);
            EdtChkXxJe->setFocus();
        },
        window());
    calc.exec();
}

bool ChequePage::EdtchkDateExit(QLineEdit* edit) {
    QString text = edit->text();
    const QString format =
        m_context ? m_context->model->printSettings().dateFormat() : QStringLiteral("yyyy-MM-dd");
    switch (FieldEntry::dateExit(text, format)) {
    case FieldEntry::Exit::Unchanged:
        return true;
    case FieldEntry::Exit::Rewritten:
        edit->setText(text);
        return true;
    case FieldEntry::Exit::Invalid:
        break;
    }
    message(hj::templates::invalidDateMessage(), MsgIcon::Stop);
    edit->setFocus();
    return false;
}

bool ChequePage::isEndorsementDate(const QLineEdit* edit) const {
    // Every date edit inside the endorsement tabs counts, but never the cheque date.
    return edit && edit != EdtchkDate && PageCChkBS->isAncestorOf(edit);
}

QPoint ChequePage::calendarPlace(const QLineEdit* edit, const QSize& size) const {
    if (!isEndorsementDate(edit)) {
        return BillPage::calendarPlace(edit, size);
    }
    // Above the endorsement sub-pages, so that the endorsement's fields stay in sight.
    const int top = PageCChkBS->mapToGlobal(QPoint(0, 0)).y() - 2 * edit->height();
    return {edit->mapToGlobal(QPoint(0, 0)).x() - (size.width() - edit->width()) / 2, top};
}

QString ChequePage::calendarHint(const QLineEdit* edit) const {
    return isEndorsementDate(edit) ? QStringLiteral("双击，选择日期") : BillPage::calendarHint(edit);
}

void ChequePage::SEChkNoEnter() {
    if (m_context && m_context->findList) {
        m_context->findList->hideList();
    }
    hideCalendar();
}

// Only the payee and usage labels hold a stub text; any other label gives an empty one.
QString ChequePage::stubText(const ClickLabel* label) const {
    return label == LblChkCgSkr ? m_stubPayee : label == LblChkUsage ? m_stubUsage : QString();
}

void ChequePage::setStubText(ClickLabel* label, const QString& text) {
    if (label == LblChkCgSkr) {
        // Any explicit set marks the payee stub as the clerk's. CmbChkSkrSelect marks it as the
        // unit's again after setting it.
        m_stubPayee = text;
        m_stubFromUnit = false;
    } else if (label == LblChkUsage) {
        m_stubUsage = text;
    }
    label->setToolTip(text);
    UpdateLabelBold(label);
}

void ChequePage::UpdateLabelBold(ClickLabel* label) {
    QFont f = label->font();
    // The label turns bold only while it holds a stub text, so the clerk can see that the stub
    // differs from the cheque.
    f.setBold(!stubText(label).isEmpty());
    label->setFont(f);
}

void ChequePage::ClearStubLabel(ClickLabel* label) {
    setStubText(label, QString());
}

void ChequePage::LblChkCgSkrClick() {
    QString value = m_stubPayee;
    // When the input box is cancelled or refused, the old stub text stays.
    if (EditStubLabel(QStringLiteral("请输入支票的存根收款人简称"), value)) {
        setStubText(LblChkCgSkr, value);
    }
}

void ChequePage::LblChkUsageClick() {
    QString value = m_stubUsage;
    if (EditStubLabel(QStringLiteral("请输入支票存根的用途内容"), value)) {
        setStubText(LblChkUsage, value);
    }
}

// ---- look-up ------------------------------------------------------------------------

void ChequePage::LoadChkUnitCombos() {
    if (!m_context) {
        return;
    }
    const hj::records::AddressBook& book = m_context->model->units();
    if (m_unitsLoaded && m_loadedGeneration == book.generation()) {
        return;
    }
    // A unit added or changed since: its row only, in every combo at once (the models are
    // shared), so the combos keep what they show and nothing is filled anew.
    if (const auto changes = m_unitsLoaded ? book.changesSince(m_loadedGeneration) : std::nullopt) {
        const std::pair<QStringListModel*, UnitField> columns[] = {
            {m_names, UnitField::Name}, {m_accounts, UnitField::Account}, {m_banks, UnitField::Bank}};
        for (const hj::records::ListFile::LineChange& change : *changes) {
            for (const auto& [model, field] : columns) {
                // An appended line first gets a new last row, then each column's text. Any other
                // change overwrites the row at its line. For example, a book of 5 lines that gains
                // one inserts row 5 in all three models.
                if (change.kind == hj::records::ListFile::LineChange::Appended) {
                    model->insertRows(model->rowCount(), 1);
                }
                model->setData(model->index(int(change.line)), book.field(change.line, field));
            }
        }
        m_loadedGeneration = book.generation();
        return;
    }
    // Keep what each combo shows: its position, or for the typed combos the text.
    struct Kept {
        QComboBox* combo;
        int index;
        QString text;
    };
    QList<Kept> kept;
    for (QComboBox* c : {CmbChkCprmc, CmbChkCprzh, CmbChkCprFkhmc, static_cast<QComboBox*>(CmbChkSkr),
                         CmbXjBsBbsr, CmbZzBsBbsr, CmbZzbsSkzh, CmbZzbsSkyh}) {
        // The cash endorsee combo is skipped while the cash endorsement is not built.
        if (c) {
            kept.append({c, c->currentIndex(), c->currentText()});
        }
    }
    m_names->setStringList(book.column(UnitField::Name));
    m_accounts->setStringList(book.column(UnitField::Account));
    m_banks->setStringList(book.column(UnitField::Bank));
    useModel(CmbChkCprmc, m_names);
    useModel(CmbChkCprzh, m_accounts);
    useModel(CmbChkCprFkhmc, m_banks);
    useModel(CmbChkSkr, m_names);
    if (CmbXjBsBbsr) {
        useModel(CmbXjBsBbsr, m_names);
    }
    useModel(CmbZzBsBbsr, m_names);
    useModel(CmbZzbsSkzh, m_accounts);
    useModel(CmbZzbsSkyh, m_banks);
    for (const Kept& k : kept) {
        const int index = k.index < k.combo->count() ? k.index : -1;
        if (k.combo->isEditable()) {
            selectLine(k.combo, index >= 0 && k.combo->itemText(index) == k.text ? index : -1, k.text);
        } else {
            k.combo->setCurrentIndex(index);
        }
    }
    m_loadedGeneration = book.generation();
    m_unitsLoaded = true;
}

void ChequePage::reloadLists() {
    LoadChkUnitCombos();
    FillUsageCombo(CmbChkUsage);
    FillMoreInfoCombo(CmbChkInfo);
    FillMoreInfoCombo(CmbXjbsInfo);
    FillMoreInfoCombo(CmbZzbsInfo);
}

void ChequePage::FillUsageCombo(QComboBox* combo) {
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(m_context->model->usages().texts());
    // The shown text survives the refill. When it is in the new list, its item is selected;
    // otherwise it stays as typed text.
    selectLine(combo, combo->findText(text), text);
}

void ChequePage::FillMoreInfoCombo(QComboBox* combo) {
    if (!combo) {
        return; // the cash endorsement, not built yet: it takes the list when it is
    }
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(m_context->model->moreInfo().texts());
    selectLine(combo, combo->findText(text), text);
}

// Finds the payee's line: the picked one, or else a unit with exactly that name. A found line
// selects the same line in the endorsement account, bank and endorsee combos, which share the
// models, and sets the unit's trimmed short name as the stub. A payee with no unit clears all of
// these.
void ChequePage::CmbChkSkrSelect() {
    LoadChkUnitCombos();
    const QString text = CmbChkSkr->currentText();
    const hj::records::AddressBook& book = m_context->model->units();
    int index = payeeLine();
    if (index < 0) {
        index = int(book.indexOfField(text, UnitField::Name));
        if (index >= 0) {
            CmbChkSkr->setCurrentIndex(index);
        }
    }
    if (index >= 0) {
        for (QComboBox* c : {CmbZzbsSkzh, CmbZzbsSkyh, CmbZzBsBbsr}) {
            c->setCurrentIndex(index);
        }
        setStubText(LblChkCgSkr, book.field(index, UnitField::ShortName).trimmed());
        // The flag is set after setStubText, which clears it, so a later payee without a unit
        // knows that this stub came from a unit.
        m_stubFromUnit = true;
    } else {
        for (QComboBox* c : {CmbZzbsSkzh, CmbZzbsSkyh, CmbZzBsBbsr}) {
            selectLine(c, -1);
        }
        setStubText(LblChkCgSkr, QString());
    }
}

void ChequePage::CmbChkSkrChange() {
    LoadChkUnitCombos();
    const hj::records::LookupResult r =
        m_context->model->lookup().typed(UnitField::Name, CmbChkSkr->currentText());
    // Select picks the single matching unit, List opens the find list under the combo, and Cleared
    // or None only hide it. The status changes only when the lookup gives one.
    switch (r.kind) {
    case hj::records::LookupResult::Kind::Cleared:
    case hj::records::LookupResult::Kind::None:
        m_context->findList->hideList();
        break;
    case hj::records::LookupResult::Kind::Select:
        m_context->findList->hideList();
        CmbChkSkrSelect();
        break;
    case hj::records::LookupResult::Kind::List:
        m_context->findList->showFor(CmbChkSkr, r.lines);
        break;
    }
    if (!r.status.isNull()) {
        setStatus(r.status);
    }
}

void ChequePage::CmbChkSkrDropDown() {
    LoadChkUnitCombos();
    // The find list opens at the current payee line, or with none selected when the payee is
    // typed.
    m_context->findList->dropDownFor(CmbChkSkr, payeeLine());
    CmbChkSkr->setFocus();
}

void ChequePage::CmbChkSkrExit() {
    if (!m_context) {
        return;
    }
    LoadChkUnitCombos();
    // A unit shown stays as it is, with the stub and endorsement texts the clerk set for it
    // (a click on 打印 leaves the payee too).
    if (payeeLine() >= 0) {
        return;
    }
    const QString text = CmbChkSkr->currentText();
    // A unit's exact name wins over a list number: a unit named "3" stays itself.
    const int line = m_context->model->lookup().lineForText(UnitField::Name, text);
    selectLine(CmbChkSkr, line, text);
    if (line >= 0) {
        CmbChkSkrSelect();
        return;
    }
    // A payee of no unit takes away what the unit before it filled; what the clerk set for
    // the new payee stays.
    for (QComboBox* c : {CmbZzbsSkzh, CmbZzbsSkyh, CmbZzBsBbsr}) {
        // Only combos still showing one of their own items (filled from the former unit) are
        // cleared; texts the clerk typed stay.
        if (c->currentIndex() >= 0 && c->itemText(c->currentIndex()) == c->currentText()) {
            selectLine(c, -1);
        }
    }
    // A stub the clerk set survives a change of payee; only a stub taken from a unit is cleared.
    if (m_stubFromUnit) {
        setStubText(LblChkCgSkr, QString());
    }
}

bool ChequePage::CmbJzdChprQCKeyDown(QWidget* sender, int key) {
    // A line picked from the list goes to whichever control the find list is open for, so the
    // pinyin edit and the payee combo share this.
    return findListKey(
        *m_context, sender, key, [this](int line) { LbFindDataClick(m_context->findList->target(), line); },
        [this] {
            focusNextChild();
            SEChkNoEnter();
        });
}

bool ChequePage::CmbChkSkrKeyDown(int key) {
    const bool used = CmbJzdChprQCKeyDown(CmbChkSkr, key);
    // Enter also offers to save a payee that is not in the book, after the find-list handling has
    // run.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        SaveNewPayeeUnit();
    }
    return used;
}

void ChequePage::LbFindDataClick(QWidget* target, int line) {
    if (target == CmbChkUsage && line >= 0) {
        // A combo of tag 0: the item is taken, no select handler runs.
        CmbChkUsage->setCurrentIndex(line);
        CmbChkUsage->setFocus();
        m_context->findList->hideList();
        return;
    }
    if (target != CmbChkSkr || line < 0) {
        return;
    }
    LoadChkUnitCombos();
    CmbChkSkr->setCurrentIndex(line);
    CmbChkSkrSelect();
    CmbChkSkr->setFocus();
    m_context->findList->hideList();
}

void ChequePage::EdtChkPysxChange() {
    LoadChkUnitCombos();
    const hj::records::LookupResult r = m_context->model->lookup().pinyin(EdtChkPysx->text());
    // Cleared only hides the list and leaves the status as it was. None also clears the payee and
    // the pinyin text. Select and List set the status from the lookup.
    switch (r.kind) {
    case hj::records::LookupResult::Kind::Cleared:
        m_context->findList->hideList();
        return;
    case hj::records::LookupResult::Kind::None:
        m_context->findList->hideList();
        selectLine(CmbChkSkr, -1);
        CmbChkSkrSelect();
        EdtChkPysx->clear();
        break;
    case hj::records::LookupResult::Kind::Select:
        m_context->findList->hideList();
        CmbChkSkr->setCurrentIndex(r.line);
        CmbChkSkrSelect();
        break;
    case hj::records::LookupResult::Kind::List:
        m_context->findList->showFor(CmbChkSkr, r.lines, true);
        break;
    }
    setStatus(r.status);
}

void ChequePage::SaveNewPayeeUnit() {
    hj::records::AddressBook& book = m_context->model->units();
    const QString payee = CmbChkSkr->currentText();
    // Nothing is asked unless SaveNewUnitModel offers a save for this payee text.
    if (!hj::records::SaveNewUnitModel::offers(book, payee)) {
        return;
    }
    hj::records::SaveNewUnitModel unit(payee, m_stubPayee);
    if (!hj::records::ui::SaveNewUnitDialog::ask(unit, window())) {
        return;
    }
    QString error;
    {
        WaitCursor wait;
        if (unit.save(book, &error)) {
            LoadChkUnitCombos();
            // The combo's last line is picked, where the unit just saved is taken to be after the
            // reload.
            CmbChkSkr->setCurrentIndex(CmbChkSkr->count() - 1);
            CmbChkSkrSelect();
            setStatus(hj::records::CounterpartLookup::newUnitSavedStatus());
            return;
        }
    }
    // The failure is shown only after the wait cursor is gone.
    message(QStringLiteral("新单位没有保存：%1").arg(error), MsgIcon::Warning);
}

void ChequePage::showDrawer(int index) {
    // The three drawer combos always show the same line. Index -1, or a line outside the book,
    // also empties the bank number.
    for (QComboBox* c : {CmbChkCprmc, CmbChkCprzh, CmbChkCprFkhmc}) {
        c->setCurrentIndex(index);
    }
    const hj::records::AddressBook* book = m_context ? &m_context->model->units() : nullptr;
    EdtChkBankId->setText(book && index >= 0 && index < book->count() ? book->field(index, UnitField::BankNo)
                                                                      : QString());
}

void ChequePage::CmbChkCprmcSelect(QComboBox* source) {
    const int index = source->currentIndex();
    // The chosen line is written as the template's 默认本单位索引, including -1 when the combo shows
    // none.
    showDrawer(index);
    // 默认本单位索引: the drawer chosen stays the template's own unit.
    const QString name = CmbChkList->currentText();
    if (m_context && m_context->print && !name.isEmpty()) {
        writeTemplateOption(name, hj::templates::TemplateStore::OptionInteger,
                            QStringLiteral("默认本单位索引"), index);
    }
}

// ---- template options ---------------------------------------------------------------

PreviewRequest ChequePage::previewRequest() {
    PreviewRequest request;
    // The callbacks keep only a guarded pointer, so after the page is gone they give an empty
    // input, false, or nothing.
    QPointer<ChequePage> self(this);
    request.billInput = [self](hj::templates::ModelKind) {
        return hj::templates::layouts::BillInput(self ? self->fields().toInput()
                                                      : hj::templates::layouts::ChequeInput());
    };
    request.checkPage = [self] { return self && self->checkEntries(); };
    request.billNumberText = [self] { return self ? self->SEChkNo->number().textOrEmpty() : QString(); };
    // The preview names the template it printed with; the other values are read from the page at
    // that moment.
    request.afterPrint = [self](const QString& templateName) {
        if (self && self->m_context && self->m_context->print) {
            ChequeFields printed = self->fields();
            printed.templateName = templateName;
            self->afterChequePrinted(printed, self->m_context->print->document().settings().currencyName);
        }
    };
    return request;
}

void ChequePage::CmbChkListChange() {
    QString error;
    // A number typed for the template shown until now is kept for it.
    if (m_context) {
        // This must come before selectTemplate, while the page still shows the old template's
        // values, so they go into the old template's section.
        saveChangedState(*m_context->model);
    }
    if (!selectTemplate(&error)) {
        if (!error.isEmpty()) {
            message(error, MsgIcon::Warning);
        }
        return;
    }
    hj::templates::TemplateDocument& doc = m_context->print->document();
    hj::templates::ModelOptions options;
    // A failed options load only warns. The page then shows the options' default values.
    if (!doc.AfterModelLoad(options)) {
        message(doc.errorString(), MsgIcon::Warning);
    }
    // The stub texts were typed for the template shown until now.
    ClearStubLabel(LblChkCgSkr);
    ClearStubLabel(LblChkUsage);
    // The units are loaded before showDrawer, so the stored own-unit line is checked against a
    // filled combo.
    LoadChkUnitCombos();
    RgChkType->setItemIndex(options.modelType == 1 ? 1 : 0);
    ChbChkCgPrn->setChecked(options.cheque.printStub);
    SEChkNo->setNumber(hj::templates::BillNumber(options.billNumberText));
    showDrawer(options.defaultOwnUnit >= 0 && options.defaultOwnUnit < CmbChkCprmc->count()
                   ? options.defaultOwnUnit
                   : -1);
    fillLinkCombo(options.cheque.linkCandidates, options.cheque.linkedDepositSlip);
    // The endorsement tab is the opposite of the type: a transfer cheque (0) shows tab 1, the
    // transfer endorsement, and a cash cheque (1) shows tab 0.
    PageCChkBS->setCurrentIndex(RgChkType->itemIndex() ^ 1);
    ColorItemLabels();
    // The loaded values are remembered last, so the later state save compares against what this
    // load showed.
    rememberLoaded(doc.name());
}

void ChequePage::ColorItemLabels() {
    if (!m_context || !m_context->print) {
        return;
    }
    const hj::templates::TemplateDocument& doc = m_context->print->document();
    // Nothing is coloured unless a cheque template is loaded.
    if (!doc.isLoaded() || doc.kind() != hj::templates::ModelKind::Cheque) {
        return;
    }
    const hj::templates::LayoutTable& table = doc.layout();
    const std::pair<const char16_t*, QLabel*> labels[] = {{u"出票人全称", LblChkCprQc},
                                                          {u"付款行名称", LblChkBank},
                                                          {u"出票人账号", LblChkZh},
                                                          {u"行号", LblChkBankId}};
    for (const auto& [item, label] : labels) {
        QPalette pal = label->palette();
        // A label turns red when the loaded layout does not print its item, and keeps the page's
        // normal text colour otherwise.
        pal.setColor(QPalette::WindowText, table.isPrinted(table.findRow(QString::fromUtf16(item)))
                                               ? palette().color(QPalette::WindowText)
                                               : QColor(Qt::red));
        label->setPalette(pal);
    }
}

void ChequePage::ChbChkCgPrnClick() {
    const QString name = CmbChkList->currentText();
    if (m_context && m_context->print && !name.isEmpty()) {
        writeTemplateOption(name, hj::templates::TemplateStore::OptionBool,
                            QStringLiteral("是否打印支票存根"), ChbChkCgPrn->isChecked());
    }
}

void ChequePage::RgChkTypeClick() {
    const QString name = CmbChkList->currentText();
    const int type = RgChkType->itemIndex();
    if (m_context && m_context->print && !name.isEmpty()) {
        writeTemplateOption(name, hj::templates::TemplateStore::OptionInteger, QStringLiteral("模版类型"),
                            type);
    }
    PageCChkBS->setCurrentIndex(type ^ 1);
    // A transfer cheque links to the payer's deposit slips.
    QStringList candidates;
    // Only a transfer cheque gets link candidates: the slip templates that FilterModelsByType
    // keeps for type 2. A cash cheque gets an empty list, so the link button turns off.
    if (type == 0 && m_context && m_context->print) {
        hj::templates::TemplateList& list = m_context->print->document().templateList();
        QStringList names;
        if (list.LoadModelList(hj::templates::ModelKind::DepositSlip, names)) {
            candidates = list.FilterModelsByType(names, 2);
        }
    }
    fillLinkCombo(candidates, 0);
}

void ChequePage::setPayeeName(const QString& text) {
    LoadChkUnitCombos();
    // An exact name selects the unit's line. Otherwise the text stays typed with no line, and the
    // select then clears the unit-filled fields.
    const int line = int(m_context->model->units().indexOfField(text, UnitField::Name));
    selectLine(CmbChkSkr, line, text);
    CmbChkSkrSelect();
}

bool ChequePage::setPartyName(QComboBox* combo, const QString& text) {
    if (combo != CmbChkSkr || !m_context) {
        return false;
    }
    setPayeeName(text);
    return true;
}

void ChequePage::fillLinkCombo(const QStringList& candidates, int index) {
    // Linking is possible only for a transfer cheque, type 0.
    pages::fillLinkCombo(CmbChktoJzd, BtnChktoJzd, candidates, index, RgChkType->itemIndex() == 0);
}

void ChequePage::CmbChktoJzdSelect() {
    const QString name = CmbChkList->currentText();
    if (m_context && m_context->print && !name.isEmpty()) {
        // The combo's position, possibly -1, is stored as the template's 联动进账单索引.
        writeTemplateOption(name, hj::templates::TemplateStore::OptionInteger,
                            QStringLiteral("联动进账单索引"), CmbChktoJzd->currentIndex());
    }
}

// ---- usage --------------------------------------------------------------------------

void ChequePage::CmbChkUsageChange() {
    usageTyped(*m_context, CmbChkUsage);
}

void ChequePage::CmbChkUsageExit() {
    selectItemNumber(CmbChkUsage);
}

// ---- batch --------------------------------------------------------------------------

const TaskBinding* ChequePage::taskBinding() const {
    return m_task.get();
}

void ChequePage::BtnChkTskClick() {
    // While a batch runs on this page the button ends the run. Otherwise it appends the current
    // task line.
    if (m_context->batch && m_context->batch->isActiveOn(this)) {
        m_context->batch->end();
        return;
    }
    // Only the amount is checked before the line is saved; a bad amount keeps the focus in its
    // edit.
    if (!FieldEntry::IsAmountText(EdtChkXxJe->text())) {
        message(hj::templates::invalidAmountMessage(), MsgIcon::Stop);
        EdtChkXxJe->setFocus();
        return;
    }
    QString error;
    // The record is appended under the current template name in the program folder; a failure is
    // shown but nothing else is undone.
    if (!hj::records::TaskFile::AppendBatchRecord(m_context->model->programDir(), CmbChkList->currentText(),
                                                  m_task->line(), &error)) {
        message(QStringLiteral("批打数据没有保存：%1").arg(error), MsgIcon::Warning);
    }
}

// ---- endorsements -------------------------------------------------------------------

void ChequePage::BtnXjbsPrnClick() {
    printEndorsement(hj::templates::ModelKind::CashEndorsement, CmbXjBsList);
}

void ChequePage::BtnZzbsPrnClick() {
    printEndorsement(hj::templates::ModelKind::TransferEndorsement, CmbZzBsList);
}

PreviewRequest ChequePage::endorsementPreviewRequest() {
    // The cash endorsement is built first, so billInput can read its controls whichever kind is
    // asked for. Only billInput is set.
    buildCashEndorsement();
    QPointer<ChequePage> self(this);
    PreviewRequest request;
    request.billInput = [self](hj::templates::ModelKind k) -> hj::templates::layouts::BillInput {
        if (!self) {
            return hj::templates::layouts::emptyInput(k);
        }
        if (k == hj::templates::ModelKind::CashEndorsement) {
            return hj::templates::layouts::CashEndorsementInput{
                self->CmbXjBsBbsr->currentText(), self->CmbXjBsZjmc->currentText(),
                self->EdtXjbsFzjg->text(),        self->CmbxjBsSfz->currentText(),
                self->CmbXjbsInfo->currentText(), self->EdtXjbsDate->text()};
        }
        return hj::templates::layouts::TransferEndorsementInput{
            self->CmbZzBsBbsr->currentText(), self->CmbZzbsSkzh->currentText(),
            self->CmbZzbsSkyh->currentText(), self->CmbZzbsInfo->currentText(), self->EdtZzbsDate->text()};
    };
    return request;
}

void ChequePage::printEndorsement(hj::templates::ModelKind kind, QComboBox* list) {
    if (!m_context || !m_context->print) {
        return;
    }
    const QString name = list->currentText();
    if (name.isEmpty()) {
        message(QStringLiteral("请先选择背书模版。"), MsgIcon::Warning);
        return;
    }
    QString error;
    // The endorsement template must load before anything is previewed or printed.
    if (!m_context->print->selectModel(name, kind, &error)) {
        if (!error.isEmpty()) {
            message(error, MsgIcon::Warning);
        }
        return;
    }
    const PreviewRequest request = endorsementPreviewRequest();
    // An endorsement is printed from its preview; it is not numbered, logged or batched.
    if (m_context->print->showPreview(request)) {
        return;
    }
    PrintHost& host = *m_context->print;
    QString why;
    if (!hj::templates::HasPrinterDriver(host.backend(), &why)) {
        message(why, MsgIcon::Warning);
        return;
    }
    hj::templates::TemplatePrintResult result;
    {
        // The scope tells the batch runner that a job is running for this page until the print
        // returns.
        BatchRunner::JobScope scope(m_context->batch, this);
        WaitCursor wait;
        // One copy is printed, with the template name as the job name and the page's current
        // endorsement values.
        result = hj::templates::layouts::PrintBill(
            host.backend(), host.document().layout(), host.document().settings(),
            m_context->model->printSettings(), request.billInput(kind), 1, name);
    }
    // A notice is shown even when the endorsement was printed.
    if (!result.notice.isEmpty()) {
        message(result.notice, MsgIcon::Warning);
    }
    if (!result.printed) {
        message(QStringLiteral("背书没有打印：%1").arg(result.error), MsgIcon::Stop);
    }
}

} // namespace hj::mainwindow::pages
