/*
 * Flows its items left to right and starts a new line when the next control would cross the right
 * edge. One routine, arrange, both measures (heightForWidth) and places (setGeometry), so the
 * height Qt reserves is the height the placement uses. Gaps added by addSpacing count only between
 * two controls of the same line, and hidden widgets are skipped. The layout owns its items and
 * deletes them when it is destroyed.
 */
#include "platform/ui/WrappingRow.h"

#include <QSpacerItem>
#include <QWidget>
#include <algorithm>

namespace hj::platform::ui {

namespace {

// Spacers are the gaps addSpacing adds; they are never placed as controls.
bool isGap(QLayoutItem* item) {
    return item->spacerItem() != nullptr;
}

// The size an item is given: its hint raised to its minimum, then capped at its maximum; hint 80,
// minimum 100 and maximum 90 give 90.
QSize itemSize(QLayoutItem* item) {
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

} // namespace

WrappingRow::WrappingRow(QWidget* parent) : QLayout(parent) {}

WrappingRow::~WrappingRow() {
    // Taking from the front until the list is empty deletes each item once.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void WrappingRow::addSpacing(int size) {
    // Fixed width and zero height, so the spacer adds horizontal room only.
    addItem(new QSpacerItem(size, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void WrappingRow::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

int WrappingRow::count() const {
    return int(m_items.size());
}

QLayoutItem* WrappingRow::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* WrappingRow::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations WrappingRow::expandingDirections() const {
    // Expands in no direction: items keep their sizes and spare width stays empty.
    return {};
}

bool WrappingRow::hasHeightForWidth() const {
    // The height depends on the width, so a narrower window gets a taller row.
    return true;
}

int WrappingRow::heightForWidth(int width) const {
    // Measures only: the same wrapping runs with nothing moved.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrappingRow::minimumSize() const {
    // One item to a line: as wide as the widest item.
    QSize size;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty() && !isGap(item)) {
            size = size.expandedTo(itemSize(item));
        }
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize WrappingRow::sizeHint() const {
    // Everything in one line.
    int width = 0;
    int height = 0;
    int pending = 0;
    bool any = false;
    for (QLayoutItem* item : m_items) {
        if (isGap(item)) {
            // A gap counts only after a control and is added to the width only when another
            // control follows, as in arrange.
            pending += any ? itemSize(item).width() : 0;
            continue;
        }
        if (item->isEmpty()) {
            continue;
        }
        const QSize s = itemSize(item);
        // Controls 50 and 60 with a 10 gap between them and spacing 6 give 50 + (10 + 6) + 60 =
        // 126.
        width += (any ? pending + std::max(spacing(), 0) : 0) + s.width();
        height = std::max(height, s.height());
        pending = 0;
        any = true;
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void WrappingRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrappingRow::arrange(const QRect& rect, bool place) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(spacing(), 0);
    struct Placed {
        QLayoutItem* item;
        QSize size;
        int x;
    };
    QList<Placed> line;
    int y = area.top();
    int lineHeight = 0;
    int pending = 0; // a gap after the last control of the line, used when another follows
    const auto endLine = [&] {
        if (place) {
            for (const Placed& p : line) {
                // Each item is centred in its line: a 20-high item in a 30-high line goes 5 below
                // the line's top.
                p.item->setGeometry(QRect(QPoint(p.x, y + (lineHeight - p.size.height()) / 2), p.size));
            }
        }
        // Spacing separates lines too; the last line's is taken off again when the height is
        // worked out.
        y += lineHeight + gap;
        line.clear();
        lineHeight = 0;
        pending = 0;
    };
    for (QLayoutItem* item : m_items) {
        if (isGap(item)) {
            // A gap at the start of a line is dropped, so a wrapped line never opens with empty
            // room.
            pending += line.isEmpty() ? 0 : itemSize(item).width();
            continue;
        }
        if (item->isEmpty()) {
            continue;
        }
        const QSize size = itemSize(item);
        int at = line.isEmpty() ? area.left() : line.last().x + line.last().size.width() + pending + gap;
        // A line always takes its first control, even one wider than the area, so a control too
        // wide for any line gets a line of its own.
        if (!line.isEmpty() && at + size.width() > area.left() + area.width()) {
            endLine();
            at = area.left();
        }
        line.append({item, size, at});
        lineHeight = std::max(lineHeight, size.height());
        pending = 0;
    }
    if (!line.isEmpty()) {
        endLine();
    }
    const int used = y == area.top() ? 0 : y - gap - area.top();
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

} // namespace hj::platform::ui
