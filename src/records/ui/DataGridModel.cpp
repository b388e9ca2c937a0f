/*
 * Presents a DataGrid to Qt views as a flat table model. Column 0 holds row serials, one column
 * may hold an amount shown as formatted money, and columns whose titles mark them as passwords are
 * masked until shown. Row inserts, removals and moves call the grid between Qt's begin and end
 * notices, then repaint the serials that shift. A bulk change must be wrapped in beginChange and
 * endChange, which rereads the column kinds and drops a highlight past the end. The widest texts
 * of each column are cached against the grid's generation, so fitting a column measures only a few
 * rows.
 */
#include "records/ui/DataGridModel.h"

#include "platform/Money.h"
#include "platform/ui/Colors.h"
#include "platform/ui/GridColumnFit.h"
#include "records/DataKinds.h"

namespace hj::records::ui {

namespace {
// Shown in place of any non-empty password cell while passwords are hidden; its fixed length hides
// the real one.
const QString kMask = QStringLiteral("******");
// How many widest rows per column the grid is asked for when columns are fitted.
constexpr int kWidestCount = 16;
// A cell shows the first 256 characters of a longer text (the whole is edited): laying out
// an imported text of 32,767 characters for each cell showing it, at every paint, took
// seconds, and its column was fitted hundreds of screens wide.
constexpr qsizetype kShownText = 256;
} // namespace

// Column kinds are read at once, so masking and amount alignment hold from the first paint.
DataGridModel::DataGridModel(DataGrid& grid, QObject* parent) : QAbstractTableModel(parent), m_grid(grid) {
    readColumns();
}

// Caches the amount column and a password flag per column from the header titles; column 0 is
// never flagged, and the flags must be reread after any header change.
void DataGridModel::readColumns() {
    m_amountColumn = m_grid.amountColumn();
    m_passwordColumns.assign(std::size_t(m_grid.columnCount()), false);
    for (int c = 1; c < m_grid.columnCount(); ++c) {
        m_passwordColumns[std::size_t(c)] = DataKinds::isPasswordTitle(m_grid.header().at(c));
    }
}

void DataGridModel::beginChange() {
    beginResetModel();
}

// Closes the reset opened by beginChange; a highlight on row 9 after the grid drops to 5 rows
// becomes -1.
void DataGridModel::endChange() {
    readColumns();
    if (m_highlight >= m_grid.rowCount()) {
        m_highlight = -1;
    }
    endResetModel();
}

// Repaints the row losing and the row gaining the highlight, colour roles only; a row of -1 or out
// of range is skipped, so passing -1 clears the highlight.
void DataGridModel::setHighlightRow(int row) {
    const int old = m_highlight;
    m_highlight = row;
    const int last = columnCount() - 1;
    for (const int r : {old, row}) {
        if (r >= 0 && r < rowCount() && last >= 0) {
            emit dataChanged(index(r, 0), index(r, last), {Qt::BackgroundRole, Qt::ForegroundRole});
        }
    }
}

void DataGridModel::setPasswordsShown(bool shown) {
    if (shown == m_passwordsShown) {
        return;
    }
    m_passwordsShown = shown;
    if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
    }
}

bool DataGridModel::isPasswordColumn(int column) const {
    return column >= 0 && column < int(m_passwordColumns.size()) && m_passwordColumns[std::size_t(column)];
}

bool DataGridModel::hasPasswordColumn() const {
    for (int c = 1; c < m_grid.columnCount(); ++c) {
        if (isPasswordColumn(c)) {
            return true;
        }
    }
    return false;
}

void DataGridModel::appendRow() {
    insertRow(m_grid.rowCount());
}

// Out-of-range positions are clamped, so -3 inserts at 0 and a position past the end appends.
void DataGridModel::insertRow(int at) {
    at = std::clamp(at, 0, m_grid.rowCount());
    beginInsertRows({}, at, at);
    m_grid.insertRow(at);
    endInsertRows();
    // The serials below it change.
    if (at + 1 < m_grid.rowCount()) {
        emit dataChanged(index(at + 1, 0), index(m_grid.rowCount() - 1, 0), {Qt::DisplayRole});
    }
}

void DataGridModel::removeRow(int at) {
    if (at < 0 || at >= m_grid.rowCount()) {
        return;
    }
    beginRemoveRows({}, at, at);
    m_grid.removeRow(at);
    // The highlight follows its row: removing row 2 turns a highlight on 5 into 4, and removing
    // the highlighted row clears it.
    if (m_highlight == at) {
        m_highlight = -1;
    } else if (m_highlight > at) {
        --m_highlight;
    }
    endRemoveRows();
    // Serials from the removed position onward drop by one.
    if (at < m_grid.rowCount()) {
        emit dataChanged(index(at, 0), index(m_grid.rowCount() - 1, 0), {Qt::DisplayRole});
    }
}

void DataGridModel::moveRow(int from, int to) {
    if (from < 0 || to < 0 || from >= m_grid.rowCount() || to >= m_grid.rowCount() || from == to) {
        return;
    }
    // Qt names the destination as the row the moved one goes before.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // Moving row 2 to 5 passes 6 above; moving 5 to 2 passes 2.
    m_grid.moveRow(from, to);
    endMoveRows();
    // Every row between the two ends is renumbered, so only their serial cells are repainted.
    emit dataChanged(index(std::min(from, to), 0), index(std::max(from, to), 0), {Qt::DisplayRole});
}

int DataGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_grid.rowCount();
}

int DataGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_grid.columnCount();
}

// A lone space shows blank. An amount parsed after its commas are removed is reformatted,
// otherwise it is shown as typed. Any other long text is cut to kShownText characters.
QString DataGridModel::displayText(int row, int column) const {
    QString text = m_grid.cell(row, column);
    if (text == QLatin1String(" ")) {
        return {};
    }
    if (!text.isEmpty() && isPasswordColumn(column) && !m_passwordsShown) {
        return kMask;
    }
    if (column == m_amountColumn && !text.isEmpty()) {
        QString plain = text;
        plain.remove(u',');
        if (const auto fen = hj::platform::Money::parseFen(plain, hj::platform::Money::Sign::AllowNegative)) {
            return hj::platform::Money::formatFen(*fen);
        }
    }
    if (text.size() > kShownText) {
        // If character 256 is a high surrogate, cutting after it would split a pair, so the cut
        // falls at 255.
        text.truncate(text.at(kShownText - 1).isHighSurrogate() ? kShownText - 1 : kShownText);
    }
    return text;
}

// EditRole gives the raw cell, so an editor sees the full text, never the mask or the cut.
QVariant DataGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    case Qt::EditRole:
        return m_grid.cell(index.row(), index.column());
    case Qt::TextAlignmentRole:
        return int(Qt::AlignVCenter | (index.column() == m_amountColumn ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::BackgroundRole:
        if (index.row() == m_highlight) {
            return hj::platform::ui::colorFromBgr(hj::platform::ui::kActiveTabBgr);
        }
        return {};
    case Qt::ForegroundRole:
        if (index.row() == m_highlight) {
            return QColor(Qt::black);
        }
        return {};
    default:
        return {};
    }
}

// Column 0 measures the largest serial, the row count. Other columns refresh the widest rows when
// the generation or column count changes, then measure display texts, so masks and money
// formatting count.
QStringList DataGridModel::widestTexts(int column) const {
    if (column == 0) {
        return {m_grid.isEmpty() ? QString() : QString::number(m_grid.rowCount())};
    }
    if (m_widestGeneration != m_grid.generation() || m_widest.size() != std::size_t(m_grid.columnCount())) {
        m_widest = m_grid.widestRows(kWidestCount);
        m_widestGeneration = m_grid.generation();
    }
    QStringList texts;
    if (column < int(m_widest.size())) {
        for (const int row : m_widest[std::size_t(column)]) {
            // A text several rows share (an import's long one) is measured once.
            const QString text = displayText(row, column);
            if (!texts.contains(text)) {
                texts.append(text);
            }
        }
    }
    return texts;
}

QVariant DataGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) {
        // Vertical headers number rows from 1.
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        return m_grid.header().value(section);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case hj::platform::ui::kWidestTextsRole:
        return widestTexts(section);
    default:
        return {};
    }
}

Qt::ItemFlags DataGridModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The serial is never edited; a masked password is revealed before it is edited.
    if (m_editable && index.column() > 0 && (m_passwordsShown || !isPasswordColumn(index.column()))) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

bool DataGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Checking flags here makes the serial column and masked password cells refuse edits; an
    // unchanged text reports success without touching the grid or signalling.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable)) {
        return false;
    }
    const QString text = value.toString();
    if (text == m_grid.cell(index.row(), index.column())) {
        return true;
    }
    m_grid.setCell(index.row(), index.column(), text);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

} // namespace hj::records::ui
