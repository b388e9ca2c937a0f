/*
 * Edits the print templates of each bill kind: the template list, printer, feed and paper, overall
 * offsets, currency, background picture and the layout grid, whose cells LayoutCellDelegate writes
 * straight into the model. All state is held by PrintPositionModel; the show methods copy it into
 * the controls under m_updating or signal blockers, so showing never writes back, while user
 * actions call a model setter and then show again. Bill pages and the preview learn of changes
 * through templateListChanged, templateLoaded and pageRequested. An event filter adds the Enter
 * walk, row dragging and a fresh printer list on focus.
 */
#include "templates/ui/PrintPositionWindow.h"

#include "platform/Folders.h"
#include "platform/print/FontTable.h"
#include "platform/ui/ComboLists.h"
#include "platform/ui/GridColumnFit.h"
#include "platform/ui/InputDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/ScreenFit.h"
#include "templates/ui/LayoutCellDelegate.h"
#include "templates/ui/TemplateListBox.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace hj::templates::ui {

using hj::platform::ui::MsgIcon;
using hj::platform::ui::RadioGroup;
using hj::platform::ui::showMessage;

namespace {

// The window's design size, grown in FormShow when the controls need more.
constexpr int kDesignWidth = 800;
constexpr int kDesignHeight = 570;
// Both offset spin boxes run from -99999 to 99999.
constexpr int kOffsetLimit = 99999;

// Both the main Return key and the keypad Enter count.
bool isEnter(QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// An editable combo whose typed text is neither added to its list nor completed from it; the text
// reaches the model through textEdited.
QComboBox* editableCombo(const QString& name, const QStringList& items, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->addItems(items);
    return combo;
}

QSpinBox* offsetSpin(const QString& name, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    spin->setRange(-kOffsetLimit, kOffsetLimit);
    return spin;
}

} // namespace

// Qt::Window makes this a top-level window even with a parent; no template is shown until
// FormCreate or a Select call.
PrintPositionWindow::PrintPositionWindow(const QString& programDir,
                                         const hj::platform::print::PrintBackend& backend, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(programDir, backend) {
    setObjectName(QStringLiteral("FormSet"));
    setWindowTitle(QStringLiteral("打印设置"));
    buildControls();
}

PrintPositionWindow::~PrintPositionWindow() {
    // The controls are deleted after the model: whatever they emit while being torn down
    // (a combo's editing finished, an editor's last commit) must not reach it.
    for (QObject* child : findChildren<QObject*>()) {
        child->blockSignals(true);
    }
}

void PrintPositionWindow::buildControls() {
    auto* root = new QHBoxLayout(this);

    // 模版管理
    auto* manage = new QGroupBox(QStringLiteral("模版管理"), this);
    manage->setFixedWidth(180);
    auto* manageLayout = new QVBoxLayout(manage);
    CmbModelType = new QComboBox(manage);
    CmbModelType->setObjectName(QStringLiteral("CmbModelType"));
    // The item index equals the ModelKind value: showList sets it with int(kind), and
    // CmbModelTypeChange maps it back with ModelKinds::fromIndex.
    CmbModelType->addItems(ModelKinds::ModelTypeNames());
    Lbmodel = new TemplateListBox(manage);
    Lbmodel->setObjectName(QStringLiteral("Lbmodel"));
    auto make = [](const char* name, const QString& caption, QWidget* parent) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    BtnAddModel = make("BtnAddModel", QStringLiteral("增加模版"), manage);
    BtnMReName = make("BtnMReName", QStringLiteral("更改名称"), manage);
    BtnSaveModel = make("BtnSaveModel", QStringLiteral("保存设置"), manage);
    BtnPreview = make("BtnPreview", QStringLiteral("打印预览"), manage);
    BtnOutOrIn = make("BtnOutOrIn", QStringLiteral("更多功能"), manage);
    // The menu of further functions, popped up under BtnOutOrIn.
    PopupMOutOrIn = new QMenu(this);
    PopupMOutOrIn->setObjectName(QStringLiteral("PopupMOutOrIn"));
    N6 = PopupMOutOrIn->addAction(QStringLiteral("复制当前模版"));
    N1 = PopupMOutOrIn->addAction(QStringLiteral("导入票据模版"));
    N2 = PopupMOutOrIn->addAction(QStringLiteral("导出当前模版"));
    N3 = PopupMOutOrIn->addAction(QStringLiteral("删除当前模版"));
    N6->setObjectName(QStringLiteral("N6"));
    N1->setObjectName(QStringLiteral("N1"));
    N2->setObjectName(QStringLiteral("N2"));
    N3->setObjectName(QStringLiteral("N3"));
    auto* buttons = new QGridLayout;
    buttons->addWidget(BtnAddModel, 0, 0);
    buttons->addWidget(BtnMReName, 0, 1);
    buttons->addWidget(BtnSaveModel, 1, 0);
    buttons->addWidget(BtnPreview, 1, 1);
    buttons->addWidget(BtnOutOrIn, 2, 0, 1, 2);
    manageLayout->addWidget(CmbModelType);
    manageLayout->addWidget(Lbmodel, 1);
    manageLayout->addLayout(buttons);
    root->addWidget(manage);

    auto* right = new QVBoxLayout;
    root->addLayout(right, 1);

    // 打印机, 进纸方向, 纸张尺寸
    auto* top = new QHBoxLayout;
    auto* printerBox = new QGroupBox(QStringLiteral("打印机"), this);
    auto* printerLayout = new QVBoxLayout(printerBox);
    CmbSelectPrn = new QComboBox(printerBox);
    CmbSelectPrn->setObjectName(QStringLiteral("CmbSelectPrn"));
    CmbSelectPrn->setMinimumWidth(120);
    printerLayout->addWidget(CmbSelectPrn);
    printerLayout->addStretch();
    // The item index is the template's feedDirection.
    RgPagerFX = new RadioGroup(QStringLiteral("进纸方向"),
                               {QStringLiteral("横向进纸"), QStringLiteral("纵向进纸")}, Qt::Vertical, this);
    RgPagerFX->setObjectName(QStringLiteral("RgPagerFX"));
    auto* paperBox = new QWidget(this);
    auto* paperLayout = new QVBoxLayout(paperBox);
    paperLayout->setContentsMargins(0, 0, 0, 0);
    // The item index is the template's paperSize; the paper list and the two size spin boxes are
    // enabled only when the model reports paperListEnabled.
    RgPaperSize = new RadioGroup(
        QStringLiteral("纸张尺寸"),
        {QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("默认"), QStringLiteral("其他")},
        Qt::Horizontal, paperBox);
    RgPaperSize->setObjectName(QStringLiteral("RgPaperSize"));
    CmbPaperList = new QComboBox(paperBox);
    CmbPaperList->setObjectName(QStringLiteral("CmbPaperList"));
    CmbPaperList->setEnabled(false);
    paperLayout->addWidget(RgPaperSize);
    paperLayout->addWidget(CmbPaperList);
    auto* ownPaper = new QHBoxLayout;
    const auto paperSpin = [paperBox](const char* name) {
        auto* spin = new QSpinBox(paperBox);
        spin->setObjectName(QLatin1String(name));
        // Range in 0.1 mm: 100 to 20000 is 1 cm to 2 m, stepping 1 mm; a width of 210 mm is 2100.
        spin->setRange(100, 20000);
        spin->setSingleStep(10);
        spin->setToolTip(
            QStringLiteral("模版纸张的宽和高，单位0.1毫米：选在纸张列表的最后一项，按这个大小打印"));
        return spin;
    };
    SePaperWidth = paperSpin("SePaperWidth");
    SePaperHeight = paperSpin("SePaperHeight");
    ownPaper->addWidget(new QLabel(QStringLiteral("模版纸张"), paperBox));
    ownPaper->addWidget(SePaperWidth, 1);
    ownPaper->addWidget(new QLabel(QStringLiteral("×"), paperBox));
    ownPaper->addWidget(SePaperHeight, 1);
    paperLayout->addLayout(ownPaper);
    top->addWidget(printerBox, 1);
    top->addWidget(RgPagerFX);
    top->addWidget(paperBox, 1);
    right->addLayout(top);

    // 整体移动, 货币设置, 模板图片
    auto* middle = new QHBoxLayout;
    auto* moveBox = new QGroupBox(QStringLiteral("整体移动"), this);
    auto* moveLayout = new QGridLayout(moveBox);
    SeX = offsetSpin(QStringLiteral("SeX"), moveBox);
    SeY = offsetSpin(QStringLiteral("SeY"), moveBox);
    CmbMoveStep = new QComboBox(moveBox);
    CmbMoveStep->setObjectName(QStringLiteral("CmbMoveStep"));
    CmbMoveStep->addItems({QStringLiteral("1厘米"), QStringLiteral("1毫米"), QStringLiteral("0.1毫米")});
    // The step index is handed to moveOffset as it is; the middle item is chosen at start.
    CmbMoveStep->setCurrentIndex(1);
    auto arrow = [&](const char* name, const QString& caption, int tag) {
        QPushButton* b = make(name, caption, moveBox);
        // The tag is the direction, -1 or 1. BtnMoveYUpClick reads the axis from the object name,
        // so only the vertical buttons may have a Y in their names.
        b->setProperty("tag", tag);
        b->setFixedSize(28, 24);
        connect(b, &QPushButton::clicked, this, [this, b] { BtnMoveYUpClick(b); });
        return b;
    };
    BtnMoveYUp = arrow("BtnMoveYUp", QStringLiteral("↑"), -1);
    BtnMoveYDown = arrow("BtnMoveYDown", QStringLiteral("↓"), 1);
    BtnMoveXLeft = arrow("BtnMoveXLeft", QStringLiteral("←"), -1);
    BtnMoveXRight = arrow("BtnMoveXRight", QStringLiteral("→"), 1);
    moveLayout->addWidget(new QLabel(QStringLiteral("左右"), moveBox), 0, 0);
    moveLayout->addWidget(SeX, 0, 1);
    moveLayout->addWidget(new QLabel(QStringLiteral("上下"), moveBox), 1, 0);
    moveLayout->addWidget(SeY, 1, 1);
    moveLayout->addWidget(new QLabel(QStringLiteral("步长"), moveBox), 2, 0);
    moveLayout->addWidget(CmbMoveStep, 2, 1);
    auto* pad = new QGridLayout;
    pad->setSpacing(2);
    pad->addWidget(BtnMoveYUp, 0, 1);
    pad->addWidget(BtnMoveXLeft, 1, 0);
    pad->addWidget(BtnMoveXRight, 1, 2);
    pad->addWidget(BtnMoveYDown, 2, 1);
    moveLayout->addLayout(pad, 0, 2, 3, 1);

    auto* currencyBox = new QGroupBox(QStringLiteral("货币设置"), this);
    auto* currencyLayout = new QGridLayout(currencyBox);
    CmbHbfh = editableCombo(QStringLiteral("CmbHbfh"),
                            {QStringLiteral("￥"), QStringLiteral("USD"), QStringLiteral("EUR"),
                             QStringLiteral("HK$"), QStringLiteral("JPY"), QStringLiteral("$"),
                             QStringLiteral("€"), QStringLiteral("￡"), QStringLiteral("＄")},
                            currencyBox);
    // The empty first item lets a template have no currency name.
    CmbHBMC = editableCombo(QStringLiteral("CmbHBMC"),
                            {QString(), QStringLiteral("人民币"), QStringLiteral("美元"),
                             QStringLiteral("美元美分"), QStringLiteral("欧元"), QStringLiteral("港币"),
                             QStringLiteral("日元")},
                            currencyBox);
    currencyLayout->addWidget(new QLabel(QStringLiteral("符号"), currencyBox), 0, 0);
    currencyLayout->addWidget(CmbHbfh, 0, 1);
    currencyLayout->addWidget(new QLabel(QStringLiteral("名称"), currencyBox), 1, 0);
    currencyLayout->addWidget(CmbHBMC, 1, 1);

    auto* pictureBox = new QGroupBox(QStringLiteral("模板图片"), this);
    auto* pictureLayout = new QGridLayout(pictureBox);
    EdtBackPic = new QLineEdit(pictureBox);
    EdtBackPic->setObjectName(QStringLiteral("EdtBackPic"));
    EdtBackPic->setReadOnly(true);
    BtnBackPic = make("BtnBackPic", QStringLiteral("设置图片"), pictureBox);
    ChbBackPic = new QCheckBox(QStringLiteral("预览时显示背景图片"), pictureBox);
    ChbBackPic->setObjectName(QStringLiteral("ChbBackPic"));
    pictureLayout->addWidget(EdtBackPic, 0, 0, 1, 2);
    pictureLayout->addWidget(ChbBackPic, 1, 0);
    pictureLayout->addWidget(BtnBackPic, 1, 1);

    middle->addWidget(moveBox);
    middle->addWidget(currencyBox);
    middle->addWidget(pictureBox, 1);
    right->addLayout(middle);

    LblUnit = new QLabel(QStringLiteral("各种长度单位：0.1毫米。100=1厘米;10=1毫米"), this);
    LblUnit->setObjectName(QStringLiteral("LblUnit"));
    right->addWidget(LblUnit);

    // The layout table.
    SGset = new QTableWidget(this);
    SGset->setObjectName(QStringLiteral("SGset"));
    SGset->setColumnCount(kLayoutColumnCount);
    SGset->setHorizontalHeaderLabels(LayoutTable::headerFields());
    SGset->verticalHeader()->hide();
    SGset->verticalHeader()->setDefaultSectionSize(22);
    SGset->setSelectionMode(QAbstractItemView::SingleSelection);
    SGset->setSelectionBehavior(QAbstractItemView::SelectItems);
    // CurrentChanged opens an editor as soon as a cell becomes current, so the Enter walk and a
    // click land straight in the cell's editor.
    SGset->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    SGset->setTabKeyNavigation(true);
    // Headers take no clicks and are not highlighted with the current cell.
    SGset->horizontalHeader()->setSectionsClickable(false);
    SGset->horizontalHeader()->setHighlightSections(false);
    // The writer turns a grid row into a layout row (grid row 0 is layout row 1) and shows the
    // model's error when the cell refuses the text.
    m_delegate = new LayoutCellDelegate(
        [this](int row, int column, const QString& text) {
            if (m_model.setLayoutCell(row + 1, column, text)) {
                return true;
            }
            warn(m_model.errorString());
            return false;
        },
        SGset);
    SGset->setItemDelegate(m_delegate);
    right->addWidget(SGset, 1);
    // Columns are sized once, before any template fills the grid.
    fitGridColumns();

    // User actions only; loading a template sets the controls without these firing.
    connect(CmbModelType, &QComboBox::activated, this, &PrintPositionWindow::CmbModelTypeChange);
    // setCurrentRow in showList also emits currentRowChanged; m_updating keeps that from loading
    // the template again.
    connect(Lbmodel, &QListWidget::currentRowChanged, this, [this] {
        if (!m_updating) {
            LbmodelClick();
        }
    });
    connect(Lbmodel, &TemplateListBox::dropped, this, &PrintPositionWindow::LbmodelDragDrop);
    connect(BtnAddModel, &QPushButton::clicked, this, &PrintPositionWindow::BtnAddModelClick);
    connect(BtnMReName, &QPushButton::clicked, this, &PrintPositionWindow::BtnMReNameClick);
    connect(BtnSaveModel, &QPushButton::clicked, this, &PrintPositionWindow::BtnSaveModelClick);
    connect(BtnPreview, &QPushButton::clicked, this, &PrintPositionWindow::BtnPreviewClick);
    connect(BtnOutOrIn, &QPushButton::clicked, this, &PrintPositionWindow::BtnOutOrInClick);
    connect(N6, &QAction::triggered, this, &PrintPositionWindow::N6Click);
    connect(N1, &QAction::triggered, this, &PrintPositionWindow::N1Click);
    connect(N2, &QAction::triggered, this, &PrintPositionWindow::N2Click);
    connect(N3, &QAction::triggered, this, &PrintPositionWindow::N3Click);
    connect(CmbSelectPrn, &QComboBox::activated, this, &PrintPositionWindow::CmbSelectPrnChange);
    connect(CmbPaperList, &QComboBox::activated, this, &PrintPositionWindow::CmbPaperListChange);
    connect(RgPaperSize, &RadioGroup::clicked, this, &PrintPositionWindow::RgPaperSizeClick);
    for (QSpinBox* spin : {SePaperWidth, SePaperHeight}) {
        // showPaper sets m_updating while it fills these, so only sizes the user types or steps
        // reach the model.
        connect(spin, &QSpinBox::valueChanged, this, [this] {
            if (!m_updating) {
                SePaperSizeChange();
            }
        });
    }
    connect(RgPagerFX, &RadioGroup::clicked, this, &PrintPositionWindow::RgPagerFXClick);
    connect(SeX, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_updating) {
            m_model.setOffsetX(v);
        }
    });
    connect(SeY, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_updating) {
            m_model.setOffsetY(v);
        }
    });
    // textEdited fires only for typing, not for setEditText in showTemplate; activated covers a
    // pick from the list.
    connect(CmbHbfh->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& t) { m_model.setCurrencySymbol(t); });
    connect(CmbHbfh, &QComboBox::activated, this,
            [this](int i) { m_model.setCurrencySymbol(CmbHbfh->itemText(i)); });
    connect(CmbHBMC->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& t) { m_model.setCurrencyName(t); });
    connect(CmbHBMC, &QComboBox::activated, this,
            [this](int i) { m_model.setCurrencyName(CmbHBMC->itemText(i)); });
    // clicked, unlike toggled, does not fire when showTemplate sets the box.
    connect(ChbBackPic, &QCheckBox::clicked, this, [this](bool on) { m_model.setShowBackground(on); });
    connect(BtnBackPic, &QPushButton::clicked, this, &PrintPositionWindow::BtnBackPicClick);
    // fillGrid blocks the grid's signals, so only a cell the user moves to changes the remembered
    // row.
    connect(SGset, &QTableWidget::currentCellChanged, this, [this] { SGsetClick(); });
    connect(m_delegate, &LayoutCellDelegate::enterPressed, this, &PrintPositionWindow::SeSetKeyDown);

    // The grid for Enter, its viewport for dragging rows, CmbSelectPrn for FocusIn, and the other
    // controls for the Enter walk between them.
    SGset->installEventFilter(this);
    SGset->viewport()->installEventFilter(this);
    CmbSelectPrn->installEventFilter(this);
    for (QWidget* w : std::initializer_list<QWidget*>{CmbHbfh, CmbHBMC, CmbSelectPrn, SeX, SeY,
                                                      CmbHbfh->lineEdit(), CmbHBMC->lineEdit()}) {
        w->installEventFilter(this);
    }
}

// --- loading and showing

void PrintPositionWindow::FormCreate() {
    {
        // Blocked, so filling the combo does not count as choosing a printer.
        const QSignalBlocker block(CmbSelectPrn);
        CmbSelectPrn->clear();
        CmbSelectPrn->addItems(m_model.printers());
    }
    // The cheque kind's template for page 0 is the first one shown.
    SelectModel(ModelKinds::name(ModelKind::Cheque), 0);
}

bool PrintPositionWindow::SelectModel(const QString& name, int page) {
    // The model's error is read right after the load, before showSelection emits anything.
    const bool ok = m_model.SelectModel(name, page);
    const LoadProblem problem = loadProblem(ok);
    showSelection();
    reportLoad(problem);
    const std::optional<ModelKind> kind = ModelKinds::kindOfPage(page);
    // True only when a template of the page's kind is loaded; a page of no kind gives false.
    return kind && loadedOfKind(*kind);
}

bool PrintPositionWindow::SelectBsModel(const QString& name, int endorsementKind) {
    const bool ok = m_model.SelectBsModel(name, endorsementKind);
    const LoadProblem problem = loadProblem(ok);
    showSelection();
    reportLoad(problem);
    // Endorsement kind 0 is cash; any other value is transfer.
    return loadedOfKind(endorsementKind == 0 ? ModelKind::CashEndorsement : ModelKind::TransferEndorsement);
}

bool PrintPositionWindow::loadedOfKind(ModelKind kind) const {
    return m_model.selectedIsLoaded() && m_model.kind() == kind;
}

void PrintPositionWindow::showSelection() {
    // The list, then the controls and grid, then the signals, so receivers find the window already
    // showing the selection.
    showList();
    showTemplate();
    emit templateListChanged(m_model.kind(), m_model.names(), m_model.selectedIndex());
    // Only a template loaded is applied to its page: for one that could not be loaded the
    // page would load it again, and fail again.
    if (m_model.selectedIsLoaded()) {
        emit templateLoaded();
    }
}

PrintPositionWindow::LoadProblem PrintPositionWindow::loadProblem(bool ok) const {
    if (ok) {
        return {};
    }
    // The template's name is kept only for errors the model marks as unsaved, so those are told
    // once a run.
    return {m_model.errorString(), m_model.errorIsUnsaved() ? m_model.document().name() : QString()};
}

void PrintPositionWindow::reportLoad(const LoadProblem& problem) {
    if (!problem.text.isEmpty()) {
        // A template in use whose files cannot be written is told once a run: the pages
        // load their template again on every switch.
        if (problem.unsavedTemplate.isEmpty()) {
            warn(problem.text);
        } else if (!m_unsavedNoticesShown.contains(problem.unsavedTemplate)) {
            m_unsavedNoticesShown.insert(problem.unsavedTemplate);
            warn(problem.text);
        }
    }
    // Told once a run for each template: pages load their template again on every switch.
    const QString& notice = m_model.printerNotice();
    // The set is keyed by template name and lasts the run.
    if (!notice.isEmpty() && !m_printerNoticesShown.contains(m_model.document().name())) {
        m_printerNoticesShown.insert(m_model.document().name());
        warn(notice);
    }
}

void PrintPositionWindow::showList() {
    // The flag is saved and restored, not cleared, so a call nested in another show keeps the
    // outer guard on.
    const bool was = m_updating;
    m_updating = true;
    CmbModelType->setCurrentIndex(int(m_model.kind()));
    Lbmodel->clear();
    Lbmodel->addItems(m_model.names());
    Lbmodel->setCurrentRow(m_model.selectedIndex());
    hj::platform::ui::fitListBoxScrollWidth(Lbmodel, Lbmodel);
    m_updating = was;
}

void PrintPositionWindow::showTemplate() {
    const bool was = m_updating;
    m_updating = true;
    const PrintSettings& s = m_model.settings();
    showOffsets();
    showPrinter();
    RgPagerFX->setItemIndex(s.feedDirection);
    showPaper();
    CmbHbfh->setEditText(s.currencySymbol);
    CmbHBMC->setEditText(s.currencyName);
    EdtBackPic->setText(QDir::toNativeSeparators(m_model.backgroundPicturePath()));
    ChbBackPic->setChecked(s.showBackground);
    fillGrid();
    m_updating = was;
}

void PrintPositionWindow::showOffsets() {
    const QSignalBlocker bx(SeX);
    const QSignalBlocker by(SeY);
    SeX->setValue(m_model.settings().offsetX);
    SeY->setValue(m_model.settings().offsetY);
}

void PrintPositionWindow::showPrinter() {
    const QSignalBlocker block(CmbSelectPrn);
    const QStringList printers = m_model.printers();
    CmbSelectPrn->clear();
    CmbSelectPrn->addItems(printers);
    // indexOf gives -1 when the shown printer is not in the system's list now; then no item is
    // current, while the tooltip still names it.
    CmbSelectPrn->setCurrentIndex(int(printers.indexOf(m_model.shownPrinter())));
    CmbSelectPrn->setToolTip(m_model.shownPrinter());
}

void PrintPositionWindow::showPaper() {
    RgPaperSize->setItemIndex(m_model.settings().paperSize);
    const QSignalBlocker block(CmbPaperList);
    CmbPaperList->clear();
    CmbPaperList->addItems(m_model.paperList());
    CmbPaperList->setEnabled(m_model.paperListEnabled());
    // -1 when the template's other paper is not in the list, and then no item is current.
    CmbPaperList->setCurrentIndex(int(m_model.paperList().indexOf(m_model.settings().otherPaper)));
    // m_updating, not a blocker, keeps the spin boxes' valueChanged handlers from writing back.
    const bool was = m_updating;
    m_updating = true;
    SePaperWidth->setValue(m_model.userPaperSize().width());
    SePaperHeight->setValue(m_model.userPaperSize().height());
    SePaperWidth->setEnabled(m_model.paperListEnabled());
    SePaperHeight->setEnabled(m_model.paperListEnabled());
    m_updating = was;
}

void PrintPositionWindow::fillGrid() {
    // The current cell is kept, to be restored after refilling.
    const int keepRow = SGset->currentRow();
    const int keepColumn = SGset->currentColumn();
    // Blocked, so clearing and refilling do not call SGsetClick and move the remembered row.
    const QSignalBlocker block(SGset);
    if (m_delegate->currentEditor()) {
        SGset->setCurrentCell(-1, -1); // closes the open editor before its cell goes
    }
    const LayoutTable& table = m_model.layout();
    SGset->clearContents();
    SGset->setRowCount(table.itemCount());
    // Layout row r goes to grid row r-1; layout row 0 gets no grid row.
    for (int r = 1; r < table.rowCount(); ++r) {
        for (int c = 0; c < kLayoutColumnCount; ++c) {
            auto* item = new QTableWidgetItem(table.cell(r, LayoutColumn(c)));
            // The first two columns lack ItemIsEditable: they can be selected and used for
            // dragging rows, but open no editor.
            if (c < 2) {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            SGset->setItem(r - 1, c, item);
        }
    }
    // Only the two fixed columns fit their content; the others keep the widths fitGridColumns gave
    // them.
    hj::platform::ui::SetOptimalGridColWidth(SGset, 0);
    hj::platform::ui::SetOptimalGridColWidth(SGset, 1);
    fitGridWidth();
    // A cell past the new row count is not restored: with row 5 current and a new template of 3
    // rows, no cell is current.
    if (keepRow >= 0 && keepRow < SGset->rowCount() && keepColumn >= 0) {
        SGset->setCurrentCell(keepRow, keepColumn, QItemSelectionModel::ClearAndSelect);
    }
    // The remembered row is 1-based and the delegate's is 0-based; a remembered 0 becomes -1, no
    // highlight.
    m_delegate->setHighlightRow(m_rememberedRow - 1);
    SGset->viewport()->update();
}

void PrintPositionWindow::fitGridColumns() {
    // Columns 2 … 9 keep their design widths: as wide as their header text, and a choice
    // column as wide as its editor needs to show its longest choice (for 字体, the names
    // templates use).
    QHeaderView* header = SGset->horizontalHeader();
    for (int c = int(LayoutColumn::Print); c < kLayoutColumnCount; ++c) {
        int width = header->sectionSizeHint(c);
        const PrintPositionModel::EditorSpec spec = PrintPositionModel::editorFor(c);
        if (spec.editor == PrintPositionModel::Editor::Choice) {
            // A throwaway combo measures how wide an editor must be to show the column's choices.
            QComboBox probe(SGset->viewport());
            probe.setSizeAdjustPolicy(QComboBox::AdjustToContents);
            // Empty choices stand for the font column, whose names come from FontTable.
            probe.addItems(spec.choices.isEmpty() ? hj::platform::print::FontTable::templateNames()
                                                  : spec.choices);
            width = std::max(width, probe.sizeHint().width());
        }
        SGset->setColumnWidth(c, width);
    }
    fitGridWidth();
}

void PrintPositionWindow::fitGridWidth() {
    // Every column, and so every header, in sight without scrolling sideways.
    int width = 2 * SGset->frameWidth() + SGset->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < SGset->columnCount(); ++c) {
        width += SGset->columnWidth(c);
    }
    SGset->setMinimumWidth(width);
}

void PrintPositionWindow::FormShow() {
    // Sized and centred on the first show only; later shows keep where the user put the window.
    if (!m_centred) {
        m_centred = true;
        // The design size, or more when the grid's columns need it.
        const QSize size = QSize(kDesignWidth, kDesignHeight).expandedTo(minimumSizeHint());
        resize(size);
        if (QScreen* s = screen()) {
            // Centred with the window manager's frame around it, all of it on the screen.
            setGeometry(hj::platform::ui::centredClientRect(size, hj::platform::ui::frameMarginsOf(this),
                                                            s->availableGeometry()));
        }
    }
    setWindowTitle(QStringLiteral("打印设置"));
    Lbmodel->setFocus();
    // Remembers the current cell as the row for the highlight and for measurements.
    SGsetClick();
}

void PrintPositionWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void PrintPositionWindow::closeEvent(QCloseEvent* event) {
    // Closing only hides: the window and its template stay for the whole run.
    event->accept();
    emit closed();
}

void PrintPositionWindow::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window as it closes a dialog; a cell editor or an open list takes
    // its own Esc first.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- kinds and templates

void PrintPositionWindow::CmbModelTypeChange(int index) {
    // nullopt for an index that is no kind, and nothing changes.
    const std::optional<ModelKind> kind = ModelKinds::fromIndex(index);
    if (!kind) {
        return;
    }
    const bool ok = m_model.selectKind(*kind);
    const LoadProblem problem = loadProblem(ok);
    // -1 for any kind that is no endorsement.
    int endorsement = -1;
    if (*kind == ModelKind::CashEndorsement) {
        endorsement = 0;
    } else if (*kind == ModelKind::TransferEndorsement) {
        endorsement = 1;
    }
    // The list for the kind is shown before any signal goes out.
    showList();
    // A kind whose template could not be loaded leaves the window on the kind it holds.
    if (loadedOfKind(*kind)) {
        emit pageRequested(ModelKinds::billPage(*kind), endorsement);
        emit templateListChanged(m_model.kind(), m_model.names(), m_model.selectedIndex());
    }
    showTemplate();
    // The page shown may have loaded a template of its own meanwhile.
    if (loadedOfKind(*kind)) {
        emit templateLoaded();
    }
    // Problems are told only after every signal went out.
    reportLoad(problem);
}

void PrintPositionWindow::LbmodelClick() {
    const int row = Lbmodel->currentRow();
    // -1 when the list has no current row.
    if (row < 0) {
        return;
    }
    const bool ok = m_model.selectTemplate(row);
    const LoadProblem problem = loadProblem(ok);
    showTemplate();
    hj::platform::ui::fitListBoxScrollWidth(Lbmodel, Lbmodel);
    if (m_model.selectedIsLoaded()) {
        emit templateLoaded();
    }
    reportLoad(problem);
}

void PrintPositionWindow::BtnSaveModelClick() {
    if (m_model.saveTemplate()) {
        inform(QStringLiteral("票据模版保存完成！"));
    } else {
        warn(m_model.errorString());
    }
    // The focus goes back to the grid after the message.
    SGset->setFocus();
}

void PrintPositionWindow::addTemplate(bool copy) {
    // The proposed name fills the prompt; cancelling the prompt adds nothing.
    QString value = m_model.proposedName(copy);
    const QString title = copy ? QStringLiteral("--复制模版") : QStringLiteral("--新建模版");
    if (!askName(QStringLiteral("请输入新模版名称") + title, value)) {
        return;
    }
    const QStringList before = m_model.names();
    const bool ok = m_model.addTemplate(value, copy);
    // The list is shown again whenever the names changed, even when the model also reports an
    // error.
    if (m_model.names() != before) {
        showList();
        showTemplate();
        emit templateListChanged(m_model.kind(), m_model.names(), m_model.selectedIndex());
        if (m_model.selectedIsLoaded()) {
            emit templateLoaded();
        }
    }
    if (!ok) {
        warn(m_model.errorString());
        Lbmodel->setFocus();
    }
}

void PrintPositionWindow::BtnAddModelClick() {
    addTemplate(false);
}

void PrintPositionWindow::N6Click() {
    addTemplate(true);
}

void PrintPositionWindow::BtnMReNameClick() {
    QString value = m_model.selectedName();
    if (!askName(QStringLiteral("请输入新的模版名称"), value)) {
        return;
    }
    const QStringList before = m_model.names();
    // A rename changes only names, so only the list is shown and announced again.
    const bool ok = m_model.renameTemplate(value);
    if (m_model.names() != before) {
        showList();
        showTemplate();
        emit templateListChanged(m_model.kind(), m_model.names(), m_model.selectedIndex());
    }
    if (!ok) {
        warn(m_model.errorString());
        Lbmodel->setFocus();
    }
}

void PrintPositionWindow::N3Click() {
    QString message;
    // A template that may not be deleted is explained as information, and nothing is asked.
    if (!m_model.canDeleteTemplate(&message)) {
        inform(message);
        return;
    }
    // No is the default answer.
    if (showMessage(QStringLiteral("确实删除该模版？"), MsgIcon::Question, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No, this) != QMessageBox::Yes) {
        return;
    }
    const bool ok = m_model.deleteTemplate();
    // Shown whatever the result, since a delete may have changed the list and the loaded template.
    showSelection();
    if (!ok) {
        // Errors the model marks as notices show with the information icon.
        m_model.errorIsNotice() ? inform(m_model.errorString()) : warn(m_model.errorString());
    }
}

void PrintPositionWindow::N2Click() {
    // The dialog opens on the desktop with the template's name proposed.
    const QString target =
        askFile(FileDialog::ExportTemplate, hj::platform::Folders::desktopDir(), m_model.selectedName());
    if (target.isEmpty()) {
        return;
    }
    if (m_model.exportTemplate(target)) {
        inform(QStringLiteral("模版导出完成！"));
    } else if (m_model.errorIsNotice()) {
        inform(m_model.errorString());
    } else {
        warn(m_model.errorString());
    }
}

void PrintPositionWindow::N1Click() {
    const QString source =
        askFile(FileDialog::ImportTemplate, hj::platform::Folders::desktopDir(), QString());
    if (source.isEmpty()) {
        return;
    }
    // prepareImport reads the file and fills the plan; runImport acts on it only after the
    // questions below.
    PrintPositionModel::ImportPlan plan;
    if (!m_model.prepareImport(source, plan)) {
        warn(m_model.errorString());
        return;
    }
    // A template of the same name is replaced only on Yes.
    if (plan.replaces &&
        showMessage(QStringLiteral("已经有相同名称的模版存在，是否替换？"), MsgIcon::Question,
                    QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this) != QMessageBox::Yes) {
        return;
    }
    // Another picture of the same name in the template folder is replaced only on Yes; No cancels
    // the whole import.
    if (plan.pictureClash &&
        showMessage(QStringLiteral("票据模版文件夹中已经有另一张背景图片“%1”，可能是别的模版在用。"
                                   "是否用导入的图片替换它？\n选“否”则不导入这个模版。")
                        .arg(plan.pictureName),
                    MsgIcon::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                    this) != QMessageBox::Yes) {
        return;
    }
    const QStringList before = m_model.names();
    const QString loadedBefore = m_model.document().name();
    const bool ok = m_model.runImport(plan);
    // The controls are shown again when the list or the loaded template changed, even if the
    // import then failed, and after any success.
    if (m_model.names() != before || m_model.document().name() != loadedBefore || ok) {
        showList();
        showTemplate();
        emit templateListChanged(m_model.kind(), m_model.names(), m_model.selectedIndex());
        if (m_model.selectedIsLoaded()) {
            emit templateLoaded();
        }
    }
    if (ok) {
        inform(QStringLiteral("模版导入完成！"));
    } else {
        warn(m_model.errorString());
    }
}

void PrintPositionWindow::BtnOutOrInClick() {
    // The menu opens at the button's bottom-left corner.
    PopupMOutOrIn->popup(BtnOutOrIn->mapToGlobal(BtnOutOrIn->rect().bottomLeft()));
    SGset->setFocus();
}

void PrintPositionWindow::LbmodelDragDrop(int from, int to) {
    const bool ok = m_model.moveTemplate(from, to);
    // Only the order changed: the loaded template and its controls stay as they are.
    showList();
    emit templateListChanged(m_model.kind(), m_model.names(), m_model.selectedIndex());
    if (!ok) {
        warn(m_model.errorString());
    }
}

// --- printer, paper, offsets, picture

void PrintPositionWindow::BtnMoveYUpClick(QPushButton* button) {
    const int tag = button->property("tag").toInt();
    // A name with Y moves vertically; the model moves by tag times the chosen step, and
    // showOffsets shows the result with its signals blocked.
    m_model.moveOffset(button->objectName().contains(u'Y'), tag, CmbMoveStep->currentIndex());
    showOffsets();
}

void PrintPositionWindow::BtnBackPicClick() {
    const QString chosen =
        askFile(FileDialog::OpenPicture, m_model.document().store().templateDir(), QString());
    if (chosen.isEmpty()) {
        return;
    }
    if (!m_model.setBackgroundPicture(chosen)) {
        warn(m_model.errorString());
        return;
    }
    // The field shows the path as the model now keeps it.
    EdtBackPic->setText(QDir::toNativeSeparators(m_model.backgroundPicturePath()));
}

void PrintPositionWindow::BtnPreviewClick() {
    // The owner builds the preview and its request.
    emit previewRequested();
}

void PrintPositionWindow::RgPaperSizeClick(int index) {
    m_model.setPaperSize(index);
    // Shown again, so the list and the size spin boxes are enabled or disabled for the new choice.
    showPaper();
}

void PrintPositionWindow::RgPagerFXClick(int index) {
    m_model.setFeedDirection(index);
}

void PrintPositionWindow::CmbSelectPrnEnter() {
    // The list is taken again so that an index is a printer of the system now.
    const QString shown = CmbSelectPrn->currentText();
    const QSignalBlocker block(CmbSelectPrn);
    CmbSelectPrn->clear();
    CmbSelectPrn->addItems(m_model.printers());
    CmbSelectPrn->setCurrentIndex(CmbSelectPrn->findText(shown, Qt::MatchExactly));
    hj::platform::ui::fitComboDropDownWidth(CmbSelectPrn);
}

void PrintPositionWindow::CmbSelectPrnChange(int index) {
    // A negative index picks nothing and is ignored.
    if (index < 0) {
        return;
    }
    m_model.setPrinter(CmbSelectPrn->itemText(index));
    CmbSelectPrn->setToolTip(CmbSelectPrn->itemText(index));
    // The paper list depends on the printer, so it is shown again.
    showPaper();
}

void PrintPositionWindow::SePaperSizeChange() {
    // Both sizes are written together, whichever changed; showPaper then shows what the model
    // kept.
    m_model.setUserPaperSize(QSize(SePaperWidth->value(), SePaperHeight->value()));
    showPaper();
}

void PrintPositionWindow::CmbPaperListChange(int index) {
    // Negative indexes are ignored.
    if (index >= 0) {
        m_model.setOtherPaper(CmbPaperList->itemText(index));
    }
}

// --- the grid

int PrintPositionWindow::currentLayoutRow() const {
    const int row = SGset->currentRow();
    // Grid rows are 0-based, layout rows 1-based: grid row 4 is layout row 5, and with no current
    // row, layout row 1.
    return row < 0 ? 1 : row + 1;
}

void PrintPositionWindow::SGsetClick() {
    // With no current row the remembered row is 0 and nothing is highlighted.
    m_rememberedRow = SGset->currentRow() + 1;
    m_rememberedColumn = SGset->currentColumn();
    m_delegate->setHighlightRow(SGset->currentRow());
    SGset->viewport()->update();
}

void PrintPositionWindow::SGsetRowMoved(int fromRow, int toRow) {
    if (fromRow == toRow) {
        return;
    }
    // The cursor comes back on an editable column: a fixed column as current becomes Print.
    const int column = std::max(SGset->currentColumn(), int(LayoutColumn::Print));
    m_model.moveLayoutRow(fromRow, toRow);
    {
        const QSignalBlocker block(SGset);
        SGset->setCurrentCell(-1, -1);
    }
    fillGrid();
    // The moved row's cell becomes current (grid row toRow - 1), and SGsetClick remembers it.
    SGset->setCurrentCell(toRow - 1, column);
    SGsetClick();
}

void PrintPositionWindow::SeSetKeyDown() {
    int row = currentLayoutRow();
    int column = SGset->currentColumn();
    // A fixed column counts as the one before Print when the next cell is worked out.
    if (column < int(LayoutColumn::Print)) {
        column = int(LayoutColumn::Print) - 1;
    }
    // The next cell comes back through row and column; the row is 1-based, hence the -1 below.
    PrintPositionModel::nextCellOnEnter(m_model.layout().rowCount(), row, column);
    // The grid takes the focus back from the editor that reported Enter.
    SGset->setFocus();
    SGset->setCurrentCell(row - 1, column);
}

void PrintPositionWindow::refreshCurrentCell() {
    const QModelIndex index = SGset->currentIndex();
    if (!index.isValid()) {
        return;
    }
    if (QWidget* editor = m_delegate->currentEditor()) {
        // An open editor is filled again from the model, so it shows what a measurement wrote.
        m_delegate->setEditorData(editor, index);
    } else if (PrintPositionModel::editorFor(index.column()).editor == PrintPositionModel::Editor::Number) {
        // The spin box closed when the preview took the focus: it shows the value again.
        SGset->edit(index);
    }
}

void PrintPositionWindow::takeMeasurement(int left, int top, int width) {
    const int row = currentLayoutRow();
    // Rows at or past rowCount are not layout rows, and nothing is written.
    if (row >= m_model.layout().rowCount()) {
        return;
    }
    m_model.setMeasuredPosition(row, left, top, width);
    // Blocked, so setting the three texts emits no grid signals.
    const QSignalBlocker block(SGset);
    // Only the three measured columns change in the grid; the model stored all three values above.
    for (LayoutColumn c : {LayoutColumn::Left, LayoutColumn::Top, LayoutColumn::Width}) {
        if (QTableWidgetItem* item = SGset->item(row - 1, int(c))) {
            item->setText(m_model.layout().cell(row, c));
        }
    }
    refreshCurrentCell();
}

bool PrintPositionWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter on the grid runs the Enter walk and is swallowed.
    if (watched == SGset && isEnter(event)) {
        SeSetKeyDown();
        return true;
    }
    if (watched == SGset->viewport()) {
        // Rows are moved by dragging their fixed cells (序号, 打印项目).
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QModelIndex index = SGset->indexAt(e->position().toPoint());
            // A drag starts only with a left press on a cell of the two fixed columns; any other
            // press ends it.
            m_dragRow =
                e->button() == Qt::LeftButton && index.isValid() && index.column() < 2 ? index.row() : -1;
        } else if (event->type() == QEvent::MouseMove && m_dragRow >= 0) {
            SGset->viewport()->setCursor(Qt::SizeVerCursor);
        } else if (event->type() == QEvent::MouseButtonRelease && m_dragRow >= 0) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QModelIndex index = SGset->indexAt(e->position().toPoint());
            const int from = m_dragRow;
            m_dragRow = -1;
            SGset->viewport()->unsetCursor();
            // Rows go 1-based to SGsetRowMoved: a press on grid row 2 released on row 5 calls
            // SGsetRowMoved(3, 6). A release on the start row or outside the cells moves nothing.
            if (index.isValid() && index.row() != from) {
                SGsetRowMoved(from + 1, index.row() + 1);
                return true;
            }
        }
        // Every other viewport event goes on to the grid.
        return false;
    }
    if (watched == CmbSelectPrn && event->type() == QEvent::FocusIn) {
        // Not consumed, so the combo still takes the focus.
        CmbSelectPrnEnter();
        return false;
    }
    if (isEnter(event)) {
        // Currency, printer and offsets: Enter goes on to the next control.
        focusNextChild();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// --- dialogs

bool PrintPositionWindow::askName(const QString& prompt, QString& value) {
    // A prompt set in m_namePrompt replaces the input dialog.
    if (m_namePrompt) {
        return m_namePrompt(prompt, value);
    }
    return hj::platform::ui::InputDialog::InputQueryDlg(hj::platform::ui::msgCaption(), prompt, value, false,
                                                        this);
}

QString PrintPositionWindow::askFile(FileDialog kind, const QString& folder, const QString& name) {
    // A prompt set in m_filePrompt replaces the file dialog.
    if (m_filePrompt) {
        return m_filePrompt(kind, folder, name);
    }
    QFileDialog dialog(this);
    dialog.setDirectory(folder);
    if (kind == FileDialog::OpenPicture) {
        dialog.setWindowTitle(QStringLiteral("选择票据背景图片"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        dialog.setNameFilter(QStringLiteral("票据背景图片文件 (*.jpg)"));
    } else {
        dialog.setDefaultSuffix(QStringLiteral("set"));
        dialog.setNameFilter(QStringLiteral("模版文件 (*.set)"));
        if (kind == FileDialog::ExportTemplate) {
            dialog.setWindowTitle(QStringLiteral("导出当前模版"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.selectFile(name);
        } else {
            dialog.setWindowTitle(QStringLiteral("导入票据模版"));
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
    }
    // An empty string stands for a cancelled dialog, and callers stop on it.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

void PrintPositionWindow::warn(const QString& text) {
    showMessage(text, MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
}

void PrintPositionWindow::inform(const QString& text) {
    showMessage(text, MsgIcon::Information, QMessageBox::Ok, QMessageBox::NoButton, this);
}

} // namespace hj::templates::ui
