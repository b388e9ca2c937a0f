/*
 * Sizes table columns to their content. Both public functions return early on a null grid or model
 * and get each width from fittedWidth. fittedWidth measures the header text in the header's font.
 * It then measures either the model's kWidestTextsRole candidates or every row's display text,
 * both in the grid's font.
 */
#include "platform/ui/GridColumnFit.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

namespace hj::platform::ui {

namespace {

int fittedWidth(QTableView* grid, int column) {
    const QAbstractItemModel* model = grid->model();
    QStyle* style = grid->style();
    // The margins Qt's item views leave on each side of a cell's text.
    const int cellMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
    const int headerMargin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, grid->horizontalHeader());

    // widest stays -1 only when the header and every measured text are empty.
    int widest = -1;
    const QString header = model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    if (!header.isEmpty()) {
        const QFontMetrics fm(grid->horizontalHeader()->font());
        // The header's own margins replace the cell margins added at the end. For example, a
        // 60-pixel header with header margin 4 and cell margin 3 gives 60+8-6 = 62, and the final
        // width is 62+4+6 = 72, which is the header plus its margins plus 4.
        widest = fm.horizontalAdvance(header) + 2 * headerMargin - 2 * cellMargin;
    }
    const QFontMetrics fm(grid->font());
    const QVariant candidates = model->headerData(column, Qt::Horizontal, kWidestTextsRole);
    if (candidates.isValid()) {
        for (const QString& text : candidates.toStringList()) {
            if (!text.isEmpty()) {
                widest = std::max(widest, fm.horizontalAdvance(text));
            }
        }
    } else {
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, column).data(Qt::DisplayRole).toString();
            if (!text.isEmpty()) {
                widest = std::max(widest, fm.horizontalAdvance(text));
            }
        }
    }
    if (widest < 0) {
        return grid->horizontalHeader()->defaultSectionSize();
    }
    return widest + 4 + 2 * cellMargin;
}

} // namespace

void SetOptimalGridCellWidth(QTableView* grid, const QSet<int>& keep) {
    if (!grid || !grid->model()) {
        return;
    }
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        // Hidden columns and columns already at width 0 are skipped, so fitting never makes them
        // visible again.
        if (keep.contains(column) || grid->isColumnHidden(column) || grid->columnWidth(column) <= 0) {
            continue;
        }
        grid->setColumnWidth(column, fittedWidth(grid, column));
    }
}

void SetOptimalGridColWidth(QTableView* grid, int column) {
    if (!grid || !grid->model() || column < 0 || column >= grid->model()->columnCount()) {
        return;
    }
    grid->setColumnWidth(column, fittedWidth(grid, column));
}

} // namespace hj::platform::ui
