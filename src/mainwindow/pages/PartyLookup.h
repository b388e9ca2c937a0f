#pragma once

#include "records/CounterpartUnit.h"
#include "records/FindListModel.h"
#include "templates/layouts/BillInput.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QCheckBox;
class QComboBox;
class QEvent;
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

// True when a focus-out means the clerk moved to another field of the window; the window
// losing the focus (another window, a pop-up, closing) leaves the field as it is.
bool leftForAnotherField(const QEvent* event);

// One side of a page that is found in the address book by typing: a bank party, or the
// recipient of a mailing form. It carries out the look-up's answers on the side's combos
// (typing, leaving the name, the pinyin edit, the shared find list and its keys); what a
// chosen line fills is the side's own.
//
// The side remembers what its last choice put into each field. Leaving the name as that
// choice left it changes nothing, so the clerk's own changes since stay; leaving it with a
// name of no unit takes back only the chosen unit's values that are still shown, so what
// the clerk typed for the new name stays (a click on 打印 moves the focus out of the name
// too).
class UnitLookup : public QObject {
    Q_OBJECT
public:
    // The combos typed in and the pinyin edit.
    bool isLookupControl(const QObject* object) const;

    // Typing in a look-up combo (CmbChkSkrChange, CmbLetterSxrDwChange): an exact item is
    // chosen at once, other matches make the find list.
    void typed(QComboBox* source);
    // Leaving a look-up combo (CmbJzdChprQCExit): a unit's exact text or a list number picks
    // that unit; see above for a name of no unit. Other combos keep a text of no unit.
    void exit(QComboBox* source);
    // The pinyin filter (FindUnitsByPysx).
    void pinyinChanged();
    // LbFindDataClick: a find-list line for one of this side's combos. False when the
    // target is not this side's.
    bool taken(QWidget* target, int line);
    // A key in one of the look-up controls; true when used up.
    bool keyDown(QWidget* sender, int key, const std::function<void()>& moveOn);
    // A focus or key event of one of the side's controls, as the page's event filter sees
    // it: leaving a look-up combo, and the keys. True when the event was used up.
    bool filter(QObject* watched, QEvent* event, const std::function<void()>& moveOn);

    // The values shown are a unit's: chosen from the address book, or saved into it with
    // the bill printed. A new name takes them back.
    void rememberShown();

protected:
    UnitLookup(PageContext& context, UnitColumns& columns, QObject* parent);

    // The name combo (the pinyin edit's and the drop-down's), the combos typed in, and
    // those whose leaving looks the text up.
    virtual QComboBox* nameCombo() const = 0;
    virtual QList<QComboBox*> typedCombos() const = 0;
    virtual QList<QComboBox*> exitCombos() const { return {nameCombo()}; }
    virtual QLineEdit* pinyinEdit() const = 0;
    // The address-book field a combo of the side lists.
    virtual hj::records::UnitField fieldOf(const QComboBox* combo) const = 0;
    // The columns of the find list of a typed text.
    virtual const hj::records::FindListModel::Columns& typedColumns() const;
    // Line `line` chosen in `source` (-1: none chosen, CmbXxxSelect of an empty choice).
    virtual void choose(QComboBox* source, int line) = 0;
    // The fields a choice fills.
    virtual QList<QWidget*> filledFields() const = 0;

    void forgetFilled() { m_filled.clear(); }
    // Leaving the name with a text of no unit: the chosen unit's values still shown go.
    void takeBackFilled();
    void setStatus(const QString& text) const;

    PageContext& m_context;
    UnitColumns& m_columns;

private:
    // The text the last choice put into a field, and whether the clerk typed in it since.
    struct Filled {
        QPointer<QWidget> field;
        QString text;
        bool edited = false;
    };
    // The field shows what the last choice put there.
    bool showsFilled(const QWidget* field) const;
    void watchEdits(QWidget* field);

    QList<Filled> m_filled;
    QList<QPointer<QWidget>> m_watched;
};

// One party of a bank page (deposit-slip sides, remitter, payee …): its name (tag 1),
// account (tag 2) and bank combos, the bank address edits and the bank number that
// selection fills, and the pinyin edit that finds it. Every handler uses a combo's item
// index as the address-book line.
class PartyLookup : public UnitLookup {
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

    // Party-triple selection (CmbJzdChprQCSelect …) with `source` one of the three combos.
    void select(QComboBox* source);
    // Selects line `line` (or none) by the name combo and fills the party.
    void selectLine(int line);
    void dropDown();

    // The party as the layouts take it.
    hj::templates::layouts::BankParty bankParty() const;
    // The party as an address-book line for CollectNewUnits: name, empty, account, bank,
    // the bank number (when given), empty, province, city, district.
    hj::records::CounterpartUnit unit(const QString& bankNumber = QString()) const;
    // The party's texts from a task row: the name selects its unit when it names one, so
    // the address fills; the account and bank are then the row's.
    void setName(const QString& text);

protected:
    QComboBox* nameCombo() const override { return m_c.name; }
    QList<QComboBox*> typedCombos() const override { return {m_c.name, m_c.account}; }
    QList<QComboBox*> exitCombos() const override { return {m_c.name, m_c.account}; }
    QLineEdit* pinyinEdit() const override { return m_c.pinyin; }
    hj::records::UnitField fieldOf(const QComboBox* combo) const override;
    void choose(QComboBox* source, int line) override;
    QList<QWidget*> filledFields() const override;

private:
    int lineOf(QComboBox* combo) const;
    void fillExtras(int line);

    Controls m_c;
};

} // namespace hj::mainwindow::pages
