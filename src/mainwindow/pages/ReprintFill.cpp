/*
 * Fills a bill page from logged reprint fields, handling each field by its mode. Tick fields go
 * through tick. Every other mode first looks the control up by name, then chooses an item, sets a
 * party or puts plain text. Notes for drop-down values absent from the log are collected and
 * returned.
 */
#include "mainwindow/pages/ReprintFill.h"

#include "mainwindow/pages/BillPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace hj::mainwindow::pages {

namespace {

using hj::records::ReprintField;
using Mode = ReprintField::Mode;

void putText(QWidget* control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        memo->setPlainText(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // findText returns -1 when no item matches, which leaves the combo with no current item.
        // An editable combo then shows the text anyway.
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly));
        if (combo->isEditable()) {
            combo->setEditText(text);
        }
    }
}

void choose(QComboBox* combo, const QString& text) {
    const int index = combo->findText(text, Qt::MatchExactly);
    combo->setCurrentIndex(index);
    if (index >= 0) {
        // setCurrentIndex alone does not emit activated, so it is emitted here to run the handlers
        // a user's choice would run. Nothing is emitted when no item matches.
        emit combo->activated(index);
    }
}

void tick(BillPage& page, const ReprintField& field) {
    // When the page places the caption itself, the named boxes are left alone.
    if (page.putLoggedCaption(field.control, field.value)) {
        return;
    }
    QList<QCheckBox*> boxes;
    QCheckBox* match = nullptr;
    for (const QString& name : field.boxes) {
        if (auto* box = page.findChild<QCheckBox*>(name)) {
            boxes.append(box);
            // The first box whose caption equals the value exactly is chosen, with no trimming.
            if (!match && box->text() == field.value) {
                match = box;
            }
        }
    }
    if (!match) {
        return;
    }
    // A click, so that the group's own rules (one box of a group, twin boxes) follow.
    if (!match->isChecked()) {
        // click() toggles, so it is used only on an unchecked box; on a checked box it would clear
        // it.
        match->click();
    }
    for (QCheckBox* box : boxes) {
        if (box != match && box->isChecked()) {
            // setChecked clears the leftover boxes without emitting clicked, so their click
            // handlers do not run.
            box->setChecked(false);
        }
    }
}

} // namespace

QStringList fillFromLog(BillPage& page, const QList<ReprintField>& fields) {
    QStringList notes;
    for (const ReprintField& field : fields) {
        if (field.mode == Mode::Tick) {
            tick(page, field);
            continue;
        }
        QWidget* control = page.findChild<QWidget*>(field.control);
        if (!control) {
            continue;
        }
        auto* combo = qobject_cast<QComboBox*>(control);
        switch (field.mode) {
        case Mode::Select:
            // An empty logged value leaves the combo as it is and only adds the field's note, if
            // it has one. In Select mode a control that is not a combo is left untouched.
            if (combo && field.value.isEmpty()) {
                if (!field.missing.isEmpty()) {
                    notes.append(field.missing);
                }
            } else if (combo) {
                choose(combo, field.value);
            }
            break;
        case Mode::Party:
            // Controls that are not combos, and combos the page does not accept as a party name,
            // get the text directly.
            if (!combo || !page.setPartyName(combo, field.value)) {
                putText(control, field.value);
            }
            break;
        default:
            putText(control, field.value);
            break;
        }
    }
    return notes;
}

} // namespace hj::mainwindow::pages
