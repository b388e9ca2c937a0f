#pragma once

#include "records/TaskTable.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QComboBox;
class QLineEdit;

namespace hj::mainwindow {

// A page's task table bound to its controls: one getter and one setter per column. The
// page's task-line saver (values), its row loader (load) and the task view's header all
// come from the one table, in its order, so a column is read from and written to the one
// control bound to its field and to nothing else.
class TaskBinding {
public:
    using Getter = std::function<QString()>;
    using Setter = std::function<void(const QString&)>;

    explicit TaskBinding(const hj::records::TaskTable& table);

    // Binds a field of the table (programming error when the table has no such field or
    // it is bound twice).
    TaskBinding& bind(hj::records::TaskField field, Getter get, Setter set);
    // The text of an edit, or of a combo (an editable combo's typed text; a drop-down
    // list's item of that text, or none).
    TaskBinding& edit(hj::records::TaskField field, QLineEdit* edit);
    TaskBinding& combo(hj::records::TaskField field, QComboBox* combo);
    // An amount edit: a loaded amount shows in the edit's kept form ("1,234.50").
    TaskBinding& amount(hj::records::TaskField field, QLineEdit* edit);

    const hj::records::TaskTable& table() const { return m_table; }
    // Every column bound.
    bool complete() const;

    // The values of the controls in column order, and the stored task line of them.
    QStringList values() const;
    QString line() const;
    // Puts a stored row back into the controls, column by column in table order. The row
    // must have the table's column count.
    void load(const QStringList& values) const;

private:
    struct Slot {
        Getter get;
        Setter set;
    };
    const hj::records::TaskTable& m_table;
    std::vector<Slot> m_slots;
};

} // namespace hj::mainwindow
