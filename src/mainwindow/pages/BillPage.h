#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace hj::mainwindow {
class TaskBinding;
}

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

    // Batch printing: the page's task table bound to its controls (none on a page without
    // batches), its batch spin edit and button, and its print button.
    virtual const TaskBinding* taskBinding() const { return nullptr; }
    virtual QSpinBox* taskSpin() const { return nullptr; }
    virtual QPushButton* taskButton() const { return nullptr; }
    virtual QPushButton* printButton() const { return nullptr; }
    // The flow of the print button; true when a bill went to the printer.
    virtual bool printBill() { return false; }
};

} // namespace hj::mainwindow::pages
