#pragma once

#include "platform/ui/ClickLabel.h"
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

namespace hj::mainwindow {
class LookupCombo;
}

namespace hj::mainwindow::pages {

// Makes the named controls of a bill page. Every control gets its given name as its
// object name, so a behaviour can be found by name in code and in tests.
class PageBuilder {
public:
    explicit PageBuilder(QWidget* owner) : m_owner(owner) {}

    // Editable combos get no auto-completion: the look-up lists do that job.
    QComboBox* combo(const char* name, bool editable, const QStringList& items = {}, int tag = 0) const;
    // An editable party combo whose drop-down is the shared find list.
    hj::mainwindow::LookupCombo* lookupCombo(const char* name, int tag) const;
    QLineEdit* edit(const char* name, int maxLength = 0) const;
    QCheckBox* check(const char* name, const QString& caption, bool checked = false) const;
    QSpinBox* spin(const char* name, int minimum, int maximum, int value = 0) const;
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

private:
    QComboBox* setUp(QComboBox* c, bool editable, const QStringList& items, int tag) const;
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

// Adds "caption: field" to a grid row at the given column pair.
void addField(QGridLayout* grid, int row, int column, QWidget* caption, QWidget* field, int fieldSpan = 1);

} // namespace hj::mainwindow::pages
