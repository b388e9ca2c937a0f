#pragma once

#include "templates/LayoutTable.h"
#include "templates/ModelKinds.h"
#include "templates/ModelOptions.h"
#include "templates/PrintSettings.h"
#include "templates/TemplateList.h"
#include "templates/TemplateStore.h"

#include <QString>
#include <utility>

namespace hj::templates {

// The one template loaded for editing and printing: its layout table and [打印设置]
// as the print-position settings window shows them, unsaved edits included. Every
// print and the preview read the layout and the settings from here.
// Methods returning false leave the reason in errorString(), in the program's words.
// A load whose files cannot be read leaves the loaded template as it was; one whose
// upgrade row could not be saved keeps the new template loaded, row added, and says so.
class TemplateDocument {
public:
    explicit TemplateDocument(const QString& programDir);

    const QString& name() const { return m_name; }
    ModelKind kind() const { return m_kind; }
    bool isLoaded() const { return !m_name.isEmpty(); }
    // After the template's files were renamed: the loaded template, unsaved edits and
    // all, now goes by the new name.
    void renameLoaded(const QString& newName) { m_name = newName; }
    // True when the template has no layout file yet and shows its kind's default table.
    bool usesDefaultLayout() const { return m_defaultLayout; }

    LayoutTable& layout() { return m_layout; }
    const LayoutTable& layout() const { return m_layout; }
    PrintSettings& settings() { return m_settings; }
    const PrintSettings& settings() const { return m_settings; }
    // The background picture to show, empty when there is none.
    QString backgroundPicturePath() const { return m_store.backgroundPicturePath(m_settings); }

    TemplateStore& store() { return m_store; }
    TemplateList& templateList() { return m_list; }
    const QString& errorString() const { return m_error; }
    // The rows the last load clamped (numbers past what a bill can use), to tell the
    // clerk once; empty when none was. Taking it clears it.
    QString takeLayoutNotice() { return std::exchange(m_layoutNotice, {}); }

    // Loads a template of the kind: its layout file (the kind's default table when the
    // file is missing; cheques gain a missing 存根收款人换行 row, saved at once) and its
    // [打印设置]. A template with neither file (one whose files could not be made) gets
    // its kind's own paper, as TemplateStore::writeNewTemplatePaper stores it, and keeps
    // it when its settings file is first written.
    bool LoadModelLayout(const QString& name, ModelKind kind);
    // True when the last LoadModelLayout read its template, even if it then failed to
    // save an upgrade row.
    bool lastLoadRead() const { return m_lastLoadRead; }

    // Writes the layout under the given name (a copy passes its new name) and, unless
    // skipSettings, [打印设置] from settings().
    bool SaveModelLayout(const QString& name, bool skipSettings = false);
    bool SaveModelSettings(const QString& name);

    // The kind's load step after a template is selected: adds the rows older templates
    // lack (cheque 行号, the eight entrust-letter receipt rows) and saves the layout
    // when it did, leaving the stored [打印设置] as they are; writes the kind's 模版类型
    // when it is missing or differs; reads what the page shows. On a failure `options`
    // still holds what could be read. Once a write of the loaded template failed (a full
    // or read-only disk), it is not tried again until the template is loaded anew or
    // saved: the template is used as it is in memory, and the failure was told once.
    bool AfterModelLoad(ModelOptions& options);

    // The cheque upgrade: appends 存根收款人换行 when no row has that name and saves
    // the layout (not the settings). True when nothing was needed or the save worked.
    bool AddMissingStubRow();

private:
    bool saveUpgradedLayout();
    bool readOptions(ModelOptions& options);

    TemplateStore m_store;
    TemplateList m_list;
    QString m_name;
    ModelKind m_kind = ModelKind::Cheque;
    bool m_defaultLayout = false;
    bool m_writesFailed = false;
    // No file of the template exists yet: it is used with its kind's own paper.
    bool m_unwritten = false;
    bool m_lastLoadRead = false;
    LayoutTable m_layout;
    PrintSettings m_settings;
    QString m_error;
    QString m_layoutNotice;
};

} // namespace hj::templates
