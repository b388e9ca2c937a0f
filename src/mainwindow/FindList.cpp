/*
 * Paints the rows of a FindListModel by hand in a scroll area. The vertical scroll bar's value is
 * the first row in sight, moving one row per step. The horizontal range grows to fit the widest
 * row painted so far. The model drives the widget through signals: visibleChanged shows and raises
 * it, modelReset resets the scrolling, and highlightChanged scrolls the highlighted row into view.
 * The show methods record the target, place the widget under its anchor and then hand the rows to
 * the model. A left click on a row calls take and emits taken, and focus moving outside the opener
 * and target hides the list.
 */
#include "mainwindow/FindList.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace hj::mainwindow {

FindList::FindList(const hj::records::AddressBook& book, QWidget* parent)
    : QAbstractScrollArea(parent), m_model(book) {
    setObjectName(QStringLiteral("LbFindData"));
    // If the list took the focus, focusMoved would find the focus outside both opener and target
    // and hide the list at once.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setAutoFillBackground(true);
    // Every pixel is filled in paintEvent, so Qt need not clear anything under the list first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The list stays hidden until the model's visibleChanged shows it.
    setVisible(false);
    connect(&m_model, &hj::records::FindListModel::visibleChanged, this, [this](bool visible) {
        setVisible(visible);
        if (visible) {
            raise();
        }
    });
    connect(&m_model, &QAbstractItemModel::modelReset, this, &FindList::rowsChanged);
    connect(&m_model, &hj::records::FindListModel::highlightChanged, this, [this](int row) {
        if (row >= 0) {
            scrollToRow(row);
        }
        viewport()->update();
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

int FindList::rowHeight() const {
    // A font 16 pixels high gives rows of 18 pixels.
    return fontMetrics().height() + 2;
}

int FindList::firstRow() const {
    return verticalScrollBar()->value();
}

void FindList::rowsChanged() {
    // The rows painted set the horizontal scroll, the widest so far.
    m_contentWidth = 0;
    const int rows = m_model.rowCount();
    // With 1000 rows, a viewport 180 pixels high and 18-pixel rows, 10 rows fit and the range is
    // 0..990, so the last page ends on the last row.
    const int visible = std::max(1, viewport()->height() / rowHeight());
    verticalScrollBar()->setRange(0, std::max(0, rows - visible));
    verticalScrollBar()->setPageStep(visible);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setValue(0);
    // After a reset this range is 0 until paintEvent measures rows.
    horizontalScrollBar()->setRange(0, std::max(0, m_contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void FindList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const int visible = std::max(1, viewport()->height() / rowHeight());
    verticalScrollBar()->setRange(0, std::max(0, m_model.rowCount() - visible));
    verticalScrollBar()->setPageStep(visible);
    horizontalScrollBar()->setRange(0, std::max(0, m_contentWidth - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// The scroll deltas are not needed, since paintEvent reads both scroll bar values and repaints
// everything.
void FindList::scrollContentsBy(int, int) {
    viewport()->update();
}

void FindList::scrollToRow(int row) {
    const int visible = std::max(1, viewport()->height() / rowHeight());
    QScrollBar* bar = verticalScrollBar();
    // With 10 rows in sight and the view at 20, row 35 moves the view to 26, which makes row 35
    // the last row shown.
    if (row < bar->value()) {
        bar->setValue(row);
    } else if (row >= bar->value() + visible) {
        bar->setValue(row - visible + 1);
    }
}

QRect FindList::visualRect(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    const int y = (index.row() - firstRow()) * rowHeight();
    const QRect rect(-horizontalScrollBar()->value(), y, std::max(viewport()->width(), m_contentWidth),
                     rowHeight());
    return rect.intersects(viewport()->rect()) ? rect : QRect();
}

int FindList::rowAt(const QPoint& pos) const {
    const int row = firstRow() + pos.y() / rowHeight();
    // Integer division rounds toward zero, so a y of -5 would give firstRow without the pos.y()
    // test.
    return pos.y() >= 0 && row < m_model.rowCount() ? row : -1;
}

void FindList::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.brush(QPalette::Base));
    const int h = rowHeight();
    const int rows = m_model.rowCount();
    // Text starts 2 pixels in from the left edge, shifted by the horizontal scroll.
    const int x = 2 - horizontalScrollBar()->value();
    int widest = m_contentWidth;
    for (int r = firstRow(), y = 0; r < rows && y < viewport()->height(); ++r, y += h) {
        const bool highlighted = r == m_model.highlightedRow();
        if (highlighted) {
            painter.fillRect(QRect(0, y, viewport()->width(), h), pal.brush(QPalette::Highlight));
        }
        painter.setPen(pal.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
        QRect drawn;
        // The very wide box keeps the text from being clipped or elided, so `drawn` holds its full
        // width.
        painter.drawText(QRect(x, y, 100000, h), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_model.rowText(r), &drawn);
        // The 12 pixels are the 2-pixel inset plus the 10-pixel margin.
        widest = std::max(widest, drawn.width() + 12);
    }
    if (widest > m_contentWidth) {
        // The scroll reaches the widest line seen, plus 10 pixels.
        m_contentWidth = widest;
        horizontalScrollBar()->setRange(0, std::max(0, m_contentWidth - viewport()->width()));
    }
}

void FindList::mousePressEvent(QMouseEvent* event) {
    // Only a left press records a row; a release counts only on that same row.
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    if (m_pressedRow >= 0) {
        m_model.setHighlightedRow(m_pressedRow);
    }
}

void FindList::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    // Pressing on one row and releasing on another takes nothing, though the pressed row stays
    // highlighted.
    const bool click = event->button() == Qt::LeftButton && row >= 0 && row == m_pressedRow;
    m_pressedRow = -1;
    if (!click) {
        return;
    }
    const int line = m_model.take(row);
    // take returns -1 when there is no line to take, and the QPointer is null once the target has
    // been destroyed.
    if (line >= 0 && m_targetWidget && m_targetWidget->isVisible()) {
        emit taken(m_targetWidget, line);
    }
}

void FindList::focusMoved(QWidget* now) {
    if (!m_model.isVisible()) {
        return;
    }
    // A null opener or target never matches, so a list shown without an opener stays open only
    // while the focus is inside its target.
    const auto within = [now](const QWidget* w) { return w && now && (now == w || w->isAncestorOf(now)); };
    if (!within(m_opener) && !within(m_targetWidget)) {
        hideList();
    }
}

void FindList::place(QWidget* anchor, int width) {
    QWidget* host = parentWidget();
    const QPoint topLeft = anchor->mapTo(host, QPoint(0, anchor->height()));
    // A list that would run off the bottom of the window keeps what room there is.
    const int height = std::max(120, std::min(260, host->height() - topLeft.y() - 4));
    setGeometry(topLeft.x(), topLeft.y(), width, height);
}

void FindList::showFor(QWidget* anchor, std::vector<int> lines, bool anchorWidth,
                       const hj::records::FindListModel::Columns& columns) {
    m_targetWidget = anchor;
    m_opener = QApplication::focusWidget();
    place(anchor, anchorWidth ? anchor->width() : std::max(anchor->width(), 300));
    m_model.show(anchor, std::move(lines), columns);
}

void FindList::showTextsFor(QComboBox* combo, const QStringList& items, std::vector<int> indexes) {
    m_targetWidget = combo;
    place(combo, combo->width());
    m_model.showTexts(combo, items, std::move(indexes));
}

bool FindList::dropDownFor(QWidget* anchor, int currentLine) {
    // Called while the list is showing, this closes it, so the drop-down acts as a toggle.
    if (m_model.isVisible()) {
        m_model.hide();
        return false;
    }
    m_targetWidget = anchor;
    m_opener = QApplication::focusWidget();
    place(anchor, anchor->width());
    return m_model.dropDown(anchor, currentLine);
}

void FindList::hideList() {
    m_model.hide();
}

} // namespace hj::mainwindow
