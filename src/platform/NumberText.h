#pragma once

#include <QString>

namespace hj::platform {

// Numbers typed through a Chinese input method arrive in full-width forms.
// Thread safety: reentrant.
namespace NumberText {

// The text with full-width digits (０-９), point (．, and the ideographic 。), comma (，),
// minus (－) and blank read as their ASCII forms; everything else is left as it is.
QString toAscii(const QString& text);

} // namespace NumberText

} // namespace hj::platform
