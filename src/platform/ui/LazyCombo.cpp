#include "platform/ui/LazyCombo.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtMath>

namespace hj::platform::ui {

LazyCombo::LazyCombo(QWidget* parent) : QComboBox(parent) {}

void LazyCombo::makeEditable(Completion completion) {
    if (lineEdit()) {
        return;
    }
    auto* edit = new QLineEdit(this);
    edit->setPalette(palette());
    if (completion == Completion::Inline) {
        setLineEdit(edit);
        return;
    }
    // Qt gives a line edit without a completer one over the whole list (which costs more
    // than the rest of the combo); a stand-in without a list keeps it from doing so.
    // Taking it away again deletes it (it belongs to the line edit).
    const QPointer<QCompleter> standIn = new QCompleter(edit);
    edit->setCompleter(standIn);
    setLineEdit(edit);
    setCompleter(nullptr);
    delete standIn.data();
}

void LazyCombo::setUniformRows() {
    m_uniformRows = true;
    if (hasDropDown()) {
        applyDropDownSettings();
    }
}

void LazyCombo::setDropDownMinimumWidth(int width) {
    m_dropDownMinimumWidth = width;
    if (hasDropDown()) {
        applyDropDownSettings();
    }
}

// What Qt computes for a combo sized to its minimum contents length with an icon: the
// width of that many "X" plus the icon, the font's height, and the style's frame and
// arrow around them.
QSize LazyCombo::sizeHint() const {
    QSize hint;
    const QFontMetrics& fm = fontMetrics();
    const QSize icon = iconSize();
    if (minimumContentsLength() > 0) {
        const qint64 width =
            qint64(minimumContentsLength()) * fm.horizontalAdvance(QLatin1Char('X')) + icon.width() + 4;
        if (width <= QWIDGETSIZE_MAX) {
            hint.setWidth(qMax(hint.width(), int(width)));
        }
    }
    hint.setHeight(qMax(qMax(qCeil(QFontMetricsF(fm).height()), 14) + 2, icon.height() + 2));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, hint, this);
}

QSize LazyCombo::minimumSizeHint() const {
    return sizeHint();
}

void LazyCombo::showPopup() {
    applyDropDownSettings();
    QComboBox::showPopup();
}

bool LazyCombo::hasDropDown() const {
    return findChild<QAbstractItemView*>() != nullptr;
}

void LazyCombo::applyDropDownSettings() {
    QAbstractItemView* list = view();
    if (auto* listView = qobject_cast<QListView*>(list); listView && m_uniformRows) {
        listView->setUniformItemSizes(true);
    }
    if (m_dropDownMinimumWidth) {
        list->setMinimumWidth(*m_dropDownMinimumWidth);
    }
    // As an editable combo made by setEditable() scrolls in a pop-up style.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    if (isEditable() && style()->styleHint(QStyle::SH_ComboBox_Popup, &option, this)) {
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
}

void useUniformRows(QComboBox* combo) {
    if (auto* lazy = qobject_cast<LazyCombo*>(combo)) {
        lazy->setUniformRows();
    } else if (auto* list = qobject_cast<QListView*>(combo->view())) {
        list->setUniformItemSizes(true);
    }
}

void setDropDownMinimumWidth(QComboBox* combo, int width) {
    if (auto* lazy = qobject_cast<LazyCombo*>(combo)) {
        lazy->setDropDownMinimumWidth(width);
    } else {
        combo->view()->setMinimumWidth(width);
    }
}

} // namespace hj::platform::ui
