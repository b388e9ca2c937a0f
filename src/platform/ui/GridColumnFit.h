#pragma once

#include <QSet>
#include <Qt>

class QTableView;

namespace hj::platform::ui {

// Fits grid columns to their widest text: the header and every row, measured in the
// view's font, plus 4 pixels and the cell's text margins. A column whose texts are all
// empty gets the default section size.

// A model with many rows may answer headerData(column, Qt::Horizontal, kWidestTextsRole)
// with a QStringList of the few shown texts of the column that can be the widest; fitting
// then measures those (and the header) instead of every cell.
constexpr int kWidestTextsRole = Qt::UserRole + 0x4A1;

// Every column not in `keep` whose width is above 0 (a hidden column stays hidden).
void SetOptimalGridCellWidth(QTableView* grid, const QSet<int>& keep = {});
// The one column, whatever its current width.
void SetOptimalGridColWidth(QTableView* grid, int column);

} // namespace hj::platform::ui
