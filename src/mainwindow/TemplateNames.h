#pragma once

#include <QString>
#include <QStringList>

namespace hj::mainwindow::TemplateNames {

// The nine bill-kind names in list order (支票类 … 实时通类).
const QStringList& kindNames();

// The template names of a kind, in display order, from Brevanta.ini [模版列表]. A kind
// that never had a template gets its first one, named kind + "模版", with the kind's
// number in the template's settings file.
// The template area's list class takes this over once it is in; the main window only
// calls this function.
QStringList load(const QString& programDir, const QString& kindName);

} // namespace hj::mainwindow::TemplateNames
