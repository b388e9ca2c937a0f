#pragma once

#include "platform/ui/ClickLabel.h"
#include "platform/ui/LazyCombo.h"
#include "platform/ui/RadioGroup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QStringList>

class QHBoxLayout;

namespace hj::mainwindow {
class LineControl;
class LookupCombo;
} // namespace hj::mainwindow

namespace hj::mainwindow::pages {

class BillNumberBox;

// A page member and the object name of the control made for it (the member's own name).
// A null member stands for an optional control the page does not have.
template <typename W> struct Control {
    W** member = nullptr;
    const char* objectName = nullptr;
};

struct PartyControls;

// Makes the named controls of a bill page. Every control gets its given name as its
// object name, so a behaviour can be found by name in code and in tests.
class PageBuilder {
public:
    explicit PageBuilder(QWidget* owner) : m_owner(owner) {}

    // Combos build their drop-down when first opened. Editable combos get no
    // auto-completion: the look-up lists do that job.
    QComboBox* combo(const char* name, bool editable, const QStringList& items = {}, int tag = 0) const;
    // An editable party combo whose drop-down is the shared find list.
    hj::mainwindow::LookupCombo* lookupCombo(const char* name, int tag) const;
    QLineEdit* edit(const char* name, int maxLength = 0) const;
    QCheckBox* check(const char* name, const QString& caption, bool checked = false) const;
    QSpinBox* spin(const char* name, int minimum, int maximum, int value = 0) const;
    // The page's bill number (票据号码), 0 … 2147483647 with its leading zeros.
    BillNumberBox* billNumber(const char* name) const;
    QPushButton* button(const char* name, const QString& caption) const;
    QLabel* label(const char* name, const QString& caption) const;
    hj::platform::ui::ClickLabel* clickLabel(const char* name, const QString& caption) const;
    hj::platform::ui::RadioGroup* radioGroup(const char* name, const QString& title, const QStringList& items,
                                             int index = 0) const;
    QGroupBox* group(const char* name, const QString& title) const;

    // A caption label for a field (unnamed).
    QLabel* caption(const QString& text) const;

    template <typename W> W* named(W* w, const char* name) const {
        w->setObjectName(QLatin1String(name));
        return w;
    }

    // The first line of a bill page: the template list, what the page puts between, then
    // the bill number (票据号码) and the date.
    QHBoxLayout* headerLine(const QString& listCaption, QComboBox* list, const QList<QWidget*>& between,
                            QSpinBox* number, const QString& dateCaption, QLineEdit* date) const;
    // A party's controls made under their names and laid out by partyBlock.
    QGroupBox* party(const char* name, const QString& title, const PartyControls& controls) const;
    // The two party blocks side by side with the arrow line from the first to the second.
    QHBoxLayout* partyRow(QWidget* left, Control<LineControl> line, QWidget* right) const;
    // 打印 and 批打保存 with the batch spin edit (hidden outside a batch run), in their row
    // at the page's bottom right.
    QHBoxLayout* printButtons(Control<QPushButton> print, Control<QPushButton> taskSave,
                              Control<QSpinBox> task) const;

private:
    QComboBox* setUp(hj::platform::ui::LazyCombo* c, bool editable, const QStringList& items, int tag) const;
    QWidget* m_owner;
};

// The controls of one party block (drawer, payee, remitter …).
struct PartyFields {
    QLabel* title = nullptr; // the party label, larger than the field captions
    QComboBox* name = nullptr;
    QComboBox* account = nullptr;
    QComboBox* bank = nullptr;
    QLineEdit* province = nullptr; // bank location, when the form asks for it
    QLineEdit* city = nullptr;
    QLineEdit* district = nullptr;
    QLineEdit* pinyin = nullptr;
};
QGroupBox* partyBlock(const PageBuilder& b, const char* name, const PartyFields& fields);

// What PageBuilder::party makes: the unit name (tag 1), account (tag 2) and bank as
// editable combos, the bank location and the pinyin edit where the form has them.
struct PartyControls {
    Control<hj::platform::ui::ClickLabel> title;
    Control<QComboBox> name;
    Control<QComboBox> account;
    Control<QComboBox> bank;
    Control<QLineEdit> province;
    Control<QLineEdit> city;
    Control<QLineEdit> district;
    Control<QLineEdit> pinyin;
};

// "地区" (province, city or county, district) and "详细地址" on two rows of an address
// grid from `row`, the fields across the grid's three field columns.
void addAddressRows(const PageBuilder& b, QGridLayout* grid, int row, QLineEdit* province, QLineEdit* city,
                    QLineEdit* district, QLineEdit* address);

// Adds "caption: field" to a grid row at the given column pair.
void addField(QGridLayout* grid, int row, int column, QWidget* caption, QWidget* field, int fieldSpan = 1);

} // namespace hj::mainwindow::pages
