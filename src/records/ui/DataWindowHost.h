#pragma once

#include "records/DataKinds.h"
#include "records/Reprint.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace hj::records::ui {

// Where the data window's batch run starts: task rows first .. last (serials, from 1) of
// the task list on screen, whose rows (each its fields) the run takes a copy of.
struct BatchStart {
    int first = 0;
    int last = 0;
    QString taskFile;
    bool autoContinue = false; // ChbAutoContinue
    QList<QStringList> rows;
};

// What the data window needs of the main window. The program's composition root provides
// it, so the window never reaches the main window's own classes.
class DataWindowHost {
public:
    virtual ~DataWindowHost();

    // The main window's current page (0 cheque … 6 real-time transfer).
    virtual int currentPage() const = 0;
    // GetCurTemplateName: the template of the current page.
    virtual QString currentTemplateName() const = 0;
    // RgJzdType of the deposit-slip page: 0 付款进账单, 1 收款进账单.
    virtual int depositSlipType() const = 0;
    // A list or file of this kind was saved or deleted: the pages reload what they show
    // of it and the look-up result list is cleared.
    virtual void dataSaved(DataKind kind) = 0;
    // SetMainFormFocus: the first entry field of the current page takes the focus.
    virtual void SetMainFormFocus() = 0;
    // 开始批打: starts the batch run of the current page; false when the page runs none.
    virtual bool startBatch(const BatchStart& start) = 0;
    // 自动生成: the main window switches to the page and chooses the template there, as
    // the clerk would; false when it cannot (during a batch run).
    virtual bool showTemplate(int page, const QString& templateName) {
        (void)page;
        (void)templateName;
        return false;
    }
    // The main window's task-list button (BtnLookTsk): the task list of its page's template.
    virtual void lookTasks() {}
    // 重新打印: the fields of a log row go into the current page; false (after saying why)
    // when the page cannot take them now.
    virtual bool reprint(const QList<hj::records::ReprintField>& fields) {
        (void)fields;
        return false;
    }
};

} // namespace hj::records::ui
