#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

#include "mainwindow/PrintHost.h"

namespace hj::mainwindow {
class MainModel;
struct PageContext;
struct PageStateEntry;
class TaskBinding;
} // namespace hj::mainwindow

namespace hj::mainwindow::pages {

// Index of a page on the main window's page control (TBillPage).
enum BillPageIndex {
    PageCheque = 0,
    PageDepositSlip = 1,
    PageWireTransfer = 2,
    PageEntrustLetter = 3,
    PageEnvelope = 4,
    PageExpress = 5,
    PageRealTime = 6,
    PageCount = 7,
};

// The bill number a page keeps per template: none (envelope), a bill-number spin edit
// (its digits with their leading zeros) or the text of the express waybill number.
struct PageNumber {
    enum Kind { None, Integer, Text } kind = None;
    QString text;

    bool operator==(const PageNumber&) const = default;
};

// One bill page of the main window. The page holds the controls, named as the bill
// forms name them; the main window and the page's own behaviour work on them by name.
class BillPage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    ~BillPage() override;

    virtual BillPageIndex pageIndex() const = 0;
    // Tab caption, also the bill-kind name of the page's templates.
    virtual QString kindName() const = 0;
    // The page's template list.
    virtual QComboBox* templateCombo() const = 0;
    // The combo of the page's own unit whose position is kept per template; none on the
    // cheque page (its drawer keeps it in the template's own options).
    virtual QComboBox* ownUnitCombo() const { return nullptr; }
    // The bill-number control: a BillNumberBox, the express page's text edit, or none.
    virtual QWidget* billNumberEdit() const { return nullptr; }
    // The date edits that start with today's date.
    virtual QList<QLineEdit*> dateEdits() const = 0;
    // The data window saved the address book, a text list or a word list: the page shows
    // them anew.
    virtual void reloadLists() {}

    // Joins the page to the main window's model, find list, status bar, printing and batch
    // runs; connects the user's actions.
    virtual void attach(PageContext&) {}
    // The page's template was chosen or shown: it is loaded for printing and its options
    // go onto the page (writing nothing).
    virtual void CmbListChange() {}

    // Batch printing: the page's task table bound to its controls (none on a page without
    // batches), its batch spin edit and button, and its print button.
    virtual const TaskBinding* taskBinding() const { return nullptr; }
    virtual QSpinBox* taskSpin() const { return nullptr; }
    virtual QPushButton* taskButton() const { return nullptr; }
    virtual QPushButton* printButton() const { return nullptr; }
    // The flow of the print button; true when a bill went to the printer.
    virtual bool printBill() { return false; }

    // Reprint from a log row: a party's name into its name combo, its unit chosen when the
    // address book holds it, as the task rows do. False when the combo names no party.
    virtual bool setPartyName(QComboBox* combo, const QString& text) {
        (void)combo;
        (void)text;
        return false;
    }
    // Reprint: a logged caption for the box group whose first box is `firstBox`, when the
    // page logs more than a caption there; false lets the caption tick its box.
    virtual bool putLoggedCaption(const QString& firstBox, const QString& caption) {
        (void)firstBox;
        (void)caption;
        return false;
    }

    // What the page lends the preview: its bill, checks and after-print steps. A page
    // without a print flow lends a preview for measuring only.
    virtual PreviewRequest previewRequest() { return PreviewRequest::measuringOnly(); }

    PageNumber billNumber() const;
    // Shows a stored number: the spin edits read digits (anything else is 0), the
    // express page takes the text as it is.
    void setBillNumber(const QString& stored);

    // What the page shows of its template's stored values (票据号码, 默认本单位索引) is
    // remembered when it loads them, so that a state save writes back only what the clerk
    // changed since, and into the section of the template they belong to, even when the
    // template list already shows another one.
    void rememberLoaded(const QString& templateName);
    const QString& loadedTemplate() const { return m_loadedTemplate; }
    // The values changed since they were loaded; false when there are none.
    bool changedState(PageStateEntry& entry) const;
    // Writes the changed values now (before another template's values replace them).
    void saveChangedState(MainModel& model);

private:
    QString m_loadedTemplate;
    PageNumber m_loadedNumber;
    int m_loadedOwnUnit = -1;
};

} // namespace hj::mainwindow::pages
