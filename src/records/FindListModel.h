#pragma once

#include "records/AddressBook.h"

#include <QAbstractListModel>
#include <QPointer>
#include <array>
#include <vector>

namespace hj::records {

// The pop-up find list of the main window (LbFindData), without its widget: which lines
// it shows, which one is highlighted, which control it serves, and what the keys do.
// One list is shared by all pages. Row r shows "n,<field>,<field>,<field>" where n is the
// 1-based line number. When the address book changes the list hides itself (its rows
// would name stale lines); the drop-down list is always built from the current book.
class FindListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using Columns = std::array<UnitField, 3>;
    // n, 单位名称, 银行账号, 开户银行: the party combos and the pinyin edits.
    static constexpr Columns NameAccountBank{UnitField::Name, UnitField::Account, UnitField::Bank};
    // n, 联系人, 单位名称, 单位电话: the envelope recipient combos.
    static constexpr Columns ContactNamePhone{UnitField::Contact, UnitField::Name, UnitField::Phone};

    explicit FindListModel(const AddressBook& book, QObject* parent = nullptr);

    // Shows `lines` for the control `target`, highlighting row 0.
    void show(QObject* target, std::vector<int> lines, const Columns& columns = NameAccountBank);
    // The find list of a combo of texts (usages …): row r shows "n,<text>" for the item
    // index `indexes[r]`, n counting from 1.
    void showTexts(QObject* target, const QStringList& texts, std::vector<int> indexes);
    // The drop-down of a full-name combo: every line of the book, the line `currentLine`
    // highlighted (row 0 when it is -1). Returns false, hiding the list, when the list was
    // already showing (a second drop-down closes it).
    bool dropDown(QObject* target, int currentLine);
    void hide();

    bool isVisible() const { return m_visible; }
    QObject* target() const { return m_target; }
    int highlightedRow() const { return m_highlight; }
    void setHighlightedRow(int row);
    // The address-book line of the highlighted row; -1 when there is none.
    int highlightedLine() const;
    int lineAt(int row) const;
    QString rowText(int row) const;

    enum class Key { Down, Up, Enter, Other };
    enum class Action {
        Pass,      // not handled here: the control gets the key as usual
        Swallowed, // the key moved the highlight (or could not): the control must not see it
        Take,      // take `line` into the target (select it, fire its handler when it has
                   // dependants, focus it); the list has been hidden
        MoveOn,    // swallow the key, move the focus to the next control; the list is hidden
    };
    struct KeyOutcome {
        Action action = Action::Pass;
        int line = -1;
    };
    // A key in a control that uses the list. `textIsListNumber`: the control's text is a
    // list number (CounterpartLookup::listNumberLine); `accountCombo`: an account combo,
    // whose numbers are accounts, so Enter always takes the highlighted line there.
    KeyOutcome key(Key key, bool textIsListNumber, bool accountCombo);
    // A click on a row (LbFindDataClick): the line to take; the list is hidden.
    int take(int row);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

signals:
    void visibleChanged(bool visible);
    void highlightChanged(int row);

private:
    void setRows(std::vector<int> lines, const Columns& columns, int highlight, QStringList texts = {});
    void setVisible(bool visible);

    const AddressBook& m_book;
    std::vector<int> m_lines;
    bool m_all = false; // showing every line of the book (the drop-down)
    int m_allCount = 0;
    Columns m_columns = NameAccountBank;
    QStringList m_texts; // the items of a text combo; empty for units
    QPointer<QObject> m_target;
    int m_highlight = -1;
    bool m_visible = false;
};

} // namespace hj::records
