/*
 * Shows one DataGrid (address book, word lists, a print log, a task list or a combined query of
 * logs) in a table view and handles editing, saving, searching, summing, spreadsheet import and
 * export, batch starts, building task lists from logs, and reprinting. openKind, openLog and
 * openTasks load data through m_session inside m_model->changeRows. FormShow then sets the tabs,
 * buttons, edit triggers and columns for the loaded kind, and showWindow brings the window up.
 * Most handlers first call SgData->finishEditing so that text in an open cell editor reaches the
 * grid before the grid is read. m_filling silences the check lists' itemChanged while the code
 * itself changes checks. Calls into the optional m_host are always guarded.
 */
#include "records/ui/DataWindow.h"

#include "platform/Money.h"
#include "platform/ui/Colors.h"
#include "platform/ui/ComboLists.h"
#include "platform/ui/GridColumnFit.h"
#include "platform/ui/Hint.h"
#include "platform/ui/InputDialog.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/WrappingRow.h"
#include "records/AddressBook.h"
#include "records/LogTasks.h"
#include "records/Reprint.h"
#include "records/SheetExchange.h"
#include "records/TextList.h"
#include "records/ui/DataGridModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace hj::records::ui {

using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;
using hj::platform::ui::WaitCursor;

DataWindowHost::~DataWindowHost() = default;

namespace {

// The voided column's combo lists these two in this order. setEditorData and setModelData rely on
// index 0 being kVoided and index 1 being kUnvoid.
const QString kVoided = QStringLiteral("作废");
const QString kUnvoid = QStringLiteral("取消作废");
// The field combos of the combined query; index 8 is the amount.
const QStringList kQueryFields = {
    QStringLiteral("付款人名称"), QStringLiteral("付款人账号"), QStringLiteral("付款人银行"),
    QStringLiteral("收款人名称"), QStringLiteral("收款人账号"), QStringLiteral("收款人银行"),
    QStringLiteral("票据用途"),   QStringLiteral("附加信息"),   QStringLiteral("金额")};

// Return on the main keyboard and Enter on the keypad both count. Every Enter check in this file
// goes through here.
bool isEnter(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// Cell editors of the grid: a line edit, or for the 是否作废 column of a log the combo
// CmbZFSelect ("作废" / "取消作废"). Enter in an editor commits it and walks on.
class GridDelegate : public QStyledItemDelegate {
public:
    // m_window is not owned. The delegate reads its kind, its session grid and SgData on every
    // call, so the window must outlive the view that holds the delegate.
    GridDelegate(DataWindow* window, QObject* parent) : QStyledItemDelegate(parent), m_window(window) {}

    // The column must be greater than 0 as well as equal to voidedColumn(). A voidedColumn() of 0
    // or a negative value therefore never turns the serial column, or any other column, into a
    // combo.
    bool isVoidedCell(const QModelIndex& index) const {
        return m_window->kind() == DataKind::PrintLog && index.column() > 0 &&
               index.column() == m_window->session().grid().voidedColumn();
    }

    // Every editor, plain or combo, is registered with SgData through setOpenEditor. That lets
    // finishEditing commit it later from a button handler.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (!isVoidedCell(index)) {
            QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
            m_window->SgData->setOpenEditor(editor);
            return editor;
        }
        // The combo is parented to the editor parent the view passes in, so its lifetime is left
        // to the view's editor handling like any other editor.
        auto* combo = new QComboBox(parent);
        m_window->SgData->setOpenEditor(combo);
        combo->setObjectName(QStringLiteral("CmbZFSelect"));
        combo->addItems({kVoided, kUnvoid});
        // CmbZFSelectChange: the choice goes into the cell at once.
        connect(combo, &QComboBox::activated, this, [this, combo] {
            // createEditor is const but emitting a signal needs a non-const object. The cast runs
            // inside the slot, after createEditor has returned.
            auto* self = const_cast<GridDelegate*>(this);
            // activated fires even when the same entry is chosen again, so every pick is committed
            // (through setModelData) and the combo closes without waiting for focus to leave.
            emit self->commitData(combo);
            emit self->closeEditor(combo, QAbstractItemDelegate::NoHint);
        });
        return combo;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor); combo && isVoidedCell(index)) {
            // The combo is preset from the stored text. kVoided gives 0, kUnvoid gives 1, and any
            // other text, including an empty cell, gives -1 so that no entry is preselected.
            const QString text = index.data(Qt::EditRole).toString();
            combo->setCurrentIndex(text == kVoided ? 0 : text == kUnvoid ? 1 : -1);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* combo = qobject_cast<QComboBox*>(editor); combo && isVoidedCell(index)) {
            // With no entry chosen (index -1) the cell is left as it is. Choosing the second entry
            // writes an empty string, so the grid never stores the word kUnvoid itself.
            if (combo->currentIndex() >= 0) {
                // Example: picking kVoided writes kVoided into the cell; picking kUnvoid clears
                // the cell.
                model->setData(index, combo->currentIndex() == 0 ? kVoided : QString(), Qt::EditRole);
            }
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override {
        // The base class places the editor over the cell. A combo also gets at least the row's
        // height so that it is not drawn shorter than the cell.
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        if (qobject_cast<QComboBox*>(editor)) {
            editor->setMinimumHeight(option.rect.height());
        }
    }

protected:
    // The base delegate filters its editors' events. Enter is taken here before the editor sees
    // it: the text is committed, the editor is closed and the window walks to the next cell.
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(object);
        if (editor && event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
            m_window->SgDataKeyDown();
            // Consuming the key keeps the view from also acting on the same Enter.
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DataWindow* m_window;
};

// Shared button factory. autoDefault is off so that a focused button does not become the default
// button. Every button gets at least 30 pixels of height.
QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    b->setMinimumHeight(30);
    return b;
}

// The row of controls at the top of a tab page.
QHBoxLayout* topRow(QWidget* tab) {
    // The stretch under the row keeps the page's controls pinned to the top of the tab.
    auto* v = new QVBoxLayout(tab);
    auto* h = new QHBoxLayout;
    v->addLayout(h);
    v->addStretch();
    return h;
}

// Sets the object name and returns the same pointer, so a widget can be created, named and
// assigned in one expression.
template <class T> T* named(T* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// --- the grid view

DataGridView::DataGridView(QWidget* parent) : QTableView(parent) {}

void DataGridView::finishEditing() {
    // Commit comes before close so that typed text reaches the model. With no editor recorded,
    // nothing happens.
    if (QWidget* editor = m_editor) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DataGridView::reset() {
    // A reset drops the view's editors, so the remembered editor is forgotten first. finishEditing
    // must never commit a widget that no longer edits anything.
    m_editor = nullptr;
    QTableView::reset();
}

void DataGridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // Only the tracked editor clears the record. Closing some other editor leaves it in place.
    if (editor == m_editor) {
        m_editor = nullptr;
    }
    QTableView::closeEditor(editor, hint);
}

void DataGridView::keyPressEvent(QKeyEvent* event) {
    // Enter never reaches QTableView's own key handling. The window's cell walk (SgDataKeyDown,
    // through enterPressed) decides where the cursor goes and whether a row is added.
    if (isEnter(event)) {
        emit enterPressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGridView::mousePressEvent(QMouseEvent* event) {
    // A drag can begin only with the left button on a valid cell of column 0, and only while the
    // drag mode is not NoDragDrop. FormShow sets NoDragDrop for combined queries.
    const QModelIndex index = indexAt(event->position().toPoint());
    // Rows are dragged by their serial cell.
    m_dragFrom = event->button() == Qt::LeftButton && index.isValid() && index.column() == 0 &&
                         dragDropMode() != QAbstractItemView::NoDragDrop
                     ? index.row()
                     : -1;
    // Each press starts without a drag. m_dragFrom stays -1 for presses that cannot start one, and
    // the move and release handlers check that.
    m_dragging = false;
    QTableView::mousePressEvent(event);
}

void DataGridView::mouseMoveEvent(QMouseEvent* event) {
    // While a serial-cell press is held, the base move handling is skipped entirely, so the
    // selection does not follow the pointer during a row drag.
    if (m_dragFrom >= 0 && (event->buttons() & Qt::LeftButton)) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // The drag starts only once the pointer reaches a different row; small movements inside
        // the pressed row do nothing.
        if (index.isValid() && index.row() != m_dragFrom && !m_dragging) {
            m_dragging = true;
            viewport()->setCursor(Qt::SizeVerCursor);
        }
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void DataGridView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a started drag is handled here. A plain click on the serial cell falls through to the
    // base release below.
    if (m_dragging) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // A drop outside any cell counts as a drop on the last row. Example: 10 rows, released
        // below the last one, gives to = 9.
        const int to = index.isValid() ? index.row() : model()->rowCount() - 1;
        const int from = m_dragFrom;
        m_dragging = false;
        m_dragFrom = -1;
        viewport()->unsetCursor();
        // An empty model gives to = -1. Dropping on the starting row emits nothing.
        if (to >= 0 && to != from) {
            emit rowDragged(from, to);
        }
        return;
    }
    // m_dragFrom is cleared even when no drag started, so a later move without a press cannot
    // begin one.
    m_dragFrom = -1;
    QTableView::mouseReleaseEvent(event);
}

// --- the window

DataWindow::DataWindow(const QString& programDir, hj::records::AddressBook& units,
                       hj::records::TextList& usages, hj::records::TextList& moreInfo, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(programDir, units, usages, moreInfo), m_units(units),
      m_usages(usages), m_moreInfo(moreInfo) {
    setObjectName(QStringLiteral("FrmData"));
    resize(1100, 700);

    // The model works on the session's own grid. Later grid changes go through m_model (changeRows
    // or its row operations) so that the view is told.
    m_model = new DataGridModel(m_session.grid(), this);
    // The value lists behind the two editable query combos; fillValueCombo replaces their
    // contents.
    m_firstValues = new QStringListModel(this);
    m_secondValues = new QStringListModel(this);

    PageCData = named(new QTabWidget(this), "PageCData");
    TabData = named(new QWidget, "TabData");
    TabMakeTask = named(new QWidget, "TabMakeTask");
    TabBatch = named(new QWidget, "TabBatch");
    TabQuery = named(new QWidget, "TabQuery");
    PageCData->addTab(TabData, QStringLiteral("数据管理"));
    PageCData->addTab(TabMakeTask, QStringLiteral("自动生成"));
    PageCData->addTab(TabBatch, QStringLiteral("批量打印"));
    PageCData->addTab(TabQuery, QStringLiteral("汇总联查"));
    // The active tab in sky blue, the others in the button face.
    const QColor active = hj::platform::ui::colorFromBgr(hj::platform::ui::kActiveTabBgr);
    PageCData->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { color: black; padding: 4px 14px; }"
                       "QTabBar::tab:selected { background: %1; }"
                       "QTabBar::tab:!selected { background: palette(button); }")
            .arg(active.name()));
    // A Maximum vertical policy keeps the tab strip from growing, so extra height goes to the grid
    // below.
    PageCData->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // Switching tabs recomputes which page may widen the window, then moves focus to the tab
    // widget.
    connect(PageCData, &QTabWidget::currentChanged, this, [this] {
        sizeTabsByCurrentPage();
        PageCData->setFocus();
    });

    buildDataTab();
    buildMakeTaskTab();
    buildBatchTab();
    buildQueryTab();
    // Runs once all four pages exist so that each page gets its policy.
    sizeTabsByCurrentPage();

    SgData = named(new DataGridView(this), "SgData");
    SgData->setModel(m_model);
    // The delegate is parented to the view and keeps a pointer back to this window.
    SgData->setItemDelegate(new GridDelegate(this, SgData));
    SgData->setSelectionMode(QAbstractItemView::SingleSelection);
    // Single selection of single cells: the current cell is what find, delete and reprint act on.
    SgData->setSelectionBehavior(QAbstractItemView::SelectItems);
    SgData->setWordWrap(false);
    SgData->verticalHeader()->hide();
    SgData->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of the font's line height plus 8 pixels and cannot be resized by
    // the user.
    SgData->verticalHeader()->setDefaultSectionSize(SgData->fontMetrics().height() + 8);
    SgData->horizontalHeader()->setDefaultSectionSize(64);
    SgData->horizontalHeader()->setHighlightSections(false);
    // Enter in the view walks cells, a drag on the serial cell moves a row, and a click sets the
    // highlighted row.
    connect(SgData, &DataGridView::enterPressed, this, &DataWindow::SgDataKeyDown);
    connect(SgData, &DataGridView::rowDragged, this, &DataWindow::SgDataRowMoved);
    connect(SgData, &QAbstractItemView::clicked, this, &DataWindow::SgDataClick);
    // SgDataSelectCell: the voided column of a log opens its combo as soon as it is chosen.
    connect(SgData->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The combo opens only for a print log, only in the voided column, and only while
                // the model is editable.
                if (kind() == DataKind::PrintLog && current.isValid() &&
                    current.column() == m_session.grid().voidedColumn() && m_model->isEditable()) {
                    SgData->edit(current);
                }
            });

    m_side = new QWidget(this);
    // The side panel holds the template list and the column check list. FormShow decides whether
    // it is visible.
    buildSidePanel(m_side);

    auto* body = new QHBoxLayout;
    body->addWidget(m_side);
    // The grid gets all the spare width beside the fixed-width side panel.
    body->addWidget(SgData, 1);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->addWidget(PageCData);
    v->addLayout(body, 1);

    const QDate today = m_session.today();
    // The query range defaults to the whole current month of the session's today, from day 1 to
    // daysInMonth(). For a 30-day month that is day 1 to day 30.
    DTPStart->setDate(QDate(today.year(), today.month(), 1));
    DTPEnd->setDate(QDate(today.year(), today.month(), today.daysInMonth()));
}

DataWindow::~DataWindow() = default;

void DataWindow::buildDataTab() {
    // The letters after & in the captions give Alt shortcuts for the four row buttons.
    BtnNew = makeButton(TabData, "BtnNew", QStringLiteral("增加(&A)"));
    BtnInsert = makeButton(TabData, "BtnInsert", QStringLiteral("插入(&I)"));
    BtnDel = makeButton(TabData, "BtnDel", QStringLiteral("删除(&D)"));
    BtnSaveGrid = makeButton(TabData, "BtnSaveGrid", QStringLiteral("保存(&S)"));
    BtnFind = makeButton(TabData, "BtnFind", QStringLiteral("模糊查找"));
    BtnSum = makeButton(TabData, "BtnSum", QStringLiteral("金额统计"));
    BtnCheckCF = makeButton(TabData, "BtnCheckCF", QStringLiteral("账号检查"));
    BtnDelAll = makeButton(TabData, "BtnDelAll", QStringLiteral("全部删除"));
    BtnToExcel = makeButton(TabData, "BtnToExcel", QStringLiteral("数据导出"));
    BtnInput = makeButton(TabData, "BtnInput", QStringLiteral("数据导入"));
    BtnAgainPrint = makeButton(TabData, "BtnAgainPrint", QStringLiteral("重新打印"));
    hj::platform::ui::setHint(BtnAgainPrint, QStringLiteral("重新打印当前票据"));
    ChbShowPassword = named(new QCheckBox(QStringLiteral("显示密码"), TabData), "ChbShowPassword");
    ChbExportPassword = named(new QCheckBox(QStringLiteral("导出密码列"), TabData), "ChbExportPassword");
    hj::platform::ui::setHint(ChbExportPassword, QStringLiteral("不勾选时，导出的文件中没有密码列"));
    // The hint reminds the clerk that row changes and imports stay unsaved until BtnSaveGrid is
    // pressed.
    hj::platform::ui::setHint(BtnSaveGrid, QStringLiteral("增加，插入，删除，导入数据后，必须点击保存"));
    hj::platform::ui::setHint(BtnCheckCF, QStringLiteral("检查往来单位数据中是否有账号相同的记录"));
    hj::platform::ui::setHint(ChbShowPassword, QStringLiteral("密码列平时只显示为******"));
    // Each button and box is wired to the handler of the same name.
    connect(BtnNew, &QPushButton::clicked, this, &DataWindow::BtnNewClick);
    connect(BtnInsert, &QPushButton::clicked, this, &DataWindow::BtnInsertClick);
    connect(BtnDel, &QPushButton::clicked, this, &DataWindow::BtnDelClick);
    connect(BtnSaveGrid, &QPushButton::clicked, this, &DataWindow::BtnSaveGridClick);
    connect(BtnFind, &QPushButton::clicked, this, &DataWindow::BtnFindClick);
    connect(BtnSum, &QPushButton::clicked, this, &DataWindow::BtnSumClick);
    connect(BtnCheckCF, &QPushButton::clicked, this, &DataWindow::BtnCheckCFClick);
    connect(ChbShowPassword, &QCheckBox::clicked, this, &DataWindow::ChbShowPasswordClick);
    connect(BtnToExcel, &QPushButton::clicked, this, &DataWindow::BtnToExcelClick);
    connect(BtnInput, &QPushButton::clicked, this, &DataWindow::BtnInputClick);
    connect(BtnAgainPrint, &QPushButton::clicked, this, &DataWindow::BtnAgainPrintClick);

    // Eleven buttons and two boxes in one line are wider than a 1024-pixel screen beside
    // the log's list: the row goes on below instead.
    auto* v = new QVBoxLayout(TabData);
    auto* row = new hj::platform::ui::WrappingRow;
    v->addLayout(row);
    v->addStretch();
    for (QPushButton* b : {BtnNew, BtnInsert, BtnDel, BtnSaveGrid, BtnFind, BtnSum, BtnCheckCF, BtnDelAll,
                           BtnToExcel, BtnInput, BtnAgainPrint}) {
        row->addWidget(b);
    }
    // The two password boxes sit apart from the buttons after a gap.
    row->addSpacing(16);
    row->addWidget(ChbShowPassword);
    row->addWidget(ChbExportPassword);
}

void DataWindow::buildMakeTaskTab() {
    // Builds one group box of the make-task tab. The new start edit, end edit, target combo and
    // button are written back through the reference parameters into the window's members, so both
    // groups share this layout.
    const auto group = [this](const char* name, const QString& caption, QLineEdit*& start,
                              const char* startName, QLineEdit*& end, const char* endName, QComboBox*& target,
                              const char* targetName, const QString& targetCaption, QPushButton*& button,
                              const char* buttonName) {
        auto* g = named(new QGroupBox(caption, TabMakeTask), name);
        start = named(new QLineEdit(g), startName);
        end = named(new QLineEdit(g), endName);
        target = named(new QComboBox(g), targetName);
        target->setMinimumWidth(160);
        button = makeButton(g, buttonName, QStringLiteral("批打生成"));
        for (QLineEdit* e : {start, end}) {
            e->setMaximumWidth(90);
            // The window filters both range edits so that Enter moves to the next control (see
            // eventFilter).
            e->installEventFilter(this);
        }
        // Choosing the target goes on to the range.
        QLineEdit* first = start;
        // Copying the pointer into the connection keeps the slot independent of the lambda's
        // reference parameters.
        connect(target, &QComboBox::activated, this, [first] { first->setFocus(); });
        auto* h = new QHBoxLayout(g);
        h->addWidget(new QLabel(QStringLiteral("开始序号"), g));
        h->addWidget(start);
        h->addWidget(new QLabel(QStringLiteral("结束序号"), g));
        h->addWidget(end);
        h->addSpacing(12);
        h->addWidget(new QLabel(targetCaption, g));
        h->addWidget(target);
        h->addSpacing(12);
        h->addWidget(button);
        h->addStretch();
        return g;
    };
    // This group's range edits are named after cheques. SetCanMankTsk shows only one of the two
    // groups at a time, according to the shown log's target.
    GroupMakeJzd = group("GroupMakeJzd", QStringLiteral("根据转账支票打印记录，成批生成进账单批打数据"),
                         EdtChkSno, "EdtChkSno", EdtchkEno, "EdtchkEno", CmbSelectJzd, "CmbSelectJzd",
                         QStringLiteral("进账单模版"), BtnMakeJzdTsk, "BtnMakeJzdTsk");
    // The mirror group: its range edits are named after deposit slips and its target combo lists
    // cheque templates.
    GroupMakeChk = group("GroupMakeChk", QStringLiteral("根据付款进账单打印记录，成批生成转账支票批打数据"),
                         EdtJzdSno, "EdtJzdSno", EdtJzdEno, "EdtJzdEno", CmbSelectChk, "CmbSelectChk",
                         QStringLiteral("转账支票模版"), BtnMakeChkTsk, "BtnMakeChkTsk");
    connect(BtnMakeJzdTsk, &QPushButton::clicked, this, &DataWindow::BtnMakeJzdTskClick);
    connect(BtnMakeChkTsk, &QPushButton::clicked, this, &DataWindow::BtnMakeChkTskClick);
    auto* v = new QVBoxLayout(TabMakeTask);
    v->addWidget(GroupMakeJzd);
    v->addWidget(GroupMakeChk);
    v->addStretch();
}

void DataWindow::buildBatchTab() {
    // Start and end serial numbers of the batch, which are 1-based and checked in BtnTskStartClick
    // against the task list's row count.
    EdtTskStartNo = named(new QLineEdit(TabBatch), "EdtTskStartNo");
    EdtTskEndNo = named(new QLineEdit(TabBatch), "EdtTskEndNo");
    ChbAutoContinue = named(new QCheckBox(QStringLiteral("批量打印数据一次性全部发送到打印机"), TabBatch),
                            "ChbAutoContinue");
    BtnTskStart = makeButton(TabBatch, "BtnTskStart", QStringLiteral("开始批打"));
    for (QLineEdit* e : {EdtTskStartNo, EdtTskEndNo}) {
        e->setMaximumWidth(90);
        // Enter in a range edit moves focus on instead of being ignored.
        e->installEventFilter(this);
    }
    connect(BtnTskStart, &QPushButton::clicked, this, &DataWindow::BtnTskStartClick);
    QHBoxLayout* h = topRow(TabBatch);
    h->addWidget(new QLabel(QStringLiteral("开始序号"), TabBatch));
    h->addWidget(EdtTskStartNo);
    h->addWidget(new QLabel(QStringLiteral("结束序号"), TabBatch));
    h->addWidget(EdtTskEndNo);
    h->addSpacing(12);
    h->addWidget(ChbAutoContinue);
    h->addSpacing(12);
    h->addWidget(BtnTskStart);
    h->addStretch();
}

void DataWindow::buildQueryTab() {
    CheckListBoxNote = named(new QListWidget(TabQuery), "CheckListBoxNote");
    CheckListBoxNote->setMaximumHeight(96);
    CheckListBoxNote->setMinimumWidth(150);
    // The list raises customContextMenuRequested on right-click, and PopupNote's three actions
    // check all, uncheck all or invert the templates.
    CheckListBoxNote->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupNote = new QMenu(this);
    PopupNote->setObjectName(QStringLiteral("PopupNote"));
    N1 = PopupNote->addAction(QStringLiteral("全部选择"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupNote->addAction(QStringLiteral("全部不选"));
    N2->setObjectName(QStringLiteral("N2"));
    N4 = PopupNote->addAction(QStringLiteral("反向选择"));
    N4->setObjectName(QStringLiteral("N4"));
    connect(N1, &QAction::triggered, this, &DataWindow::N1Click);
    connect(N2, &QAction::triggered, this, &DataWindow::N2Click);
    connect(N4, &QAction::triggered, this, &DataWindow::N4Click);
    connect(CheckListBoxNote, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupNote->popup(CheckListBoxNote->viewport()->mapToGlobal(at)); });

    BtnComboLog = makeButton(TabQuery, "BtnComboLog", QStringLiteral("数据汇总"));
    CmbDateSelect = named(new QComboBox(TabQuery), "CmbDateSelect");
    // These texts are passed as LogQuery::dateField and named back in the unreadable-date message.
    CmbDateSelect->addItems({QStringLiteral("打印日期"), QStringLiteral("票据日期")});
    DTPStart = named(new QDateEdit(TabQuery), "DTPStart");
    DTPEnd = named(new QDateEdit(TabQuery), "DTPEnd");
    for (QDateEdit* d : {DTPStart, DTPEnd}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
        // Enter in a date edit moves focus on, like in the range edits.
        d->installEventFilter(this);
    }
    CmbFkFjSelect = named(new QComboBox(TabQuery), "CmbFkFjSelect");
    CmbSelect3 = named(new QComboBox(TabQuery), "CmbSelect3");
    CmbFkFj = named(new QComboBox(TabQuery), "CmbFkFj");
    CmbSkdw = named(new QComboBox(TabQuery), "CmbSkdw");
    // Both field combos list the same nine fields. They start on the first and fourth entries of
    // kQueryFields.
    CmbFkFjSelect->addItems(kQueryFields);
    CmbSelect3->addItems(kQueryFields);
    CmbFkFjSelect->setCurrentIndex(0);
    CmbSelect3->setCurrentIndex(3);
    for (QComboBox* c : {CmbFkFj, CmbSkdw}) {
        // The value combos accept free text. NoInsert keeps typed text out of the list, and with
        // no completer the typed text stays as typed.
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setCompleter(nullptr);
        c->setMinimumWidth(200);
        // Keys go to an editable combo's line edit, so the filter sits on that line edit.
        c->lineEdit()->installEventFilter(this);
    }
    // Each value combo shows its own QStringListModel, which fillValueCombo later reaches by
    // casting value->model().
    CmbFkFj->setModel(m_firstValues);
    CmbSkdw->setModel(m_secondValues);
    ChbIncludeZF = named(new QCheckBox(QStringLiteral("包含作废票据"), TabQuery), "ChbIncludeZF");
    BtnComboQuery = makeButton(TabQuery, "BtnComboQuery", QStringLiteral("联合查询"));
    BtnCancelQuery = makeButton(TabQuery, "BtnCancelQuery", QStringLiteral("取消查询"));
    LblQueryInfo = named(new QLabel(TabQuery), "LblQueryInfo");
    connect(BtnComboLog, &QPushButton::clicked, this, &DataWindow::BtnComboLogClick);
    connect(BtnComboQuery, &QPushButton::clicked, this, &DataWindow::BtnComboQueryClick);
    connect(BtnCancelQuery, &QPushButton::clicked, this, &DataWindow::BtnCancelQueryClick);
    // activated fires only on a user's choice, so the code setting an index never refills the
    // values.
    connect(CmbFkFjSelect, &QComboBox::activated, this, &DataWindow::CmbFkFjSelectChange);
    connect(CmbSelect3, &QComboBox::activated, this, &DataWindow::CmbSelect3Change);

    // Row 0 holds the date range, rows 1 and 2 hold the two field/value pairs, and the query and
    // cancel buttons sit in column 4.
    auto* g = new QGridLayout;
    g->addWidget(CmbDateSelect, 0, 0);
    g->addWidget(DTPStart, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("至"), TabQuery), 0, 2);
    g->addWidget(DTPEnd, 0, 3);
    g->addWidget(ChbIncludeZF, 0, 4);
    g->addWidget(CmbFkFjSelect, 1, 0);
    g->addWidget(CmbFkFj, 1, 1, 1, 3);
    g->addWidget(BtnComboQuery, 1, 4);
    g->addWidget(CmbSelect3, 2, 0);
    g->addWidget(CmbSkdw, 2, 1, 1, 3);
    g->addWidget(BtnCancelQuery, 2, 4);
    auto* h = new QHBoxLayout(TabQuery);
    h->addWidget(CheckListBoxNote);
    h->addWidget(BtnComboLog);
    h->addSpacing(8);
    h->addLayout(g);
    h->addSpacing(8);
    h->addWidget(LblQueryInfo, 1);
}

void DataWindow::buildSidePanel(QWidget* panel) {
    GroupNoteList = named(new QGroupBox(QStringLiteral("票据列表"), panel), "GroupNoteList");
    LBNoteList = named(new QListWidget(GroupNoteList), "LBNoteList");
    CheckBox1 = named(new QCheckBox(QStringLiteral("查询往年打印记录"), GroupNoteList), "CheckBox1");
    SEYear = named(new QSpinBox(GroupNoteList), "SEYear");
    BtnOldLog = makeButton(GroupNoteList, "BtnOldLog", QStringLiteral("查询"));
    // Querying an earlier year stays off until CheckBox1 is checked.
    BtnOldLog->setEnabled(false);
    connect(LBNoteList, &QListWidget::itemClicked, this, &DataWindow::LBNoteListClick);
    connect(CheckBox1, &QCheckBox::clicked, this, &DataWindow::CheckBox1Click);
    connect(BtnOldLog, &QPushButton::clicked, this, &DataWindow::BtnOldLogClick);
    auto* n = new QVBoxLayout(GroupNoteList);
    n->addWidget(LBNoteList, 1);
    n->addWidget(CheckBox1);
    auto* year = new QHBoxLayout;
    year->addWidget(SEYear, 1);
    year->addWidget(BtnOldLog);
    n->addLayout(year);

    GroupCols = named(new QGroupBox(QStringLiteral("显示/隐藏数据列"), panel), "GroupCols");
    CheckListBoxCols = named(new QListWidget(GroupCols), "CheckListBoxCols");
    // itemChanged also fires when code sets a check state. m_filling, set by the fill and sync
    // methods, keeps those changes from being treated as user clicks.
    connect(CheckListBoxCols, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_filling) {
            CheckListBoxColsClickCheck(CheckListBoxCols->row(item));
        }
    });
    auto* c = new QVBoxLayout(GroupCols);
    c->addWidget(CheckListBoxCols);

    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(GroupNoteList, 1);
    v->addWidget(GroupCols, 1);
    // The side panel has a fixed width of 170 pixels.
    panel->setFixedWidth(170);
}

void DataWindow::sizeTabsByCurrentPage() {
    // A page that is not shown, or whose tab is hidden for this kind, does not make the
    // window wider.
    for (int i = 0; i < PageCData->count(); ++i) {
        QWidget* page = PageCData->widget(i);
        QSizePolicy policy = page->sizePolicy();
        // Ignored for the pages not shown means only the current page's width counts in the tab
        // widget's size hint.
        policy.setHorizontalPolicy(page == PageCData->currentWidget() ? QSizePolicy::Preferred
                                                                      : QSizePolicy::Ignored);
        page->setSizePolicy(policy);
    }
}

// --- opening

void DataWindow::openKind(DataKind kind) {
    // The clerk may cancel here (see mayDropChanges). The window then keeps its current data and
    // openKind does nothing else.
    if (!mayDropChanges()) {
        return;
    }
    switch (kind) {
    case DataKind::AddressBook: {
        // The wait cursor lasts only for the address book load.
        WaitCursor wait;
        LoadKhdwGrid();
        break;
    }
    case DataKind::Usages:
        LoadUsageGrid();
        break;
    case DataKind::MoreInfo:
        LoadMoreInfoGrid();
        break;
    case DataKind::Goods:
    case DataKind::Messages: {
        // A word list is loaded, shown modal, and only then is its load outcome reported, so any
        // warning appears over the visible window. The return skips the common tail.
        const LoadOutcome outcome = m_model->changeRows([&] { return m_session.LoadWordList(kind); });
        FormShow();
        showWindow(true);
        reportLoad(outcome);
        return;
    }
    case DataKind::PrintLog:
        // Without a host the template name is empty, and openLog then relies on currentLogPath for
        // that name.
        openLog(m_host ? m_host->currentTemplateName() : QString());
        return;
    case DataKind::TaskList:
        openTasks();
        return;
    case DataKind::CombinedQuery:
        // A combined query starts from the log header of the current page's family. Its rows are
        // filled by FormShow when the template checks differ from the stored ones.
        m_model->changeRows([&] { m_session.startCombined(DataKinds::logHeader(currentFamily())); });
        break;
    // None shows nothing.
    case DataKind::None:
        return;
    }
    FormShow();
    showWindow(true);
}

void DataWindow::openLog(const QString& templateName) {
    // An empty path means the template has no log for the current year. The window is left as it
    // was after the warning.
    const QString path = m_session.currentLogPath(templateName);
    if (path.isEmpty()) {
        showMessage(templateName + QStringLiteral(" 好像没有打印记录"), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        return;
    }
    {
        WaitCursor wait;
        const LoadOutcome outcome = m_model->changeRows([&] {
            return m_session.LoadGrid(DataKind::PrintLog, path, DataKinds::logHeader(currentFamily()),
                                      templateName);
        });
        FormShow();
        // A print log is shown without modality, unlike the other kinds, which showWindow(true)
        // makes application modal.
        showWindow(false);
        reportLoad(outcome);
    }
}

void DataWindow::openTasks() {
    const int page = m_host ? m_host->currentPage() : 0;
    const QString name = m_host ? m_host->currentTemplateName() : QString();
    // The header depends on the host's page and, for deposit slips, its type. Without a host, page
    // 0 and type 0 are used.
    const QString header = DataKinds::taskHeader(page, m_host ? m_host->depositSlipType() : 0);
    const QString path = DataKinds::taskFilePath(m_session.programDir(), name);
    const LoadOutcome outcome = m_model->changeRows([&] {
        // A missing task file is not an error. An empty grid with the header and path is shown
        // instead, and an empty LoadOutcome is reported.
        if (QFileInfo::exists(path)) {
            return m_session.LoadGrid(DataKind::TaskList, path, header, name);
        }
        m_session.showEmpty(DataKind::TaskList, path, header, name);
        return LoadOutcome{};
    });
    const bool rows = !m_session.grid().isEmpty();
    // The range edits are prefilled to cover every row. For example, 12 rows give "1" and "12"; an
    // empty list leaves both edits blank.
    EdtTskStartNo->setText(rows ? QStringLiteral("1") : QString());
    EdtTskEndNo->setText(rows ? QString::number(m_session.grid().rowCount()) : QString());
    FormShow();
    showWindow(true);
    reportLoad(outcome);
}

void DataWindow::LoadKhdwGrid() {
    // The three fixed lists load without reporting an outcome. Their session loaders are bracketed
    // by changeRows so the view is told.
    m_model->changeRows([&] { m_session.LoadKhdwGrid(); });
}

void DataWindow::LoadUsageGrid() {
    m_model->changeRows([&] { m_session.LoadUsageGrid(); });
}

void DataWindow::LoadMoreInfoGrid() {
    m_model->changeRows([&] { m_session.LoadMoreInfoGrid(); });
}

bool DataWindow::LoadGrid(DataKind kind, const QString& path, const QString& header,
                          const QString& templateName) {
    // Unlike the openers, this loads without FormShow or showWindow. It only refreshes the caption
    // and reports.
    const LoadOutcome outcome =
        m_model->changeRows([&] { return m_session.LoadGrid(kind, path, header, templateName); });
    setWindowTitle(m_session.caption());
    return reportLoad(outcome);
}

bool DataWindow::reportLoad(const LoadOutcome& outcome) {
    // A load can succeed with remarks. The warning is shown whenever the outcome is not clean,
    // while the return value is outcome.ok alone.
    if (!outcome.clean()) {
        showMessage(outcome.message(m_session.filePath(), m_session.grid().fieldCount()), MsgIcon::Warning,
                    QMessageBox::Ok, QMessageBox::NoButton, this);
    }
    return outcome.ok;
}

void DataWindow::showWindow(bool modal) {
    // Qt does not apply a new modality to a window that is already visible, so the window is
    // hidden first when its modality must change.
    if (isVisible() && (windowModality() != Qt::NonModal) != modal) {
        hide();
    }
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    show();
    raise();
    activateWindow();
    // Scrolled to before the window had its size: the serial column comes back into view.
    SgData->horizontalScrollBar()->setValue(0);
    // The current cell is brought back into view after the scroll reset.
    if (SgData->currentIndex().isValid()) {
        SgData->scrollTo(SgData->currentIndex());
    }
    focusGrid();
}

LogFamily DataWindow::currentFamily() const {
    // Without a host, page 0 decides the family.
    return DataKinds::logFamilyOfPage(m_host ? m_host->currentPage() : 0);
}

// --- FormShow

void DataWindow::FormShow() {
    // Rebuilds the window for the loaded kind. Every button, tab and group is first put back to a
    // common state, and then the kind's case narrows it, so nothing from the previous kind carries
    // over.
    const DataKind k = kind();
    setWindowTitle(m_session.caption());
    // The highlight starts on the first row, and passwords start masked for every load.
    m_model->setHighlightRow(0);
    m_model->setPasswordsShown(false);
    ChbShowPassword->setChecked(false);
    // Both password boxes exist only when some column is a password column.
    ChbShowPassword->setVisible(m_model->hasPasswordColumn());
    ChbExportPassword->setChecked(false);
    ChbExportPassword->setVisible(m_model->hasPasswordColumn());
    for (QPushButton* b :
         {BtnNew, BtnInsert, BtnDel, BtnSaveGrid, BtnFind, BtnSum, BtnCheckCF, BtnToExcel, BtnInput}) {
        b->setEnabled(true);
    }
    // BtnDelAll is left disabled for every kind.
    BtnDelAll->setEnabled(false);
    GroupNoteList->hide();
    GroupCols->hide();
    bool editing = false;
    bool alwaysEditor = false;
    // Tab 0, the data tab, is never hidden; the others are shown again before each kind hides its
    // own.
    for (int i = 1; i < PageCData->count(); ++i) {
        PageCData->setTabVisible(i, true);
    }
    // Task lists built from logs: only a log of a linking kind shows the tab (below).
    PageCData->setTabVisible(PageCData->indexOf(TabMakeTask), false);
    // Reprinting takes a log row.
    BtnAgainPrint->setVisible(k == DataKind::PrintLog || k == DataKind::CombinedQuery);
    switch (k) {
    case DataKind::AddressBook:
    case DataKind::Usages:
    case DataKind::MoreInfo:
    case DataKind::Goods:
    case DataKind::Messages:
        // The fixed lists have no batch or query page, cannot be summed, and only the address book
        // can be checked for duplicate accounts.
        for (QWidget* tab : {TabBatch, TabQuery}) {
            PageCData->setTabVisible(PageCData->indexOf(tab), false);
        }
        BtnSum->setEnabled(false);
        BtnCheckCF->setEnabled(k == DataKind::AddressBook);
        editing = true;
        // alwaysEditor makes editing start as soon as a cell becomes current (CurrentChanged),
        // besides double-click and typing.
        alwaysEditor = true;
        break;
    case DataKind::PrintLog:
    case DataKind::TaskList:
        BtnCheckCF->setEnabled(false);
        editing = true;
        PageCData->setTabVisible(PageCData->indexOf(TabQuery), false);
        if (k == DataKind::TaskList) {
            // A task list opens the editor on any current cell. A print log edits on double-click,
            // the edit key or typing.
            alwaysEditor = true;
        } else {
            PageCData->setTabVisible(PageCData->indexOf(TabBatch), false);
            // A log's rows come only from printing, so new or inserted rows are not allowed;
            // deleting and editing still are.
            BtnNew->setEnabled(false);
            BtnInsert->setEnabled(false);
            GroupNoteList->show();
            const QString current = m_session.templateName();
            fillNoteLists(DataKinds::logFamilyOfModelType(m_session.modelType(current)), current);
            const int year = m_session.today().year();
            // Earlier years span the last 50. For a today in year Y the spin box runs from Y-50 to
            // Y and starts at Y-1.
            SEYear->setRange(year - 50, year);
            SEYear->setValue(year - 1);
            CheckBox1->setChecked(false);
            BtnOldLog->setEnabled(false);
            GroupCols->show();
            // The make-task tab, hidden above, is shown again only when the log's model type has a
            // target.
            SetCanMankTsk(m_session.modelType(current));
        }
        break;
    case DataKind::CombinedQuery: {
        PageCData->setTabVisible(PageCData->indexOf(TabBatch), false);
        // Rows imported here could never be saved.
        for (QPushButton* b : {BtnNew, BtnInsert, BtnDel, BtnSaveGrid, BtnCheckCF, BtnInput}) {
            b->setEnabled(false);
        }
        const QString current = m_host ? m_host->currentTemplateName() : QString();
        fillNoteLists(currentFamily(), current);
        // Only the current template is checked at first. With three templates and the current one
        // second, the checks read "010".
        SetNoteChk(current);
        // The logs are combined only when the checks differ from those stored for the last
        // combination. The checks are stored after combining, so reopening with the same checks
        // reuses the rows already combined.
        if (!CheckSame()) {
            WaitCursor wait;
            const QStringList errors =
                m_model->changeRows([&] { return m_session.ComboLog(checkedTemplates()); });
            m_session.setCombinedChecks(GetChkString());
            if (!errors.isEmpty()) {
                showMessage(errors.join(u'\n'), MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton,
                            this);
            }
        }
        LblQueryInfo->clear();
        GroupCols->show();
        break;
    }
    case DataKind::None:
        break;
    }

    // editing sets both the model's flag and the view's triggers; with editing off no trigger
    // starts an editor.
    m_model->setEditable(editing);
    SgData->setEditTriggers(!editing ? QAbstractItemView::NoEditTriggers
                            : alwaysEditor
                                ? QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                                      QAbstractItemView::AnyKeyPressed
                                : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    // The drag mode only tells DataGridView's mouse handlers whether a row drag may start. Qt's
    // own drag stays off, so rows move through rowDragged and moveRow.
    SgData->setDragDropMode(k == DataKind::CombinedQuery ? QAbstractItemView::NoDragDrop
                                                         : QAbstractItemView::InternalMove);
    SgData->setDragEnabled(false);

    // Columns: every column shown, then the stored settings of logs and queries.
    for (int c = 0; c < m_session.grid().columnCount(); ++c) {
        SgData->setColumnHidden(c, false);
        SgData->setColumnWidth(c, SgData->horizontalHeader()->defaultSectionSize());
    }
    if (k == DataKind::PrintLog || k == DataKind::CombinedQuery) {
        fillColumnItems();
        // A log reads its column settings under its template's name, and a combined query under
        // "main". WriteColSet uses the same keys.
        ReadColSet(k == DataKind::PrintLog ? m_session.templateName() : QStringLiteral("main"));
        SetCheckListBox();
    }

    // The side panel shows only when one of its groups is visible.
    m_side->setVisible(!GroupNoteList->isHidden() || !GroupCols->isHidden());
    // A task list opens on the batch page, a combined query on the query page, and everything else
    // on the data page.
    PageCData->setCurrentWidget(k == DataKind::TaskList        ? TabBatch
                                : k == DataKind::CombinedQuery ? TabQuery
                                                               : TabData);
    // The whole work area, as the window manager lays out a maximised window: its title
    // bar and close button stay on the screen.
    setWindowState((windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen)) | Qt::WindowMaximized);
    // Widths are fitted only after the columns are hidden, and the last row becomes current.
    fitColumns();
    goToLastRow();
}

void DataWindow::goToLastRow() {
    const int rows = m_session.grid().rowCount();
    if (rows == 0) {
        return;
    }
    // The walk starts at column 1 so the serial column is skipped. Example: with five columns and
    // columns 1 and 2 hidden, the cell chosen is column 3.
    int column = 1;
    const int last = m_session.grid().columnCount() - 1;
    while (column < last && SgData->isColumnHidden(column)) {
        ++column;
    }
    // When the walk reaches the last column, that column is taken even if it is hidden. A
    // one-column grid gives min(1, 0) = 0.
    setCurrentCell(rows - 1, std::min(column, last));
}

void DataWindow::fitColumns() {
    hj::platform::ui::SetOptimalGridCellWidth(SgData);
}

void DataWindow::resetGrid() {
    // Called after rows change in place (reload, import, combine, query), when FormShow is not run
    // again.
    fitColumns();
    goToLastRow();
}

// --- closing

void DataWindow::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open when the clerk cancels the save question or the
    // save fails.
    if (!mayDropChanges()) {
        event->ignore();
        return;
    }
    FormClose();
    QWidget::closeEvent(event);
}

void DataWindow::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window (asking about unsaved changes) as it closes a dialog; a cell
    // editor or an open list takes its own Esc first.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DataWindow::FormClose() {
    // Text still in a cell editor is committed before anything else reads the grid.
    SgData->finishEditing();
    if (kind() == DataKind::CombinedQuery) {
        // A combined query is started again with its own header when the window closes.
        m_model->changeRows([&] { m_session.startCombined(m_session.grid().header().join(u',')); });
    }
    if (m_host) {
        m_host->SetMainFormFocus();
    }
}

// --- cells

int DataWindow::currentRow() const {
    // -1 means no current cell; callers clamp it or treat it as "no row".
    const QModelIndex i = SgData->currentIndex();
    return i.isValid() ? i.row() : -1;
}

int DataWindow::currentColumn() const {
    const QModelIndex i = SgData->currentIndex();
    // With no current cell, column 1 is reported, the first column after the serial.
    return i.isValid() ? i.column() : 1;
}

void DataWindow::setCurrentCell(int row, int column) {
    // An index outside the grid, such as row -1 on an empty grid, is ignored without moving the
    // cursor.
    const QModelIndex index = m_model->index(row, column);
    if (index.isValid()) {
        SgData->setCurrentIndex(index);
        SgData->scrollTo(index);
    }
}

void DataWindow::focusGrid() {
    SgData->setFocus();
}

void DataWindow::SgDataClick() {
    // The highlighted row follows the last click, so it can differ from the current cell after
    // keyboard moves.
    m_model->setHighlightRow(currentRow());
}

void DataWindow::SgDataKeyDown() {
    focusGrid();
    // Without a current cell the walk starts from row 0.
    const int row = std::max(currentRow(), 0);
    // The last argument lets Enter past the last cell add a row, except in logs and combined
    // queries.
    const hj::records::CellStep step = hj::records::nextCell(
        row, currentColumn(), m_session.grid().rowCount(), m_session.grid().columnCount(), hiddenColumns(),
        kind() != DataKind::PrintLog && kind() != DataKind::CombinedQuery);
    if (step.stay) {
        return;
    }
    // A new row is made through BtnNewClick, so it gets the same commit, append and cursor
    // placement as the button.
    if (step.addRow) {
        BtnNewClick();
        return;
    }
    setCurrentCell(step.row, step.column);
}

bool DataWindow::eventFilter(QObject* watched, QEvent* event) {
    // EdtChkSnoKeyDown: Enter in a range or query field goes on to the next control.
    if (event->type() == QEvent::KeyPress && isEnter(static_cast<QKeyEvent*>(event))) {
        // Only widgets given this filter in this file come here: the range edits, the date edits
        // and the value combos' line edits. Enter in any of them moves focus on.
        if (qobject_cast<QWidget*>(watched)) {
            focusNextChild();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- rows

void DataWindow::BtnNewClick() {
    SgData->finishEditing();
    // The new row goes at the end, and its column 1 becomes current, the first column after the
    // serial.
    m_model->appendRow();
    setCurrentCell(m_session.grid().rowCount() - 1, 1);
    focusGrid();
}

void DataWindow::BtnInsertClick() {
    SgData->finishEditing();
    const int row = currentRow();
    // With an empty grid or no current row there is nothing to insert before, so the row is
    // appended instead.
    if (m_session.grid().isEmpty() || row < 0) {
        BtnNewClick();
        return;
    }
    m_model->insertRow(row);
    // The new row takes the current row's place; the column is kept, but never the serial column.
    setCurrentCell(row, std::max(currentColumn(), 1));
    focusGrid();
}

void DataWindow::BtnDelClick() {
    SgData->finishEditing();
    const int row = currentRow();
    if (!m_session.grid().isEmpty() && row >= 0) {
        const int column = std::max(currentColumn(), 1);
        // The column is taken before removal so the cursor stays in the same column.
        m_model->removeRow(row);
        if (!m_session.grid().isEmpty()) {
            // The next row down becomes current, or the new last row. Example: deleting row 4 of 5
            // makes row 3 current.
            setCurrentCell(std::min(row, m_session.grid().rowCount() - 1), column);
        }
    }
    focusGrid();
}

void DataWindow::SgDataRowMoved(int from, int to) {
    // Combined-query rows are never moved, even if a drag signal arrives.
    if (kind() == DataKind::CombinedQuery) {
        return;
    }
    SgData->finishEditing();
    // moveRow tells the view, and the moved row becomes current at its new place.
    m_model->moveRow(from, to);
    setCurrentCell(to, std::max(currentColumn(), 1));
}

// --- saving

void DataWindow::BtnSaveGridClick() {
    saveGrid();
}

bool DataWindow::saveGrid() {
    SgData->finishEditing();
    QString error;
    // An empty grid is saved by deleting its file. The default answer is No, so Enter or Esc keeps
    // the file.
    if (m_session.grid().isEmpty()) {
        if (showMessage(QStringLiteral("没有数据可保存，是否删除相应文件？"), MsgIcon::Question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this) != QMessageBox::Yes) {
            focusGrid();
            return false;
        }
        // The address book asks a second time before all units are removed, again with No as the
        // default.
        if (kind() == DataKind::AddressBook &&
            showMessage(QStringLiteral("你真的要删除全部往来单位吗？"), MsgIcon::Question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this) != QMessageBox::Yes) {
            focusGrid();
            return false;
        }
        return afterSave(m_session.deleteData(&error), error, true);
    }
    // The wait cursor is scoped to the save alone, so afterSave's messages show the normal cursor.
    DataSession::SaveStatus status;
    {
        WaitCursor wait;
        status = m_session.save(&error);
    }
    return afterSave(status, error, false);
}

// Returns true when the window may drop its grid (on close, on a new kind or on another log) and
// false when the clerk cancels or the save fails.
bool DataWindow::mayDropChanges() {
    SgData->finishEditing();
    // Nothing is asked while closing for a batch run, while the window is hidden, for a combined
    // query or None, or when the grid is unmodified.
    if (m_closingForRun || !isVisible() || kind() == DataKind::CombinedQuery || kind() == DataKind::None ||
        !m_session.grid().isModified()) {
        return true;
    }
    // Cancel is the default, so Esc or closing the message keeps the changes and the window.
    switch (showMessage(QStringLiteral("数据已经修改，是否保存？"), MsgIcon::Question,
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel,
                        this)) {
    case QMessageBox::Yes:
        return saveGrid();
    case QMessageBox::No:
        return true;
    default:
        focusGrid();
        return false;
    }
}

// ChangedOnDisk and Failed both return false. A ChangedOnDisk save also returns false when the
// reload is accepted, so the caller's close or switch does not go ahead.
bool DataWindow::afterSave(DataSession::SaveStatus status, const QString& error, bool deleted) {
    bool saved = false;
    switch (status) {
    case DataSession::SaveStatus::ChangedOnDisk:
        askReload();
        break;
    case DataSession::SaveStatus::Failed:
        // The message says whether the deletion or the save failed, followed by the session's
        // error text.
        showMessage((deleted ? QStringLiteral("没有删除：") : QStringLiteral("没有保存：")) + error,
                    MsgIcon::Stop, QMessageBox::Ok, QMessageBox::NoButton, this);
        break;
    case DataSession::SaveStatus::Saved:
        saved = true;
        if (m_host) {
            // The host is told about each successful save or deletion of this kind.
            m_host->dataSaved(kind());
        }
        // A deletion ends silently; a save refits the columns and confirms.
        if (!deleted) {
            fitColumns();
            focusGrid();
            showMessage(QStringLiteral("保存完成！"), MsgIcon::Information, QMessageBox::Ok,
                        QMessageBox::NoButton, this);
        }
        break;
    }
    focusGrid();
    return saved;
}

template <class Change> decltype(auto) DataWindow::changeKeepingColumns(Change&& change) {
    // Snapshot of which columns are hidden, by index, taken before the change.
    const std::vector<bool> hidden = hiddenColumns();
    struct Restore {
        DataWindow* window;
        const std::vector<bool>& hidden;
        // Runs after changeRows has returned, and so after the model's endChange, putting hidden
        // columns back by index. Columns past the snapshot keep whatever the view gives them; a
        // grid that shrank is only walked up to its new count.
        ~Restore() {
            for (int c = 0; c < int(hidden.size()) && c < window->m_session.grid().columnCount(); ++c) {
                window->SgData->setColumnHidden(c, hidden[std::size_t(c)]);
            }
        }
    } restore{this, hidden};
    return m_model->changeRows(std::forward<Change>(change));
}

void DataWindow::askReload() {
    // No is the default, so the grid is reloaded only after an explicit Yes; otherwise the unsaved
    // grid stays as it is.
    if (showMessage(m_session.changedMessage(), MsgIcon::Warning, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No, this) != QMessageBox::Yes) {
        return;
    }
    // The reload keeps the clerk's hidden columns, and resetGrid then refits widths and moves to
    // the last row.
    const LoadOutcome outcome = changeKeepingColumns([&] { return m_session.reload(); });
    resetGrid();
    reportLoad(outcome);
}

// --- find, sums, duplicates

bool DataWindow::ask(const QString& prompt, QString& value) {
    // When m_prompt is set it answers every question instead of the input dialog. value is both
    // the preset text and the answer.
    if (m_prompt) {
        return m_prompt(prompt, value);
    }
    return hj::platform::ui::InputDialog::InputQueryDlg(hj::platform::ui::msgCaption(), prompt, value, false,
                                                        this);
}

void DataWindow::BtnFindClick() {
    SgData->finishEditing();
    const DataGrid& grid = m_session.grid();
    if (grid.isEmpty()) {
        focusGrid();
        return;
    }
    // The search runs in the current column, or column 1 when no cell is current, and that
    // column's title is named in the prompt.
    const int column = currentColumn();
    QString text;
    if (!ask(QStringLiteral("当前数据列[") + grid.header().value(column) +
                 QStringLiteral("]，请输入要查找的内容"),
             text)) {
        focusGrid();
        return;
    }
    bool found = false;
    // Each match becomes current before the question. Example: matches in rows 2 and 7; after two
    // Yes answers, find from row 8 returns -1 and the loop ends.
    for (int row = grid.find(column, text, 0); row >= 0; row = grid.find(column, text, row + 1)) {
        found = true;
        setCurrentCell(row, column);
        // Answering No stops the search without a closing message.
        if (showMessage(QStringLiteral("已经找到,是否继续查找？"), MsgIcon::Question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this) != QMessageBox::Yes) {
            focusGrid();
            return;
        }
    }
    // After the last of several finds the search has ended; "没有找到" only when nothing matched.
    showMessage(found ? QStringLiteral("查找结束！") : QStringLiteral("没有找到！"), MsgIcon::Information,
                QMessageBox::Ok, QMessageBox::NoButton, this);
    focusGrid();
}

bool DataWindow::askRange(int& from, int& to) {
    SgData->finishEditing();
    const DataGrid& grid = m_session.grid();
    if (grid.isEmpty()) {
        focusGrid();
        return false;
    }
    // The range is 1-based. The preset runs from the current row (or the first row) to the last
    // row: current row 4 of 20 gives "5" and "20".
    QString first = QString::number(std::max(currentRow(), 0) + 1);
    QString last = QString::number(grid.rowCount());
    if (!ask(QStringLiteral("请输入开始序号"), first) || !ask(QStringLiteral("请输入结束序号"), last)) {
        focusGrid();
        return false;
    }
    // The two texts are checked against the row count with a lower bound of 1 before being
    // converted.
    if (!hj::records::CheckStartEnd(first, last, grid.rowCount(), 1)) {
        showMessage(QStringLiteral("输入的序号有误！"), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        return false;
    }
    // Both values are still 1-based; callers subtract 1 when they pass them to the grid.
    from = first.trimmed().toInt();
    to = last.trimmed().toInt();
    return true;
}

void DataWindow::BtnSumClick() {
    int from = 0;
    int to = 0;
    if (!askRange(from, to)) {
        return;
    }
    const DataGrid& grid = m_session.grid();
    // The 1-based range is passed 0-based. The third argument is false only for a task list.
    const DataGrid::AmountSum sum = grid.sumAmounts(from - 1, to - 1, kind() != DataKind::TaskList);
    QString text = QStringLiteral("序号：%1至%2\r\n金额合计：%3")
                       .arg(from)
                       .arg(to)
                       .arg(hj::platform::Money::formatFen(sum.fen));
    // Rows whose amount could not be read are left out of the total, and their count is added to
    // the message.
    if (sum.unreadable > 0) {
        text += QStringLiteral("\r\n（有%1行的金额无法识别，没有计入）").arg(sum.unreadable);
    }
    showMessage(text, MsgIcon::Information, QMessageBox::Ok, QMessageBox::NoButton, this);
    focusGrid();
}

void DataWindow::BtnCheckCFClick() {
    SgData->finishEditing();
    hj::records::DuplicateScan scan(m_session.grid(), 3);
    bool any = false;
    // Each pair of rows with the same account is shown in turn until the scan is done or the clerk
    // answers No.
    while (const auto pair = scan.next()) {
        any = true;
        focusGrid();
        setCurrentCell(pair->first, 2);
        // The scan's rows are 0-based and are shown 1-based, as in the serial column.
        const QString text = QStringLiteral("序号为：%1和%2的单位存在重复账号！\r\n\r\n是否继续检查？")
                                 .arg(pair->first + 1)
                                 .arg(pair->second + 1);
        if (showMessage(text, MsgIcon::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, this) !=
            QMessageBox::Yes) {
            focusGrid();
            return;
        }
    }
    if (!any) {
        showMessage(QStringLiteral("没有发现账号重复的单位。"), MsgIcon::Information, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
    }
    focusGrid();
}

void DataWindow::ChbShowPasswordClick() {
    SgData->finishEditing();
    // Masked and clear text differ in width, so the columns are refitted after the switch.
    m_model->setPasswordsShown(ChbShowPassword->isChecked());
    fitColumns();
}

// --- spreadsheets

QString DataWindow::askFile(bool save, const QString& suggested) {
    // When m_filePrompt is set, it picks the file instead of the dialog; an empty string means
    // cancelled.
    if (m_filePrompt) {
        return m_filePrompt(save, suggested);
    }
    const QString xlsx = QStringLiteral("Microsoft Excel 工作簿(*.xlsx)");
    const QString xls = QStringLiteral("Microsoft Excel 97-2003 工作簿(*.xls)");
    QFileDialog dialog(this);
    dialog.setDirectory(QDir::homePath());
    dialog.setNameFilters({xlsx, xls});
    if (save) {
        dialog.setWindowTitle(QStringLiteral("数据导出"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("xlsx"));
        // The suggested name gets the .xlsx suffix to match the first filter.
        dialog.selectFile(suggested + QStringLiteral(".xlsx"));
        // Switching the filter swaps the extension while keeping the base name: "list.xlsx"
        // becomes "list.xls" when the older format is chosen. The dialog is captured by reference,
        // which holds because the connection lives only as long as the dialog inside exec.
        connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, xls](const QString& filter) {
            const bool old = filter == xls;
            dialog.setDefaultSuffix(old ? QStringLiteral("xls") : QStringLiteral("xlsx"));
            QString name = QFileInfo(dialog.selectedFiles().value(0)).completeBaseName();
            if (!name.isEmpty()) {
                dialog.selectFile(name + (old ? QStringLiteral(".xls") : QStringLiteral(".xlsx")));
            }
        });
    } else {
        dialog.setWindowTitle(QStringLiteral("数据导入"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        // Import also offers "all files", so a sheet with another extension can still be chosen.
        dialog.setNameFilters({xlsx, xls, QStringLiteral("所有文件(*)")});
    }
    // A cancelled dialog, or one with no selection, returns an empty string, which every caller
    // treats as cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

void DataWindow::BtnToExcelClick() {
    int from = 0;
    int to = 0;
    if (!askRange(from, to)) {
        return;
    }
    const DataGrid& grid = m_session.grid();
    QString name = m_session.caption();
    if (kind() == DataKind::PrintLog) {
        // A log is named after the template selected in the list, or the session's template when
        // nothing is selected. Word lists use their list name; other kinds use the caption.
        name = LBNoteList->currentItem() ? LBNoteList->currentItem()->text() : m_session.templateName();
    } else if (kind() == DataKind::Goods || kind() == DataKind::Messages) {
        name = DataKinds::wordListName(kind());
    }
    const QString path =
        askFile(true, hj::records::SheetExchange::defaultExportName(kind(), name, m_session.today()));
    if (path.isEmpty()) {
        focusGrid();
        return;
    }
    hj::records::SheetExchange::ExportResult result;
    {
        WaitCursor wait;
        // Only rows from-1 through to-1 are written, and the password columns only when
        // ChbExportPassword is checked.
        result = hj::records::SheetExchange::exportGrid(grid, path, from - 1, to - 1,
                                                        ChbExportPassword->isChecked());
    }
    if (result.ok) {
        showMessage(hj::records::SheetExchange::exportDoneMessage(result), MsgIcon::Information,
                    QMessageBox::Ok, QMessageBox::NoButton, this);
    } else {
        showMessage(hj::records::SheetExchange::exportFailedMessage(result.error), MsgIcon::Stop,
                    QMessageBox::Ok, QMessageBox::NoButton, this);
    }
    focusGrid();
}

void DataWindow::BtnInputClick() {
    namespace SheetExchange = hj::records::SheetExchange;
    SgData->finishEditing();
    const QString path = askFile(false, {});
    if (path.isEmpty()) {
        focusGrid();
        return;
    }
    // The file is read against the grid's own header and that header's import limits.
    const QStringList& header = m_session.grid().header();
    SheetExchange::ImportPlan plan;
    {
        WaitCursor wait;
        plan = SheetExchange::importFile(header, path, SheetExchange::importLimits(header));
    }
    if (!plan.ok) {
        // A file that could not be read gets a warning; other refusals are shown as information.
        showMessage(plan.error, plan.unreadable ? MsgIcon::Warning : MsgIcon::Information, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        focusGrid();
        return;
    }
    // When the sheet's header differs from the grid's, the rows are added only after an explicit
    // Yes.
    if (plan.headerDiffers &&
        showMessage(plan.question, MsgIcon::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                    this) != QMessageBox::Yes) {
        focusGrid();
        return;
    }
    {
        WaitCursor wait;
        // The rows are appended after the existing ones, never replacing them, with the hidden
        // columns kept; the grid must still be saved afterwards.
        changeKeepingColumns([&] { m_session.grid().appendRows(std::move(plan.rows)); });
        resetGrid();
    }
    showMessage(QStringLiteral("数据导入完成！"), MsgIcon::Information, QMessageBox::Ok,
                QMessageBox::NoButton, this);
    focusGrid();
}

// --- batch start

void DataWindow::BtnTskStartClick() {
    // An empty task list starts nothing.
    if (m_session.grid().isEmpty()) {
        focusGrid();
        return;
    }
    // Unlike the other range checks, the text of the two edits is checked as it stands; a bad
    // range puts focus back on the start edit.
    if (!hj::records::CheckStartEnd(EdtTskStartNo->text(), EdtTskEndNo->text(), m_session.grid().rowCount(),
                                    1)) {
        showMessage(QStringLiteral("输入的序号有误！"), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        EdtTskStartNo->setFocus();
        return;
    }
    SgData->finishEditing();
    BatchStart start;
    // first and last stay 1-based in BatchStart.
    start.first = EdtTskStartNo->text().trimmed().toInt();
    start.last = EdtTskEndNo->text().trimmed().toInt();
    start.taskFile = m_session.filePath();
    start.autoContinue = ChbAutoContinue->isChecked();
    // Every row of the grid goes into the start, not just the range, in the order shown, including
    // unsaved edits.
    for (int r = 0; r < m_session.grid().rowCount(); ++r) {
        start.rows.append(m_session.grid().fields(r));
    }
    if (m_host && m_host->startBatch(start)) {
        // The button is disabled only when the host accepted the start.
        BtnTskStart->setEnabled(false);
        // The run has the rows as shown; closing for it asks nothing.
        m_closingForRun = true;
        close();
        // The flag is cleared again at once, so any later close asks about changes as usual.
        m_closingForRun = false;
    }
}

// --- task lists built from logs

void DataWindow::SetCanMankTsk(int modelType) {
    using hj::records::LogTasks::Target;
    Target target{};
    // The make-task tab is shown only when the log's model type has a target; otherwise it stays
    // hidden.
    const bool shown = hj::records::LogTasks::targetOfModelType(modelType, &target);
    PageCData->setTabVisible(PageCData->indexOf(TabMakeTask), shown);
    if (!shown) {
        return;
    }
    // Only the group for this target is shown, and only its combo and range edits are refilled.
    const bool slips = target == Target::DepositSlips;
    GroupMakeJzd->setVisible(slips);
    GroupMakeChk->setVisible(!slips);
    QComboBox* combo = slips ? CmbSelectJzd : CmbSelectChk;
    int index = 0;
    // linkCandidates chooses the preselected index. An empty list leaves index -1, so currentText
    // is empty and makeTasks refuses.
    const QStringList names = hj::records::LogTasks::linkCandidates(m_session.programDir(), target,
                                                                    m_session.templateName(), &index);
    combo->clear();
    combo->addItems(names);
    combo->setCurrentIndex(names.isEmpty() ? -1 : index);
    // The range is prefilled with the whole log, as for task lists; an empty log leaves it blank.
    const bool rows = !m_session.grid().isEmpty();
    (slips ? EdtChkSno : EdtJzdSno)->setText(rows ? QStringLiteral("1") : QString());
    (slips ? EdtchkEno : EdtJzdEno)->setText(rows ? QString::number(m_session.grid().rowCount()) : QString());
}

void DataWindow::BtnMakeJzdTskClick() {
    makeTasks(hj::records::LogTasks::Target::DepositSlips);
}

void DataWindow::BtnMakeChkTskClick() {
    makeTasks(hj::records::LogTasks::Target::Cheques);
}

void DataWindow::makeTasks(hj::records::LogTasks::Target target) {
    namespace LogTasks = hj::records::LogTasks;
    SgData->finishEditing();
    // The range edits and the template combo are picked from the group that matches the target.
    const bool slips = target == LogTasks::Target::DepositSlips;
    QLineEdit* start = slips ? EdtChkSno : EdtJzdSno;
    QLineEdit* end = slips ? EdtchkEno : EdtJzdEno;
    const QString name = (slips ? CmbSelectJzd : CmbSelectChk)->currentText();
    const hj::records::DataGrid& grid = m_session.grid();
    // The range is checked against the shown log's row count before anything is read or written.
    if (!hj::records::CheckStartEnd(start->text(), end->text(), grid.rowCount(), 1)) {
        showMessage(LogTasks::badRangeMessage(target), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        start->setFocus();
        return;
    }
    if (name.isEmpty()) {
        showMessage(slips ? QStringLiteral("没有可以生成批打数据的进账单模版")
                          : QStringLiteral("没有可以生成批打数据的转账支票模版"),
                    MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    const QString path = hj::records::TaskFile::filePath(m_session.programDir(), name);
    QList<hj::records::TaskRow> rows;
    QString error;
    // The target template's existing task file is read first, and a read error stops everything.
    if (!hj::records::TaskFile::read(path, rows, nullptr, &error)) {
        showMessage(error, MsgIcon::Stop, QMessageBox::Ok, QMessageBox::NoButton, this);
        return;
    }
    if (!rows.isEmpty()) {
        // When tasks already exist, Yes replaces them, No keeps them and appends the new ones, and
        // Cancel (the default) stops.
        switch (showMessage(LogTasks::replaceQuestion(name), MsgIcon::Question,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel,
                            this)) {
        case QMessageBox::Yes:
            rows.clear();
            break;
        case QMessageBox::No:
            break;
        default:
            start->setFocus();
            return;
        }
    }
    // The table is chosen by the target and the target template's own model type.
    const hj::records::TaskTable& table = LogTasks::targetTable(target, m_session.modelType(name));
    // The new tasks are built from the 1-based range of the shown log and added after any rows
    // kept above.
    rows +=
        LogTasks::build(target, table, grid, start->text().trimmed().toInt(), end->text().trimmed().toInt());
    bool written = false;
    {
        WaitCursor wait;
        written = LogTasks::save(m_session.programDir(), name, rows, &error);
    }
    if (!written) {
        showMessage(QStringLiteral("批打数据没有保存：") + error, MsgIcon::Stop, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        return;
    }
    // After a successful save the clerk may go on to the target template's task list; the default
    // No stays here.
    if (showMessage(LogTasks::doneQuestion(), MsgIcon::Question, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No, this) != QMessageBox::Yes) {
        start->setFocus();
        return;
    }
    // The target page with the template chosen, as the clerk would, then its task list.
    if (!m_host || !m_host->showTemplate(LogTasks::targetPage(target), name)) {
        return;
    }
    close();
    // The close can be refused (for example, unsaved log edits and Cancel), so the task list is
    // opened only once the window is hidden.
    if (!isVisible()) {
        m_host->lookTasks();
    }
}

// --- reprint

void DataWindow::BtnAgainPrintClick() {
    SgData->finishEditing();
    const int row = currentRow();
    const hj::records::DataGrid& grid = m_session.grid();
    // A reprint needs a host and a current row inside the grid; otherwise only focus moves.
    if (!m_host || grid.isEmpty() || row < 0 || row >= grid.rowCount()) {
        focusGrid();
        return;
    }
    QStringList cells;
    // All of the row's cells, hidden ones included, are passed by column index.
    for (int c = 0; c < grid.columnCount(); ++c) {
        cells.append(grid.cell(row, c));
    }
    // The stored type of the log's template decides the sides of a deposit slip; a combined
    // query names each row's template in 票据名称 / 信函名称.
    const QString logTemplate = kind() == DataKind::PrintLog ? m_session.templateName() : cells.value(4);
    const QList<hj::records::ReprintField> fields =
        hj::records::Reprint::fields(m_host->currentPage(), m_session.modelType(logTemplate), cells);
    // When the host does not reprint, the window stays open on the same row.
    if (!m_host->reprint(fields)) {
        return;
    }
    close();
}

// --- columns

std::vector<bool> DataWindow::hiddenColumns() const {
    // One entry per grid column, true where the view hides it; changeKeepingColumns and
    // loadLogFile restore from it by index.
    std::vector<bool> hidden(std::size_t(m_session.grid().columnCount()));
    for (int c = 0; c < int(hidden.size()); ++c) {
        hidden[std::size_t(c)] = SgData->isColumnHidden(c);
    }
    return hidden;
}

void DataWindow::setColumnShown(int column, bool shown) {
    // A shown column gets the default width; fitColumns or SetOptimalGridColWidth then sizes it.
    SgData->setColumnHidden(column, !shown);
    if (shown) {
        SgData->setColumnWidth(column, SgData->horizontalHeader()->defaultSectionSize());
    }
}

void DataWindow::fillColumnItems() {
    // One checked item per header title; m_filling keeps itemChanged from writing settings while
    // the list is filled.
    m_filling = true;
    CheckListBoxCols->clear();
    for (const QString& title : m_session.grid().header()) {
        auto* item = new QListWidgetItem(title, CheckListBoxCols);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
    }
    m_filling = false;
}

void DataWindow::ReadColSet(const QString& key) {
    // The stored string has one character per column, where '1' hides the column and anything else
    // shows it. Example: "0101" hides columns 1 and 3; a string shorter than the grid leaves later
    // columns untouched.
    const QString value = m_session.ReadColSet(key);
    for (int i = 0; i < value.size() && i < m_session.grid().columnCount(); ++i) {
        setColumnShown(i, value.at(i) != u'1');
    }
}

void DataWindow::WriteColSet(const QString& key) {
    QString value;
    for (int i = 0; i < CheckListBoxCols->count(); ++i) {
        // The same encoding in reverse: checked is '0' and unchecked is '1', in list order.
        value += CheckListBoxCols->item(i)->checkState() == Qt::Checked ? u'0' : u'1';
    }
    QString error;
    // A failed write only warns; the column stays as the clerk set it.
    if (!m_session.WriteColSet(key, value, &error)) {
        showMessage(QStringLiteral("显示隐藏列的设置没有保存：") + error, MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
    }
}

void DataWindow::SetCheckListBox() {
    m_filling = true;
    for (int i = 0; i < CheckListBoxCols->count(); ++i) {
        // The check list mirrors the view's hidden columns, item i to column i, with m_filling
        // set.
        CheckListBoxCols->item(i)->setCheckState(SgData->isColumnHidden(i) ? Qt::Unchecked : Qt::Checked);
    }
    m_filling = false;
}

void DataWindow::CheckListBoxColsClickCheck(int item) {
    if (item < 0 || item >= CheckListBoxCols->count()) {
        return;
    }
    QListWidgetItem* it = CheckListBoxCols->item(item);
    // Unchecking the serial column is undone at once, under m_filling so that the re-check does
    // not come back here.
    if (item == 0) {
        // The serial always shows.
        if (it->checkState() != Qt::Checked) {
            m_filling = true;
            it->setCheckState(Qt::Checked);
            m_filling = false;
        }
    } else if (it->checkState() == Qt::Checked) {
        setColumnShown(item, true);
        // Only the newly shown column is fitted, not the whole grid.
        hj::platform::ui::SetOptimalGridColWidth(SgData, item);
    } else {
        setColumnShown(item, false);
    }
    // A log saves its columns under the template selected in the list, falling back to the
    // session's template; a combined query saves under "main". Other kinds save nothing.
    if (kind() == DataKind::PrintLog) {
        const QListWidgetItem* selected = LBNoteList->currentItem();
        WriteColSet(selected ? selected->text() : m_session.templateName());
    } else if (kind() == DataKind::CombinedQuery) {
        WriteColSet(QStringLiteral("main"));
    }
    focusGrid();
}

// --- the template lists

void DataWindow::fillNoteLists(LogFamily family, const QString& current) {
    // The template list and the combine check list get the same names in the same order, so item i
    // is the same template in both.
    const QStringList names = m_session.ReadNoteList(family);
    LBNoteList->clear();
    LBNoteList->addItems(names);
    hj::platform::ui::fitListBoxScrollWidth(LBNoteList, this);
    m_filling = true;
    CheckListBoxNote->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, CheckListBoxNote);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        // Every template starts unchecked; SetNoteChk or the clerk checks them later.
        item->setCheckState(Qt::Unchecked);
    }
    m_filling = false;
    hj::platform::ui::fitListBoxScrollWidth(CheckListBoxNote, this);
    const auto found = LBNoteList->findItems(current, Qt::MatchExactly);
    // The current template is selected in the list; a name that is not found leaves nothing
    // selected.
    LBNoteList->setCurrentItem(found.isEmpty() ? nullptr : found.first());
}

void DataWindow::SetNoteChk(const QString& name) {
    for (int i = 0; i < CheckListBoxNote->count(); ++i) {
        QListWidgetItem* item = CheckListBoxNote->item(i);
        // Exactly the given template is checked and made current; all others are unchecked.
        const bool mine = item->text() == name;
        item->setCheckState(mine ? Qt::Checked : Qt::Unchecked);
        if (mine) {
            CheckListBoxNote->setCurrentItem(item);
        }
    }
}

QString DataWindow::GetChkString() const {
    QString checks;
    for (int i = 0; i < CheckListBoxNote->count(); ++i) {
        // One character per template in list order: with three templates and only the second
        // checked, the result is "010".
        checks += CheckListBoxNote->item(i)->checkState() == Qt::Checked ? u'1' : u'0';
    }
    return checks;
}

bool DataWindow::CheckSame() const {
    const QString& stored = m_session.combinedChecks();
    // True when the checks equal those stored with the last combination, meaning the combined grid
    // already holds exactly these templates.
    return stored.size() == CheckListBoxNote->count() && stored == GetChkString();
}

QStringList DataWindow::checkedTemplates() const {
    QStringList names;
    for (int i = 0; i < CheckListBoxNote->count(); ++i) {
        // Names of the checked templates in list order, as passed to ComboLog.
        if (CheckListBoxNote->item(i)->checkState() == Qt::Checked) {
            names.append(CheckListBoxNote->item(i)->text());
        }
    }
    return names;
}

void DataWindow::N1Click() {
    for (int i = 0; i < CheckListBoxNote->count(); ++i) {
        // Changing checks makes CheckSame false, so a new combination is needed before the next
        // query.
        CheckListBoxNote->item(i)->setCheckState(Qt::Checked);
    }
}

void DataWindow::N2Click() {
    for (int i = 0; i < CheckListBoxNote->count(); ++i) {
        CheckListBoxNote->item(i)->setCheckState(Qt::Unchecked);
    }
}

void DataWindow::N4Click() {
    for (int i = 0; i < CheckListBoxNote->count(); ++i) {
        QListWidgetItem* item = CheckListBoxNote->item(i);
        // Each check is flipped: "010" becomes "101".
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

// --- print logs of other templates and years

bool DataWindow::loadLogFile(const QString& path, const QString& templateName, bool readColumns) {
    // When the clerk refuses to drop the changes, the list selection goes back to the template
    // still shown.
    if (!mayDropChanges()) {
        const auto back = LBNoteList->findItems(m_session.templateName(), Qt::MatchExactly);
        LBNoteList->setCurrentItem(back.isEmpty() ? nullptr : back.first());
        return false;
    }
    // The header is built from the family of the template being opened, which can differ from the
    // one shown before.
    const LogFamily family = DataKinds::logFamilyOfModelType(m_session.modelType(templateName));
    const std::vector<bool> hidden = hiddenColumns();
    LoadOutcome outcome;
    {
        WaitCursor wait;
        outcome = m_model->changeRows([&] {
            return m_session.LoadGrid(DataKind::PrintLog, path, DataKinds::logHeader(family), templateName);
        });
        fillColumnItems();
        for (int c = 0; c < m_session.grid().columnCount(); ++c) {
            // Without readColumns, a column stays hidden when the same index was hidden before;
            // with it, every column is shown and the stored settings then decide.
            const bool keep = !readColumns && c < int(hidden.size()) && hidden[std::size_t(c)];
            setColumnShown(c, !keep);
        }
        if (readColumns) {
            ReadColSet(templateName);
        }
        SetCheckListBox();
        // The make-task tab and the password boxes follow the newly opened template.
        SetCanMankTsk(m_session.modelType(templateName));
        m_model->setPasswordsShown(false);
        ChbShowPassword->setChecked(false);
        ChbShowPassword->setVisible(m_model->hasPasswordColumn());
        fitColumns();
        setWindowTitle(m_session.caption());
        goToLastRow();
        // The highlight moves to the new current row, the last one.
        SgDataClick();
    }
    focusGrid();
    return reportLoad(outcome);
}

void DataWindow::LBNoteListClick() {
    if (kind() != DataKind::PrintLog || !LBNoteList->currentItem()) {
        return;
    }
    const QString shown = m_session.templateName();
    const QString name = LBNoteList->currentItem()->text();
    const int year = m_session.today().year();
    // Choosing the log already shown does nothing: its file's base name is the template name
    // followed by the current year.
    if (QFileInfo(m_session.filePath()).completeBaseName() == name + QString::number(year)) {
        focusGrid();
        return;
    }
    const QString path = m_session.currentLogPath(name);
    if (path.isEmpty()) {
        showMessage(name + QStringLiteral(" 好像没有打印记录"), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        // When the chosen template has no log this year, the list selection returns to the
        // template shown.
        const auto back = LBNoteList->findItems(shown, Qt::MatchExactly);
        LBNoteList->setCurrentItem(back.isEmpty() ? nullptr : back.first());
        return;
    }
    // The current year's log opens with the template's stored column settings.
    loadLogFile(path, name, true);
}

void DataWindow::CheckBox1Click() {
    BtnOldLog->setEnabled(CheckBox1->isChecked());
}

void DataWindow::BtnOldLogClick() {
    if (kind() != DataKind::PrintLog || !LBNoteList->currentItem()) {
        return;
    }
    const QString shown = m_session.templateName();
    const QString name = LBNoteList->currentItem()->text();
    const int year = SEYear->value();
    // The log file of the chosen template for the year in SEYear.
    const QString path = m_session.logPath(name, year);
    if (!QFileInfo::exists(path)) {
        showMessage(name + u' ' + QString::number(year) + QStringLiteral("年好像没有打印记录"),
                    MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
        const auto back = LBNoteList->findItems(shown, Qt::MatchExactly);
        LBNoteList->setCurrentItem(back.isEmpty() ? nullptr : back.first());
        CheckBox1->setChecked(false);
        // setChecked does not emit clicked, so the handler is called directly to disable BtnOldLog
        // again.
        CheckBox1Click();
        focusGrid();
        return;
    }
    // An earlier year keeps the columns hidden as they are now, instead of reading stored
    // settings.
    loadLogFile(path, name, false);
}

// --- combined query

void DataWindow::BtnComboLogClick() {
    // Combining again is refused while the checks still match the stored ones.
    if (CheckSame()) {
        showMessage(QStringLiteral("目前好像不需要数据汇总"), MsgIcon::Information, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        focusGrid();
        return;
    }
    QStringList errors;
    {
        WaitCursor wait;
        // The combined rows replace the grid, and the checks are stored at once so that CheckSame
        // holds until the checks change again.
        errors = m_model->changeRows([&] { return m_session.ComboLog(checkedTemplates()); });
        m_session.setCombinedChecks(GetChkString());
        LblQueryInfo->clear();
        resetGrid();
    }
    if (!errors.isEmpty()) {
        showMessage(errors.join(u'\n'), MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
    }
    focusGrid();
}

void DataWindow::BtnComboQueryClick() {
    // A query works only on a combination made with the current checks.
    if (!CheckSame()) {
        showMessage(QStringLiteral("先进行数据汇总"), MsgIcon::Warning, QMessageBox::Ok,
                    QMessageBox::NoButton, this);
        DTPStart->setFocus();
        return;
    }
    LogQuery q;
    q.dateField = CmbDateSelect->currentText();
    q.start = DTPStart->date();
    q.end = DTPEnd->date();
    // Each condition pairs a field title from kQueryFields with the typed or chosen value.
    q.first = {CmbFkFjSelect->currentText(), CmbFkFj->currentText()};
    q.second = {CmbSelect3->currentText(), CmbSkdw->currentText()};
    q.includeVoided = ChbIncludeZF->isChecked();
    LogQueryResult result;
    {
        WaitCursor wait;
        result = m_model->changeRows([&] { return m_session.query(q); });
        // The grid is refitted only when rows came back.
        if (!result.lines.empty()) {
            resetGrid();
        }
    }
    // Rows whose date field could not be read are counted and named in both the label and the
    // message.
    const QString unreadable = result.unreadableDates > 0
                                   ? QStringLiteral("有%1条记录的%2不是有效日期，没有参加查询。")
                                         .arg(result.unreadableDates)
                                         .arg(q.dateField)
                                   : QString();
    if (result.lines.empty()) {
        LblQueryInfo->setText(unreadable);
        showMessage(unreadable.isEmpty() ? QStringLiteral("没有符合条件的数据")
                                         : QStringLiteral("没有符合条件的数据\r\n\r\n") + unreadable,
                    MsgIcon::Warning, QMessageBox::Ok, QMessageBox::NoButton, this);
    } else {
        // The label shows the hit count, followed by any note about unreadable dates.
        LblQueryInfo->setText(QStringLiteral("查到%1条。").arg(result.lines.size()) + unreadable);
        SgDataClick();
    }
    DTPStart->setFocus();
}

void DataWindow::BtnCancelQueryClick() {
    // Showing all combined rows again happens only when the combination holds rows; otherwise only
    // focus moves.
    if (m_session.combined().lineCount() > 0) {
        WaitCursor wait;
        m_model->changeRows([&] { m_session.showAllCombined(); });
        LblQueryInfo->clear();
        resetGrid();
    }
    focusGrid();
}

void DataWindow::fillValueCombo(QComboBox* field, QComboBox* value) {
    auto* model = static_cast<QStringListModel*>(value->model());
    // The typed text is read before the list is replaced.
    const QString typed = value->currentText();
    // The field's position in kQueryFields picks the list: 0 and 3 give unit names, 1 and 4
    // accounts, 2 and 5 banks, 6 usages, 7 more info. Any other index, such as 8 for the amount,
    // gives an empty list.
    switch (field->currentIndex()) {
    case 0:
    case 3:
        model->setStringList(m_units.column(hj::records::UnitField::Name));
        break;
    case 1:
    case 4:
        model->setStringList(m_units.column(hj::records::UnitField::Account));
        break;
    case 2:
    case 5:
        model->setStringList(m_units.column(hj::records::UnitField::Bank));
        break;
    case 6:
        model->setStringList(m_usages.texts());
        break;
    case 7:
        model->setStringList(m_moreInfo.texts());
        break;
    default:
        model->setStringList({});
        break;
    }
    // No entry is selected, so the new list does not replace the text shown.
    value->setCurrentIndex(-1);
    // The typed text is kept across field changes except for the amount, which starts empty.
    value->setEditText(field->currentIndex() == 8 ? QString() : typed);
}

void DataWindow::CmbFkFjSelectChange() {
    // Both field combos share fillValueCombo, each with its own value combo.
    fillValueCombo(CmbFkFjSelect, CmbFkFj);
}

void DataWindow::CmbSelect3Change() {
    fillValueCombo(CmbSelect3, CmbSkdw);
}

} // namespace hj::records::ui
