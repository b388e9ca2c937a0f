#pragma once

#include <QPixmap>

namespace hj::reports::ui {

// The exception dialogs' own pictures, drawn at run time so that the dialogs need no
// resource files (the separate reporter shows them too).

// The error sign at the dialogs' top left, 32 x 32.
QPixmap errorPicture();
// The send window's letter, 32 x 32.
QPixmap sendPicture();
// The detail lists' first-column pictures by ListImage (library, package, program,
// source unit), 16 x 16; a null pixmap for kImageNone.
QPixmap listPicture(int image);
// The header rows' fold boxes, 13 x 13: a plus when folded, a minus when unfolded.
QPixmap foldBox(bool expanded);

} // namespace hj::reports::ui
