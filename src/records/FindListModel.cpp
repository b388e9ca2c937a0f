/*
 * Keeps the state of the shared pop-up find list and answers its keys and clicks, serving a Qt
 * view through rowCount() and data(). Rows come from one of three sources: a list of address-book
 * lines from show(), item indexes into a text list from showTexts(), or every book line from
 * dropDown(). setRows() and dropDown() each reset the model and announce the highlight, while
 * setVisible() signals only on a real change. key() and take() turn keys and clicks into the
 * address-book line the target control should take.
 */
#include "records/FindListModel.h"

namespace hj::records {

FindListModel::FindListModel(const AddressBook& book, QObject* parent)
    : QAbstractListModel(parent), m_book(book) {
    // A list of texts names combo items, not book lines, so a book change leaves it showing.
    connect(&book, &ListFile::changed, this, [this] {
        // The rows name lines of the old book.
        if (!m_texts.isEmpty()) {
            return;
        }
        hide();
        // Clearing the rows also leaves drop-down mode, so stale row counts cannot outlive the old
        // book.
        setRows({}, m_columns, -1);
    });
}

void FindListModel::setRows(std::vector<int> lines, const Columns& columns, int highlight,
                            QStringList texts) {
    beginResetModel();
    m_lines = std::move(lines);
    m_all = false;
    m_allCount = 0;
    m_columns = columns;
    m_texts = std::move(texts);
    m_highlight = highlight;
    endResetModel();
    emit highlightChanged(m_highlight);
}

void FindListModel::setVisible(bool visible) {
    if (m_visible != visible) {
        m_visible = visible;
        emit visibleChanged(visible);
    }
}

void FindListModel::show(QObject* target, std::vector<int> lines, const Columns& columns) {
    m_target = target;
    const bool empty = lines.empty();
    // Row 0 is highlighted unless there are no rows, in which case the highlight is -1 and the
    // list stays hidden.
    setRows(std::move(lines), columns, empty ? -1 : 0);
    setVisible(!empty);
}

void FindListModel::showTexts(QObject* target, const QStringList& texts, std::vector<int> indexes) {
    m_target = target;
    const bool empty = indexes.empty();
    setRows(std::move(indexes), NameAccountBank, empty ? -1 : 0, texts);
    setVisible(!empty);
}

bool FindListModel::dropDown(QObject* target, int currentLine) {
    if (m_visible) {
        hide();
        return false;
    }
    beginResetModel();
    m_lines.clear();
    m_all = true;
    m_allCount = int(m_book.count());
    m_columns = NameAccountBank;
    m_texts.clear();
    // A currentLine outside the book falls back to row 0; with 3 lines, currentLine 5 highlights
    // row 0.
    m_highlight = m_allCount == 0 ? -1 : (currentLine >= 0 && currentLine < m_allCount ? currentLine : 0);
    endResetModel();
    emit highlightChanged(m_highlight);
    m_target = target;
    setVisible(m_allCount > 0);
    return m_allCount > 0;
}

void FindListModel::hide() {
    setVisible(false);
}

void FindListModel::setHighlightedRow(int row) {
    // Rows out of range are ignored, so Down on the last row or Up on row 0 leaves the highlight
    // unchanged and emits nothing.
    if (row >= 0 && row < rowCount() && row != m_highlight) {
        m_highlight = row;
        emit highlightChanged(row);
    }
}

int FindListModel::lineAt(int row) const {
    if (row < 0 || row >= rowCount()) {
        return -1;
    }
    // In drop-down mode row r is book line r.
    return m_all ? row : m_lines[std::size_t(row)];
}

int FindListModel::highlightedLine() const {
    return lineAt(m_highlight);
}

QString FindListModel::rowText(int row) const {
    const int line = lineAt(row);
    if (line < 0) {
        return {};
    }
    if (!m_texts.isEmpty()) {
        // Here the line is an index into m_texts; value() gives an empty text for an index outside
        // it.
        return QString::number(line + 1) + u',' + m_texts.value(line);
    }
    return QString::number(line + 1) + u',' + m_book.field(line, m_columns[0]) + u',' +
           m_book.field(line, m_columns[1]) + u',' + m_book.field(line, m_columns[2]);
}

FindListModel::KeyOutcome FindListModel::key(Key key, bool textIsListNumber, bool accountCombo) {
    KeyOutcome out;
    if (!m_visible) {
        if (key == Key::Enter) {
            out.action = Action::MoveOn;
        }
        return out;
    }
    switch (key) {
    case Key::Down:
        setHighlightedRow(m_highlight + 1);
        out.action = Action::Swallowed;
        break;
    case Key::Up:
        setHighlightedRow(m_highlight - 1);
        out.action = Action::Swallowed;
        break;
    case Key::Enter:
        // Where the text is a list number, Enter keeps that number instead of replacing it with
        // the highlighted line.
        if (!textIsListNumber || accountCombo) {
            out.line = take(m_highlight);
            out.action = out.line >= 0 ? Action::Take : Action::Swallowed;
        } else {
            hide();
            out.action = Action::MoveOn;
        }
        break;
    case Key::Other:
        break;
    }
    return out;
}

int FindListModel::take(int row) {
    const int line = lineAt(row);
    if (line >= 0) {
        // Highlighting the taken row first lets highlightedLine() report it after the list hides.
        setHighlightedRow(row);
    }
    hide();
    return line;
}

int FindListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    return m_all ? m_allCount : int(m_lines.size());
}

QVariant FindListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    return rowText(index.row());
}

} // namespace hj::records
