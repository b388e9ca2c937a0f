#pragma once

#include <QString>
#include <QStringList>

namespace hj::templates {

// Rules for template names. A template name is the base name of its files in 票据模版,
// the name of its section in Brevanta.ini and a value in [模版列表], so a name must stay
// inside that folder and must not break or shadow an INI section.
namespace TemplateNameCheck {

// Checks a name typed by the user for a new, copied, renamed or imported template.
// The typed text is trimmed (INI values lose outer blanks, so an untrimmed name could
// never be found again); on success `name` receives the trimmed name. Refused, with a
// message beginning "输入的名称不合适": an empty name; the characters \ / : * ? < > |,
// quotes " and ', brackets [ ], control characters; ".."; the program's own sections of
// Brevanta.ini (Main, 模版列表, 显示隐藏列, any letter case); characters GBK cannot hold;
// a file name too long for the folder; a name already in `existing` (any letter case,
// since INI sections ignore case).
bool checkNewName(const QString& typed, const QStringList& existing, QString& name, QString& message);

// The weaker test for names that are already stored (older lists may hold names with
// characters new names may not use): true when the name can serve as a file base name
// inside 票据模版, that is, it is not empty, holds no path separator, no ".." and no
// control character.
bool isSafeFileName(const QString& name);

// True for the program's own sections of Brevanta.ini (Main, 模版列表, 显示隐藏列, any
// letter case, blanks around ignored): no template may read or write them as its own.
bool isReservedName(const QString& name);

// The message for a stored name that fails isSafeFileName.
QString unsafeNameMessage(const QString& name);

} // namespace TemplateNameCheck

} // namespace hj::templates
