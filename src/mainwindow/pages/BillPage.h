#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCalendarWidget;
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
    // The edits a double click fills with today and the right button with a date from the
    // calendar: the date edits (and on the deposit slip 票据张数 too).
    virtual QList<QLineEdit*> calendarEdits() const { return dateEdits(); }
    // The amount edits whose typing shows the amount in status panel 1.
    virtual QList<QLineEdit*> previewedAmounts() const { return {}; }
    // The edits that find a unit by the pinyin initials typed in them.
    virtual QList<QLineEdit*> pinyinEdits() const { return {}; }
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

    // Entry helpers every page shares, switched on by watchEntry for the page's own edits.
    // Typing an amount (EdtChkXxJeChange): status panel 1 shows it as it will be kept; an
    // empty amount empties the panel, one that is no amount leaves it as it was.
    void EdtChkXxJeChange(QLineEdit* edit);
    // A double click in a date edit: today's date.
    void EdtchkDateDblClick(QLineEdit* edit);
    // The right button released over a date edit: the calendar, on today's date, under the
    // edit and whole on the screen.
    void EdtchkDateMouseUp(QLineEdit* edit);
    // The date chosen in the calendar (double click or Enter) goes into its edit.
    void PutCalendarDate();
    // Hides the calendar (entering another field).
    void hideCalendar();
    // EditStubLabel: the stub text in the input box under `prompt`. True with `value`
    // replaced when the clerk accepted; a text GBK cannot hold is refused with the
    // program's message (it could be neither logged nor kept), and the old text stays.
    bool EditStubLabel(const QString& prompt, QString& value);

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

protected:
    // Switches the shared entry helpers on for the page's controls under `part` (the whole
    // page when it is attached; a part built later by itself): the calendar edits' double
    // click and calendar (instead of the editor's menu), the amount preview, and the hints
    // of the amount and pinyin edits and of the batch spin edit (批量打印数据,共N张票据).
    void watchEntry(QWidget* part);
    // Where the calendar opens for `edit`, as a global top-left point, before it is moved
    // whole onto the screen: centred under the edit.
    virtual QPoint calendarPlace(const QLineEdit* edit, const QSize& size) const;
    virtual QString calendarHint(const QLineEdit* edit) const;
    // The display date format of the software settings.
    QString dateFormat() const;
    // Status panel 1.
    void setStatus(const QString& text) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    PageContext* m_context = nullptr;

private:
    void placeCalendar(const QLineEdit* edit);

    QCalendarWidget* m_calendar = nullptr;
    QPointer<QLineEdit> m_calendarTarget;
    QString m_loadedTemplate;
    PageNumber m_loadedNumber;
    int m_loadedOwnUnit = -1;
};

} // namespace hj::mainwindow::pages
