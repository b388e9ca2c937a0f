#pragma once

#include "records/CounterpartUnit.h"
#include "templates/layouts/BillInput.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QStringListModel;
class QWidget;

namespace hj::records {
class AddressBook;
}

namespace hj::mainwindow {
class FindList;
struct PageContext;
} // namespace hj::mainwindow

namespace hj::mainwindow::pages {

// The address-book columns a page's party combos list: one model per column, shared by
// every combo of the page that shows it, so item i of each is line i of the book. The
// models are refilled when the book changed since the last fill (LoadXxxUnitCombos),
// keeping what every combo shows.
class UnitColumns : public QObject {
    Q_OBJECT
public:
    UnitColumns(const hj::records::AddressBook& book, QObject* parent);

    void attach(QComboBox* combo, hj::records::UnitField field);
    // True when the models were refilled.
    bool refresh();

private:
    QStringListModel* model(hj::records::UnitField field);

    const hj::records::AddressBook& m_book;
    QList<QPair<hj::records::UnitField, QStringListModel*>> m_models;
    QList<QPointer<QComboBox>> m_combos;
    quint64 m_generation = 0;
    bool m_filled = false;
};

// A key in a control that uses the shared find list (CmbJzdChprQCKeyDown): Up and Down move
// its highlight, Enter takes the highlighted line (or moves on when the text is a list
// number of a name combo). `take` receives a taken line; `moveOn` moves the focus.
// True when the key was used up.
bool findListKey(PageContext& context, QWidget* sender, int key, const std::function<void(int line)>& take,
                 const std::function<void()>& moveOn);

// Typing in a usage combo (CmbChkUsageChange): an empty text clears status panel 1 and
// hides the find list; a text that is not an item (nor a number) lists the items holding
// it under the combo, as "n,<item>" (ShowFindList).
void usageTyped(PageContext& context, QComboBox* combo);
// Leaving a usage combo (CmbChkUsageExit): a typed item number n selects item n.
void selectItemNumber(QComboBox* combo);

// A task row's text into a combo: its item stays selected when the combo shows that text
// already, otherwise the text stands typed, with no item selected.
void putRowText(QComboBox* combo, const QString& text);

// One party of a bank page (deposit-slip sides, remitter, payee …): its name (tag 1),
// account (tag 2) and bank combos, the bank address edits and the bank number that
// selection fills, and the pinyin edit that finds it. Every handler uses a combo's item
// index as the address-book line.
class PartyLookup : public QObject {
    Q_OBJECT
public:
    struct Controls {
        QComboBox* name = nullptr;
        QComboBox* account = nullptr;
        QComboBox* bank = nullptr;
        QLineEdit* province = nullptr;
        QLineEdit* city = nullptr;
        QLineEdit* district = nullptr;
        // 行号 into this combo while the box is ticked.
        QComboBox* bankNumber = nullptr;
        QCheckBox* bankNumberSwitch = nullptr;
        QLineEdit* pinyin = nullptr;
    };

    PartyLookup(PageContext& context, UnitColumns& columns, const Controls& controls, QObject* parent);

    const Controls& controls() const { return m_c; }
    // The name and account combos, and the pinyin edit.
    bool isLookupControl(const QObject* object) const;

    // Party-triple selection (CmbJzdChprQCSelect …) with `source` one of the three combos.
    void select(QComboBox* source);
    // Selects line `line` (or none) by the name combo and fills the party.
    void selectLine(int line);
    // Typing in the name or account combo (CmbChkSkrChange).
    void typed(QComboBox* source);
    // Leaving a combo (CmbJzdChprQCExit): an exact text or a list number picks the unit;
    // leaving the name fills or clears the party, leaving the account only fills it.
    void exit(QComboBox* source);
    void dropDown();
    // The pinyin filter (FindUnitsByPysx).
    void pinyinChanged();
    // LbFindDataClick: a find-list line for one of this party's combos. False when the
    // target is not this party's.
    bool taken(QWidget* target, int line);
    // A key in one of the lookup controls; true when used up.
    bool keyDown(QWidget* sender, int key, const std::function<void()>& moveOn);

    // The party as the layouts take it.
    hj::templates::layouts::BankParty bankParty() const;
    // The party as an address-book line for CollectNewUnits: name, empty, account, bank,
    // the bank number (when given), empty, province, city, district.
    hj::records::CounterpartUnit unit(const QString& bankNumber = QString()) const;
    // The party's texts from a task row: the name selects its unit when it names one, so
    // the address fills; the account and bank are then the row's.
    void setName(const QString& text);

private:
    int lineOf(QComboBox* combo) const;
    hj::records::UnitField fieldOf(const QComboBox* combo) const;
    void fillExtras(int line);
    void setStatus(const QString& text) const;

    PageContext& m_context;
    UnitColumns& m_columns;
    Controls m_c;
};

} // namespace hj::mainwindow::pages
