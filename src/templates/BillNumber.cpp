/*
 * Keeps a bill number as digit text plus its value. The constructor accepts only 1 to 18 digits
 * after NumberText::toAscii and trimming. next and previous rebuild the number from the value plus
 * or minus one, padded back to the kept width.
 */
#include "templates/BillNumber.h"

#include "platform/NumberText.h"

namespace hj::templates {

namespace {
// Up to 18 digits: the value stays inside 64 bits.
constexpr int kMaxDigits = 18;
} // namespace

BillNumber::BillNumber(const QString& text) {
    const QString t = hj::platform::NumberText::toAscii(text).trimmed();
    if (t.isEmpty() || t.size() > kMaxDigits) {
        return;
    }
    qint64 value = 0;
    for (const QChar c : t) {
        if (c < u'0' || c > u'9') {
            return;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    m_text = t;
    m_value = value;
}

BillNumber BillNumber::fromValue(qint64 value) {
    return BillNumber(QString::number(value < 0 ? 0 : value));
}

BillNumber BillNumber::next(qint64 above) const {
    if (m_value <= above || QString::number(m_value + 1).size() > kMaxDigits) {
        return *this;
    }
    // rightJustified only pads, so "0099" becomes "0100" but "99" grows to "100".
    return BillNumber(QString::number(m_value + 1).rightJustified(m_text.size(), u'0'));
}

BillNumber BillNumber::previous() const {
    if (m_value <= 0) {
        return *this;
    }
    return BillNumber(QString::number(m_value - 1).rightJustified(m_text.size(), u'0'));
}

} // namespace hj::templates
