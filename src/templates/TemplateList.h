#pragma once

#include "templates/ModelKinds.h"
#include "templates/TemplateStore.h"

#include <QString>
#include <QStringList>

namespace hj::templates {

// The ordered template names of each bill kind, kept in Brevanta.ini [模版列表] as
// kind + "总数" and kind + 1 … kind + 总数.
// Methods returning false leave the reason in errorString(), in the program's words.
class TemplateList {
public:
    explicit TemplateList(const QString& programDir);

    const QString& errorString() const { return m_error; }
    // What the last LoadModelList found wrong in the stored list (a count past the names
    // there), to tell the clerk; empty when nothing was.
    const QString& notice() const { return m_notice; }

    // The kind's template names. A kind that never had a template (count 0) gets its
    // first one, "<kind>模版": it is listed, and its settings file gets the kind's
    // 模版类型 and its own paper (TemplateStore::writeNewTemplatePaper; its layout file is
    // written at the first save). On a write failure the new name is still returned,
    // with false. An unreadable Brevanta.ini gives false and an empty list, and nothing
    // is written.
    bool LoadModelList(ModelKind kind, QStringList& names);
    // The stored names only, never creating anything.
    QStringList readModelList(ModelKind kind) const;
    // The names of every kind, for names that must be unique across kinds (the templates
    // of all kinds share the folder 票据模版).
    QStringList allTemplateNames() const;

    // Replaces the kind's list: the old keys go (none is left over when the list gets
    // shorter), then 总数 and the names in order.
    bool SaveModelList(ModelKind kind, const QStringList& names);

    // 模版类型 of a template, kModelTypeMissing when missing.
    int GetModelType(const QString& name) const;
    // The names whose stored 模版类型 equals the number, in their order.
    QStringList FilterModelsByType(const QStringList& names, int modelType) const;

private:
    TemplateStore m_store;
    QString m_error;
    QString m_notice;
};

} // namespace hj::templates
