#include "mainwindow/FindList.h"

#include <QApplication>

namespace hj::mainwindow {

FindList::FindList(const hj::records::AddressBook& book, QWidget* parent) : QListView(parent), m_model(book) {
    setObjectName(QStringLiteral("LbFindData"));
    setModel(&m_model);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::NoFocus);
    setVisible(false);
    connect(&m_model, &hj::records::FindListModel::visibleChanged, this, [this](bool visible) {
        setVisible(visible);
        if (visible) {
            raise();
        }
    });
    connect(&m_model, &hj::records::FindListModel::highlightChanged, this, [this](int row) {
        if (row < 0) {
            clearSelection();
            return;
        }
        const QModelIndex index = m_model.index(row);
        setCurrentIndex(index);
        scrollTo(index);
    });
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        const int line = m_model.take(index.row());
        if (line >= 0 && m_targetWidget && m_targetWidget->isVisible()) {
            emit taken(m_targetWidget, line);
        }
    });
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusMoved(now); });
}

void FindList::focusMoved(QWidget* now) {
    if (!m_model.isVisible()) {
        return;
    }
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
