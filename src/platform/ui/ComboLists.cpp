/*
 * Reads word-list files into combo items and sizes the drop-downs of lists and combos.
 * readWordList reads each file through TextFile and strips the quotes from every line with
 * dequoted, or falls back to the caller's default text. loadWordListCombo replaces a combo's items
 * with that list. The fit functions skip empty widgets and pass their widths through
 * setDropDownMinimumWidth, so a LazyCombo keeps the width until its drop-down exists.
 */
#include "platform/ui/ComboLists.h"

#include "platform/TextFile.h"
#include "platform/ui/LazyCombo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QListWidget>
#include <QScrollBar>

namespace hj::platform::ui {

QString dequoted(const QString& text) {
    if (!text.startsWith(u'"')) {
        return text;
    }
    QString out;
    // The scan starts after the opening quote: "a""b" yields a"b, and anything after the closing
    // quote is dropped, so "ab"c gives ab.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i] == u'"') {
            if (i + 1 < text.size() && text[i + 1] == u'"') {
                out += u'"';
                ++i;
                continue;
            }
            return out;
        }
        out += text[i];
    }
    return text;
}

QStringList readWordList(const QString& path, const QString& defaultText) {
    QStringList lines;
    if (!QFileInfo::exists(path) || !TextFile::readLines(path, lines, nullptr)) {
        // A missing or unreadable file gives the default lines as they are, not dequoted, and an
        // empty default yields one empty line.
        return defaultText.split(QStringLiteral("\r\n"));
    }
    for (QString& line : lines) {
        line = dequoted(line);
    }
    return lines;
}

void loadWordListCombo(const QString& programDir, const QString& name, const QString& defaultText,
                       QComboBox* combo) {
    combo->clear();
    combo->addItems(readWordList(programDir + name + QStringLiteral(".txt"), defaultText));
}

void fitListBoxScrollWidth(QListWidget* list, const QWidget* fontSource) {
    if (list->count() == 0) {
        return;
    }
    // Drawn in the measured font, the view's scroll range follows its widest line.
    list->setFont(fontSource->font());
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void fitComboDropDownWidth(QComboBox* combo) {
    if (combo->count() == 0) {
        return;
    }
    QFont font(QStringLiteral("宋体"));
    font.setPointSize(11);
    const QFontMetrics fm(font);
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        widest = qMax(widest, fm.horizontalAdvance(combo->itemText(i)));
    }
    // An item 120 pixels wide in that font makes the drop-down at least 130 wide. The combo's own
    // font is not used for this.
    setDropDownMinimumWidth(combo, widest + 10);
}

void fitDropDownToEntries(QComboBox* combo) {
    if (combo->count() == 0) {
        return;
    }
    QAbstractItemView* list = combo->view();
    int width = list->sizeHintForColumn(0) + 2 * list->frameWidth();
    // The scroll bar only shows when there are more items than the drop-down shows at once, so its
    // width is added only then.
    if (combo->count() > combo->maxVisibleItems()) {
        width += list->verticalScrollBar()->sizeHint().width();
    }
    setDropDownMinimumWidth(combo, width);
}

} // namespace hj::platform::ui
