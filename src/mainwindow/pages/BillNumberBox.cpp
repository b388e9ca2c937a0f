/*
 * Keeps a bill number's leading zeros in a QSpinBox by remembering a digit width. Typing and
 * setNumber set the width, and textFromValue pads every shown value to it, so stepping up from
 * 0099 shows 0100. validate accepts only digit strings (full-width digits turned into ASCII first)
 * of at most 18 digits and no larger than the maximum.
 */
#include "mainwindow/pages/BillNumberBox.h"

#include "platform/NumberText.h"

#include <QLineEdit>

namespace hj::mainwindow::pages {

using hj::templates::BillNumber;

namespace {
// Only a number written with leading zeros keeps its width.
int widthOf(const QString& digits) {
    // For example, "007" gives 3, while "7" and "0" give 0 and show unpadded.
    return digits.size() > 1 && digits.startsWith(u'0') ? int(digits.size()) : 0;
}
} // namespace

BillNumberBox::BillNumberBox(QWidget* parent) : QSpinBox(parent) {
    // Every user edit sets the width afresh, so typing "5" after "0012" drops the padding.
    connect(lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString& text) { m_width = widthOf(text.trimmed()); });
}

BillNumber BillNumberBox::number() const {
    return BillNumber(textFromValue(value()));
}

void BillNumberBox::setNumber(const BillNumber& number) {
    const qint64 v = number.value();
    const bool fits = v >= minimum() && v <= maximum();
    // A number outside the range shows as an unpadded 0.
    m_width = fits ? widthOf(number.text()) : 0;
    const int shown = fits ? int(v) : 0;
    // setValue with an unchanged value would not rewrite the edit, so a new width for the same
    // value is written directly.
    if (value() == shown) {
        lineEdit()->setText(textFromValue(shown)); // the same value in another width
    } else {
        setValue(shown);
    }
}

QString BillNumberBox::textFromValue(int value) const {
    return QString::number(value).rightJustified(m_width, u'0');
}

int BillNumberBox::valueFromText(const QString& text) const {
    const qint64 v = BillNumber(text).value();
    // Values out of range are clamped, for example to maximum() when the text is larger.
    return int(std::clamp<qint64>(v, minimum(), maximum()));
}

QValidator::State BillNumberBox::validate(QString& input, int&) const {
    input = hj::platform::NumberText::toAscii(input);
    const QString t = input.trimmed();
    if (t.isEmpty()) {
        return QValidator::Intermediate;
    }
    for (const QChar c : t) {
        if (c < u'0' || c > u'9') {
            return QValidator::Invalid;
        }
    }
    // The 18-digit limit keeps the text within qint64 before it is compared with the maximum.
    return BillNumber(t).value() <= maximum() && t.size() <= 18 ? QValidator::Acceptable
                                                                : QValidator::Invalid;
}

} // namespace hj::mainwindow::pages
