#pragma once

#include <QString>

namespace hj::templates {

// A bill number as the clerk keeps it: decimal digits whose leading zeros and width
// belong to the number, so "0012345678" stays ten digits and counts on to "0012345679".
// Text that is no number (a stored value someone edited by hand) counts as 0.
class BillNumber {
public:
    BillNumber() = default;
    // Blanks around it are dropped and full-width digits read as ASCII.
    explicit BillNumber(const QString& text);
    static BillNumber fromValue(qint64 value);

    // The digits as kept ("0" for no number).
    const QString& text() const { return m_text; }
    qint64 value() const { return m_value; }
    // What bills, logs and job titles carry: the digits, or nothing for 0 or less.
    QString textOrEmpty() const { return m_value > 0 ? m_text : QString(); }
    // After a print: a number above `above` (10 for the bank pages' own print flows)
    // counts up by 1 in the same width; any other stays.
    BillNumber next(qint64 above = 10) const;
    // The number before it in the same width (the number of the bill just printed, once
    // the print counted on); 0 stays 0.
    BillNumber previous() const;

    bool operator==(const BillNumber& other) const { return m_text == other.m_text; }

private:
    QString m_text = QStringLiteral("0");
    qint64 m_value = 0;
};

} // namespace hj::templates
