/*
 * Keeps a page's party combos in step with the address book and carries out the look-up's answers
 * on them. UnitColumns holds one shared string-list model per address-book field, so a combo's
 * item index is the book line, and refresh refills the models only when the book's generation has
 * moved, restoring each combo's selection or typed text. The free helpers route find-list keys and
 * usage-combo typing. UnitLookup turns typing, leaving a combo, the pinyin edit and find-list
 * picks into choose calls, and remembers what each choice filled so that leaving the name can keep
 * or take back those values; PartyLookup fills a bank party from one line.
 */
#include "mainwindow/pages/PartyLookup.h"

#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "platform/ui/LazyCombo.h"
#include "records/AddressBook.h"
#include "records/TextSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <utility>

namespace hj::mainwindow::pages {

using hj::records::LookupResult;
using hj::records::UnitField;

UnitColumns::UnitColumns(const hj::records::AddressBook& book, QObject* parent)
    : QObject(parent), m_book(book) {}

// Linear search over the few fields; a field not seen yet gets a new empty model owned by this
// object, so every combo attached to the same field shares one model.
QStringListModel* UnitColumns::model(UnitField field) {
    for (const auto& [f, m] : m_models) {
        if (f == field) {
            return m;
        }
    }
    auto* m = new QStringListModel(this);
    m_models.append({field, m});
    return m;
}

// Before the first refresh the models are still empty, so the combo keeps its own model until
// refresh sets the shared one; the field is stored as a property so refresh can find the combo's
// model again.
void UnitColumns::attach(QComboBox* combo, UnitField field) {
    QStringListModel* m = model(field);
    if (m_filled) {
        combo->setModel(m);
    }
    combo->setProperty("unitField", int(field));
    // Held through QPointer, so a combo destroyed later is skipped by refresh.
    m_combos.append(combo);
}

// The first call always fills, because m_filled starts false; later calls do nothing while the
// book's generation is unchanged.
bool UnitColumns::refresh() {
    if (m_filled && m_generation == m_book.generation()) {
        return false;
    }
    struct Kept {
        QComboBox* combo;
        int index;
        QString text;
    };
    // Each live combo's index and text are captured before setStringList resets the shared models,
    // since that reset drops the combos' current items.
    QList<Kept> kept;
    for (const QPointer<QComboBox>& c : m_combos) {
        if (c) {
            kept.append({c, c->currentIndex(), c->currentText()});
        }
    }
    for (const auto& [field, m] : m_models) {
        m->setStringList(m_book.column(field));
    }
    for (const Kept& k : kept) {
        // Combos attached before the first fill get their shared model here, and useUniformRows is
        // applied only when the model is newly set.
        QStringListModel* m = model(UnitField(k.combo->property("unitField").toInt()));
        if (k.combo->model() != m) {
            k.combo->setModel(m);
            hj::platform::ui::useUniformRows(k.combo);
        }
        // The same line when it still shows the same text; else the text as typed.
        const int index =
            k.index >= 0 && k.index < k.combo->count() && k.combo->itemText(k.index) == k.text ? k.index : -1;
        // Example: kept index 4 with text "A". If item 4 still reads "A" after the refill it is
        // reselected; if the book's lines shifted, index -1 clears the selection and an editable
        // combo gets "A" back as typed text.
        k.combo->setCurrentIndex(index);
        if (index < 0 && k.combo->isEditable()) {
            k.combo->setEditText(k.text);
        }
    }
    // Recorded only after every combo is restored, so a later call with the same generation
    // returns false.
    m_generation = m_book.generation();
    m_filled = true;
    return true;
}

// Maps Qt keys onto the find-list model's keys (any other key becomes Other) and reads the
// sender's text. The model then decides: the key is passed on, swallowed, its highlighted line is
// handed to take, or the list hides and moveOn runs.
bool findListKey(PageContext& context, QWidget* sender, int key, const std::function<void(int)>& take,
                 const std::function<void()>& moveOn) {
    using Key = hj::records::FindListModel::Key;
    using Action = hj::records::FindListModel::Action;
    Key k = Key::Other;
    if (key == Qt::Key_Down) {
        k = Key::Down;
    } else if (key == Qt::Key_Up) {
        k = Key::Up;
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        k = Key::Enter;
    }
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(sender)) {
        text = combo->currentText();
    } else if (auto* edit = qobject_cast<QLineEdit*>(sender)) {
        text = edit->text();
    }
    // What a list number means depends on the list shown: units, or a combo's own items.
    bool listNumber = context.model->lookup().listNumberLine(text) >= 0;
    // When the list shows a combo's own items (tag property 0), a list number is a plain decimal
    // from 1 to the item count instead: with five items "3" counts, while "03" or "7" do not,
    // because the text must equal the number printed back.
    if (auto* combo = qobject_cast<const QComboBox*>(context.findList->target());
        combo && combo->property("tag").toInt() == 0) {
        bool ok = false;
        const int n = text.toInt(&ok);
        listNumber = ok && n >= 1 && n <= combo->count() && text == QString::number(n);
    }
    // Tag 2 marks an account combo, which the model is told about.
    const bool account = sender->property("tag").toInt() == 2;
    const auto outcome = context.findList->model().key(k, listNumber, account);
    switch (outcome.action) {
    case Action::Pass:
        return false;
    case Action::Swallowed:
        return true;
    case Action::Take:
        take(outcome.line);
        return true;
    case Action::MoveOn:
        context.findList->hideList();
        moveOn();
        return true;
    }
    // Reached only when the action matches none of the four cases.
    return false;
}

// Empty text clears the status, but only when a status callback is set, and hides the list.
void usageTyped(PageContext& context, QComboBox* combo) {
    const QString text = combo->currentText();
    if (text.isEmpty()) {
        if (context.setStatus) {
            context.setStatus(QString());
        }
        context.findList->hideList();
        return;
    }
    QStringList items;
    items.reserve(combo->count());
    for (int i = 0; i < combo->count(); ++i) {
        items.append(combo->itemText(i));
    }
    bool number = false;
    text.toInt(&number);
    // An exact item, or any text that toInt accepts (negative numbers included), needs no list.
    if (items.contains(text) || number) {
        context.findList->hideList();
        return;
    }
    // The search runs over the combo's own item texts.
    context.findList->showTextsFor(combo, items, hj::records::TextSearch(items).find(text));
}

// The selection is left alone when the combo already shows the text; otherwise the index is
// cleared first so the edit text is tied to no item.
void putRowText(QComboBox* combo, const QString& text) {
    if (combo->currentText() != text) {
        combo->setCurrentIndex(-1);
        combo->setEditText(text);
    }
}

// Only a plain decimal from 1 to the count selects: "2" picks item index 1, while "02", "0" or a
// number past the count leave the combo as it is.
void selectItemNumber(QComboBox* combo) {
    const QString text = combo->currentText();
    bool ok = false;
    const int n = text.toInt(&ok);
    if (ok && n >= 1 && n <= combo->count() && text == QString::number(n)) {
        combo->setCurrentIndex(n - 1);
    }
}

// Focus lost to a pop-up or to another window does not count; every other reason, such as Tab or a
// mouse click, does. The event must be a focus event.
bool leftForAnotherField(const QEvent* event) {
    const Qt::FocusReason why = static_cast<const QFocusEvent*>(event)->reason();
    return why != Qt::PopupFocusReason && why != Qt::ActiveWindowFocusReason;
}

namespace {
// Empty for a widget that is neither a combo nor a line edit.
QString textOf(const QWidget* field) {
    if (const auto* combo = qobject_cast<const QComboBox*>(field)) {
        return combo->currentText();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(field)) {
        return edit->text();
    }
    return {};
}

// The index goes to -1 before the text is emptied, so no item stays selected.
void clearField(QWidget* field) {
    if (auto* combo = qobject_cast<QComboBox*>(field)) {
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
    } else if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->clear();
    }
}

// The combo shows `text` with no item chosen.
void unselect(QComboBox* combo, const QString& text) {
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}
} // namespace

// ---- one side found by typing ---------------------------------------------------------

UnitLookup::UnitLookup(PageContext& context, UnitColumns& columns, QObject* parent)
    : QObject(parent), m_context(context), m_columns(columns) {}

// By default the find list of a typed text has name, account and bank columns; subclasses may
// override this.
const hj::records::FindListModel::Columns& UnitLookup::typedColumns() const {
    return hj::records::FindListModel::NameAccountBank;
}

// Matches by pointer identity against the typed combos and the pinyin edit.
bool UnitLookup::isLookupControl(const QObject* object) const {
    for (const QComboBox* c : typedCombos()) {
        if (object == c) {
            return true;
        }
    }
    return object && object == pinyinEdit();
}

// A null text means no status change, while an empty non-null text still clears the status.
void UnitLookup::setStatus(const QString& text) const {
    if (m_context.setStatus && !text.isNull()) {
        m_context.setStatus(text);
    }
}

// Each field is connected only once, tracked in m_watched, so repeated rememberShown calls do not
// stack connections. For a combo the signal comes from its line edit, so a combo without one is
// never marked edited.
void UnitLookup::watchEdits(QWidget* field) {
    if (m_watched.contains(field)) {
        return;
    }
    m_watched.append(field);
    auto* combo = qobject_cast<QComboBox*>(field);
    auto* edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit*>(field);
    // Typed over by the clerk, a field is the clerk's, whatever it now reads.
    const auto touched = [this, field] {
        for (Filled& f : m_filled) {
            if (f.field == field) {
                f.edited = true;
            }
        }
    };
    // textEdited is emitted for typing only, not for setText, so fills made by code never mark a
    // field as edited.
    if (edit) {
        connect(edit, &QLineEdit::textEdited, this, touched);
    }
}

// Replaces the previous snapshot with each filled field's current text, with edited reset to
// false.
void UnitLookup::rememberShown() {
    m_filled.clear();
    for (QWidget* field : filledFields()) {
        watchEdits(field);
        m_filled.append({field, textOf(field), false});
    }
}

// False for a field that is not in the snapshot. Otherwise true only while the field's text equals
// what the choice put there, even when the clerk retyped that same text.
bool UnitLookup::showsFilled(const QWidget* field) const {
    for (const Filled& f : m_filled) {
        if (f.field == field) {
            return f.text == textOf(field);
        }
    }
    return false;
}

// The snapshot is emptied first. A field is cleared only when it still exists, was not typed in,
// and still shows the chosen text, so the clerk's own entries survive.
void UnitLookup::takeBackFilled() {
    const QList<Filled> filled = std::exchange(m_filled, {});
    for (const Filled& f : filled) {
        if (f.field && !f.edited && f.text == textOf(f.field)) {
            clearField(f.field);
        }
    }
}

// The models are refreshed first so the combos' item indices match the book lines the look-up
// returns. Cleared and None only hide the list; Select chooses the line unless the field still
// shows the last choice; List shows the matching lines under the combo.
void UnitLookup::typed(QComboBox* source) {
    m_columns.refresh();
    const LookupResult r = m_context.model->lookup().typed(fieldOf(source), source->currentText());
    switch (r.kind) {
    case LookupResult::Kind::Cleared:
    case LookupResult::Kind::None:
        m_context.findList->hideList();
        break;
    case LookupResult::Kind::Select:
        m_context.findList->hideList();
        // The unit shown already: choosing it again would undo the clerk's changes.
        if (!showsFilled(source)) {
            choose(source, r.line);
        }
        break;
    case LookupResult::Kind::List:
        m_context.findList->showFor(source, r.lines, false, typedColumns());
        break;
    }
    // The look-up's status goes out in every case; a null status leaves the panel as it was.
    setStatus(r.status);
}

void UnitLookup::exit(QComboBox* source) {
    m_columns.refresh();
    if (showsFilled(source)) {
        return; // left as the last choice filled it
    }
    const QString text = source->currentText();
    // A unit's exact text wins over a list number: a unit named "3" stays itself.
    const int line = m_context.model->lookup().lineForText(fieldOf(source), text);
    // Example: a name typed as an existing unit's exact text picks that line. An unknown name
    // loses its item but keeps its text, and the last choice's untouched values are taken back. An
    // unknown account changes nothing.
    if (line >= 0) {
        choose(source, line);
    } else if (source == nameCombo()) {
        unselect(source, text);
        takeBackFilled();
    }
    // A new account typed for a known unit stays as typed.
}

// Cleared only hides the list and skips the status. None clears the party through choose(-1) and
// empties the pinyin edit; Select fills the party from the single line; List shows the matches
// under the name combo.
void UnitLookup::pinyinChanged() {
    m_columns.refresh();
    QLineEdit* edit = pinyinEdit();
    const LookupResult r = m_context.model->lookup().pinyin(edit->text());
    switch (r.kind) {
    case LookupResult::Kind::Cleared:
        m_context.findList->hideList();
        return;
    case LookupResult::Kind::None:
        m_context.findList->hideList();
        choose(nameCombo(), -1);
        edit->clear();
        break;
    case LookupResult::Kind::Select:
        m_context.findList->hideList();
        choose(nameCombo(), r.line);
        break;
    case LookupResult::Kind::List:
        m_context.findList->showFor(nameCombo(), r.lines, true);
        break;
    }
    setStatus(r.status);
}

// Refuses a non-combo, a negative line, or a combo this side does not type in, so a pick aimed at
// another side is left to that side.
bool UnitLookup::taken(QWidget* target, int line) {
    auto* combo = qobject_cast<QComboBox*>(target);
    if (!combo || line < 0 || !typedCombos().contains(combo)) {
        return false;
    }
    m_columns.refresh();
    choose(combo, line);
    // The focus returns to the combo before the list hides.
    combo->setFocus();
    m_context.findList->hideList();
    return true;
}

// The take callback passes taken the list's current target combo, or the name combo when the
// target is not a combo; taken then refuses a target that belongs to another side.
bool UnitLookup::keyDown(QWidget* sender, int key, const std::function<void()>& moveOn) {
    return findListKey(
        m_context, sender, key,
        [this](int line) {
            // The list serves the name combo (pinyin edit, drop-down) or the combo typed in.
            auto* target = qobject_cast<QComboBox*>(m_context.findList->target());
            taken(target ? static_cast<QWidget*>(target) : nameCombo(), line);
        },
        moveOn);
}

// A focus-out is never consumed: exit runs for an exit combo and the event still goes on. Key
// presses go to keyDown only for look-up controls, and its result decides whether the key is
// eaten.
bool UnitLookup::filter(QObject* watched, QEvent* event, const std::function<void()>& moveOn) {
    if (event->type() == QEvent::FocusOut && leftForAnotherField(event)) {
        for (QComboBox* combo : exitCombos()) {
            if (watched == combo) {
                exit(combo);
            }
        }
    } else if (event->type() == QEvent::KeyPress && isLookupControl(watched)) {
        return keyDown(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event)->key(), moveOn);
    }
    return false;
}

// ---- a party of a bank page -----------------------------------------------------------

PartyLookup::PartyLookup(PageContext& context, UnitColumns& columns, const Controls& controls,
                         QObject* parent)
    : UnitLookup(context, columns, parent), m_c(controls) {
    // Registers the three combos with their shared column models; they list book items only after
    // the first refresh.
    columns.attach(m_c.name, UnitField::Name);
    columns.attach(m_c.account, UnitField::Account);
    columns.attach(m_c.bank, UnitField::Bank);
}

// Any combo other than the account or bank combo, including a null one, is treated as the name.
UnitField PartyLookup::fieldOf(const QComboBox* combo) const {
    return combo == m_c.account ? UnitField::Account : combo == m_c.bank ? UnitField::Bank : UnitField::Name;
}

// Null controls are dropped, so a party without address edits or a bank number still gets a
// snapshot of the fields it has.
QList<QWidget*> PartyLookup::filledFields() const {
    QList<QWidget*> fields{m_c.name, m_c.account, m_c.bank, m_c.province, m_c.city, m_c.district};
    // The bank number is the party's only while its box sends it into the combo.
    if (m_c.bankNumber && m_c.bankNumberSwitch && m_c.bankNumberSwitch->isChecked()) {
        fields.append(m_c.bankNumber);
    }
    fields.removeAll(nullptr);
    return fields;
}

// The current index counts only while its item still reads as the combo's text; otherwise the line
// comes from looking the text up in the book by the combo's field.
int PartyLookup::lineOf(QComboBox* combo) const {
    const QString text = combo->currentText();
    const int index = combo->currentIndex();
    if (index >= 0 && combo->itemText(index) == text) {
        return index;
    }
    return int(m_context.model->units().indexOfField(text, fieldOf(combo)));
}

// Province, city and district get the line's values, or empty text for a negative line; edits that
// do not exist are skipped.
void PartyLookup::fillExtras(int line) {
    const hj::records::AddressBook& book = m_context.model->units();
    const auto put = [&](QLineEdit* edit, UnitField f) {
        if (edit) {
            edit->setText(line >= 0 ? book.field(line, f) : QString());
        }
    };
    put(m_c.province, UnitField::Province);
    put(m_c.city, UnitField::City);
    put(m_c.district, UnitField::District);
    // The bank number goes in only while its box is ticked; clearing empties it regardless.
    if (m_c.bankNumber && (line < 0 || (m_c.bankNumberSwitch && m_c.bankNumberSwitch->isChecked()))) {
        unselect(m_c.bankNumber, line >= 0 ? book.field(line, UnitField::BankNo) : QString());
    }
}

// All three combos are put on the source's resolved line. With no line, the source keeps its text
// unselected and the other two are emptied. The extras follow, and the snapshot is retaken for a
// real line or dropped, so a later leave has nothing to take back.
void PartyLookup::select(QComboBox* source) {
    m_columns.refresh();
    const int line = lineOf(source);
    QList<QComboBox*> siblings;
    for (QComboBox* c : {m_c.name, m_c.account, m_c.bank}) {
        if (c != source) {
            siblings.append(c);
        }
    }
    if (line >= 0) {
        source->setCurrentIndex(line);
        for (QComboBox* c : siblings) {
            c->setCurrentIndex(line);
        }
    } else {
        unselect(source, source->currentText());
        for (QComboBox* c : siblings) {
            unselect(c, QString());
        }
    }
    fillExtras(line);
    if (line >= 0) {
        rememberShown();
    } else {
        forgetFilled();
    }
}

// A negative line clears the whole party through the name combo, whatever the source; otherwise
// the line is set on the source and select fills the rest from it.
void PartyLookup::choose(QComboBox* source, int line) {
    if (line < 0) {
        selectLine(-1);
        return;
    }
    source->setCurrentIndex(line);
    select(source);
}

// For line -1 the name's text is emptied too, so select starts from an empty name.
void PartyLookup::selectLine(int line) {
    m_columns.refresh();
    m_c.name->setCurrentIndex(line);
    if (line < 0) {
        m_c.name->setEditText(QString());
    }
    select(m_c.name);
}

// The list opens at the name's current line as lineOf resolves it, and the focus moves to the name
// combo.
void PartyLookup::dropDown() {
    m_columns.refresh();
    m_context.findList->dropDownFor(m_c.name, lineOf(m_c.name));
    m_c.name->setFocus();
}

// Province, city and district are read together, only when the province edit exists; otherwise
// they stay empty.
hj::templates::layouts::BankParty PartyLookup::bankParty() const {
    hj::templates::layouts::BankParty p{
        m_c.name->currentText(), m_c.account->currentText(), m_c.bank->currentText(), {}, {}, {}};
    if (m_c.province) {
        p.province = m_c.province->text();
        p.city = m_c.city->text();
        p.district = m_c.district->text();
    }
    return p;
}

// The bank number comes from the caller, not from the bank-number combo, so the empty default
// leaves that field empty. The address fields follow the same rule as bankParty.
hj::records::CounterpartUnit PartyLookup::unit(const QString& bankNumber) const {
    hj::records::CounterpartUnit u;
    u[UnitField::Name] = m_c.name->currentText();
    u[UnitField::Account] = m_c.account->currentText();
    u[UnitField::Bank] = m_c.bank->currentText();
    u[UnitField::BankNo] = bankNumber;
    if (m_c.province) {
        u[UnitField::Province] = m_c.province->text();
        u[UnitField::City] = m_c.city->text();
        u[UnitField::District] = m_c.district->text();
    }
    return u;
}

// An unknown name stays as typed text with no item, and select then empties the account, the bank
// and the extras.
void PartyLookup::setName(const QString& text) {
    m_columns.refresh();
    const int line = int(m_context.model->units().indexOfField(text, UnitField::Name));
    m_c.name->setCurrentIndex(line);
    if (line < 0) {
        m_c.name->setEditText(text);
    }
    select(m_c.name);
}

} // namespace hj::mainwindow::pages
