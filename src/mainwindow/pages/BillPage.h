#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;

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

// The bill number a page keeps per template: none (envelope), an integer spin edit or
// the text of the express waybill number.
struct PageNumber {
    enum Kind { None, Integer, Text } kind = None;
    int value = 0;
    QString text;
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
    virtual PageNumber billNumber() const { return {}; }
    // The date edits that start with today's date.
    virtual QList<QLineEdit*> dateEdits() const = 0;
    // The data window saved the address book, a text list or a word list: the page shows
    // them anew.
    virtual void reloadLists() {}
};

} // namespace hj::mainwindow::pages
