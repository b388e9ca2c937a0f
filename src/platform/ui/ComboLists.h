#pragma once

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;
class QWidget;

namespace hj::platform::ui {

// The text with one level of enclosing double quotes removed (a doubled quote inside
// stands for one); text that does not start with a quote, or whose quote is never
// closed, is returned unchanged.
QString dequoted(const QString& text);

// The lines of a word list file (GBK), each dequoted; `defaultText` (lines separated by
// CR LF) when the file does not exist or cannot be read.
QStringList readWordList(const QString& path, const QString& defaultText);

// Fills the combo's items from programDir + name + ".txt" (LoadWordListCombo).
void loadWordListCombo(const QString& programDir, const QString& name, const QString& defaultText,
                       QComboBox* combo);

// Lets a list box scroll sideways to its widest item drawn in the font of `fontSource`;
// an empty list box is left alone.
void fitListBoxScrollWidth(QListWidget* list, const QWidget* fontSource);

// Widens the combo's drop-down list to its widest item in 宋体 11 pt plus 10 pixels;
// a combo without items is left alone.
void fitComboDropDownWidth(QComboBox* combo);

// Widens the combo's drop-down list so that its widest entry shows whole, as the list
// draws it, with the list's frame and scroll bar around it; never narrower than the combo.
void fitDropDownToEntries(QComboBox* combo);

} // namespace hj::platform::ui
