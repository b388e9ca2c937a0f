/*
 * Carries the behaviour the bank bill pages share on top of FlowPage. attach creates the unit
 * columns and page options, lets FlowPage attach, then wires each registered party's combos, the
 * shared find list, the usage combo and the marker labels, and filters every line edit, combo and
 * spin box under the page. CmbListChange loads a template's options, refills the look-up combos
 * and paints each party marker from the template store, and ToggleParty writes a marker back.
 * eventFilter hands each event first to the owning PartyLookup, then to the amount, date and usage
 * exits, and last to BillPage. afterPrintSteps collects what the page shows for printing, and
 * afterPrintApplied refreshes the lists and the bill number.
 */
#include "mainwindow/pages/BankPage.h"

#include "mainwindow/BatchRunner.h"
#include "mainwindow/CalcDialog.h"
#include "mainwindow/FieldEntry.h"
#include "mainwindow/FindList.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/TaskBinding.h"
#include "mainwindow/WaitCursor.h"
#include "mainwindow/pages/BillNumberBox.h"
#include "mainwindow/pages/PrintFrame.h"
#include "platform/ui/ClickLabel.h"
#include "platform/ui/MessageBox.h"
#include "records/TaskFile.h"
#include "templates/Capitals.h"
#include "templates/TemplatePrinter.h"
#include "templates/layouts/BillLayouts.h"
#include "templates/layouts/LayoutSupport.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

namespace hj::mainwindow::pages {

using hj::platform::ui::ClickLabel;
using hj::platform::ui::MsgIcon;
using hj::platform::ui::showMessage;

namespace {
// A party label in this red means its items don't print. Any other colour counts as on, so
// IsPartyLabelOn compares against this value alone.
const QColor kMarkerOff = Qt::red;
} // namespace

BankPage::~BankPage() = default;

// The party is parented to the page, which owns it. m_units is dereferenced here, so this only
// works once attach has created the unit columns.
PartyLookup* BankPage::addParty(const PartyLookup::Controls& controls) {
    auto* party = new PartyLookup(*m_context, *m_units, controls, this);
    m_parties.append(party);
    return party;
}

// A linear scan that maps any of a party's three combos, or its pinyin edit when it has one, back
// to the party. It returns null for every other widget, which is how eventFilter tells party
// fields from the rest.
PartyLookup* BankPage::partyOf(const QObject* object) const {
    for (PartyLookup* p : m_parties) {
        const PartyLookup::Controls& c = p->controls();
        if (object == c.name || object == c.account || object == c.bank || (c.pinyin && object == c.pinyin)) {
            return p;
        }
    }
    return nullptr;
}

void BankPage::attach(PageContext& context) {
    // These are created before FlowPage::attach so that parties added while the base attaches find
    // their unit columns. The options ask for the template name through the lambda, each time they
    // need it.
    m_units = new UnitColumns(context.model->units(), this);
    m_options = new PageOptions(
        context, [this] { return templateName(); }, this);
    FlowPage::attach(context);
    for (PartyLookup* party : m_parties) {
        const PartyLookup::Controls& c = party->controls();
        // Activating any of the three combos selects the party's unit from that combo.
        for (QComboBox* combo : {c.name, c.account, c.bank}) {
            connect(combo, &QComboBox::activated, party, [party, combo] { party->select(combo); });
        }
        // Only the name and account combos react to typing. The bank combo is never searched by
        // text.
        for (QComboBox* combo : {c.name, c.account}) {
            connect(combo->lineEdit(), &QLineEdit::textEdited, party,
                    [party, combo] { party->typed(combo); });
        }
        // The name combo may be a plain QComboBox. Only a LookupCombo offers the drop-down
        // request.
        if (auto* lookup = qobject_cast<LookupCombo*>(c.name)) {
            connect(lookup, &LookupCombo::dropDownRequested, party, &PartyLookup::dropDown);
        }
        if (c.pinyin) {
            connect(c.pinyin, &QLineEdit::textEdited, party, &PartyLookup::pinyinChanged);
        }
    }
    // A line taken from the find list goes first to the parties, and the first one that claims it
    // ends the handling. Only when no party claims it, and the target is the usage combo with a
    // real line (line >= 0), is that item selected and the list hidden.
    connect(context.findList, &FindList::taken, this, [this](QWidget* target, int line) {
        for (PartyLookup* party : m_parties) {
            if (party->taken(target, line)) {
                return;
            }
        }
        if (target == usageCombo() && line >= 0) {
            usageCombo()->setCurrentIndex(line);
            usageCombo()->setFocus();
            m_context->findList->hideList();
        }
    });
    connect(usageCombo()->lineEdit(), &QLineEdit::textEdited, this, [this] { CmbUsageChange(usageCombo()); });
    for (const Marker& m : m_markers) {
        // The label is captured by value, so each click toggles its own marker.
        connect(m.label, &ClickLabel::clicked, this, [this, label = m.label] { ToggleParty(label); });
    }

    // This runs once, so it filters only the widgets that exist at this point, including those of
    // the parties. Focus changes and Return then go through eventFilter.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractSpinBox*>(w)) {
            w->installEventFilter(this);
        }
    }
}

// ---- options ------------------------------------------------------------------------

void BankPage::exclusiveGroup(const QList<QCheckBox*>& boxes) {
    // A box may sit in several groups. Ticking it by click clears the others of every group that
    // holds it, while unticking by click leaves its group with none ticked.
    m_exclusive.append(boxes);
    for (QCheckBox* box : boxes) {
        connect(box, &QCheckBox::clicked, this, [this, box](bool checked) {
            if (checked) {
                tickExclusive(box);
            }
        });
    }
}

void BankPage::tickExclusive(QCheckBox* box) {
    // setChecked does not emit clicked, so ticking here does not re-enter the handler connected in
    // exclusiveGroup.
    box->setChecked(true);
    for (const QList<QCheckBox*>& group : m_exclusive) {
        if (group.contains(box)) {
            for (QCheckBox* other : group) {
                if (other != box) {
                    other->setChecked(false);
                }
            }
        }
    }
}

// Returns true at the first ticked box. An empty list counts as none ticked and shows the warning.
bool BankPage::checkOneBoxChecked(const QList<QCheckBox*>& boxes, const QString& warning) const {
    for (const QCheckBox* box : boxes) {
        if (box->isChecked()) {
            return true;
        }
    }
    message(warning, MsgIcon::Warning);
    return false;
}

bool BankPage::tickByCaption(const QList<QCheckBox*>& boxes, const QString& caption) {
    for (QCheckBox* box : boxes) {
        // The caption must match the box text exactly, including case and any '&' mnemonic. The
        // first match wins.
        if (box->text() == caption) {
            tickExclusive(box);
            return true;
        }
    }
    return false;
}

QStringList BankPage::linkCandidates(hj::templates::ModelKind kind, int type) const {
    // An empty list results both when the page has no print host yet and when the template list
    // fails to load its models.
    if (!m_context || !m_context->print) {
        return {};
    }
    hj::templates::TemplateList& list = m_context->print->document().templateList();
    QStringList names;
    if (!list.LoadModelList(kind, names)) {
        return {};
    }
    return list.FilterModelsByType(names, type);
}

void BankPage::applyOwnUnit(QComboBox* ownCombo, int index) {
    for (PartyLookup* party : m_parties) {
        if (party->controls().name == ownCombo) {
            // An index outside the combo's items becomes -1. For example, with 3 items an index of
            // 5 gives -1. A combo that belongs to no party is ignored.
            party->selectLine(index >= 0 && index < ownCombo->count() ? index : -1);
            return;
        }
    }
}

QList<QLineEdit*> BankPage::pinyinEdits() const {
    QList<QLineEdit*> edits;
    for (const PartyLookup* party : m_parties) {
        if (party->controls().pinyin) {
            edits.append(party->controls().pinyin);
        }
    }
    return edits;
}

bool BankPage::IsPartyLabelOn(const QLabel* label) {
    return label->palette().color(QPalette::WindowText) != kMarkerOff;
}

void BankPage::addPartyMarker(ClickLabel* label, const QString& key) {
    m_markers.append({label, key});
}

void BankPage::ToggleParty(ClickLabel* label) {
    // The label flips between red and the page's own window-text colour.
    const bool on = !IsPartyLabelOn(label);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, on ? palette().color(QPalette::WindowText) : kMarkerOff);
    label->setPalette(p);
    const QString name = templateName();
    for (const Marker& m : m_markers) {
        // The colour changes even when nothing can be stored (no context, no print host or an
        // empty template name). A failed write shows the store's error but keeps the new colour.
        if (m.label == label && m_context && m_context->print && !name.isEmpty()) {
            hj::templates::TemplateStore& store = m_context->print->document().store();
            if (!store.writePartyMarker(name, m.key, on)) {
                message(store.errorString(), MsgIcon::Warning);
            }
        }
    }
}

// ---- template -----------------------------------------------------------------------

void BankPage::CmbListChange() {
    hj::templates::ModelOptions options;
    // If the template's options can't be loaded, no control is touched.
    if (!m_options->load(modelKind(), options)) {
        return;
    }
    LoadUnitCombos();
    FillUsageCombo();
    FillMoreInfoCombo();
    // The Applying object lives until the method returns, so it spans the marker painting,
    // applyOptions and the own-unit fill.
    const PageOptions::Applying applying(*m_options);
    const QString name = templateName();
    hj::templates::TemplateStore& store = m_context->print->document().store();
    for (const Marker& m : m_markers) {
        QPalette p = m.label->palette();
        p.setColor(QPalette::WindowText,
                   store.readPartyMarker(name, m.key) ? palette().color(QPalette::WindowText) : kMarkerOff);
        m.label->setPalette(p);
    }
    applyOptions(options);
    // The own unit is filled again after the options are applied, from whatever index the own-unit
    // combo now has.
    if (QComboBox* own = ownUnitCombo()) {
        applyOwnUnit(own, own->currentIndex());
    }
}

// ---- look-up lists ------------------------------------------------------------------

void BankPage::LoadUnitCombos() {
    if (m_units) {
        m_units->refresh();
    }
}

void BankPage::fillTextCombo(QComboBox* combo, const QStringList& texts) {
    // The visible text is kept across the refill. If the old text is among the new items it is
    // selected again. Otherwise no item is current and the text is put back as edit text. For
    // example, "Rent" in the new list is reselected, while "Misc" missing from it stays typed with
    // index -1.
    const QString text = combo->currentText();
    combo->clear();
    combo->addItems(texts);
    const int index = combo->findText(text, Qt::MatchExactly);
    combo->setCurrentIndex(index);
    if (index < 0) {
        combo->setEditText(text);
    }
}

void BankPage::FillUsageCombo() {
    fillTextCombo(usageCombo(), m_context->model->usages().texts());
}

void BankPage::FillMoreInfoCombo() {
    fillTextCombo(moreInfoCombo(), m_context->model->moreInfo().texts());
}

void BankPage::CmbUsageChange(QComboBox* combo) {
    usageTyped(*m_context, combo);
}

void BankPage::CmbUsageExit(QComboBox* combo) {
    selectItemNumber(combo);
}

// ---- entry --------------------------------------------------------------------------

bool BankPage::eventFilter(QObject* watched, QEvent* event) {
    const auto moveOn = [this] {
        focusNextChild();
        m_context->findList->hideList();
    };
    // A party field's own handling comes first. When the party's filter consumes the event, the
    // shared handling below is skipped.
    if (PartyLookup* party = partyOf(watched); party && party->filter(watched, event, moveOn)) {
        return true;
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        // Entering a field hides the find list, unless the field is the one it serves.
        if (!partyOf(watched) && watched != usageCombo()) {
            m_context->findList->hideList();
        }
        // Any filtered field gaining focus hides the pop-up calendar.
        hideCalendar();
        break;
    case QEvent::FocusOut: {
        // The exits run only when leftForAnotherField accepts the loss of focus.
        if (!leftForAnotherField(event)) {
            break;
        }
        if (watched == amountEdit()) {
            QString text = amountEdit()->text();
            // The amount text may be rewritten in place. A rewrite is written back and reported
            // through amountSet. An invalid amount stops with a message and takes focus back.
            switch (FieldEntry::amountExit(text)) {
            case FieldEntry::Exit::Unchanged:
                break;
            case FieldEntry::Exit::Rewritten:
                amountEdit()->setText(text);
                amountSet();
                break;
            case FieldEntry::Exit::Invalid:
                message(hj::templates::invalidAmountMessage(), MsgIcon::Stop);
                amountEdit()->setFocus();
                break;
            }
        } else if (auto* date = qobject_cast<QLineEdit*>(watched); date && dateEdits().contains(date)) {
            QString text = date->text();
            // Dates are checked against the print settings' date format.
            switch (FieldEntry::dateExit(text, m_context->model->printSettings().dateFormat())) {
            case FieldEntry::Exit::Unchanged:
                break;
            case FieldEntry::Exit::Rewritten:
                date->setText(text);
                break;
            case FieldEntry::Exit::Invalid:
                message(hj::templates::invalidDateMessage(), MsgIcon::Stop);
                date->setFocus();
                break;
            }
        } else if (watched == usageCombo()) {
            CmbUsageExit(usageCombo());
        }
        // The page's own exit runs for every watched field, even after an invalid amount or date
        // has pulled focus back.
        fieldExit(watched);
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The typed text is compared, not the key code, so any key producing '+' opens the adding
        // machine. The event is consumed, so the '+' never reaches the edit.
        if (watched == amountEdit() && static_cast<QKeyEvent*>(event)->text() == QStringLiteral("+")) {
            openCalc();
            return true;
        }
        if (watched == usageCombo() || watched == moreInfoCombo()) {
            // The find list's answer is returned directly, so BillPage's filter never sees these
            // keys.
            return findListKey(
                *m_context, static_cast<QWidget*>(watched), key,
                [this](int line) {
                    usageCombo()->setCurrentIndex(line);
                    usageCombo()->setFocus();
                },
                moveOn);
        }
        // Return or Enter in any editable field moves focus to the next child and hides the find
        // list, and the key is consumed.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (qobject_cast<QLineEdit*>(watched) || qobject_cast<QAbstractSpinBox*>(watched) ||
             qobject_cast<QComboBox*>(watched))) {
            moveOn();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease: {
        // CmbJzdChprZhKeyUp: stepping through an account combo's items picks the unit.
        const int key = static_cast<QKeyEvent*>(event)->key();
        PartyLookup* party = partyOf(watched);
        // Up or Down in an account combo selects that party's unit, but only when the find list is
        // hidden and the combo has a current item.
        if (party && watched == party->controls().account && (key == Qt::Key_Up || key == Qt::Key_Down) &&
            !m_context->findList->model().isVisible() && party->controls().account->currentIndex() >= 0) {
            party->select(party->controls().account);
        }
        break;
    }
    default:
        break;
    }
    return BillPage::eventFilter(watched, event);
}

// ---- printing -----------------------------------------------------------------------

QString BankPage::jobNumber() const {
    return numberSpin()->number().textOrEmpty();
}

void BankPage::afterPrintApplied(const AfterPrintResult& result) {
    // The unit combos are refreshed first, before each party records what it shows.
    if (result.unitsChanged) {
        LoadUnitCombos();
    }
    // The parties printed are units of the address book now.
    for (PartyLookup* party : m_parties) {
        party->rememberShown();
    }
    if (result.usageAdded) {
        FillUsageCombo();
    }
    if (result.moreInfoAdded) {
        FillMoreInfoCombo();
    }
    // The bill number is set last, from the number the after-print path returns.
    numberSpin()->setNumber(result.billNumber);
}

void BankPage::openCalc() {
    // The dialog is modal. Its callback writes the total, calls amountSet so the page reacts as to
    // any program fill, and returns focus to the amount.
    CalcDialog calc(
        [this](const QString& total) {
            amountEdit()->setText(total);
            amountSet();
            amountEdit()->setFocus();
        },
        window());
    calc.exec();
}

AfterPrintSteps BankPage::afterPrintSteps() const {
    // A snapshot of what the page shows now, taken before the after-print path changes anything.
    AfterPrintSteps steps;
    steps.templateName = templateName();
    steps.parties = newParties();
    steps.usage = usageCombo()->currentText();
    steps.moreInfo = moreInfoCombo()->currentText();
    steps.log = MakeLogLine();
    steps.billNumber = numberSpin()->number();
    return steps;
}

hj::records::PrintLogRecord BankPage::logLine(const QString& billType, const PartyLookup& payer,
                                              const PartyLookup& payee, bool joinedBanks) const {
    hj::records::PrintLogRecord r;
    // The bill date is the text of the first date edit.
    r.billDate = dateEdits().value(0)->text();
    r.templateName = templateName();
    r.billType = billType;
    r.modelType = kindName();
    r.billNumber = numberSpin()->number().textOrEmpty();
    r.amount = amountEdit()->text();
    r.currency = currencyName();
    r.usage = usageCombo()->currentText();
    r.payerName = payer.controls().name->currentText();
    r.payerAccount = payer.controls().account->currentText();
    // With joinedBanks each bank field becomes joinedBank's "province|city|district|bank" string.
    // Otherwise it is the bank combo's text alone.
    r.payerBank = joinedBanks ? joinedBank(payer) : payer.controls().bank->currentText();
    r.payeeName = payee.controls().name->currentText();
    r.payeeAccount = payee.controls().account->currentText();
    r.payeeBank = joinedBanks ? joinedBank(payee) : payee.controls().bank->currentText();
    r.moreInfo = moreInfoCombo()->currentText();
    r.password = passwordEdit()->text();
    return r;
}

void BankPage::bindParty(TaskBinding& task, PartyLookup* party, hj::records::TaskField name,
                         hj::records::TaskField account, hj::records::TaskField bank) {
    const PartyLookup::Controls& c = party->controls();
    // Written names go through setName so the party's unit lookup runs. Controls is copied into
    // the lambda, so the lambda does not depend on the reference c outliving this call.
    task.bind(
        name, [c] { return c.name->currentText(); }, [party](const QString& text) { party->setName(text); });
    // The init-captures are needed because structured bindings can't be captured directly in
    // C++17.
    for (const auto& [field, combo] : {std::pair{account, c.account}, std::pair{bank, c.bank}}) {
        task.bind(
            field, [combo = combo] { return combo->currentText(); },
            [combo = combo](const QString& text) { putRowText(combo, text); });
    }
}

bool BankPage::setPartyName(QComboBox* combo, const QString& text) {
    for (PartyLookup* party : m_parties) {
        if (party->controls().name == combo) {
            party->setName(text);
            return true;
        }
    }
    return false;
}

QString BankPage::currencyName() const {
    const QString name =
        m_context && m_context->print ? m_context->print->document().settings().currencyName : QString();
    // An empty currency name, or no print host, yields 人民币.
    return name.isEmpty() ? QStringLiteral("人民币") : name;
}

QString BankPage::joinedBank(const PartyLookup& party) {
    const PartyLookup::Controls& c = party.controls();
    // Empty parts keep their separators. For example, an empty province gives
    // "|city|district|bank".
    return QStringList{c.province->text(), c.city->text(), c.district->text(), c.bank->currentText()}.join(
        u'|');
}

} // namespace hj::mainwindow::pages
