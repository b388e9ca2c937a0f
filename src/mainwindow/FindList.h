#pragma once

#include "platform/ui/LazyCombo.h"
#include "records/FindListModel.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QPointer>

namespace hj::mainwindow {

// A party combo whose drop-down is the find list: opening it asks for the list of every
// unit instead of its own popup, which would have to hold the whole address book.
class LookupCombo : public hj::platform::ui::LazyCombo {
    Q_OBJECT
public:
    using LazyCombo::LazyCombo;

    void showPopup() override { emit dropDownRequested(); }

signals:
    void dropDownRequested();
};

// The widget side of the shared find list LbFindData: the rows of the records area's
// FindListModel, placed under the control it serves. It paints only the rows in sight and
// needs no layout of the others, so showing ten thousand matches or the drop-down of a
// hundred thousand units costs what a dozen rows cost. It paints all of its area, so the
// page's controls under it are left alone while its rows change.
//
// The list belongs to the field that opened it: it hides as soon as the focus leaves that
// field and its combo (another field, another window, the program in the background), and
// a row is only ever taken for a combo that is still on screen.
class FindList : public QAbstractScrollArea {
    Q_OBJECT
public:
    FindList(const hj::records::AddressBook& book, QWidget* parent);

    hj::records::FindListModel& model() { return m_model; }
    // FindTarget: the control the list serves now.
    QWidget* target() const { return m_targetWidget; }

    // ShowUnitFindList / the pinyin filter: `lines` under `anchor`, at least 300 pixels
    // wide (exactly as wide as the anchor when `anchorWidth`), row 0 highlighted.
    void
    showFor(QWidget* anchor, std::vector<int> lines, bool anchorWidth = false,
            const hj::records::FindListModel::Columns& columns = hj::records::FindListModel::NameAccountBank);
    // ShowFindList: the items of a text combo (usages …) that hold its text, under it and
    // as wide as it, as "n,<item>".
    void showTextsFor(QComboBox* combo, const QStringList& items, std::vector<int> indexes);
    // The drop-down of a full-name combo: every unit, the combo's line highlighted, as wide
    // as the combo. False when the list was showing (it is hidden then).
    bool dropDownFor(QWidget* anchor, int currentLine);
    void hideList();

    // Where a row lies in the viewport (empty when it is out of sight).
    QRect visualRect(const QModelIndex& index) const;
    int rowHeight() const;

signals:
    // LbFindDataClick: a row was taken by the mouse; `line` of the book for `target`.
    void taken(QWidget* target, int line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void place(QWidget* anchor, int width);
    void focusMoved(QWidget* now);
    void rowsChanged();
    void scrollToRow(int row);
    int rowAt(const QPoint& pos) const;
    int firstRow() const;

    hj::records::FindListModel m_model;
    QPointer<QWidget> m_targetWidget;
    QPointer<QWidget> m_opener; // the field that had the focus when the list was shown
    int m_pressedRow = -1;
    int m_contentWidth = 0; // the widest row measured so far, for the horizontal scroll
};

} // namespace hj::mainwindow
