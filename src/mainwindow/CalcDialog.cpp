/*
 * An amount-summing dialog: a two-column grid of numbered rows over a CalcModel, a status bar
 * showing the amount being typed and the running total, and buttons to insert, delete, return or
 * cancel. The model holds the values, and loadGrid rebuilds every grid item from it. m_loading
 * marks those rebuilds and write-backs so the itemChanged and cell-change handlers do not feed
 * them back into the model. Leaving a row settles it through leaveCell and rewrites its cell with
 * the model's text. Enter asks the model for the next row and may ask whether input is complete.
 * Return hands the total text to writeBack and accepts the dialog.
 */
#include "mainwindow/CalcDialog.h"

#include "platform/ui/MessageBox.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace hj::mainwindow {

using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;

namespace {
constexpr int kNumberColumn = 0;
constexpr int kAmountColumn = 1;

// Amount cells report every key stroke, so the status panel follows the typing.
class AmountDelegate : public QStyledItemDelegate {
public:
    // Installed only on the amount column, so only amount edits update the status panel.
    AmountDelegate(CalcDialog* dialog) : QStyledItemDelegate(dialog), m_dialog(dialog) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            const int row = index.row();
            // The dialog is the connection's context, and the row is captured when the editor is
            // made.
            QObject::connect(edit, &QLineEdit::textEdited, m_dialog,
                             [this, row](const QString& text) { m_dialog->sgCalcSetEditText(row, text); });
        }
        return editor;
    }

private:
    CalcDialog* m_dialog;
};
} // namespace

void CalcGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // From a cell editor the key only passes by: closing the editor moves on.
        if (state() != QAbstractItemView::EditingState) {
            emit enterPressed();
        }
        // Accepted in both cases so the key is not passed on to the dialog.
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void CalcGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableWidget::closeEditor(editor, hint);
    // Enter in a cell being edited commits it and moves on like Enter on a cell.
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        emit enterPressed();
    }
}

CalcDialog::CalcDialog(std::function<void(const QString&)> writeBack, QWidget* parent)
    : QDialog(parent), m_model(CalcModel::kStartRows), m_writeBack(std::move(writeBack)) {
    setObjectName(QStringLiteral("FrmCalc"));
    setWindowTitle(QStringLiteral("金额合计"));

    sgCalc = new CalcGrid(this);
    sgCalc->setObjectName(QStringLiteral("sgCalc"));
    sgCalc->setColumnCount(2);
    sgCalc->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("金额")});
    sgCalc->verticalHeader()->setVisible(false);
    sgCalc->verticalHeader()->setSectionsMovable(true);
    sgCalc->horizontalHeader()->setStretchLastSection(true);
    sgCalc->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgCalc->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a selected row start editing its amount at once.
    sgCalc->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                            QAbstractItemView::EditKeyPressed);
    sgCalc->setItemDelegateForColumn(kAmountColumn, new AmountDelegate(this));
    // Whole-row highlight in light blue with black text.
    sgCalc->setStyleSheet(
        QStringLiteral("QTableWidget::item:selected { background: #A6CAF0; color: black; }"));

    auto* panel = new QWidget(this);
    BtnDel = new QPushButton(QStringLiteral("删除(&S)"), panel);
    BtnDel->setObjectName(QStringLiteral("BtnDel"));
    BtnInsert = new QPushButton(QStringLiteral("插入(&C)"), panel);
    BtnInsert->setObjectName(QStringLiteral("BtnInsert"));
    BtnSum = new QPushButton(QStringLiteral("返回(&F)"), panel);
    BtnSum->setObjectName(QStringLiteral("BtnSum"));
    Button1 = new QPushButton(QStringLiteral("取消(&Q)"), panel);
    Button1->setObjectName(QStringLiteral("Button1"));
    for (QPushButton* b : {BtnDel, BtnInsert, BtnSum, Button1}) {
        // With autoDefault off on every button, Enter in the grid never presses one of them
        // through the dialog.
        b->setAutoDefault(false);
    }
    auto* buttons = new QHBoxLayout(panel);
    buttons->addWidget(BtnInsert);
    buttons->addWidget(BtnDel);
    buttons->addStretch();
    buttons->addWidget(BtnSum);
    buttons->addWidget(Button1);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    auto* caption0 = new QLabel(QStringLiteral("当前金额"), StatusBar1);
    amountPanel = new QLabel(StatusBar1);
    auto* caption2 = new QLabel(QStringLiteral("合计"), StatusBar1);
    totalPanel = new QLabel(StatusBar1);
    for (QLabel* blue : {amountPanel, totalPanel}) {
        QPalette p = blue->palette();
        p.setColor(QPalette::WindowText, Qt::blue);
        blue->setPalette(p);
        blue->setMinimumWidth(110);
    }
    StatusBar1->addWidget(caption0);
    StatusBar1->addWidget(amountPanel, 1);
    StatusBar1->addWidget(caption2);
    StatusBar1->addWidget(totalPanel, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sgCalc, 1);
    layout->addWidget(panel);
    layout->addWidget(StatusBar1);
    resize(320, 420);

    // First fill; FormShow clears and refills on every show.
    loadGrid();

    connect(sgCalc, &CalcGrid::enterPressed, this, &CalcDialog::sgCalcKeyDown);
    connect(sgCalc, &QTableWidget::cellClicked, this, &CalcDialog::sgCalcClick);
    // Only the row being left matters: it is settled when the selection moves away.
    connect(sgCalc, &QTableWidget::currentCellChanged, this,
            [this](int, int, int previousRow, int) { sgCalcSelectCell(previousRow); });
    connect(sgCalc, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Skipped while loadGrid or a write-back sets items; edits to the number column are
        // ignored.
        if (!m_loading && item->column() == kAmountColumn) {
            m_model.setAmount(item->row(), item->text());
        }
    });
    connect(BtnInsert, &QPushButton::clicked, this, &CalcDialog::BtnInsertClick);
    connect(BtnDel, &QPushButton::clicked, this, &CalcDialog::BtnDelClick);
    connect(BtnSum, &QPushButton::clicked, this, &CalcDialog::BtnSumClick);
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
}

void CalcDialog::loadGrid() {
    m_loading = true;
    sgCalc->setRowCount(m_model.rowCount());
    for (int r = 0; r < m_model.rowCount(); ++r) {
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        // Number cells can be selected but not edited.
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        sgCalc->setItem(r, kNumberColumn, number);
        auto* amount = new QTableWidgetItem(m_model.amount(r));
        amount->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sgCalc->setItem(r, kAmountColumn, amount);
    }
    m_loading = false;
}

int CalcDialog::currentDataRow() const {
    // With no current row (-1) the first row is used.
    return std::max(sgCalc->currentRow(), 0);
}

void CalcDialog::setCurrent(int dataRow) {
    // Clamped so that deleting the last row still leaves a valid current row.
    sgCalc->setCurrentCell(std::clamp(dataRow, 0, m_model.rowCount() - 1), kAmountColumn);
    sgCalc->setFocus();
}

void CalcDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Every show clears the model, so the dialog starts empty each time it opens.
    FormShow();
}

void CalcDialog::FormShow() {
    m_model.clear();
    loadGrid();
    amountPanel->clear();
    Sumdata();
    setCurrent(0);
}

void CalcDialog::sgCalcSetEditText(int row, const QString& text) {
    Q_UNUSED(row);
    // The preview follows the text as typed, before it reaches the model.
    amountPanel->setText(CalcModel::amountPreview(text));
}

void CalcDialog::sgCalcSelectCell(int previousRow) {
    // Rows outside the model are skipped, as are calls made while the grid is being rebuilt.
    if (m_loading || previousRow < 0 || previousRow >= m_model.rowCount()) {
        return;
    }
    m_model.leaveCell(previousRow);
    // Guarded so that writing back the model's text does not fire setAmount a second time.
    m_loading = true;
    if (QTableWidgetItem* item = sgCalc->item(previousRow, kAmountColumn)) {
        item->setText(m_model.amount(previousRow));
    }
    m_loading = false;
    Sumdata();
}

void CalcDialog::sgCalcKeyDown() {
    const int row = currentDataRow();
    bool askDone = false;
    // The row returned may lie past the grid's rows when the model has grown; the grid is then
    // rebuilt before moving there.
    const int next = m_model.enter(row, &askDone);
    if (next >= sgCalc->rowCount()) {
        loadGrid();
    }
    setCurrent(next);
    Sumdata();
    // Asked only when the model says so; No is the default and keeps input going.
    if (askDone &&
        showMessage(
            QStringLiteral("数据是否已经输入完成？\r\n\r\n选择 是 自动返回金额合计\r\n\r\n选择 否 继续输入"),
            MsgIcon::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
            this) == QMessageBox::Yes) {
        BtnSumClick();
    }
}

void CalcDialog::sgCalcClick(int row, int column) {
    Q_UNUSED(column);
    if (row >= 0 && row < m_model.rowCount()) {
        // A clicked row shows its stored amount, not text still being typed.
        amountPanel->setText(CalcModel::amountPreview(m_model.amount(row)));
    }
    Sumdata();
}

void CalcDialog::Sumdata() {
    totalPanel->setText(m_model.totalText());
}

void CalcDialog::BtnInsertClick() {
    const int row = currentDataRow();
    m_model.insertRow(row);
    loadGrid();
    setCurrent(row);
    Sumdata();
}

void CalcDialog::BtnDelClick() {
    const int row = currentDataRow();
    m_model.deleteRow(row);
    loadGrid();
    setCurrent(row);
    Sumdata();
}

void CalcDialog::BtnSumClick() {
    // Settles the current row as if it were left, so the total is refreshed before it is read.
    sgCalcSelectCell(currentDataRow());
    if (m_writeBack) {
        // The caller gets the shown total, which Sumdata set from the model's totalText.
        m_writeBack(totalPanel->text());
    }
    accept();
}

} // namespace hj::mainwindow
