/*
 * Runs the print flow shared by bill pages. attach stores the page context and wires the print
 * button, the batch-save button and the batch spin. printBill fills a PrintFrameSteps with
 * callbacks that select the template, build the preview, check the page and print through the
 * print host, then hands them to runPrintFrame. After a print, afterPrinted runs the page's
 * after-print steps against the main model and reports any errors. BtnTskClick either ends a batch
 * run active on this page or checks the amounts and appends the page's task line to the template's
 * task file.
 */
#include "mainwindow/pages/FlowPage.h"

#include "mainwindow/BatchRunner.h"
#include "mainwindow/FieldEntry.h"
#include "mainwindow/MainModel.h"
#include "mainwindow/PageContext.h"
#include "mainwindow/PrintHost.h"
#include "mainwindow/TaskBinding.h"
#include "mainwindow/WaitCursor.h"
#include "mainwindow/pages/PrintFrame.h"
#include "platform/ui/MessageBox.h"
#include "records/TaskFile.h"
#include "templates/Capitals.h"
#include "templates/TemplatePrinter.h"
#include "templates/layouts/BillLayouts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

namespace hj::mainwindow::pages {

using hj::platform::ui::MsgIcon;

FlowPage::~FlowPage() = default;

// Shows an OK-only box owned by the page's top-level window.
void FlowPage::message(const QString& text, MsgIcon icon) const {
    hj::platform::ui::showMessage(text, icon, QMessageBox::Ok, QMessageBox::NoButton, window());
}

// Returns the caption of the first ticked box in list order; null entries are skipped, so a name
// that findChild did not find does not end the scan.
QString FlowPage::checkedCaption(const QList<QCheckBox*>& boxes) {
    for (const QCheckBox* box : boxes) {
        if (box && box->isChecked()) {
            return box->text();
        }
    }
    return {};
}

// Looks up prefix + first through prefix + last inclusive: prefix "cb" with 1 and 3 looks for cb1,
// cb2 and cb3. With first > last the list is empty and the result is empty. `form` must not be
// null.
QString FlowPage::GetCheckedCaption(const QWidget* form, const QString& prefix, int first, int last) {
    QList<QCheckBox*> boxes;
    for (int i = first; i <= last; ++i) {
        boxes.append(form->findChild<QCheckBox*>(prefix + QString::number(i)));
    }
    return checkedCaption(boxes);
}

QString FlowPage::templateName() const {
    return templateCombo()->currentText();
}

// The context is stored before any connection is made because every connected slot dereferences
// m_context; the page's own connections are made before the flow ones.
void FlowPage::attach(PageContext& context) {
    m_context = &context;
    connectPage();
    connectFlow();
    watchEntry(this);
}

void FlowPage::connectFlow() {
    connect(printButton(), &QPushButton::clicked, this, [this] { printBill(); });
    connect(taskButton(), &QPushButton::clicked, this, &FlowPage::BtnTskClick);
    // Spin changes reach the batch runner only while the context has one.
    connect(taskSpin(), &QSpinBox::valueChanged, this, [this](int value) {
        if (m_context->batch) {
            m_context->batch->positionChanged(this, value);
        }
    });
}

// `error` must not be null; it is written on both early failures, and otherwise selectModel
// decides.
bool FlowPage::selectTemplate(QString* error) {
    if (!m_context || !m_context->print) {
        *error = QStringLiteral("打印设置窗口还没有准备好。");
        return false;
    }
    const QString name = templateName();
    if (name.isEmpty()) {
        *error = QStringLiteral("请先选择%1模版。").arg(billWord());
        return false;
    }
    return m_context->print->selectModel(name, modelKind(), error);
}

PreviewRequest FlowPage::previewRequest() {
    PreviewRequest request;
    // The returned callbacks may be kept by whoever holds the request; the QPointer becomes null
    // when the page is deleted, so each callback checks it and falls back to empty input, a failed
    // check, no number or one copy.
    QPointer<FlowPage> self(this);
    request.billInput = [self](hj::templates::ModelKind kind) {
        return self ? self->billInput() : hj::templates::layouts::emptyInput(kind);
    };
    request.checkPage = [self] {
        // The shared amount and date checks run first; the page's own check is reached only when
        // they pass.
        return self && checkBillEntries(*self, self->amountEdits(), self->dateEdits()) && self->checkPage();
    };
    request.billNumberText = [self] { return self ? self->jobNumber() : QString(); };
    request.copies = [self] { return self ? self->copies() : 1; };
    // A preview print passes the template it used; the name goes into both the steps and their log
    // before the shared afterPrinted path.
    request.afterPrint = [self](const QString& templateName) {
        if (self) {
            AfterPrintSteps steps = self->afterPreviewPrintSteps();
            steps.templateName = templateName;
            hj::records::setTemplateName(steps.log, templateName);
            self->afterPrinted(std::move(steps));
        }
    };
    return request;
}

bool FlowPage::printBill() {
    if (!m_context) {
        return false;
    }
    AfterPrintSteps after;
    PrintFrameSteps steps;
    steps.billWord = billWord();
    steps.amounts = amountEdits();
    steps.dates = dateEdits();
    steps.selectTemplate = [this](QString* error) { return selectTemplate(error); };
    steps.preview = [this] { return previewRequest(); };
    steps.checkPage = [this] { return checkPage(); };
    // The after-print steps are taken inside print, so they reflect the page at print time;
    // `after` is captured by reference so afterPrint below moves on exactly what print collected.
    steps.print = [&](PrintHost& host, const hj::templates::SoftwareSettings& software,
                      const hj::templates::OutsidePaperQuestion& askOutside) {
        hj::templates::TemplateDocument& doc = host.document();
        after = afterPrintSteps();
        // The job title is the template name followed by the job number: template "A" with number
        // "12" gives "A12"; an empty number leaves just the template name.
        return hj::templates::layouts::PrintBill(host.backend(), doc.layout(), doc.settings(), software,
                                                 billInput(), copies(), templateName() + jobNumber(),
                                                 askOutside);
    };
    steps.afterPrint = [&] { afterPrinted(std::move(after)); };
    return runPrintFrame(*this, *m_context, steps);
}

void FlowPage::afterPrinted(AfterPrintSteps steps) {
    AfterPrintResult result;
    {
        WaitCursor wait;
        result = runAfterPrint(*m_context->model, std::move(steps), clock());
    }
    // The page updates run in this order even when some steps failed; the errors, one per line,
    // are shown afterwards.
    afterPrintApplied(result);
    afterPrintDone();
    if (!result.errors.isEmpty()) {
        message(QStringLiteral("%1已经打印，但是：\n").arg(billWord()) + result.errors.join(u'\n'),
                MsgIcon::Warning);
    }
}

const TaskBinding* FlowPage::taskBinding() const {
    return currentTaskBinding();
}

// Needs attach first and a non-null currentTaskBinding. A run active on this page is ended and
// nothing is saved.
void FlowPage::BtnTskClick() {
    if (m_context->batch && m_context->batch->isActiveOn(this)) {
        m_context->batch->end();
        return;
    }
    // The first edit whose text is not an amount gets a stop message and the focus, and nothing is
    // saved.
    for (QLineEdit* amount : amountEdits()) {
        if (!FieldEntry::IsAmountText(amount->text())) {
            message(hj::templates::invalidAmountMessage(), MsgIcon::Stop);
            amount->setFocus();
            return;
        }
    }
    QString error;
    // The record goes under the program directory and the template's name; afterTaskSaved runs
    // only when the append succeeded.
    if (!hj::records::TaskFile::AppendBatchRecord(m_context->model->programDir(), templateName(),
                                                  currentTaskBinding()->line(), &error)) {
        message(QStringLiteral("批打数据没有保存：%1").arg(error), MsgIcon::Warning);
        return;
    }
    afterTaskSaved();
}

} // namespace hj::mainwindow::pages
