#pragma once

#include "mainwindow/AfterPrint.h"
#include "mainwindow/pages/BillPage.h"
#include "templates/ModelKinds.h"
#include "templates/layouts/BillInput.h"

#include <QDateTime>
#include <functional>

class QCheckBox;

namespace hj::platform::ui {
enum class MsgIcon;
}

namespace hj::mainwindow::pages {

// What every page with a print flow of its own shares (the bank pages, the mailing forms
// and the real-time transfer; the cheque page has its own): the print button through the
// one print frame, the preview, the one after-print path, the task-line saver and the
// batch step through the one batch runner. A page supplies its bill, its checks, its
// after-print steps and its task table.
class FlowPage : public BillPage {
    Q_OBJECT
public:
    using BillPage::BillPage;
    ~FlowPage() override;

    // Joins the page to the main window's model, find list, status bar, printing and batch
    // runs (connectFlow), then connects the page's own actions (connectPage).
    void attach(PageContext& context) override;
    // The clock of the print log (tests fix it).
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    const TaskBinding* taskBinding() const override;
    bool printBill() override;
    // The preview of the bill on the page: its values, checks, copies and after-print
    // steps (no batch step). Also what the print-position window's preview shows.
    PreviewRequest previewRequest() override;
    // 批打保存(&S): the bill on the page becomes a line of the template's task file;
    // 结束批打(&E) during a run ends it.
    void BtnTskClick();

    // The page's template (the text of its template list).
    QString templateName() const;

    // GetCheckedCaption: the caption of the first ticked box among the check boxes named
    // prefix + first … prefix + last under `form`; empty when none is ticked.
    static QString GetCheckedCaption(const QWidget* form, const QString& prefix, int first, int last);
    // The same over boxes at hand.
    static QString checkedCaption(const QList<QCheckBox*>& boxes);

protected:
    virtual hj::templates::ModelKind modelKind() const = 0;
    // "进账单", "快递单" …: the bill in the page's messages.
    virtual QString billWord() const = 0;
    virtual hj::templates::layouts::BillInput billInput() const = 0;
    // Edits that must hold amounts (empty or figures) before anything prints.
    virtual QList<QLineEdit*> amountEdits() const { return {}; }
    // The page's own checks before printing; shows its warning and returns false to stop.
    virtual bool checkPage() { return true; }
    virtual int copies() const { return 1; }
    // The number in the print job's title; empty for none.
    virtual QString jobNumber() const { return {}; }
    // The after-print steps of the bill on the page.
    virtual AfterPrintSteps afterPrintSteps() const = 0;
    // The same for a bill printed from the preview.
    virtual AfterPrintSteps afterPreviewPrintSteps() const { return afterPrintSteps(); }
    // The page shows what the after-print steps changed (its lists, its number).
    virtual void afterPrintApplied(const AfterPrintResult&) {}
    // The page's last after-print step (stub texts, focus).
    virtual void afterPrintDone() = 0;
    virtual TaskBinding* currentTaskBinding() const = 0;
    virtual void afterTaskSaved() {}
    // The page's own connections, made once when the page is attached.
    virtual void connectPage() = 0;

    void message(const QString& text, hj::platform::ui::MsgIcon icon) const;

private:
    bool selectTemplate(QString* error);
    void afterPrinted(AfterPrintSteps steps);
    void connectFlow();
};

} // namespace hj::mainwindow::pages
