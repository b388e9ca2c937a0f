/*
 * A QTreeView over its own ListViewItems, fed through a flat table model whose rows are the
 * indices of the items that are currently shown. The view paints every row itself: drawRow widens
 * the row rectangle to the full header length and hands it to the header, separator or plain
 * painter. The order of use is setColumns, filling items(), then reload; reload must run again
 * after any change to the items, because the model keeps a copy of the shown indices and the spans
 * of header and empty rows depend on it. Mouse presses and double clicks on headers fold or unfold
 * a group through toggleItem.
 */
#include "reports/ui/DetailListView.h"

#include "reports/ui/DialogPictures.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace hj::reports::ui {

namespace {
const QColor kSelectedBack(204, 218, 241);
const QColor kNormalBack(255, 255, 255);
const QColor kFocusFrame(49, 106, 197);
const QColor kFocusFrameUnfocused(152, 181, 226);
const QColor kHeaderBar(123, 164, 224);
const QColor kSeparator(206, 203, 194);

// Header kinds 1 and 3 get their own text colours; every other kind gets the default one.
QColor headerTextColour(int kind) {
    switch (kind) {
    case 1:
        return QColor(0, 0, 128);
    case 3:
        return QColor(128, 0, 0);
    default:
        return QColor(96, 96, 96);
    }
}

constexpr int kTextFlags = Qt::TextSingleLine | Qt::AlignVCenter;
} // namespace

// The shown rows of the items, one table row each.
class DetailRowsModel : public QAbstractTableModel {
public:
    // Holds a reference to the view's m_items, which the view declares before m_model, so the
    // items already exist when the model is built.
    explicit DetailRowsModel(ListViewItems& items, QObject* parent)
        : QAbstractTableModel(parent), m_items(items) {}

    // The shown indices are replaced between beginResetModel and endResetModel so that the view
    // drops every index it held for the old rows.
    void reset(const QStringList& heads) {
        beginResetModel();
        m_heads = heads;
        m_shown = m_items.visibleRows();
        endResetModel();
    }
    void refresh() { reset(m_heads); }
    // Maps a view row to an item index; rows outside the shown list, such as row 5 when 3 rows are
    // shown, give -1.
    int item(int row) const { return row >= 0 && row < int(m_shown.size()) ? m_shown[std::size_t(row)] : -1; }
    // A linear search through the shown indices; a folded-away item gives -1.
    int rowOf(int item) const {
        const auto found = std::find(m_shown.begin(), m_shown.end(), item);
        return found == m_shown.end() ? -1 : int(found - m_shown.begin());
    }

    // The table is flat, so any valid parent has no children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_shown.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_heads.size();
    }
    // Only the display role carries data. A header row shows its text in column 0 only, and a
    // plain row with fewer cells than columns leaves the rest empty.
    QVariant data(const QModelIndex& index, int role) const override {
        const int i = item(index.row());
        if (i < 0 || role != Qt::DisplayRole) {
            return {};
        }
        const ListViewRow& row = m_items.row(i);
        if (row.header) {
            return index.column() == 0 ? QString::fromStdString(row.headerText) : QString();
        }
        const auto column = std::size_t(index.column());
        return column < row.cells.size() ? QString::fromStdString(row.cells[column]) : QString();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < m_heads.size()) {
            return m_heads[section];
        }
        return {};
    }

private:
    ListViewItems& m_items;
    QStringList m_heads;
    std::vector<int> m_shown;
};

DetailListView::DetailListView(QWidget* parent)
    : QTreeView(parent), m_model(new DetailRowsModel(m_items, this)) {
    // These settings make the tree a flat, read-only list that selects one whole row at a time.
    // Indentation is 0 because the painters indent by m_indentStep themselves.
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIndentation(0);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // The indent text: blanks until it is at least 14 pixels wide.
    std::string indent = " ";
    // For example, with a 4-pixel blank the text grows to four blanks, 16 pixels, so m_indentStep
    // becomes 16 and not 14.
    while (fontMetrics().horizontalAdvance(QString::fromStdString(indent)) < 14) {
        indent += ' ';
    }
    m_items.setIndentText(indent);
    m_indentStep = fontMetrics().horizontalAdvance(QString::fromStdString(indent));
}

DetailListView::~DetailListView() = default;

void DetailListView::setColumns(const QStringList& heads, const std::vector<Qt::Alignment>& alignments) {
    // The alignments are padded with left or cut to the number of heads, so drawPlainRow can index
    // them by any column. For example, 6 heads and 2 alignments give 4 extra left entries.
    m_alignments = alignments;
    m_alignments.resize(std::size_t(heads.size()), Qt::AlignLeft);
    m_model->reset(heads);
}

void DetailListView::reload() {
    // The shown rows are rebuilt with the same heads, and then the spans are set again per row,
    // since a row number may now belong to another item. Header and empty rows span all columns.
    m_model->refresh();
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const ListViewRow& row = m_items.row(m_model->item(r));
        setFirstColumnSpanned(r, QModelIndex(), row.header || row.empty);
    }
}

void DetailListView::setColumnWidths(const std::vector<int>& widths) {
    // Widths beyond the column count are ignored; columns without a width keep their size.
    for (int c = 0; c < int(widths.size()) && c < m_model->columnCount(); ++c) {
        header()->resizeSection(c, widths[std::size_t(c)]);
    }
}

std::vector<int> DetailListView::columnWidths() const {
    std::vector<int> widths;
    for (int c = 0; c < m_model->columnCount(); ++c) {
        widths.push_back(header()->sectionSize(c));
    }
    return widths;
}

int DetailListView::itemOfRow(int viewRow) const {
    return m_model->item(viewRow);
}

int DetailListView::rowOfItem(int item) const {
    return m_model->rowOf(item);
}

bool DetailListView::toggleItem(int item) {
    // False when the items refuse the toggle, which leaves the view untouched.
    if (!m_items.toggle(item)) {
        return false;
    }
    reload();
    // After the reload the item may sit on another row, so its row is looked up again. A -1 from
    // rowOf gives an invalid index.
    setCurrentIndex(m_model->index(m_model->rowOf(item), 0));
    return true;
}

void DetailListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const int item = m_model->item(index.row());
    if (item < 0) {
        return;
    }
    const ListViewRow& row = m_items.row(item);
    // The rectangle starts at the scrolled-away left edge and reaches at least the end of the last
    // section, so bars and backgrounds cover the whole width even when scrolled or when the
    // viewport is wider.
    QRect rect = option.rect;
    rect.setLeft(-horizontalOffset());
    rect.setRight(std::max(option.rect.right(), header()->length() - horizontalOffset()));
    painter->save();
    if (row.header) {
        drawHeaderRow(painter, rect, row);
    } else if (row.empty) {
        painter->fillRect(rect, kSeparator);
    } else {
        // The selection model is checked for null before it is asked.
        const bool selected = selectionModel() && selectionModel()->isRowSelected(index.row(), QModelIndex());
        drawPlainRow(painter, rect, row, selected);
        // Only the current row gets the focus frame. It starts at the row's indent and uses the
        // darker pen only when the row is selected and the view has focus.
        if (currentIndex().isValid() && currentIndex().row() == index.row()) {
            painter->setPen(selected && hasFocus() ? kFocusFrame : kFocusFrameUnfocused);
            painter->setBrush(Qt::NoBrush);
            const int left = rect.left() + row.level * m_indentStep + 2;
            painter->drawRect(QRect(left, rect.top(), rect.right() - left, rect.height() - 1));
        }
    }
    painter->restore();
}

void DetailListView::drawHeaderRow(QPainter* painter, const QRect& rect, const ListViewRow& row) const {
    // The title begins 15 pixels right of the bar's start, past the 13-pixel fold box drawn at
    // left + 1.
    const int left = rect.left() + ListViewItems::drawLeft(row, m_indentStep);
    const QRect bar(left, rect.top(), rect.right() - left + 1, rect.height());
    painter->fillRect(bar, kHeaderBar);
    QFont bold = font();
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(headerTextColour(row.kind));
    const QRect textBox(left + 15, rect.top() - 1, bar.width() - 15, rect.height());
    const QString text = QFontMetrics(bold).elidedText(QString::fromStdString(row.headerText), Qt::ElideRight,
                                                       textBox.width());
    painter->drawText(textBox, kTextFlags | Qt::AlignLeft, text);
    painter->drawPixmap(left + 1, rect.top() + 1, foldBox(row.expanded));
}

void DetailListView::drawPlainRow(QPainter* painter, const QRect& rect, const ListViewRow& row,
                                  bool selected) const {
    // The background starts at the row's indent, so the indent area of a selected row stays
    // unfilled.
    const int left = rect.left() + row.level * m_indentStep + 2;
    painter->fillRect(QRect(left, rect.top(), rect.right() - left + 1, rect.height()),
                      selected ? kSelectedBack : kNormalBack);
    const QPixmap picture = listPicture(row.image);
    if (!picture.isNull()) {
        // The picture is centred vertically for a height of 16; a null pixmap draws nothing.
        painter->drawPixmap(left, rect.top() + (rect.height() - 16) / 2, picture);
    }
    painter->setPen(Qt::black);
    painter->setFont(font());
    const QFontMetrics metrics(font());
    // The loop stops at whichever runs out first, columns or cells. Text boxes follow the header
    // sections in viewport coordinates: column 0 is inset 20 pixels on the left, past the picture,
    // and other columns 6 on each side. Sections too narrow for their insets are skipped.
    for (int c = 0; c < m_model->columnCount() && std::size_t(c) < row.cells.size(); ++c) {
        const int start = header()->sectionViewportPosition(c);
        const int end = start + header()->sectionSize(c);
        const QRect box = c == 0 ? QRect(QPoint(start + 20, rect.top()), QPoint(end - 2, rect.bottom()))
                                 : QRect(QPoint(start + 6, rect.top()), QPoint(end - 6, rect.bottom()));
        if (box.width() <= 0) {
            continue;
        }
        const QString text = metrics.elidedText(QString::fromStdString(row.cells[std::size_t(c)]),
                                                Qt::ElideRight, box.width());
        painter->drawText(box, kTextFlags | int(m_alignments[std::size_t(c)]), text);
    }
}

void DetailListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const int item = index.isValid() ? m_model->item(index.row()) : -1;
    if (item >= 0 && m_items.row(item).header) {
        const QRect rowRect = visualRect(index);
        // The point becomes relative to the row's unscrolled left edge and top, the same origin
        // drawHeaderRow uses: x plus the horizontal offset, and y minus the row's top.
        const QPoint at = event->position().toPoint() - QPoint(-horizontalOffset(), rowRect.top());
        if (ListViewItems::hitsBox(m_items.row(item), m_indentStep, at.x(), at.y())) {
            // A hit on the fold box toggles the group and is not passed on, so the click does not
            // move the selection.
            toggleItem(item);
            event->accept();
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void DetailListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const int item = index.isValid() ? m_model->item(index.row()) : -1;
    // A double click on any row tries a toggle. Non-header rows get false and fall through to the
    // default handling.
    if (item >= 0 && toggleItem(item)) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

} // namespace hj::reports::ui
