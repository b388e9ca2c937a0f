/*
 * Shows a task file's rows in a read-only grid with a serial column and lets the clerk pick a
 * serial range to start a batch run. showTaskFile reads the file through TaskFile::read, builds a
 * TaskView over the rows and runs it modally. The constructor fills a QStandardItemModel from the
 * comma-separated header and each row's fields, reformatting one amount column. BtnTskStartClick
 * hands the kept rows, both range texts and the auto-continue flag to the Starter callback. It
 * closes the dialog only when the callback reports a start; without a Starter the range controls
 * are hidden.
 */
#include "records/ui/TaskView.h"

#include "platform/Money.h"
#include "platform/ui/GridColumnFit.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

namespace hj::records::ui {

TaskView::TaskView(const QString& path, const QString& header, int amountColumn, const QList<TaskRow>& rows,
                   Starter start, QWidget* parent)
    : QDialog(parent), m_rows(rows), m_start(std::move(start)) {
    setObjectName(QStringLiteral("FrmData"));
    setWindowTitle(QDir::toNativeSeparators(path));

    // A header such as "序号,A,B" gives three columns; column 0 is the serial, so field i of a row
    // goes under column i+1.
    const QStringList columns = header.split(u',');
    m_model = new QStandardItemModel(int(rows.size()), int(columns.size()), this);
    m_model->setHorizontalHeaderLabels(columns);
    for (int r = 0; r < rows.size(); ++r) {
        // Serials count from 1, so model row 0 shows "1".
        m_model->setItem(r, 0, new QStandardItem(QString::number(r + 1)));
        const QStringList& fields = rows.at(r).fields;
        for (int c = 1; c < columns.size(); ++c) {
            // value() yields an empty string past the end, so a row with fewer fields than the
            // header leaves blank cells; fields beyond the header are not shown.
            QString text = fields.value(c - 1);
            if (c == amountColumn) {
                // Only text that parses as an amount is reformatted; anything else is shown as
                // read.
                if (const auto fen = hj::platform::Money::parseFen(text)) {
                    text = hj::platform::Money::formatFen(*fen);
                }
            }
            auto* item = new QStandardItem(text);
            // c starts at 1, so an amountColumn of -1 (or 0) matches no column and nothing is
            // right-aligned.
            if (c == amountColumn) {
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            }
            m_model->setItem(r, c, item);
        }
    }

    SgData = new QTableView(this);
    SgData->setObjectName(QStringLiteral("SgData"));
    SgData->setModel(m_model);
    SgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SgData->setSelectionBehavior(QAbstractItemView::SelectRows);
    SgData->verticalHeader()->setVisible(false);
    // Row height is the font's line height plus 8 pixels.
    SgData->verticalHeader()->setDefaultSectionSize(SgData->fontMetrics().height() + 8);
    hj::platform::ui::SetOptimalGridCellWidth(SgData);

    EdtTskStartNo = new QLineEdit(this);
    EdtTskStartNo->setObjectName(QStringLiteral("EdtTskStartNo"));
    EdtTskEndNo = new QLineEdit(this);
    EdtTskEndNo->setObjectName(QStringLiteral("EdtTskEndNo"));
    for (QLineEdit* e : {EdtTskStartNo, EdtTskEndNo}) {
        e->setMaximumWidth(80);
    }
    // With rows the range defaults to the whole list, e.g. 12 rows give 1 to 12; with none both
    // fields stay empty.
    if (!rows.isEmpty()) {
        EdtTskStartNo->setText(QStringLiteral("1"));
        EdtTskEndNo->setText(QString::number(rows.size()));
    }
    ChbAutoContinue = new QCheckBox(QStringLiteral("批量打印数据一次性全部发送到打印机"), this);
    ChbAutoContinue->setObjectName(QStringLiteral("ChbAutoContinue"));
    BtnTskStart = new QPushButton(QStringLiteral("开始批打"), this);
    BtnTskStart->setObjectName(QStringLiteral("BtnTskStart"));
    // This keeps the button from acting as the dialog's default, so Enter in a range field does
    // not start the run.
    BtnTskStart->setAutoDefault(false);
    connect(BtnTskStart, &QPushButton::clicked, this, &TaskView::BtnTskStartClick);

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("从序号"), this));
    range->addWidget(EdtTskStartNo);
    range->addWidget(new QLabel(QStringLiteral("到序号"), this));
    range->addWidget(EdtTskEndNo);
    range->addSpacing(16);
    range->addWidget(ChbAutoContinue);
    range->addStretch();
    range->addWidget(BtnTskStart);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SgData, 1);
    layout->addLayout(range);
    // A view that starts nothing (a log) shows the rows only.
    if (!m_start) {
        // Only widget items are hidden; the spacing and stretch stay in the layout.
        for (int i = 0; i < range->count(); ++i) {
            if (QWidget* w = range->itemAt(i)->widget()) {
                w->setVisible(false);
            }
        }
    }
    resize(900, 520);
}

void TaskView::BtnTskStartClick() {
    // With no rows or no starter, a click only hands focus back to the grid.
    if (m_rows.isEmpty() || !m_start) {
        SgData->setFocus();
        return;
    }
    // The range goes out as typed; the starter parses and checks it and reports its own errors.
    if (m_start(m_rows, EdtTskStartNo->text(), EdtTskEndNo->text(), ChbAutoContinue->isChecked())) {
        accept();
        return;
    }
    // When the starter refuses, the dialog stays open with focus on the start field for
    // correction.
    EdtTskStartNo->setFocus();
}

bool TaskView::showTaskFile(const QString& path, const QString& header, int amountColumn, Starter start,
                            QWidget* parent, QString* error) {
    QList<TaskRow> rows;
    // On a read failure the view is never shown; the message is left in `error`.
    if (!TaskFile::read(path, rows, nullptr, error)) {
        return false;
    }
    TaskView view(path, header, amountColumn, rows, std::move(start), parent);
    // The dialog's result is ignored; true means only that the file was read and shown.
    view.exec();
    return true;
}

} // namespace hj::records::ui
