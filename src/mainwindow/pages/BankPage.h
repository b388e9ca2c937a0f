#pragma once

#include "mainwindow/AfterPrint.h"
#include "mainwindow/pages/FlowPage.h"
#include "mainwindow/pages/PageOptions.h"
#include "mainwindow/pages/PartyLookup.h"
#include "records/TaskTable.h"
#include "templates/ModelOptions.h"
#include "templates/layouts/BillInput.h"

#include <QDateTime>
#include <QVariant>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;

namespace hj::platform::ui {
class ClickLabel;
enum class MsgIcon;
} // namespace hj::platform::ui

namespace hj::mainwindow {
struct PageContext;
struct PreviewRequest;
} // namespace hj::mainwindow

namespace hj::mainwindow::pages {

class BillNumberBox;

// The machinery the deposit-slip, wire-transfer and entrust-letter pages share: the print
// flow through the one print frame and the one after-print path, the preview, the batch
// saver and step, the template load with its options, the party look-up, the usage find
// list, the party print markers and the option writes. A page supplies its controls,
// its bill, its log line and parties, and its options.
class BankPage : public FlowPage {
    Q_OBJECT
public:
    using FlowPage::FlowPage;
    ~BankPage() override;

    // Joins the page to the main window's model, find list, status bar, printing and
    // batch runs, and connects the user's actions.
    void attach(PageContext& context) override;

    // The template list's change handler: loads the page's template into the print window
    // and puts its options and party markers onto the page, and fills the party of the own
    // unit that the main window put in place (loadPageState). Writes nothing.
    void CmbListChange() override;
    // A party label clicked: its party prints or not, stored per template.
    void ToggleParty(hj::platform::ui::ClickLabel* label);
    // The party's items print (the label has the window-text colour, not red).
    static bool IsPartyLabelOn(const QLabel* label);
    // Refills the party combos when the address book changed.
    void LoadUnitCombos();
    void FillUsageCombo();
    void FillMoreInfoCombo();
    // Typing in the usage combo (CmbChkUsageChange) and leaving it (CmbChkUsageExit).
    void CmbUsageChange(QComboBox* combo);
    void CmbUsageExit(QComboBox* combo);

    QList<QLineEdit*> previewedAmounts() const override { return {amountEdit()}; }
    QList<QLineEdit*> pinyinEdits() const override;
    const QList<PartyLookup*>& parties() const { return m_parties; }
    bool setPartyName(QComboBox* combo, const QString& text) override;

protected:
    // What the page supplies.
    virtual BillNumberBox* numberSpin() const = 0;
    virtual QLineEdit* amountEdit() const = 0;
    virtual QComboBox* usageCombo() const = 0;
    virtual QComboBox* moreInfoCombo() const = 0;
    virtual QLineEdit* passwordEdit() const = 0;
    // The parties of the bill on the page for the address book, in collecting order.
    virtual QList<AfterPrintSteps::Party> newParties() const = 0;
    // The bill's print-log line (MakeJzdLogLine …), print date and time left empty.
    virtual hj::records::PrintLogRecord MakeLogLine() const = 0;
    // The page's options from the loaded template.
    virtual void applyOptions(const hj::templates::ModelOptions& options) = 0;
    // The amount edit was filled by the program (a task row, the adding machine).
    virtual void amountSet() {}
    // Leaving a field of the page's own (after the shared exits ran).
    virtual void fieldExit(QObject*) {}

    // What the base offers the page.
    PartyLookup* addParty(const PartyLookup::Controls& controls);
    // A party label whose marker is stored under `key`.
    void addPartyMarker(hj::platform::ui::ClickLabel* label, const QString& key);
    // The page template's options: the controls that write them on the user's change.
    PageOptions& options() { return *m_options; }
    // Boxes of which at most one is ticked: a box ticked unticks the others.
    void exclusiveGroup(const QList<QCheckBox*>& boxes);
    void tickExclusive(QCheckBox* box);
    // CheckOneBoxChecked: one box of the group ticked, else the warning.
    bool checkOneBoxChecked(const QList<QCheckBox*>& boxes, const QString& warning) const;
    // CheckBoxByCaption: ticks (exclusively) the box of that caption; none matching: no change.
    bool tickByCaption(const QList<QCheckBox*>& boxes, const QString& caption);
    // The templates of a kind whose 模版类型 is `type` (the link combos).
    QStringList linkCandidates(hj::templates::ModelKind kind, int type) const;
    // The own unit of the template selected in `combo`'s party.
    void applyOwnUnit(QComboBox* ownCombo, int index);
    // The after-print steps of the bill on the page.
    AfterPrintSteps afterPrintSteps() const override;
    void afterPrintApplied(const AfterPrintResult& result) override;
    QList<QLineEdit*> amountEdits() const override { return {amountEdit()}; }
    QString jobNumber() const override;
    // The adding machine ('+' in the amount edit) writes its total into the amount.
    void openCalc();
    // The log line's fields every bank page fills alike; the payer's and payee's banks
    // joined with their bank addresses ("省|市县|区|bank") where the form has them.
    hj::records::PrintLogRecord logLine(const QString& billType, const PartyLookup& payer,
                                        const PartyLookup& payee, bool joinedBanks) const;
    // A party's name, account and bank columns of a task table: the name selects its unit.
    static void bindParty(TaskBinding& task, PartyLookup* party, hj::records::TaskField name,
                          hj::records::TaskField account, hj::records::TaskField bank);
    // 货币名称 of the log: the loaded template's currency name, "人民币" when empty.
    QString currencyName() const;
    // A bill-number or log field: the province, city, district and bank joined by "|".
    static QString joinedBank(const PartyLookup& party);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillTextCombo(QComboBox* combo, const QStringList& texts);
    PartyLookup* partyOf(const QObject* object) const;

    UnitColumns* m_units = nullptr;
    QList<PartyLookup*> m_parties;
    struct Marker {
        hj::platform::ui::ClickLabel* label;
        QString key;
    };
    QList<Marker> m_markers;
    QList<QList<QCheckBox*>> m_exclusive;
    PageOptions* m_options = nullptr;
};

} // namespace hj::mainwindow::pages
