/*
 * Binds each column of a task table to a getter and setter over a page control, stored by the
 * column's position in the table. Pages chain bind, edit, combo and amount until every column has
 * both functions. values, line and load throw logic_error unless every column is bound, so a
 * half-bound table fails loudly instead of shifting columns.
 */
#include "mainwindow/TaskBinding.h"

#include "mainwindow/FieldEntry.h"

#include <QComboBox>
#include <QLineEdit>
#include <stdexcept>

namespace hj::mainwindow {

TaskBinding::TaskBinding(const hj::records::TaskTable& table)
    : m_table(table), m_slots(std::size_t(table.columnCount())) {}

TaskBinding& TaskBinding::bind(hj::records::TaskField field, Getter get, Setter set) {
    const int column = m_table.indexOf(field);
    // A slot that already has a getter counts as bound; indexOf below 0 means this table has no
    // such column.
    if (column < 0 || m_slots[std::size_t(column)].get) {
        throw std::logic_error("task field bound twice or not in the table");
    }
    m_slots[std::size_t(column)] = {std::move(get), std::move(set)};
    return *this;
}

TaskBinding& TaskBinding::edit(hj::records::TaskField field, QLineEdit* edit) {
    return bind(
        field, [edit] { return edit->text(); }, [edit](const QString& text) { edit->setText(text); });
}

TaskBinding& TaskBinding::combo(hj::records::TaskField field, QComboBox* combo) {
    return bind(
        field, [combo] { return combo->currentText(); },
        [combo](const QString& text) {
            if (combo->isEditable()) {
                // findText gives -1 when no item matches; setEditText then puts the text back, so
                // a value that is not in the list still shows.
                const int index = combo->findText(text, Qt::MatchExactly);
                combo->setCurrentIndex(index);
                combo->setEditText(text);
            } else {
                // On a drop-down list, text that is not an item selects nothing.
                combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
            }
        });
}

TaskBinding& TaskBinding::amount(hj::records::TaskField field, QLineEdit* edit) {
    return bind(
        field, [edit] { return edit->text(); },
        [edit](const QString& text) { edit->setText(FieldEntry::formatAmount(text)); });
}

bool TaskBinding::complete() const {
    for (const Slot& s : m_slots) {
        if (!s.get || !s.set) {
            return false;
        }
    }
    return true;
}

QStringList TaskBinding::values() const {
    if (!complete()) {
        throw std::logic_error("task table not wholly bound");
    }
    QStringList out;
    out.reserve(int(m_slots.size()));
    for (const Slot& s : m_slots) {
        out.append(s.get());
    }
    return out;
}

QString TaskBinding::line() const {
    return m_table.line(values());
}

void TaskBinding::load(const QStringList& values) const {
    // A row of the wrong length is rejected before any control changes, so a bad row never
    // half-fills the page.
    if (!complete() || values.size() != m_table.columnCount()) {
        throw std::logic_error("task row does not fit the table");
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i].set(values.at(int(i)));
    }
}

} // namespace hj::mainwindow
