/*
 * The main bill-printing window: a tab widget whose cheque page is built at once, while the other
 * bill pages are built the first time they are asked for. A side panel of buttons and menus emits
 * requests for data windows and settings, and status panel 1 carries hints and messages.
 * FormCreate runs the start-up steps: settings, lists, templates and login. With a deferred start
 * the lists are read in the background, and finishStart takes them in after the first paint. A
 * page's per-template number and own unit are loaded when a template is chosen, and written back
 * by SaveMainState, last when the window closes.
 */
#include "mainwindow/MainWindow.h"

#include "mainwindow/BatchRunner.h"
#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/TaskBinding.h"
#include "mainwindow/pages/ChequeDepositLink.h"
#include "mainwindow/pages/ChequePage.h"
#include "mainwindow/pages/DepositSlipPage.h"
#include "mainwindow/pages/EntrustLetterPage.h"
#include "mainwindow/pages/EnvelopePage.h"
#include "mainwindow/pages/ExpressPage.h"
#include "mainwindow/pages/RealTimePage.h"
#include "mainwindow/pages/ReprintFill.h"
#include "mainwindow/pages/WireTransferPage.h"
#include "platform/DesktopShortcut.h"
#include "platform/Folders.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Hint.h"
#include "platform/ui/InputDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/SkyTabs.h"
#include "records/TaskFile.h"
#include "templates/ModelKinds.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <chrono>

namespace hj::mainwindow {

namespace Folders = hj::platform::Folders;
using hj::platform::ui::MsgIcon;
using hj::platform::ui::setHint;
using hj::platform::ui::showMessage;
using namespace pages;

namespace {
const QString kTitle = QStringLiteral("衡笺通用票据打印软件");

// Puts a value into an endorsement combo as an item (once) and shows it.
void addAndSelect(QComboBox* combo, const QString& value) {
    // By Qt's default flags findText matches the whole text, so a value already listed is selected
    // rather than added twice.
    int index = combo->findText(value);
    if (index < 0) {
        combo->addItem(value);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}
} // namespace

MainWindow::MainWindow(MainModel& model, QWidget* parent)
    : QMainWindow(parent), VdeMain(VersionStamp::ofBuild()), m_model(model) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kTitle);
    // The model sends this through a queued call from its reading thread, so the handler runs on
    // the GUI thread. It records that the lists are there and tries again to finish the start.
    connect(m_model.listsReadNotice(), &ListsReadNotice::listsRead, this, [this] {
        m_listsRead = true;
        finishStart();
    });
    // One prompt serves both the start-up login check and askPassword.
    m_prompt = [this](const QString& prompt, QString& typed) {
        return hj::platform::ui::InputDialog::InputQueryDlg(hj::platform::ui::msgCaption(), prompt, typed,
                                                            true, this);
    };

    auto* central = new QWidget(this);
    setCentralWidget(central);

    PcMain = new hj::platform::ui::SkyTabWidget(central);
    PcMain->setObjectName(QStringLiteral("PcMain"));
    // The cheque page shows first; the others are built when first shown.
    m_cheque = new ChequePage;
    // m_pages holds null for a page not built yet; in the constructor only the cheque page is
    // filled in.
    m_pages[PageCheque] = m_cheque;
    PcMain->addTab(m_cheque, m_cheque->kindName());
    // Every other tab starts as an empty placeholder widget named after its bill kind; ensurePage
    // later swaps the real page into the same index.
    for (int i = PageDepositSlip; i < PageCount; ++i) {
        PcMain->addTab(new QWidget,
                       hj::templates::ModelKinds::name(*hj::templates::ModelKinds::kindOfPage(i)));
    }

    auto* side = new QWidget(central);
    side->setObjectName(QStringLiteral("PanelButtons"));
    buildButtons(side);

    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 2);
    layout->addWidget(PcMain, 1);
    layout->addWidget(side);

    // The find list floats over the pages under whichever combo it serves.
    LbFindData = new FindList(m_model.units(), central);

    buildStatusBar();

    m_batch = new BatchRunner(this);
    m_context.model = &m_model;
    m_context.findList = LbFindData;
    m_context.batch = m_batch;
    // Pages write their short messages into status panel 1 through this callable.
    m_context.setStatus = [this](const QString& text) { m_panels[1]->setText(text); };
    // The cheque page is attached here, before preparePage runs, so preparePage skips attaching it
    // a second time.
    m_cheque->attach(m_context);
    // 联动: the deposit-slip page is built when the link first needs it.
    m_link = new ChequeDepositLink(
        *m_cheque, [this] { return depositSlip(); }, [this](int index) { return switchPage(index); },
        [this](int index) { templateChosen(index); }, this);
    // While a batch runs the page stays and the other windows stay shut.
    connect(m_batch, &BatchRunner::activeChanged, this, [this](bool active) { setLookupEnabled(!active); });

    connect(PcMain, &QTabWidget::currentChanged, this, &MainWindow::PcMainChange);
    connect(m_cheque, &ChequePage::cashEndorsementReady, this, &MainWindow::prepareCashEndorsement);
    preparePage(m_cheque);
    // Shortcuts of the window: they work whichever field has the focus.
    const auto shortcut = [this](Qt::Key key, int step) {
        auto* s = new QShortcut(QKeySequence(key), this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, [this, step] { stepTemplate(step); });
    };
    // F9 steps forward through the current page's templates and F8 steps back, both wrapping round
    // as stepTemplate does.
    shortcut(Qt::Key_F9, 1);
    shortcut(Qt::Key_F8, -1);

    resize(1180, 760);
}

MainWindow::~MainWindow() = default;

void MainWindow::setPrintHost(PrintHost* host) {
    m_context.print = host;
}

BillPage* MainWindow::builtPage(int index) const {
    // Gives only a page that is already built and never builds one; an index out of range gives
    // null.
    return index >= 0 && index < PageCount ? m_pages[std::size_t(index)] : nullptr;
}

BillPage* MainWindow::page(int index) const {
    // Asking for a page builds it: the window's look is not the caller's concern.
    return const_cast<MainWindow*>(this)->ensurePage(index);
}

DepositSlipPage* MainWindow::depositSlip() const {
    return static_cast<DepositSlipPage*>(page(PageDepositSlip));
}

WireTransferPage* MainWindow::wireTransfer() const {
    return static_cast<WireTransferPage*>(page(PageWireTransfer));
}

EntrustLetterPage* MainWindow::entrustLetter() const {
    return static_cast<EntrustLetterPage*>(page(PageEntrustLetter));
}

EnvelopePage* MainWindow::envelope() const {
    return static_cast<EnvelopePage*>(page(PageEnvelope));
}

ExpressPage* MainWindow::express() const {
    return static_cast<ExpressPage*>(page(PageExpress));
}

RealTimePage* MainWindow::realTime() const {
    return static_cast<RealTimePage*>(page(PageRealTime));
}

// Builds the page of a tab on its first request and caches it in m_pages, so later calls return
// the cached page. Any index in range that the switch does not name builds a RealTimePage.
BillPage* MainWindow::ensurePage(int index) {
    if (index < 0 || index >= PageCount) {
        return nullptr;
    }
    if (BillPage* built = m_pages[std::size_t(index)]) {
        return built;
    }
    BillPage* p = nullptr;
    switch (index) {
    case PageDepositSlip:
        p = new DepositSlipPage;
        break;
    case PageWireTransfer:
        p = new WireTransferPage;
        break;
    case PageEntrustLetter:
        p = new EntrustLetterPage;
        break;
    case PageEnvelope:
        p = new EnvelopePage;
        break;
    case PageExpress:
        p = new ExpressPage;
        break;
    default:
        p = new RealTimePage;
        break;
    }
    m_pages[std::size_t(index)] = p;
    {
        // The page takes its place's tab; the shown page stays shown.
        const QSignalBlocker block(PcMain);
        const int current = PcMain->currentIndex();
        // removeTab does not delete the widget, so the placeholder is held here and deleted once
        // the real page has taken its index.
        QWidget* placeholder = PcMain->widget(index);
        PcMain->removeTab(index);
        PcMain->insertTab(index, p, p->kindName());
        // Removing the shown tab moves the current index. With tab 2 shown while tab 2 is built,
        // the removal moves away, and setting the index back to 2 shows the new page.
        PcMain->setCurrentIndex(current);
        delete placeholder;
    }
    preparePage(p);
    return p;
}

void MainWindow::preparePage(BillPage* p) {
    // The cheque page was already attached in the constructor.
    if (p != m_cheque) {
        p->attach(m_context);
    }
    if (auto* slip = qobject_cast<DepositSlipPage*>(p); slip && m_link) {
        m_link->connectSlip(*slip);
    }
    // m_today stays empty until FormCreate sets it. Pages built after that get the date here, and
    // pages built before it get the date in FormCreate.
    if (!m_today.isEmpty()) {
        for (QLineEdit* date : p->dateEdits()) {
            date->setText(m_today);
        }
    }
    installPageHints(p);
    const int index = p->pageIndex();
    if (index != PageCheque) {
        // The cheque page handles its own template combo through CmbChkListChange, so only the
        // other pages send a chosen template to templateChosen.
        connect(p->templateCombo(), &QComboBox::activated, this, [this, index] { templateChosen(index); });
    }
}

void MainWindow::buildButtons(QWidget* panel) {
    const auto make = [panel](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, panel);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        b->setMinimumHeight(34);
        return b;
    };
    BtnLookKhdw = make("BtnLookKhdw", QStringLiteral("往来单位"));
    BtnLookUsage = make("BtnLookUsage", QStringLiteral("用途"));
    BtnMoreData = make("BtnMoreData", QStringLiteral("更多数据"));
    BtnLookLog = make("BtnLookLog", QStringLiteral("打印记录"));
    BtnLookTsk = make("BtnLookTsk", QStringLiteral("批打数据"));
    BtnPrnSet = make("BtnPrnSet", QStringLiteral("打印设置"));
    BtnAllQuery = make("BtnAllQuery", QStringLiteral("汇总联查"));
    BtnSoftSet = make("BtnSoftSet", QStringLiteral("系统设置"));
    for (QPushButton* b : {BtnLookKhdw, BtnLookUsage, BtnMoreData}) {
        setHint(b, QStringLiteral("浏览 ") + b->text() + QStringLiteral(" 可以增加、修改、导出等"));
    }
    for (QPushButton* b : {BtnLookLog, BtnPrnSet, BtnLookTsk}) {
        setHint(b, QStringLiteral("浏览当前票据的 ") + b->text());
    }
    setHint(BtnAllQuery, QStringLiteral("汇总所有票据打印记录,联合查询"));

    PopupMoreData = new QMenu(this);
    PopupMoreData->setObjectName(QStringLiteral("PopupMoreData"));
    using hj::records::DataKind;
    // request(kind) builds a slot that emits dataRequested for that kind; whoever listens opens
    // the data window.
    const auto request = [this](DataKind kind) { return [this, kind] { emit dataRequested(kind); }; };
    // The More Data menu's entries: object name, caption in UTF-8, and the list each entry asks
    // for.
    const struct {
        const char* name;
        const char* caption;
        DataKind kind;
    } lists[] = {{"NMoreInfo", "附加信息", DataKind::MoreInfo},
                 {"NGoods", "信函物品", DataKind::Goods},
                 {"NMessages", "信函留言", DataKind::Messages}};
    for (const auto& l : lists) {
        QAction* action = PopupMoreData->addAction(QString::fromUtf8(l.caption));
        action->setObjectName(QLatin1String(l.name));
        connect(action, &QAction::triggered, this, request(l.kind));
    }
    connect(BtnLookKhdw, &QPushButton::clicked, this, request(DataKind::AddressBook));
    connect(BtnLookUsage, &QPushButton::clicked, this, request(DataKind::Usages));
    connect(BtnLookLog, &QPushButton::clicked, this, request(DataKind::PrintLog));
    connect(BtnLookTsk, &QPushButton::clicked, this, request(DataKind::TaskList));
    // The menu pops up just below the button's lower left corner.
    connect(BtnMoreData, &QPushButton::clicked, this,
            [this] { PopupMoreData->popup(BtnMoreData->mapToGlobal(QPoint(0, BtnMoreData->height()))); });

    PopupSystem = new QMenu(this);
    PopupSystem->setObjectName(QStringLiteral("PopupSystem"));
    N5 = PopupSystem->addAction(QStringLiteral("软件设置"));
    N5->setObjectName(QStringLiteral("N5"));
    N7 = PopupSystem->addAction(QStringLiteral("软件目录"));
    N7->setObjectName(QStringLiteral("N7"));
    N8 = PopupSystem->addAction(QStringLiteral("快捷方式"));
    N8->setObjectName(QStringLiteral("N8"));
    N2 = PopupSystem->addAction(QStringLiteral("登录密码"));
    N2->setObjectName(QStringLiteral("N2"));
    connect(N5, &QAction::triggered, this, &MainWindow::N5Click);
    connect(N7, &QAction::triggered, this, &MainWindow::N7Click);
    connect(N8, &QAction::triggered, this, &MainWindow::N8Click);
    connect(N2, &QAction::triggered, this, &MainWindow::N2Click);
    connect(BtnSoftSet, &QPushButton::clicked, this, &MainWindow::BtnSoftSetClick);
    connect(BtnAllQuery, &QPushButton::clicked, this, &MainWindow::BtnAllQueryClick);

    auto* title = new QLabel(QStringLiteral("衡笺"), panel);
    title->setAlignment(Qt::AlignCenter);
    // Large but of the regular weight: the bold face would be one more font file opened
    // before the window can be drawn.
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.8);
    title->setFont(f);
    auto* subtitle = new QLabel(QStringLiteral("通用票据打印"), panel);
    subtitle->setAlignment(Qt::AlignCenter);

    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(4, 28, 0, 0);
    v->addWidget(title);
    v->addWidget(subtitle);
    v->addSpacing(12);
    for (QPushButton* b : {BtnLookKhdw, BtnLookUsage, BtnMoreData}) {
        v->addWidget(b);
    }
    v->addSpacing(12);
    for (QPushButton* b : {BtnLookLog, BtnLookTsk, BtnAllQuery, BtnPrnSet}) {
        v->addWidget(b);
    }
    v->addStretch();
    v->addWidget(BtnSoftSet);
    panel->setFixedWidth(110);
}

void MainWindow::buildStatusBar() {
    StatusB = new QStatusBar(this);
    StatusB->setObjectName(QStringLiteral("StatusB"));
    setStatusBar(StatusB);
    // m_panels holds at least eight labels. Panels 0 to 3 sit in the bar, panels 4 to 6 are made
    // but hidden, and panel 7 is the permanent right-hand panel.
    for (std::size_t i = 0; i < m_panels.size(); ++i) {
        auto* panel = new QLabel(StatusB);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setContentsMargins(4, 0, 4, 0);
        m_panels[i] = panel;
    }
    m_panels[0]->setText(QStringLiteral("状态提示"));
    m_panels[1]->setMinimumWidth(215);
    QPalette green = m_panels[1]->palette();
    green.setColor(QPalette::WindowText, QColor(0, 128, 0));
    m_panels[1]->setPalette(green);
    m_panels[2]->setText(QStringLiteral("程序版本"));
    // Panel 2 is watched so that a double click on it asks for an update check (see eventFilter
    // and StatusBDblClick).
    m_panels[2]->installEventFilter(this);
    for (std::size_t i = 0; i < 4; ++i) {
        // Panel 1 takes the stretch, so hints and messages get the spare width.
        StatusB->addWidget(m_panels[i], i == 1 ? 1 : 0);
    }
    // Panels 4 to 6 carried the maker's contact texts; there are none to show.
    for (std::size_t i = 4; i < 7; ++i) {
        m_panels[i]->setVisible(false);
    }
    StatusB->addPermanentWidget(m_panels[7]);
}

// Returns false when the login is cancelled or the password is wrong. It returns true once the
// start-up steps have run and the login passed or no password was set.
bool MainWindow::FormCreate() {
    // A start that waits for nothing builds the whole cheque page now; otherwise the hidden
    // cash endorsement is built when it is first shown, or its values are saved.
    if (!m_deferredStart) {
        m_cheque->buildCashEndorsement();
    }
    // 1-2: caption and [Main].
    setWindowTitle(kTitle);
    m_model.readSettings();
    // Any message about the settings file is shown at once, one box per message.
    showListMessages(m_model.takeSettingsMessages());
    // Applied now only when the cash endorsement is already built; otherwise
    // prepareCashEndorsement applies the settings later.
    applyStartSettings();

    // 3-4: status panels and hints.
    m_panels[3]->setText(VdeMain.VerDate);
    m_panels[7]->setText(hj::platform::ui::msgCaption());
    QFont hintFont = QToolTip::font();
    hintFont.setPointSize(11);
    QToolTip::setFont(hintFont);

    // 5: cheques first.
    PcMain->setCurrentIndex(PageCheque);

    // 6: the shared lists. A file that cannot be read is reported and left alone. When the
    // start is deferred they are read meanwhile, and reported once the window shows.
    if (m_deferredStart) {
        // Starts the background reading. It waits until finishStart opens it after the first
        // paint, or for two seconds at most.
        m_model.beginLoadingLists();
    } else {
        showListMessages(m_model.loadLists());
    }

    // 7: today on every page (pages built later get it when they are built).
    m_today = QDate::currentDate().toString(m_model.printSettings().dateFormat());
    for (BillPage* p : m_pages) {
        if (p) {
            for (QLineEdit* date : p->dateEdits()) {
                date->setText(m_today);
            }
        }
    }

    // 8-9: folders, then the cheque templates (the first run creates them).
    m_model.ensureFolders();
    LoadChkTemplates();
    // With a deferred start the combos are filled in finishStart, once the lists have been taken
    // in.
    if (!m_deferredStart) {
        fillFromLists();
    }

    // 10: login.
    switch (LoginPassword::check(m_model.settings().loginDigest, m_prompt)) {
    case LoginPassword::LoginResult::NoPassword:
    case LoginPassword::LoginResult::Accepted:
        break;
    case LoginPassword::LoginResult::Cancelled:
        return false;
    case LoginPassword::LoginResult::Wrong:
        showMessage(QStringLiteral("密码错误！"), MsgIcon::Stop, QMessageBox::Ok, QMessageBox::NoButton,
                    this);
        return false;
    }
    // The digest is not kept beyond the login.
    m_model.settings().loginDigest.clear();
    return true;
}

void MainWindow::showListMessages(const QStringList& messages) {
    for (const QString& message : messages) {
        // Shows one modal box per message, in order.
        showMessage(message, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
    }
}

void MainWindow::fillFromLists() {
    // Fills the cheque page's party, usage and extra-information combos from the lists the model
    // now holds.
    m_cheque->LoadChkUnitCombos();
    m_cheque->FillUsageCombo(m_cheque->CmbChkUsage);
    m_cheque->FillMoreInfoCombo(m_cheque->CmbChkInfo);
    m_cheque->FillMoreInfoCombo(m_cheque->CmbXjbsInfo);
    m_cheque->FillMoreInfoCombo(m_cheque->CmbZzbsInfo);
    emit listsFilled();
    // The cheque template for printing: this also sets up the printers.
    if (m_context.print) {
        m_cheque->CmbChkListChange();
    }
}

// Runs from the first paint through a zero-time timer, and again from the listsRead signal.
// m_startFinished makes its work happen only once.
void MainWindow::finishStart() {
    if (m_startFinished) {
        return;
    }
    // The window has been drawn: the lists may be read now. Waiting for them here would
    // freeze the window for as long as a big address book takes to read; the model says
    // when they are there instead.
    if (!m_deferredStart || !m_finishPosted) {
        return;
    }
    m_model.startReadingLists();
    // m_listsRead covers a signal that has already arrived, and listsReady covers a reading that
    // ended before its signal was delivered. Otherwise the signal's handler calls back here later.
    if (!m_listsRead && !m_model.listsReady()) {
        return;
    }
    m_startFinished = true;
    // The reading is done, so finishing does not block here. Its messages are shown before the
    // combos are filled.
    showListMessages(m_model.finishLoadingLists());
    fillFromLists();
}

void MainWindow::applyStartSettings() {
    // Set before the early return, so prepareCashEndorsement knows the settings are due once the
    // endorsement exists.
    m_settingsApplied = true;
    if (!m_cheque->cashEndorsementBuilt()) {
        return; // they go in when it is built
    }
    const MainSettings& s = m_model.settings();
    addAndSelect(m_cheque->CmbXjBsZjmc, s.idKind);
    m_cheque->EdtXjbsFzjg->setText(s.issuer);
    // The ID number also goes in as a combo item, so a saved number not yet listed still shows as
    // selected.
    addAndSelect(m_cheque->CmbxjBsSfz, s.idNumber);
}

// Runs when the cheque page reports its cash endorsement built. It catches up on the start-up
// steps that already ran without it: hints, settings, date and template list.
void MainWindow::prepareCashEndorsement() {
    installHints(m_cheque->XjBs, {m_cheque->EdtXjbsDate});
    if (m_settingsApplied) {
        applyStartSettings();
    }
    if (!m_today.isEmpty()) {
        m_cheque->EdtXjbsDate->setText(m_today);
    }
    if (m_chequeTemplatesRead) {
        fillTemplateList(m_cheque->CmbXjBsList, QStringLiteral("现金支票背书"));
    }
}

bool MainWindow::askPassword(const QString& prompt, QString& typed) {
    return m_prompt(prompt, typed);
}

void MainWindow::fillTemplateList(QComboBox* combo, const QString& kindName) {
    // A combo with items and a selection is left as it is, so a reload on every tab change costs
    // nothing. Only an empty combo, or one with no selection, is refilled from the model.
    if (combo->count() > 0 && combo->currentIndex() >= 0) {
        return;
    }
    combo->clear();
    QString notice;
    combo->addItems(m_model.templateNames(kindName, &notice));
    if (!notice.isEmpty()) {
        showListMessages({notice});
    }
    // Selects the first template, or nothing when the kind has no names.
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void MainWindow::LoadChkTemplates() {
    m_chequeTemplatesRead = true;
    fillTemplateList(m_cheque->CmbChkList, QStringLiteral("支票类"));
    if (m_cheque->cashEndorsementBuilt()) {
        fillTemplateList(m_cheque->CmbXjBsList, QStringLiteral("现金支票背书"));
    }
    fillTemplateList(m_cheque->CmbZzBsList, QStringLiteral("转账支票背书"));
}

void MainWindow::LoadJzdTemplates() {
    // depositSlip() builds the page when needed, so the page exists before its combo is filled.
    fillTemplateList(depositSlip()->CmbJzdList, depositSlip()->kindName());
}

void MainWindow::LoadDhTemplates() {
    fillTemplateList(wireTransfer()->CmbDhList, wireTransfer()->kindName());
}

void MainWindow::LoadWtsTemplates() {
    fillTemplateList(entrustLetter()->CmbWtsList, entrustLetter()->kindName());
}

void MainWindow::LoadLetterTemplates() {
    fillTemplateList(envelope()->CmbLetterList, envelope()->kindName());
}

void MainWindow::LoadEmsTemplates() {
    fillTemplateList(express()->CmbEmsList, express()->kindName());
}

void MainWindow::LoadSstTemplates() {
    fillTemplateList(realTime()->CmbSSTFKList, realTime()->kindName());
}

// Each Load...Templates call builds its tab's page when that page is not built yet.
void MainWindow::ReloadPageTemplates(int index) {
    switch (index) {
    case PageCheque:
        LoadChkTemplates();
        break;
    case PageDepositSlip:
        LoadJzdTemplates();
        break;
    case PageWireTransfer:
        LoadDhTemplates();
        break;
    case PageEntrustLetter:
        LoadWtsTemplates();
        break;
    case PageEnvelope:
        LoadLetterTemplates();
        break;
    case PageExpress:
        LoadEmsTemplates();
        break;
    case PageRealTime:
        LoadSstTemplates();
        break;
    default:
        break;
    }
}

QString MainWindow::GetCurTemplateName() const {
    // page() builds the current page when needed; an index out of range gives an empty name.
    const BillPage* p = page(PcMain->currentIndex());
    return p ? p->templateCombo()->currentText() : QString();
}

// Moves the current page's template choice by step and wraps round. With three templates, current
// 2 and step 1 gives 3, which wraps to 0. Current 0 and step -1 gives -1, which wraps to 2. With
// nothing selected (current -1), step -1 goes to 2 and step 1 goes to 0.
void MainWindow::stepTemplate(int step) {
    const int index = PcMain->currentIndex();
    BillPage* p = page(index);
    if (!p) {
        return;
    }
    QComboBox* combo = p->templateCombo();
    const int count = combo->count();
    if (count == 0) {
        return;
    }
    // Entering the list: the find list goes and what the clerk changed is kept.
    LbFindData->hideList();
    // Saved before the template changes, because the values shown belong to the template being
    // left.
    SaveMainState();
    const int current = combo->currentIndex();
    int next = current + step;
    if (step > 0 && next >= count) {
        next = 0;
    } else if (step < 0 && (current < 0 || next < 0)) {
        next = count - 1;
    }
    combo->setCurrentIndex(next);
    if (index == PageCheque) {
        m_cheque->CmbChkListChange();
    } else {
        templateChosen(index);
    }
    // Shown counting from one: next 0 out of a count of 3 reads as the first of three.
    const QString text = QStringLiteral("票据顺序:当前是第%1个,共%2个").arg(next + 1).arg(count);
    m_panels[1]->setText(text);
    // Panel 1 is widened to fit the whole text plus two pixels.
    m_panels[1]->setMinimumWidth(m_panels[1]->fontMetrics().horizontalAdvance(text) + 2);
}

void MainWindow::installPageHints(BillPage* p) {
    // Only a bill number held in a spin box gets the auto-increment hint.
    if (auto* number = qobject_cast<QSpinBox*>(p->billNumberEdit())) {
        setHint(number, QStringLiteral("输入第1个未用号码,每次打印后自动+1,自动保存"));
    }
    installHints(p, p->dateEdits());
}

void MainWindow::installHints(QWidget* p, const QList<QLineEdit*>& dates) {
    for (QLineEdit* date : dates) {
        setHint(date, QStringLiteral("双击，日期自动为今天；右击，显示日期选择窗口|格式:2006-5-1,"
                                     "如果想不打印日期,只要清除内容即可"));
    }
    // Buttons are sorted by object name: BtnXxxPrn or BtnXxxPrint are print buttons, and BtnXxxTsk
    // or BtnXxxTskSave are batch buttons. The patterns are static, so they compile only once.
    static const QRegularExpression printButton(QStringLiteral("^Btn\\w+(Prn|Print)$"));
    static const QRegularExpression taskButton(QStringLiteral("^Btn\\w+(Tsk|TskSave)$"));
    // findChildren searches recursively, so buttons inside the page's nested panels are found too.
    for (QPushButton* b : p->findChildren<QPushButton*>()) {
        if (printButton.match(b->objectName()).hasMatch()) {
            m_printButtons.append(b);
            b->installEventFilter(this);
        } else if (taskButton.match(b->objectName()).hasMatch()) {
            m_taskButtons.append(b);
            b->installEventFilter(this);
        }
    }
    // Labels that set a stub text, looked up by object name; a page without such a label simply
    // skips it.
    const std::pair<const char*, const char16_t*> stubs[] = {{"LblChkCgSkr", u"设置支票的存根收款人简称"},
                                                             {"LblChkUsage", u"设置支票的存根用途"},
                                                             {"LblJzdUsage", u"设置存根内容"}};
    for (const auto& [name, text] : stubs) {
        if (QLabel* label = p->findChild<QLabel*>(QLatin1String(name))) {
            m_stubLabels.insert(label, QString::fromUtf16(text));
            label->setCursor(Qt::PointingHandCursor);
            label->setMouseTracking(true);
            label->installEventFilter(this);
        }
    }
}

// Sets hints as the mouse arrives and returns true when this function handled the event.
// eventFilter passes the event on either way.
bool MainWindow::showHoverHint(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Enter && type != QEvent::MouseMove && type != QEvent::Leave) {
        return false;
    }
    if (m_printButtons.contains(watched) && type == QEvent::Enter) {
        // Read on every entry, so the hint follows changes to the print mode and to the chosen
        // printer.
        const bool direct = m_model.printSettings().directPrint;
        const QString printer = m_context.print ? m_context.print->printerName() : QString();
        const QString hint = (direct ? QStringLiteral("直接打印") : QStringLiteral("先预览再打印")) +
                             QStringLiteral("\n打印机：") + printer;
        auto* w = static_cast<QWidget*>(watched);
        w->setToolTip(hint);
        // The status tip is a single line, so the line break becomes a space.
        w->setStatusTip(QString(hint).replace(u'\n', u' '));
        return true;
    }
    if (m_taskButtons.contains(watched) && type == QEvent::Enter) {
        auto* b = static_cast<QPushButton*>(watched);
        // The button's current caption decides its hint: the batch-save caption gets the save
        // hint, and any other caption gets the cancel hint.
        setHint(b, b->text() == QStringLiteral("批打保存(&S)")
                       ? QStringLiteral("保存当前票据内容,以后进行批量打印")
                       : QStringLiteral("取消或结束批量打印操作"));
        return true;
    }
    if (const auto stub = m_stubLabels.constFind(watched); stub != m_stubLabels.constEnd()) {
        auto* label = static_cast<QLabel*>(watched);
        QPalette pal = label->palette();
        // Leaving restores the window's text colour. Entering or moving paints the label blue and
        // shows its text in panel 1.
        if (type == QEvent::Leave) {
            pal.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        } else {
            // The stub text is kept as the label's hint; without one, what a click does.
            m_panels[1]->setText(label->toolTip().isEmpty() ? *stub : label->toolTip());
            pal.setColor(QPalette::WindowText, Qt::blue);
        }
        label->setPalette(pal);
        return true;
    }
    return false;
}

void MainWindow::PcMainChange(int index) {
    // The find list served a field of the page left behind.
    LbFindData->hideList();
    // Fills the tab's template combo, building the page on its first visit.
    ReloadPageTemplates(index);
    showPageTemplate(index);
    // The other pages loaded their template above; asking again after a failed load
    // would only fail again.
    if (index == PageCheque) {
        emit pageTemplateChanged(index, GetCurTemplateName());
    }
}

bool MainWindow::switchPage(int index) {
    // During a batch the page cannot change, but asking for the page already shown still succeeds.
    if (m_batch->isActive() && index != PcMain->currentIndex()) {
        return false;
    }
    PcMain->setCurrentIndex(index);
    // Compared afterwards because setCurrentIndex ignores an index outside the tabs, and that case
    // must report false.
    return PcMain->currentIndex() == index;
}

void MainWindow::setLookupEnabled(bool enabled) {
    for (QPushButton* b : {BtnLookKhdw, BtnLookUsage, BtnMoreData, BtnLookLog, BtnLookTsk, BtnAllQuery}) {
        b->setEnabled(enabled);
    }
    // The whole tab bar is disabled, so the clerk cannot leave the page while a batch runs.
    PcMain->tabBar()->setEnabled(enabled);
}

void MainWindow::templateLoaded(hj::templates::ModelKind kind) {
    // Applying a template loads it when the print window holds another: a load it sets
    // off must not start this again.
    if (m_applyingTemplate) {
        return;
    }
    // The rollback resets the flag when the scope ends, whichever branch runs.
    const QScopedValueRollback<bool> applying(m_applyingTemplate, true);
    BillPage* p = page(hj::templates::ModelKinds::billPage(kind));
    if (p == m_cheque && kind == hj::templates::ModelKind::Cheque) {
        m_cheque->CmbChkListChange();
    } else if (p) {
        showPageTemplate(p->pageIndex());
    }
}

// Starts a batch on the current page over rows first to last. Returns false when there is no page
// or the page has no task binding.
bool MainWindow::startBatch(const QString& taskFile, const QList<QStringList>& rows, int first, int last,
                            bool autoContinue) {
    BillPage* p = page(PcMain->currentIndex());
    if (!p || !p->taskBinding()) {
        return false;
    }
    // The rows as the data window shows them; a row as the file holds it keeps its bytes,
    // so removing the printed rows leaves the others byte for byte.
    QList<hj::records::TaskRow> stored;
    // Read errors are ignored. An unreadable file leaves stored empty, and every row is then
    // rebuilt from its fields.
    hj::records::TaskFile::read(taskFile, stored, nullptr, nullptr);
    QList<hj::records::TaskRow> taskRows;
    taskRows.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        // Rows are matched by position only: row i keeps its stored form only when its fields
        // equal the shown row i.
        if (i < stored.size() && stored.at(i).fields == rows.at(i)) {
            taskRows.append(stored.at(i));
        } else {
            taskRows.append(hj::records::TaskRow::fromFields(rows.at(i)));
        }
    }
    return m_batch->start(p, taskFile, taskRows, QString::number(first), QString::number(last), autoContinue);
}

bool MainWindow::showTemplate(int index, const QString& templateName) {
    if (!switchPage(index)) {
        return false;
    }
    QComboBox* combo = page(index)->templateCombo();
    // findText gives -1 for an unknown name, which leaves the combo with no selection before
    // templateChosen runs.
    combo->setCurrentIndex(combo->findText(templateName, Qt::MatchExactly));
    templateChosen(index);
    return true;
}

bool MainWindow::reprint(const QList<hj::records::ReprintField>& fields) {
    if (m_batch->isActive()) {
        showMessage(QStringLiteral("批量打印还没有结束，不能重新打印"), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        return false;
    }
    if (BillPage* p = page(PcMain->currentIndex())) {
        // Fills the current page from a print-log record, and shows any notes it returns together
        // in one box. The call still returns true when there is no page.
        const QStringList notes = pages::fillFromLog(*p, fields);
        if (!notes.isEmpty()) {
            showMessage(notes.join(u'\n'), MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        }
    }
    return true;
}

void MainWindow::templateChosen(int index) {
    // Each page loads its chosen template into the print window itself.
    if (index == PageCheque) {
        m_cheque->CmbChkListChange();
        return;
    }
    showPageTemplate(index);
}

void MainWindow::showPageTemplate(int index) {
    // The own unit is an item of the party combos: they must list the book first.
    if (auto* bank = qobject_cast<BankPage*>(page(index))) {
        bank->LoadUnitCombos();
    } else if (auto* envelopePage = qobject_cast<EnvelopePage*>(page(index))) {
        envelopePage->LoadUnitCombos();
    } else if (auto* expressPage = qobject_cast<ExpressPage*>(page(index))) {
        expressPage->LoadUnitCombos();
    }
    // The stored number and own unit are loaded after the combos are filled, so the own-unit index
    // refers to a listed item.
    loadPageState(index);
    // Loading into the print window needs a print host. The cheque page does this itself in
    // CmbChkListChange.
    if (BillPage* p = page(index); p && index != PageCheque && m_context.print) {
        p->CmbListChange();
    }
}

void MainWindow::loadPageState(int index) {
    // A page not built yet loads its template's values when it is first shown.
    BillPage* p = builtPage(index);
    // The cheque page loads its template's values itself (CmbChkListChange).
    if (!p || index == PageCheque) {
        return;
    }
    const QString name = p->templateCombo()->currentText();
    // Nothing happens when no template is chosen, or when the chosen one is already loaded, so
    // showing a page again keeps edits in progress.
    if (name.isEmpty() || name == p->loadedTemplate()) {
        return;
    }
    // What the clerk changed belongs to the template shown until now.
    p->saveChangedState(m_model);
    const StoredPageState stored = m_model.storedPageState(name);
    p->setBillNumber(stored.number);
    if (QComboBox* own = p->ownUnitCombo()) {
        // An index outside the combo's items selects nothing: a stored 5 with three items gives
        // -1.
        own->setCurrentIndex(stored.ownUnit >= 0 && stored.ownUnit < own->count() ? stored.ownUnit : -1);
    }
    // Recorded so that the next template change saves against this name.
    p->rememberLoaded(name);
}

void MainWindow::setTemplateList(hj::templates::ModelKind kind, const QStringList& names, int selected) {
    using hj::templates::ModelKind;
    QComboBox* combo = nullptr;
    // The cash endorsement is built first, so that its combo exists to receive the list.
    if (kind == ModelKind::CashEndorsement) {
        m_cheque->buildCashEndorsement();
        combo = m_cheque->CmbXjBsList;
    } else if (kind == ModelKind::TransferEndorsement) {
        combo = m_cheque->CmbZzBsList;
    } else if (BillPage* p = builtPage(hj::templates::ModelKinds::billPage(kind))) {
        combo = p->templateCombo();
    }
    if (!combo) {
        return;
    }
    // Signals are blocked so that refilling the combo does not fire its own change handlers.
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItems(names);
    // A selection past the end gives no selection: selected 4 with three names gives -1.
    combo->setCurrentIndex(selected < combo->count() ? selected : -1);
}

void MainWindow::SaveMainState() {
    // The cash endorsement's values are saved from its controls; unbuilt they would be
    // saved empty over the stored ones.
    m_cheque->buildCashEndorsement();
    MainStateSnapshot s;
    s.idKindText = m_cheque->CmbXjBsZjmc->currentText();
    // The first items go along because saveMainState skips a kind or number that is blank or equal
    // to the list's first item.
    s.idKindFirstItem = m_cheque->CmbXjBsZjmc->itemText(0);
    s.issuerText = m_cheque->EdtXjbsFzjg->text();
    s.idNumberText = m_cheque->CmbxjBsSfz->currentText();
    s.idNumberFirstItem = m_cheque->CmbxjBsSfz->itemText(0);
    // Every page's changes, not only the shown one's: a number typed on another page is
    // not lost because the clerk looked at this one last.
    for (BillPage* p : m_pages) {
        PageStateEntry entry;
        if (p && p->changedState(entry)) {
            s.pages.append(entry);
        }
    }
    // A failed write keeps the changes, so the next save tries again.
    QString error;
    if (m_model.saveMainState(s, &error)) {
        m_stateErrorShown = false;
        for (BillPage* p : m_pages) {
            if (p) {
                // Once the write has succeeded, each built page records its loaded template again.
                p->rememberLoaded(p->loadedTemplate());
            }
        }
        return;
    }
    // A failing save is reported once, and not again at every template step, until a save
    // succeeds.
    if (!m_stateErrorShown) {
        m_stateErrorShown = true;
        showMessage(QStringLiteral("设置没有保存：%1").arg(error), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
    }
}

void MainWindow::BtnSoftSetClick() {
    PopupSystem->popup(BtnSoftSet->mapToGlobal(QPoint(0, BtnSoftSet->height())));
}

void MainWindow::N5Click() {
    emit softwareSettingsRequested();
}

void MainWindow::N7Click() {
    // Opens the program folder through the desktop's handler for local files.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(m_model.programDir()))) {
        showMessage(QStringLiteral("无法打开软件目录：%1").arg(m_model.programDir()), MsgIcon::Warning,
                    QMessageBox::Ok, QMessageBox::NoButton, this);
    }
}

void MainWindow::N8Click() {
    const QString desktop = Folders::desktopDir();
    // Without a Desktop folder the desktop resolves to home, where no launcher shows.
    if (Folders::isInside(desktop, Folders::homeDir()) && Folders::isInside(Folders::homeDir(), desktop)) {
        showMessage(QStringLiteral("没有找到桌面文件夹，快捷方式没有创建。"), MsgIcon::Warning,
                    QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    QString error;
    if (!hj::platform::DesktopShortcut::create(QApplication::applicationFilePath(),
                                               desktop + QStringLiteral("衡笺 V8.8"), kTitle, nullptr,
                                               &error)) {
        showMessage(QStringLiteral("快捷方式没有创建：%1").arg(error), MsgIcon::Stop, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        return;
    }
    showMessage(QStringLiteral("快捷方式已经创建在Windows当前用户的桌面上"), MsgIcon::Information,
                QMessageBox::Ok, QMessageBox::NoButton, this);
}

void MainWindow::N2Click() {
    // After the password dialogs the focus returns to the current page: first the page, then the
    // next widget in its focus chain.
    CheckPws();
    if (BillPage* p = page(PcMain->currentIndex())) {
        p->setFocus();
        p->nextInFocusChain()->setFocus();
    }
}

void MainWindow::CheckPws() {
    QString error;
    switch (LoginPassword::change(
        m_model.iniPath(),
        [this](const QString& prompt, QString& typed) { return askPassword(prompt, typed); }, &error)) {
    case LoginPassword::ChangeResult::Cancelled:
        // Cancelling either prompt changes nothing and shows no message.
        break;
    case LoginPassword::ChangeResult::Mismatch:
        showMessage(QStringLiteral("两次输入的密码不同，无法设置密码！"), MsgIcon::Stop, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        break;
    case LoginPassword::ChangeResult::NotEncodable:
        showMessage(error, MsgIcon::Stop, QMessageBox::Ok, QMessageBox::NoButton, this);
        break;
    case LoginPassword::ChangeResult::WriteFailed:
        showMessage(QStringLiteral("密码没有保存：%1").arg(error), MsgIcon::Stop, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        break;
    case LoginPassword::ChangeResult::Saved:
        showMessage(QStringLiteral("密码设置完成！"), MsgIcon::Information, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        break;
    }
}

void MainWindow::BtnAllQueryClick() {
    const int current = PcMain->currentIndex();
    // The envelope and express tabs are refused; every other tab emits the request.
    if (current == PageEnvelope || current == PageExpress) {
        showMessage(QStringLiteral("汇总联查只适合银行票据"), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        return;
    }
    emit combinedQueryRequested();
}

void MainWindow::dataSaved(hj::records::DataKind kind) {
    LbFindData->hideList();
    using hj::records::DataKind;
    // Only the lists that page combos show cause a reload; saving the print log or a task list
    // just hides the find list.
    if (kind == DataKind::AddressBook || kind == DataKind::Usages || kind == DataKind::MoreInfo ||
        kind == DataKind::Goods || kind == DataKind::Messages) {
        // Only the current page reloads its lists here.
        if (pages::BillPage* p = page(PcMain->currentIndex())) {
            p->reloadLists();
        }
    }
}

int MainWindow::depositSlipType() const {
    // A page never shown shows no slip type yet: a payer's slip is the default.
    const auto* slip = static_cast<const DepositSlipPage*>(builtPage(PageDepositSlip));
    return slip ? slip->RgJzdType->itemIndex() : 0;
}

void MainWindow::SetMainFormFocus() {
    const int current = PcMain->currentIndex();
    const char* name = nullptr;
    switch (current) {
    case PageCheque:
        // The cheque's endorsement tab follows the cheque type; with no type chosen (-1), tab 0 is
        // used.
        m_cheque->PageCChkBS->setCurrentIndex(std::max(m_cheque->RgChkType->itemIndex(), 0));
        name = "CmbChkSkr";
        break;
    case PageDepositSlip:
        name = depositSlipType() == 0 ? "CmbJzdCprQC" : "CmbJzdChprQC";
        break;
    case PageWireTransfer:
        name = "CmbDhSkrQc";
        break;
    case PageEntrustLetter:
        name = "CmbWtsRightQc";
        break;
    case PageEnvelope:
        name = "EdtLetterSxrZip";
        break;
    case PageExpress:
        name = "CmbEmsSjrXm";
        break;
    case PageRealTime:
        name = "CmbSSTRightQC";
        break;
    default:
        return;
    }
    activateWindow();
    // page(current) builds the page when needed. If no field has that name, the focus stays where
    // it was.
    if (QWidget* field = page(current)->findChild<QWidget*>(QLatin1String(name))) {
        field->setFocus();
    }
}

void MainWindow::StatusBDblClick() {
    // takeUpdateCheck refuses while a check is running, so double clicks during a check are
    // ignored until UpdateCheckDone.
    if (m_model.takeUpdateCheck()) {
        emit updateCheckRequested();
    }
}

void MainWindow::UpdateCheckDone() {
    m_model.endUpdateCheck();
}

void MainWindow::bringToFront() {
    // A minimized window is restored first; either way it is then raised and activated.
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
}

bool MainWindow::event(QEvent* event) {
    // A deferred start finishes once the window has been drawn.
    if (event->type() == QEvent::Paint && m_deferredStart && !m_finishPosted) {
        m_finishPosted = true;
        QTimer::singleShot(0, this, &MainWindow::finishStart);
    }
    // Hints of the controls go to status panel 1, not over the panels.
    if (event->type() == QEvent::StatusTip) {
        m_panels[1]->setText(static_cast<QStatusTipEvent*>(event)->tip());
        // Consumed here so that QMainWindow does not also show the tip in its status bar.
        return true;
    }
    return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The hints are set as the mouse arrives, so the control shows them at once.
    showHoverHint(watched, event);
    if (watched == m_panels[2] && event->type() == QEvent::MouseButtonDblClick) {
        StatusBDblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool MainWindow::closeOtherWindows() {
    // Collected first as QPointers, which turn null if closing one window deletes another, so the
    // loop skips a freed widget.
    QList<QPointer<QWidget>> others;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Only visible top-level windows other than this one are asked to close.
        if (w != this && w->isVisible()) {
            others.append(w);
        }
    }
    for (const QPointer<QWidget>& w : others) {
        // close() asks the window's own question; the clerk may keep it open.
        if (w && w->isVisible() && !w->close()) {
            return false;
        }
    }
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The program ends with this window: the others close first, each asking about its
    // unsaved changes, and one the clerk keeps open keeps this one open too, so that no
    // window is left over a main window that is gone.
    if (!closeOtherWindows()) {
        event->ignore();
        return;
    }
    if (!m_stateSaved) {
        // The last chance: what is not saved now is lost, so a failure is told again.
        m_stateErrorShown = false;
        SaveMainState();
        // Set even when the save failed, so closing writes the state at most once per run.
        m_stateSaved = true;
    }
    // The batch runner is told before the base close handling runs and closed is emitted.
    m_batch->windowClosed();
    QMainWindow::closeEvent(event);
    emit closed();
}

} // namespace hj::mainwindow
