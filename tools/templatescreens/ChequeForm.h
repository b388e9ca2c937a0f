#pragma once

#include <QImage>

// A plausible picture of an empty transfer cheque (stub and main part), drawn at 96 dpi so
// that one screen centimetre of the preview is one centimetre of the form: what a user's
// scan of the printed form looks like, made here so the documentation needs no scan.
QImage drawChequeForm();
